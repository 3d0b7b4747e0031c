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

#include <bitset>
#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expectation.h"
#include "program_load.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {

// A file by its device and inode: a link to it or another of its names is the same file.
struct FileId {
    std::uint64_t device = 0, inode = 0;
    auto operator<=>(const FileId&) const = default;
};
// The file path names (links followed); nothing when there is none.
std::optional<FileId> FileIdOf(const std::string& path);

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
    // Grading a class's uploads: a file that is plainly not a source (binary data) or is empty is
    // refused on its row, and a source's includes read only inside its own folder and these
    // folders (canonical paths), never another of the graded programs (any of its names).
    bool checkUploads = false;
    std::vector<std::string> includeFolders;
    std::shared_ptr<const std::vector<FileId>> submissions;  // sorted; shared: a setup is copied per case
    // Programs refused before they are read (the path as given, and the error on its row).
    std::shared_ptr<const std::map<std::string, std::string>> refused;
};

// Why a program did not run: the file, and the line and column when it is one line's fault.
struct ProgramError {
    std::string file;
    int line = 0;  // 0: the whole file
    int column = 0;
    std::string message;
};

struct ProgramOutcome {
    std::string program;               // the path as given
    std::vector<std::string> notices;  // lines about the file: a short image, a long one
    // every assembler error and warning, "FILE:LINE:COLUMN: error: text", each note on a line after it
    std::vector<std::string> diagnostics;
    std::optional<ProgramError> error;  // set: nothing ran
    std::vector<ProgramError> errors;   // every assembler error as `error` gives the first
    // Set when the grader itself ran short (file descriptors, memory): no result of the call
    // stands, and it is the grader's error, not the program's.
    std::string graderFault;
    std::uint16_t start = kDefaultStart;
    std::string startNotice;  // the run started on a byte the program never wrote, or on $00
    RunResult result;
    Registers end;
    std::vector<std::uint8_t> dump;          // the bytes from setup.dump's from to its to
    std::vector<std::string> traceLines;     // the kept trace lines (traceLast), without newlines
    std::vector<CheckedExpectation> checks;  // one per expectation, in order
    bool pass = false;                       // every expectation holds; without any, the run stopped at a break
};

// A program as the loader gives it; a label or constant of a source by name, exactly as written
// or else in any case.
using LoadedProgram = zolt::LoadedProgram;
std::optional<std::uint16_t> LabelOf(const LoadedProgram& program, const std::string& name);

// Reads the program through the loader; on failure records the error (and every assembler
// message) on the outcome and gives nothing. A graded upload is checked first (not binary, not
// empty) and its includes confined to its folder and the teacher's.
std::optional<LoadedProgram> ReadProgram(const std::string& path, const RunSetup& setup, ProgramOutcome& outcome);

// The machine before the first step: memory from the program, the registers from the fixed start
// or from the board's power-on, then the panel reset's S := $01FF.
void SetUpMachine(MachineState& m, const LoadedProgram& loaded, const RunSetup& setup, std::uint16_t start);

// The start the setup or the program gives.
std::uint16_t StartOf(const LoadedProgram& loaded, const RunSetup& setup);

// The line about a start on a byte the program never wrote, or on 00 in an image; "" otherwise.
std::string StartNotice(const LoadedProgram& loaded, const MachineState& m, std::uint16_t start);

// Runs the machine as the setup says (the trace kept or streamed) and checks the expectations:
// the outcome's result, end state, dump, trace lines, checks and pass.
void RunAndCheck(MachineState& m, const RunSetup& setup, ProgramOutcome& outcome, std::ostream* traceOut = nullptr);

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
