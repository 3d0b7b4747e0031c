// What zolt-run prints about a run: the trace, one line per step or one per change of port A,
// and the summary after it.
//
//     zolt::run::TraceWriter trace(std::cout, zolt::run::TraceMode::Ports);
//     const zolt::run::RunResult result = zolt::run::Run(m, maxSteps, &trace);
//     zolt::run::PrintSummary(std::cout, result, m);
#pragma once

#include <cstdint>
#include <iosfwd>

#include "machine_state.h"
#include "runner.h"

namespace zolt::run {

enum class TraceMode {
    None,   // the summary only
    Full,   // every step: number, board time, address, bytes, instruction, state, port A
    Ports,  // the steps that change port A: number, board time, port A and its lights, state
};

class TraceWriter : public StepObserver {
public:
    TraceWriter(std::ostream& out, TraceMode mode);

    void AfterStep(const StepRecord& step, const MachineState& m) override;
    bool Abandoned() const override;  // a failed write: nothing more can arrive

private:
    std::ostream& m_out;
    TraceMode m_mode;
};

// Why the run stopped, the steps and the board time, and the state with port A and its lights:
//
//     Break instruction encountered
//     Steps: 11 (0.22s on the board)
//     PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01 .......*
void PrintSummary(std::ostream& out, const RunResult& result, const MachineState& m);

}  // namespace zolt::run
