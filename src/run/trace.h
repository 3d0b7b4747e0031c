// The trace zolt-run prints of a run: one line per step, or one per change of port A. It goes
// to a stream as it is made, or only its last lines are kept, for a program that loops for ever.
// Given a source's map, each line ends with where the instruction lies in the source:
// "  LOOP+2 count.s:5" (its label and offset, then its file and line).
//
//     zolt::run::TraceWriter trace(io.out, zolt::run::TraceMode::Ports, &program.map);
//     const zolt::run::RunResult result = zolt::run::Run(m, maxSteps, &trace);
#pragma once

#include "output.h"
#include <cstdint>
#include <deque>
#include <string>

#include "machine_state.h"
#include "runner.h"
#include "source_map.h"

namespace zolt::run {

enum class TraceMode {
    None,   // the summary only
    Full,   // every step: number, board time, address, bytes, instruction, state, port A
    Ports,  // the steps that change port A: number, board time, port A and its lights, state
};

// Where address lies in a source, as a trace line ends: "LOOP+2 count.s:5", "count.s:5" for a
// line under no label, "" for a byte the program did not write. The file's control characters
// are escaped, as every name the text output shows.
std::string SourceTag(const SourceMap& map, std::uint16_t address);

class TraceWriter : public StepObserver {
public:
    // Every line to out as it is made. With a map (a source's; it must outlive the writer) each
    // line names the instruction's place.
    TraceWriter(cli::TextOut& out, TraceMode mode, const SourceMap* map = nullptr);
    // Only the last keepLast lines (at least one), kept for Kept().
    TraceWriter(std::size_t keepLast, TraceMode mode, const SourceMap* map = nullptr);

    void AfterStep(const StepRecord& step, const MachineState& m) override;
    // A write to out failed: nothing more can arrive, so the run pauses there.
    std::string PauseReason() const override;

    // The kept lines, oldest first, without their newlines.
    const std::deque<std::string>& Kept() const { return m_kept; }

private:
    cli::TextOut* m_out = nullptr;
    std::size_t m_keepLast = 0;
    std::deque<std::string> m_kept;
    TraceMode m_mode;
    const SourceMap* m_map = nullptr;

    void Emit(const char* line, std::uint16_t address);
};

}  // namespace zolt::run
