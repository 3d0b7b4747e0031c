// The trace zolt-run prints of a run: one line per step, or one per change of port A. It goes
// to a stream as it is made, or only its last lines are kept, for a program that loops for ever.
//
//     zolt::run::TraceWriter trace(std::cout, zolt::run::TraceMode::Ports);
//     const zolt::run::RunResult result = zolt::run::Run(m, maxSteps, &trace);
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>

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
    // Every line to out as it is made.
    TraceWriter(std::ostream& out, TraceMode mode);
    // Only the last keepLast lines (at least one), kept for Kept().
    TraceWriter(std::size_t keepLast, TraceMode mode);

    void AfterStep(const StepRecord& step, const MachineState& m) override;
    // A write to out failed: nothing more can arrive, so the run pauses there.
    std::string PauseReason() const override;

    // The kept lines, oldest first, without their newlines.
    const std::deque<std::string>& Kept() const { return m_kept; }

private:
    std::ostream* m_out = nullptr;
    std::size_t m_keepLast = 0;
    std::deque<std::string> m_kept;
    TraceMode m_mode;

    void Emit(const char* line);
};

}  // namespace zolt::run
