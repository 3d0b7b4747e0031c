#include "runner.h"

#include <cstdio>

#include "instruction_set.h"
#include "options.h"

namespace zolt::run {
namespace {

// What the panel reset does to the machine when a stop path resets the panel.
void ResetAfterStop(MachineState& m) { m.S = kStackTop; }

StepRecord RecordBefore(const MachineState& m, std::uint64_t number)
{
    StepRecord record;
    record.number = number;
    record.address = m.PC;
    const Instruction* instruction = FindInstruction(m.Memory[m.PC]);
    record.length = instruction ? instruction->length : 1;
    for (int i = 0; i < record.length; ++i)
        record.bytes[std::size_t(i)] = m.Memory[std::uint16_t(m.PC + i)];  // wraps past $FFFF
    record.portBefore = m.Memory[PORT_A];
    return record;
}

RunResult Stopped(StepOutcome outcome, std::uint64_t steps, std::uint16_t at)
{
    return {outcome == StepOutcome::Break ? StopReason::Break : StopReason::Unimplemented, steps, at};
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
        // The loop the speed figure measures: nothing but the step and its stop paths.
        for (std::uint64_t step = 1; step - 1 < maxSteps; ++step) {  // step <= maxSteps, for 2^64 - 1 too
            const std::uint16_t at = m.PC;
            const StepOutcome outcome = ExecuteInstruction(m);
            if (outcome != StepOutcome::Executed) {
                ResetAfterStop(m);
                return Stopped(outcome, step, at);
            }
        }
        return {StopReason::StepLimit, maxSteps, 0};
    }
    for (std::uint64_t step = 1; step - 1 < maxSteps; ++step) {  // step <= maxSteps, for 2^64 - 1 too
        StepRecord record = RecordBefore(m, step);
        record.outcome = ExecuteInstruction(m);
        if (record.outcome != StepOutcome::Executed)
            ResetAfterStop(m);
        observer->AfterStep(record, m);
        if (record.outcome != StepOutcome::Executed)
            return Stopped(record.outcome, step, record.address);
        if (observer->Abandoned())
            return {StopReason::StepLimit, step, 0};
    }
    return {StopReason::StepLimit, maxSteps, 0};
}

int ExitStatus(StopReason reason)
{
    switch (reason) {
    case StopReason::Break: return cli::kExitOk;
    case StopReason::Unimplemented: return cli::kExitUnimplemented;
    case StopReason::StepLimit: return cli::kExitStepLimit;
    }
    return cli::kExitStepLimit;
}

std::string StopText(const RunResult& result)
{
    char text[64];
    switch (result.reason) {
    case StopReason::Break: return "Break instruction encountered";
    case StopReason::Unimplemented:
        std::snprintf(text, sizeof text, "instruction code at %04X not implemented", result.stopAddress);
        return text;
    case StopReason::StepLimit:
        std::snprintf(text, sizeof text, "Step limit of %llu step%s reached",
                      static_cast<unsigned long long>(result.steps), result.steps == 1 ? "" : "s");
        return text;
    }
    return {};
}

std::string FormatState(const MachineState& m)
{
    char text[64];
    std::snprintf(text, sizeof text, "PC=%04X A=%02X X=%02X Y=%02X S=%04X NVBDIZC=%d%d%d%d%d%d%d", m.PC, m.A, m.X, m.Y,
                  m.S, m.N != 0, m.V != 0, m.B != 0, m.D != 0, m.I != 0, m.Z != 0, m.C != 0);
    return text;
}

std::string DrawLights(std::uint8_t port)
{
    std::string lights(8, '.');
    for (int bit = 0; bit < 8; ++bit)
        if (port >> bit & 1)
            lights[std::size_t(7 - bit)] = '*';
    return lights;
}

std::string BoardTime(std::uint64_t steps)
{
    // 50 steps to the second; whole seconds and hundredths apart, so no step count overflows.
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02us", static_cast<unsigned long long>(steps / 50),
                  static_cast<unsigned>(steps % 50 * 2));
    return text;
}

}  // namespace zolt::run
