// The board's step: what one tick of the panel's run timer does to the machine, for every program
// that runs the board (the simulator's panel, zolt-run and its grader, the debugger), so that a run
// ends the same way in each of them.
//
// A board step is the instruction step and, on its two stop paths (a break, an opcode outside the
// instruction set), the panel reset's one change to the machine: S := $01FF. What else a stop does
// is the caller's: the panel performs the rest of its reset (display, keypad flags, timer) and
// shows StopMessage in a message box; zolt-run prints it. A step records the opcode's address,
// which the unimplemented path's message names, and S as the instruction left it, before the
// reset hides what a program left on the stack.
//
//     zolt::BoardStep step = zolt::StepBoard(state);          // one tick's worth
//     if (step.outcome != zolt::StepOutcome::Executed)
//         std::puts(zolt::StopMessage(step).c_str());         // "instruction code at 0203 not implemented"
//
// RunBoard takes up to a number of board steps in one call, with the registers in local variables
// meanwhile: the loop for a caller that looks at nothing between the steps. A caller that does (a
// trace, a breakpoint) calls StepBoard in its own loop; both end a run on the same machine.
//
//     const zolt::BoardRun run = zolt::RunBoard(state, 1'000'000);
//     if (run.stop.outcome == zolt::StepOutcome::Executed) { /* the limit came first */ }
#pragma once

#include <cstdint>
#include <string>

#include "machine_state.h"
#include "processor.h"

namespace zolt {

struct BoardStep {
    StepOutcome outcome = StepOutcome::Executed;
    std::uint16_t address = 0;       // the opcode's address: PC before the step
    std::uint16_t stackPointer = 0;  // S as the instruction left it, before a stop path sets $01FF
};

BoardStep StepBoard(MachineState& state);

struct BoardRun {
    std::uint64_t steps = 0;  // the stopping one included
    // The step that stopped the run. When the limit came first its outcome is Executed, and its
    // address and stack pointer are PC and S as the run leaves them.
    BoardStep stop;
    std::uint64_t firstStackWrap = 0;  // as InstructionRun's
};

// Up to maxSteps board steps from PC, ending after a stop path (0 runs nothing).
BoardRun RunBoard(MachineState& state, std::uint64_t maxSteps);

// What the board says on a stop path: "Break instruction encountered", "instruction code at 0203
// not implemented". Empty for an executed instruction.
std::string StopMessage(const BoardStep& step);

}  // namespace zolt
