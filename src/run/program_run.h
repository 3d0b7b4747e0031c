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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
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
    // --start (otherwise the program's own start) and --dump's from and to (to not below from):
    // addresses or a source's names, which ResolveNames turns into addresses for each program.
    std::optional<AddressRef> start;
    StartState registers;  // A X Y and the flags of the fixed start (PC unused)
    std::optional<std::uint32_t> powerOnSeed;
    std::uint64_t maxSteps = kDefaultMaxSteps;
    TraceMode trace = TraceMode::None;
    std::size_t traceLast = 0;  // with a trace: keep only the last this many lines (0: all, streamed)
    std::optional<std::pair<AddressRef, AddressRef>> dump;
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
    bool commandLine = false;  // the command line names what the program does not have
};

// Where a source's run stopped: the address of the instruction it stopped at (the break, the
// unimplemented opcode, or at a step limit or a pause the next one) and what the source map says
// of it, copied, since an outcome keeps no map.
struct StopPlace {
    std::uint16_t address = 0;
    bool written = false;  // the program wrote the byte; the fields below are empty otherwise
    std::string file;
    int line = 0, column = 0;
    std::string label;  // the label it lies under, empty when none
    std::uint16_t offset = 0;
    std::string where;  // "TABLE+3", or "" without a label
    bool data = false;  // a byte of data (.byte, .word, a string, .res), not an instruction's

    // The summary's line: "Stopped at 0209: DONE+1, chaser.s:14", "0224 is data: TABLE+0,
    // sumtab.s:25", "Stopped at 0400, a byte the program never wrote".
    std::string Text() const;
};
// Where the run stopped (the result, the machine after it), by the map.
StopPlace PlaceOf(const SourceMap& map, const RunResult& result, const MachineState& m);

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
    std::uint16_t dumpFrom = 0;              // setup.dump's from, resolved
    std::vector<std::uint8_t> dump;          // the bytes from setup.dump's from to its to
    std::vector<std::string> traceLines;     // the kept trace lines (traceLast), without newlines
    std::optional<StopPlace> stopPlace;      // a source's run; none for an image
    std::vector<CheckedExpectation> checks;  // one per expectation, in order
    bool pass = false;                       // every expectation holds; without any, the run stopped at a break
};

// A program as the loader gives it; a label or constant of a source by name, exactly as written
// or else in any case.
using LoadedProgram = zolt::LoadedProgram;
std::optional<std::int32_t> LabelOf(const LoadedProgram& program, const std::string& name);

// Reads the program through the loader; on failure records the error (and every assembler
// message) on the outcome and gives nothing. A graded upload is checked first (not binary, not
// empty) and its includes confined to its folder and the teacher's.
std::optional<LoadedProgram> ReadProgram(const std::string& path, const RunSetup& setup, ProgramOutcome& outcome);

// The machine before the first step: memory from the program, the registers from the fixed start
// or from the board's power-on, then the panel reset's S := $01FF. A machine that is all zero
// (MakeZeroed, never run) takes only the program's blocks that hold bytes.
enum class MachineWas { Run, Zero };
void SetUpMachine(MachineState& m, const LoadedProgram& loaded, const RunSetup& setup, std::uint16_t start,
                  MachineWas was = MachineWas::Run);

// The setup's names (--start LOOP, --dump TABLE-TABLE+7, --expect TOTAL=28) made the program's
// addresses; "" when every one could be, otherwise the first error, naming the option and what
// the program lacks (a memory image has no names at all).
std::string ResolveNames(RunSetup& setup, const LoadedProgram& loaded);

// The start the setup (its names resolved) or the program gives.
std::uint16_t StartOf(const LoadedProgram& loaded, const RunSetup& setup);

// The line about a start on a byte the program never wrote, or on 00 in an image; "" otherwise.
std::string StartNotice(const LoadedProgram& loaded, const MachineState& m, std::uint16_t start);

// Runs the machine as the setup says (the trace kept or streamed) and checks the expectations:
// the outcome's result, end state, dump, trace lines, checks and pass. With a source's map the
// trace names each instruction's place, and the outcome where the run stopped.
void RunAndCheck(MachineState& m, const RunSetup& setup, ProgramOutcome& outcome, cli::TextOut* traceOut = nullptr,
                 const SourceMap* map = nullptr);

// Runs one program. With setup.trace and no traceLast the trace goes to traceOut as it is made.
ProgramOutcome RunProgram(const std::string& path, const RunSetup& setup, cli::TextOut* traceOut = nullptr);

// Runs every program on up to `jobs` threads (at least one; never more than there are programs)
// and calls report(i, outcome) on the calling thread in the order of paths.
void RunAll(const std::vector<std::string>& paths, const RunSetup& setup, std::size_t jobs,
            const std::function<void(std::size_t, const ProgramOutcome&)>& report);

// The summary of a run, as zolt-run prints it after the trace:
//
//     Break instruction encountered
//     Stopped at 0208: DONE+0, count.s:7          (a source only)
//     Steps: 11 (0.22s on the board), 0 bytes left on the stack
//     PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01 .......*
//
// then the start notice, if any, and the dump rows ("0300  01 02 03 ...", 16 bytes a row).
std::vector<std::string> SummaryLines(const ProgramOutcome& outcome, const RunSetup& setup);

}  // namespace zolt::run
