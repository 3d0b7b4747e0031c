#include "board.h"

#include <cstdio>

namespace zolt {
namespace {

// The panel reset's one change to the machine, which both stop paths make.
void ResetAfterStop(MachineState& m) { m.S = kStackTop; }

}  // namespace

BoardStep StepBoard(MachineState& state)
{
    BoardStep step{StepOutcome::Executed, state.PC, 0};
    step.outcome = ExecuteInstruction(state);
    step.stackPointer = state.S;
    if (step.outcome != StepOutcome::Executed)
        ResetAfterStop(state);
    return step;
}

BoardRun RunBoard(MachineState& state, std::uint64_t maxSteps)
{
    const InstructionRun run = ExecuteInstructions(state, maxSteps);
    BoardRun board{run.steps, {run.outcome, state.PC, state.S}, run.firstStackWrap};
    if (run.outcome != StepOutcome::Executed) {
        board.stop.address = std::uint16_t(state.PC - 1);  // both stop paths move PC just past the opcode
        ResetAfterStop(state);
    }
    return board;
}

std::string StopMessage(const BoardStep& step)
{
    switch (step.outcome) {
    case StepOutcome::Executed: return {};
    case StepOutcome::Break: return "Break instruction encountered";
    case StepOutcome::Unimplemented: {
        char text[48];
        std::snprintf(text, sizeof text, "instruction code at %04X not implemented", step.address);
        return text;
    }
    }
    return {};
}

}  // namespace zolt
