// One program from its file to its checked end, and many programs at once, each on its own
// machine, over a few threads.
//
// RunProgram() reads the program (an image, or a source it assembles), sets up the machine as
// the setup says (the fixed start, or the board's power-on from a seed), runs it, checks the
// expectations and keeps what the reports need: the registers, the bytes of the dump, the last
// trace lines. It keeps no 64 KiB memory, so thousands of outcomes fit. A program that cannot be
// read or assembled gives an outcome with an error, never an exception.
//
//     zolt::run::RunSetup setup;
//     setup.expectations = ...;
//     zolt::run::RunAll(paths, setup, 2, [&](std::size_t i, const zolt::run::ProgramOutcome& o) {
//         Print(o);   // called in the order of paths, as soon as each one and those before it are done
//     });
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "expectation.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {

struct RunSetup {
    std::optional<std::uint16_t> start;  // --start; otherwise the program's own start
    StartState registers;                // A X Y and the flags of the fixed start (PC unused)
    std::optional<std::uint32_t> powerOnSeed;
    std::uint64_t maxSteps = kDefaultMaxSteps;
    TraceMode trace = TraceMode::None;
    std::size_t traceLast = 0;  // with a trace: keep only the last this many lines (0: all, streamed)
    std::optional<std::pair<std::uint16_t, std::uint16_t>> dump;  // from, to (to >= from)
    std::vector<Expectation> expectations;
    // Only regular files, as a graded call reads a class folder: a named pipe or a device is
    // refused on its row instead of read as an empty program.
    bool regularFilesOnly = false;
};

// Why a program did not run: the file, and the line and column when it is one line's fault.
struct ProgramError {
    std::string file;
    int line = 0;  // 0: the whole file
    int column = 0;
    std::string message;
};

struct ProgramOutcome {
    std::string program;                   // the path as given
    std::vector<std::string> notices;      // lines about the file: a short image, a long one
    // every assembler error and warning, "FILE:LINE:COLUMN: error: text", each note on a line after it
    std::vector<std::string> diagnostics;
    std::optional<ProgramError> error;     // set: nothing ran
    std::vector<ProgramError> errors;      // every assembler error as `error` gives the first
    std::uint16_t start = kDefaultStart;
    std::string startNotice;  // the run started on a byte the program never wrote, or on $00
    RunResult result;
    Registers end;
    std::vector<std::uint8_t> dump;          // the bytes from setup.dump's from to its to
    std::vector<std::string> traceLines;     // the kept trace lines (traceLast), without newlines
    std::vector<CheckedExpectation> checks;  // one per expectation, in order
    bool pass = false;                       // every expectation holds; without any, the run stopped at a break
};

// Runs one program. With setup.trace and no traceLast the trace goes to traceOut as it is made.
ProgramOutcome RunProgram(const std::string& path, const RunSetup& setup, std::ostream* traceOut = nullptr);

// Runs every program on up to `jobs` threads (at least one; never more than there are programs)
// and calls report(i, outcome) on the calling thread in the order of paths.
void RunAll(const std::vector<std::string>& paths, const RunSetup& setup, std::size_t jobs,
            const std::function<void(std::size_t, const ProgramOutcome&)>& report);

// The summary of a run, as zolt-run prints it after the trace:
//
//     Break instruction encountered
//     Steps: 11 (0.22s on the board), 0 bytes left on the stack
//     PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01 .......*
//
// then the start notice, if any, and the dump rows ("0300  01 02 03 ...", 16 bytes a row).
std::vector<std::string> SummaryLines(const ProgramOutcome& outcome, const RunSetup& setup);

}  // namespace zolt::run
