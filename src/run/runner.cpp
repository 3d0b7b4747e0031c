/*
 * Runs the machine in one of two ways and turns the result into text. Without an observer, Run
 * hands the whole run to RunBoard's batched loop. With one, it calls RunBoard a single step at a
 * time, records each instruction first with RecordBefore, and asks the observer after each
 * executed step whether to pause. Both paths build the RunResult through Stopped or AtLimit, so
 * the stack count and the first wrap step are worked out the same way. The text helpers below only
 * read a RunResult or Registers and keep no state.
 */
#include "runner.h"

#include <cstdio>

#include "instruction_set.h"

namespace zolt::run {
namespace {

// What the stack holds: the stack pointer counts down from $01FF within its page.
int StackLeft(std::uint16_t s) { return (kStackTop - s) & 0xFF; }

// Called before the step runs, so the bytes and port are those the instruction met, even if it
// then overwrites itself or port A.
StepRecord RecordBefore(const MachineState& m, std::uint64_t number)
{
    StepRecord record;
    record.number = number;
    record.address = m.PC;
    const Instruction* instruction = FindInstruction(m.Memory[m.PC]);
    // An opcode that FindInstruction does not know records one byte only.
    record.length = instruction ? instruction->length : 1;
    for (int i = 0; i < record.length; ++i)
        record.bytes[std::size_t(i)] = m.Memory[std::uint16_t(m.PC + i)];  // wraps past $FFFF
    record.portBefore = m.Memory[PORT_A];
    return record;
}

// A run that a stop path ended, from the board step that took it.
RunResult Stopped(const BoardStep& stop, std::uint64_t steps, std::uint64_t wrap)
{
    // Every outcome other than Break maps to Unimplemented. The stack is counted from the pointer
    // the board step reported before its reset, so S=$01FC gives 3 bytes left.
    return {stop.outcome == StepOutcome::Break ? StopReason::Break : StopReason::Unimplemented,
            steps,
            stop.address,
            StackLeft(stop.stackPointer),
            {},
            wrap};
}

RunResult AtLimit(const MachineState& m, std::uint64_t steps, std::uint64_t wrap)
{
    // A limit has no stopping opcode, so stopAddress is 0 and the stack is counted from the
    // machine's S as the last step left it.
    return {StopReason::StepLimit, steps, 0, StackLeft(m.S), {}, wrap};
}

}  // namespace

void ApplyStartState(MachineState& m, const StartState& start)
{
    m.PC = start.PC;
    m.A = start.A;
    m.X = start.X;
    m.Y = start.Y;
    m.N = start.N;
    m.V = start.V;
    m.B = start.B;
    m.D = start.D;
    m.I = start.I;
    m.Z = start.Z;
    m.C = start.C;
    m.S = kStackTop;
}

RunResult Run(MachineState& m, std::uint64_t maxSteps, StepObserver* observer)
{
    if (!observer) {
        // The loop the speed figure measures: the board's batched steps and nothing else.
        const BoardRun run = RunBoard(m, maxSteps);
        // The batch ends on an Executed outcome only when it used every step it was given, so the
        // step count is maxSteps then.
        return run.stop.outcome == StepOutcome::Executed ? AtLimit(m, maxSteps, run.firstStackWrap)
                                                         : Stopped(run.stop, run.steps, run.firstStackWrap);
    }
    std::uint64_t wrap = 0;
    // With maxSteps 0 the loop never runs, and the run returns at the limit with 0 steps.
    for (std::uint64_t step = 1; step - 1 < maxSteps; ++step) {  // step <= maxSteps, for 2^64 - 1 too
        StepRecord record = RecordBefore(m, step);
        // The same board step as the batched loop's, one at a time, so that it notes a wrap too.
        const BoardRun one = RunBoard(m, 1);
        // Only the first wrap is kept; later wraps leave the step number alone.
        if (one.firstStackWrap && !wrap)
            wrap = step;
        record.outcome = one.stop.outcome;
        observer->AfterStep(record, m);
        if (one.stop.outcome != StepOutcome::Executed)
            return Stopped(one.stop, step, wrap);
        // Asked only after an executed step and after AfterStep has seen it, so a stop path never
        // turns into a pause, and a pause leaves PC on the next instruction.
        if (std::string reason = observer->PauseReason(); !reason.empty())
            return {StopReason::Paused, step, m.PC, StackLeft(m.S), std::move(reason), wrap};
    }
    return AtLimit(m, maxSteps, wrap);
}

std::string StopText(const RunResult& result)
{
    // 64 bytes hold the longest text, a 20-digit count in the limit message, which comes to 48
    // characters.
    char text[64];
    switch (result.reason) {
    case StopReason::Break: return StopMessage({StepOutcome::Break, result.stopAddress, 0});
    case StopReason::Unimplemented: return StopMessage({StepOutcome::Unimplemented, result.stopAddress, 0});
    case StopReason::StepLimit:
        std::snprintf(text, sizeof text, "Step limit of %llu step%s reached",
                      static_cast<unsigned long long>(result.steps), result.steps == 1 ? "" : "s");
        return text;
    case StopReason::Paused:
        std::snprintf(text, sizeof text, "Paused after %llu step%s", static_cast<unsigned long long>(result.steps),
                      result.steps == 1 ? "" : "s");
        // The observer's reason follows the count after a colon; an empty reason leaves the text
        // ending at the count.
        return result.pauseReason.empty() ? text : text + (": " + result.pauseReason);
    }
    return {};
}

std::string StackWrapText(const RunResult& result)
{
    return result.stackWrapStep ? "the stack went round its page at step " + std::to_string(result.stackWrapStep)
                                : std::string();
}

std::string StopName(StopReason reason)
{
    switch (reason) {
    case StopReason::Break: return "break";
    case StopReason::Unimplemented: return "unimplemented";
    case StopReason::StepLimit: return "limit";
    case StopReason::Paused: return "paused";
    }
    // Reached only for a value outside the four enumerators, which then reads as a limit.
    return "limit";
}

Registers RegistersOf(const MachineState& m)
{
    return {m.PC, m.S, m.A, m.X, m.Y, m.N, m.V, m.B, m.D, m.I, m.Z, m.C, m.Memory[PORT_A]};
}

std::string FlagDigits(const Registers& r)
{
    std::string digits;
    for (const std::uint8_t flag : {r.N, r.V, r.B, r.D, r.I, r.Z, r.C})
        digits += flag ? '1' : '0';
    return digits;
}

std::string FormatState(const Registers& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "PC=%04X A=%02X X=%02X Y=%02X S=%04X NVBDIZC=%s", r.PC, r.A, r.X, r.Y, r.S,
                  FlagDigits(r).c_str());
    return text;
}

std::string DrawLights(std::uint8_t port)
{
    std::string lights(8, '.');
    // Bit 7 goes to index 0, so $05 draws ".....*.*".
    for (int bit = 0; bit < 8; ++bit)
        if (port >> bit & 1)
            lights[std::size_t(7 - bit)] = '*';
    return lights;
}

std::string BoardTime(std::uint64_t steps)
{
    // 50 steps to the second; whole seconds and hundredths apart, so no step count overflows.
    char text[32];
    // For 137 steps: 137/50 gives 2 seconds, 137%50 is 37, and doubled that is 74 hundredths, so
    // "2.74s", the same as 137 × 20 ms.
    std::snprintf(text, sizeof text, "%llu.%02us", static_cast<unsigned long long>(steps / 50),
                  static_cast<unsigned>(steps % 50 * 2));
    return text;
}

}  // namespace zolt::run
