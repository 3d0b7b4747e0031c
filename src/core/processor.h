// The instruction step of the simulated 6502: executes the one instruction at PC.
//
// 79 opcodes are implemented with the 6502's encoding, length and addressing mode. This processor
// has no interrupts and no cycle counts; ADC and SBC are always binary; no instruction computes V
// or writes B. BRK ($00) and the opcodes outside the set do nothing but move PC past the opcode
// and report it: the caller stops the run and tells the user, taking the opcode's address from PC
// before the step.
//
// ExecuteInstructions runs many steps in one call, with the registers held in local variables
// meanwhile; it runs the same instruction step, so that both give the same machine. Programs that
// run the board call the board step of board.h, which adds the stop paths' change to the machine.
//
//     const std::uint16_t at = state.PC;
//     switch (zolt::ExecuteInstruction(state)) { ... }
#pragma once

#include <cstdint>

#include "machine_state.h"

namespace zolt {

enum class StepOutcome {
    Executed,       // an implemented instruction ran
    Break,          // opcode $00 met; PC now points past it
    Unimplemented,  // an opcode outside the instruction set; PC now points past it
};

StepOutcome ExecuteInstruction(MachineState& state);

struct InstructionRun {
    StepOutcome outcome = StepOutcome::Executed;  // of the last step; Executed when maxSteps came first
    std::uint64_t steps = 0;                      // the stopping one included
    // The first step (from 1) whose push took S from $0100 round to $01FF, or whose pull took it
    // from $01FF to $0100; 0 when S stayed within its page.
    std::uint64_t firstStackWrap = 0;
};

// Up to maxSteps instruction steps from PC, ending after the first that is not Executed: the
// machine ends as that many calls of ExecuteInstruction leave it.
InstructionRun ExecuteInstructions(MachineState& state, std::uint64_t maxSteps);

}  // namespace zolt
