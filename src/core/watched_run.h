// The batched instruction step of processor.h for a caller that watches the run: a debugger
// looks at each breakpoint's address and at the instructions it must take whole before they run,
// notes every byte the steps write, and sees each write to one address (port A) as it happens,
// while the steps run with the registers in local variables, as ExecuteInstructions runs them.
// Implemented in processor.cpp, on the same instruction step.
//
//     zolt::WrittenBytes written{everWritten, PORT_A};
//     // the instruction at state.PC looked at, and to run:
//     const zolt::WatchedRun w = zolt::ExecuteInstructionsWatched(state, 20'000, breakpoints, jsrAndStops, written);
//     // w.run.steps ran; w.wroteStopAddress: the last of them (at w.lastAddress) wrote PORT_A
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "machine_state.h"
#include "processor.h"

namespace zolt {

struct WrittenBytes {
    std::bitset<kMemorySize>& bytes;  // each byte a step writes is set here
    std::uint16_t stopAfter;          // a step that writes this address ends the run
};

struct WatchedRun {
    InstructionRun run;
    bool wroteStopAddress = false;  // the last step wrote WrittenBytes::stopAfter
    std::uint16_t lastAddress = 0;  // the last step's instruction (PC before it)
};

// Up to maxSteps instruction steps: the one at PC whatever it is, then on until before one whose
// address is set in `addresses` or whose opcode is set in `opcodes` (that one not run, the outcome
// Executed), or until after a step that wrote written.stopAfter, or after the first step that is
// not Executed.
WatchedRun ExecuteInstructionsWatched(MachineState& state, std::uint64_t maxSteps,
                                      const std::bitset<kMemorySize>& addresses, const std::array<bool, 256>& opcodes,
                                      WrittenBytes& written);

}  // namespace zolt
