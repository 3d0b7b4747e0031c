/*
 * Reads one program, either a memory image or an assembly source, sets up a machine for it, runs
 * it and checks its expectations, keeping only what the reports need. RunProgram calls the steps
 * in a fixed order: ReadProgram, ResolveNames on a copy of the setup, StartOf, SetUpMachine on a
 * freshly zeroed machine, StartNotice, then RunAndCheck. RunAndCheck fills in the result, end
 * registers, stop place, dump, trace lines and checks. A graded upload is tested as text first and
 * assembled through ConfinedReader, which keeps its includes inside the allowed folders and away
 * from other submissions by file identity. RunAll spreads RunProgram over a pool and turns an
 * allocation failure into that program's own error row, and SummaryLines renders an outcome as the
 * printed summary.
 */
#include "program_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <type_traits>

#include "assembler.h"
#include "file_error.h"
#include "file_read.h"
#include "hex_text.h"
#include "pool.h"
#include "program_load.h"
#include "reports.h"
#include "scanner.h"

namespace zolt::run {
namespace {

namespace fs = std::filesystem;

// Constructs what `make` gives where an optional emplaces it, so that a record as large as a
// LoadedProgram (8 KiB) is made in its place rather than on the stack and then moved there.
template <class Make>
struct MadeInPlace {
    Make make;
    // emplace converts the wrapper to a LoadedProgram through this operator; since make() returns
    // a prvalue, C++17 builds it directly in the optional's storage with no move.
    operator std::invoke_result_t<Make&>() { return make(); }
};

// The system's word that the grader, not the program, lacked something.
bool GraderShort(int number) { return number == EMFILE || number == ENFILE || number == ENOMEM; }

// A file that is plainly not an assembly source: a NUL byte, a UTF-16 or UTF-32 byte order mark,
// a known binary signature, or many bytes that no text holds in its first 8 KiB.
bool LooksBinary(std::string_view text)
{
    // A single NUL anywhere in the file rejects it, not only a NUL in the first 8 KiB.
    if (text.find('\0') != std::string_view::npos)
        return true;
    // Only the first 8192 bytes are scanned for signatures and odd bytes, so a long text costs no
    // more to test than a short one.
    const std::string_view head = text.substr(0, 8192);
    for (const std::string_view mark :
         {std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF"), std::string_view("PK\x03\x04"),
          std::string_view("\x89PNG"), std::string_view("\xFF\xD8\xFF"), std::string_view("%PDF-"),
          std::string_view("GIF8"),
          std::string_view("\x7F"
                           "ELF"),
          std::string_view("\xD0\xCF\x11\xE0")})
        if (head.substr(0, mark.size()) == mark)
            return true;
    std::size_t odd = 0;
    // Walks by UTF-8 sequence: a valid multibyte character is never odd, while a byte that starts
    // no valid sequence (length 0) counts as odd and the walk moves on by one byte.
    for (std::size_t i = 0; i < head.size();) {
        const auto byte = static_cast<unsigned char>(head[i]);
        const std::size_t length = Utf8SequenceLength(head, i);
        // Tab, newline, carriage return and form feed are the only control bytes accepted as text;
        // DEL is counted separately below.
        const bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f';
        odd += length == 0 || control || byte == 0x7F;
        i += std::max<std::size_t>(length, 1);
    }
    // For a 100-byte head, 11 odd bytes give 110 > 100 and mark the file binary; 10 odd bytes give
    // 100, which is not more, so the file passes.
    return odd * 10 > head.size();  // more than one byte in ten
}

// The includes of a graded source: only files inside the allowed folders, never another graded
// program. A refused include reads nothing, and its message does not name the file.
class ConfinedReader final : public SourceReader {
public:
    // The setup is held by reference, so the reader must not outlive the RunSetup it was given;
    // ReadProgram keeps both on its stack for the whole load.
    ConfinedReader(const std::string& program, const RunSetup& setup) : m_program(program), m_setup(setup) {}
    std::optional<std::string> Read(const std::string& path, std::string& error) override
    {
        std::error_code ec;
        if (m_folders.empty()) {
            // Worked out at the first include only: most sources have none, and a class has many.
            m_self = FileIdOf(m_program);
            // The program's own folder comes first, canonical like the include paths.
            // weakly_canonical resolves links in the parts that exist, so a link leading out of
            // the folder is judged by where it points.
            m_folders.push_back(fs::weakly_canonical(m_program, ec).parent_path().string());
            m_folders.insert(m_folders.end(), m_setup.includeFolders.begin(), m_setup.includeFolders.end());
        }
        const std::string real = fs::weakly_canonical(path, ec).string();
        // A failed canonicalization counts as outside. The '/' required after the prefix keeps
        // folder /home/a from admitting /home/ab/x.s while /home/a/x.s passes; the root folder is
        // matched on its own because its text already ends in '/'.
        const bool inside = !ec && std::any_of(m_folders.begin(), m_folders.end(), [&](const std::string& folder) {
            return folder == "/" || (real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 &&
                                     real[folder.size()] == '/');
        });
        const auto& others = m_setup.submissions;
        // The stat is made only when there is a submissions list and the file is inside; a file
        // that cannot be stat'ed gives no id, so it is never taken for another program.
        const std::optional<FileId> file = others && inside ? FileIdOf(real) : std::nullopt;
        // The program including itself is allowed; any other id found in the sorted submissions
        // list is refused, whichever name or link reached it.
        const bool other = file && file != m_self && std::binary_search(others->begin(), others->end(), *file);
        if (!inside || other) {
            error = other ? "an include may not read another program being graded"
                          : "an include reads only files in the program's own folder (and the folders given with "
                            "--include-dir)";
            return std::nullopt;
        }
        TextRead read = ReadTextFile(real, Accept::RegularFile);
        if (read.error) {
            // A shortage of descriptors or memory is kept in fault, so that the caller can tell it
            // apart from the program's own failed include.
            if (GraderShort(read.error.number))
                fault = read.error.Message();
            error = read.error.Message();
            return std::nullopt;
        }
        return std::move(read.text);
    }
    // Set by Read when the grader itself ran short and empty otherwise; ReadProgram reads it after
    // the load.
    std::string fault;

private:
    std::string m_program;
    const RunSetup& m_setup;
    // The program's own id, taken at the first include so that the program is exempt from the
    // submissions check.
    std::optional<FileId> m_self;
    // Empty until the first Read; after that, the program's folder followed by the setup's include
    // folders.
    std::vector<std::string> m_folders;
};

}  // namespace

std::optional<FileId> FileIdOf(const std::string& path)
{
    // stat follows symbolic links, so every name or link of one file yields the same device and
    // inode pair.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

std::optional<std::int32_t> LabelOf(const LoadedProgram& program, const std::string& name)
{
    if (const auto symbol = program.map.FindAnyCase(name))
        return symbol->value;
    return std::nullopt;
}

std::optional<LoadedProgram> ReadProgram(const std::string& path, const RunSetup& setup, ProgramOutcome& outcome)
{
    // Every path returns this one, so that it is made in the caller's place: a LoadedProgram is
    // 8 KiB, and a move would copy all of it.
    std::optional<LoadedProgram> loaded;
    // A path on the refused list gets its stored message on its row before any file is touched;
    // line and column 0 mark the whole file.
    if (setup.refused)
        if (const auto refused = setup.refused->find(path); refused != setup.refused->end()) {
            outcome.error = ProgramError{path, 0, 0, refused->second};
            return loaded;
        }
    LoadOptions options;
    // With regularFilesOnly set, a pipe or a device fails the read instead of being read as an
    // empty file.
    options.accept = setup.regularFilesOnly ? Accept::RegularFile : Accept::AnyButDirectory;
    // Only uploads that are not images take the checked path: the text is read here, tested, and
    // then assembled with confined includes. Images and unchecked runs go straight to the loader.
    if (setup.checkUploads && !IsImageName(path)) {
        const TextRead read = ReadTextFile(path, options.accept);
        const std::string shown = ShownName(path);
        if (read.error) {
            if (GraderShort(read.error.number))
                outcome.graderFault = read.error.Message();
            outcome.error = ProgramError{path, 0, 0, read.error.Message()};
            return loaded;
        }
        // An empty file and a binary one each get their own message, both before assembly, so no
        // assembler diagnostics appear for them.
        if (read.text.empty() || LooksBinary(read.text)) {
            outcome.error = ProgramError{path, 0, 0,
                                         shown + (read.text.empty() ? ": an empty file, not a program"
                                                                    : ": not an assembly source: binary data")};
            return loaded;
        }
        ConfinedReader confined(path, setup);
        options.reader = &confined;
        options.kind = ProgramKind::Source;
        // options holds the reader's address, so confined must live until LoadProgramText returns,
        // which this scope ensures.
        loaded.emplace(MadeInPlace{[&] { return LoadProgramText(read.text, path, options); }});
        // Carries a shortage met while reading an include onto the outcome, where it marks the row
        // as the grader's fault.
        outcome.graderFault = confined.fault;
    } else {
        loaded.emplace(MadeInPlace{[&] { return zolt::LoadProgram(path, options); }});
    }
    const LoadedProgram& program = *loaded;
    outcome.notices = program.notices;
    // Every diagnostic is formatted, warnings included, each followed by its notes; only errors
    // also go into outcome.errors, in order.
    for (const Diagnostic& diagnostic : program.diagnostics) {
        outcome.diagnostics.push_back(FormatDiagnostic(diagnostic));
        for (const DiagnosticNote& note : diagnostic.notes)
            outcome.diagnostics.push_back(FormatNote(note));
        if (diagnostic.severity == Severity::Error)
            outcome.errors.push_back({diagnostic.file, diagnostic.line, diagnostic.column, diagnostic.message});
    }
    // A load that failed as a whole, such as an unreadable file, is reported on the path with no
    // line; the messages gathered above stay on the outcome.
    if (program.error) {
        if (GraderShort(program.error.number))
            outcome.graderFault = program.error.Message();
        outcome.error = ProgramError{path, 0, 0, program.error.Message()};
        // The same optional is emptied and returned rather than a fresh nullopt, so every path
        // still returns the one object built in place.
        loaded.reset();
        return loaded;
    }
    // Any assembler error prevents the run, and outcome.error takes the first one at its file,
    // line and column; warnings alone still let the program run.
    if (const Diagnostic* first = program.FirstError()) {
        outcome.error = ProgramError{first->file, first->line, first->column, first->message};
        loaded.reset();
        return loaded;
    }
    return loaded;
}

void SetUpMachine(MachineState& m, const LoadedProgram& loaded, const RunSetup& setup, std::uint16_t start,
                  MachineWas was)
{
    // Without a seed the machine starts from the fixed state: the program's bytes in memory, zero
    // everywhere else, and the setup's registers with PC at start.
    if (!setup.powerOnSeed) {
        // A machine that was run has its blocks the program left all 0 zeroed here rather than
        // copied: the loader's untouched pages are then never read, each a page fault.
        if (was == MachineWas::Run)
            for (std::size_t b = 0; b < loaded.used.size(); ++b)
                if (!loaded.used[b])
                    std::memset(m.Memory.data() + b * kMemoryBlock, 0, kMemoryBlock);
        // Copies only the blocks the program used. On a Zero machine the other blocks are already
        // zero, and on a Run machine the loop above has just cleared them.
        CopyBlocks(m.Memory, *loaded.memory, loaded.used);
        StartState registers = setup.registers;
        // The PC in the setup's registers is unused, so start replaces it.
        registers.PC = start;
        ApplyStartState(m, registers);
        return;
    }
    // The same seed gives the same power-on memory and registers, so a seeded run repeats exactly.
    std::mt19937 rng(*setup.powerOnSeed);
    PowerOn(m, rng);
    if (loaded.image) {
        m.Memory = *loaded.memory;  // an image replaces all of memory, as Open does
    } else {
        // A source copies only the bytes it placed, taken one by one from the written bitmap;
        // every other byte keeps its power-on value.
        for (std::size_t address = 0; address < kMemorySize; ++address)
            if (loaded.written[address])
                m.Memory[address] = (*loaded.memory)[address];
    }
    // Set after PowerOn so that the stack starts at kStackTop whatever the seed produced, as it
    // does after the panel reset.
    m.S = kStackTop;
    m.PC = start;
}

std::string ResolveNames(RunSetup& setup, const LoadedProgram& loaded)
{
    const std::string noNames = "names need an assembly source; a memory image has none";
    std::string error;
    // The one lookup used for every reference and expectation, by the program's labels and
    // constants in any case.
    const NameLookup lookup = [&](const std::string& name) { return LabelOf(loaded, name); };
    const auto resolve = [&](AddressRef& ref) {
        // An image carries no names, so a named reference fails with noNames before any lookup is
        // tried.
        if (ref.Named() && loaded.image) {
            error = noNames;
            return false;
        }
        const auto address = Resolve(ref, lookup, error);
        // Replacing the ref with a plain address means later Address() calls on this setup copy
        // return the resolved value.
        if (address)
            ref = AddressRef::At(*address);
        return address.has_value();
    };
    if (setup.start && !resolve(*setup.start))
        return "--start " + setup.start->Text() + ": " + error;
    if (setup.dump) {
        // Taken before resolving, because resolve replaces each end with its address and the
        // message should show what was typed.
        const std::string given = setup.dump->first.Text() + "-" + setup.dump->second.Text();
        if (!resolve(setup.dump->first) || !resolve(setup.dump->second))
            return "--dump " + given + ": " + error;
        // Checked after both ends resolve, so an order like TABLE+7-TABLE is refused, with both
        // ends shown as resolved.
        if (setup.dump->second.Address() < setup.dump->first.Address())
            return "--dump " + given + ": FROM is above TO (" + setup.dump->first.Text() + " above " +
                   setup.dump->second.Text() + ")";
    }
    for (Expectation& e : setup.expectations)
        if ((e.named && loaded.image) || !ResolveAddress(e, lookup, error))
            return "condition " + ExpectationText(e) + ": " + (e.named && loaded.image ? noNames : error);
    return {};
}

std::uint16_t StartOf(const LoadedProgram& loaded, const RunSetup& setup)
{
    // --start wins; otherwise a source's first instruction is used; an image, or a source without
    // an instruction, starts at kDefaultStart.
    return setup.start                                ? setup.start->Address()
           : !loaded.image && loaded.firstInstruction ? *loaded.firstInstruction
                                                      : kDefaultStart;
}

std::string StartNotice(const LoadedProgram& loaded, const MachineState& m, std::uint16_t start)
{
    // An image keeps no record of written bytes, so its start is tested for a 00 byte, a break; a
    // source's start is tested by whether the program wrote that byte.
    if (loaded.image ? m.Memory[start] == 0x00 : !loaded.written[start])
        return loaded.image ? "The run started at " + Hex(start, 4) + " on a 00 byte, a break instruction"
                            : "The run started at " + Hex(start, 4) + ", a byte the program never wrote";
    return {};
}

std::string StopPlace::Text() const
{
    // Without a map entry no file or line is known, so only the address is shown.
    if (!written)
        return "Stopped at " + Hex(address, 4) + ", a byte the program never wrote";
    // A data byte leads with its address and 'is data'; where, the label and offset, is left out
    // when it is empty, and the file name is escaped for the terminal.
    return (data ? Hex(address, 4) + " is data: " : "Stopped at " + Hex(address, 4) + ": ") +
           (where.empty() ? "" : where + ", ") + EscapedName(file, NameFor::Terminal) + ":" + std::to_string(line);
}

StopPlace PlaceOf(const SourceMap& map, const RunResult& result, const MachineState& m)
{
    StopPlace place;
    // At a step limit the next instruction has not run yet, so PC names it; every other stop uses
    // the address the runner reported.
    place.address = result.reason == StopReason::StepLimit ? m.PC : result.stopAddress;
    // An address with no map entry leaves written false and every other field empty.
    if (const auto at = map.At(place.address)) {
        place.written = true;
        place.file = at->file;
        place.line = at->line;
        place.column = at->column;
        place.label = at->label;
        place.offset = at->offset;
        place.where = at->Where();
        place.data = at->data;
    }
    return place;
}

void RunAndCheck(MachineState& m, const RunSetup& setup, ProgramOutcome& outcome, cli::TextOut* traceOut,
                 const SourceMap* map)
{
    // Three cases: no trace at all; a trace streamed to traceOut when every line is wanted and
    // there is somewhere to write it; otherwise a trace whose kept lines are copied into the
    // outcome.
    if (setup.trace == TraceMode::None) {
        outcome.result = Run(m, setup.maxSteps);
    } else if (setup.traceLast == 0 && traceOut) {
        TraceWriter trace(*traceOut, setup.trace, map);
        outcome.result = Run(m, setup.maxSteps, &trace);
    } else {
        TraceWriter trace(setup.traceLast, setup.trace, map);
        outcome.result = Run(m, setup.maxSteps, &trace);
        outcome.traceLines.assign(trace.Kept().begin(), trace.Kept().end());
    }
    // The end registers are copied out so that the outcome needs no machine afterwards.
    outcome.end = RegistersOf(m);
    if (map)
        outcome.stopPlace = PlaceOf(*map, outcome.result, m);
    if (setup.dump) {
        outcome.dumpFrom = setup.dump->first.Address();
        // The counter is unsigned rather than 16 bits wide, so a dump that ends at FFFF stops
        // after that byte instead of wrapping to 0000.
        for (unsigned address = outcome.dumpFrom; address <= setup.dump->second.Address(); ++address)
            outcome.dump.push_back(m.Memory[address]);
    }

    const RunEnd end{outcome.result, &m};
    // With no expectations, passing means the run stopped at a break. With any expectations, the
    // stop reason alone does not matter and every check must hold.
    outcome.pass = setup.expectations.empty() ? outcome.result.reason == StopReason::Break : true;
    for (const Expectation& expectation : setup.expectations) {
        outcome.checks.push_back(Check(expectation, end));
        outcome.pass = outcome.pass && outcome.checks.back().pass;
    }
}

ProgramOutcome RunProgram(const std::string& path, const RunSetup& given, cli::TextOut* traceOut)
{
    ProgramOutcome outcome;
    outcome.program = path;
    const std::optional<LoadedProgram> loaded = ReadProgram(path, given, outcome);
    if (!loaded)
        return outcome;
    // A copy, because ResolveNames rewrites names into this program's addresses; the shared setup
    // stays intact for the next program.
    RunSetup setup = given;  // its names become this program's addresses
    if (std::string error = ResolveNames(setup, *loaded); !error.empty()) {
        // The last field marks the error as the command line's, so RowOf shows this message
        // instead of assembler diagnostics.
        outcome.error = ProgramError{path, 0, 0, std::move(error), true};
        return outcome;
    }
    outcome.start = StartOf(*loaded, setup);
    // The machine is freshly zeroed, hence MachineWas::Zero, which lets SetUpMachine skip clearing
    // the unused blocks.
    const ZeroedPtr<MachineState> machine = MakeZeroed<MachineState>();
    SetUpMachine(*machine, *loaded, setup, outcome.start, MachineWas::Zero);
    outcome.startNotice = StartNotice(*loaded, *machine, outcome.start);
    // Only a source passes its map, which gives trace lines their places and the outcome its stop
    // place; an image gets neither.
    RunAndCheck(*machine, setup, outcome, traceOut, loaded->image ? nullptr : &loaded->map);
    return outcome;
}

void RunAll(const std::vector<std::string>& paths, const RunSetup& setup, std::size_t jobs,
            const std::function<void(std::size_t, const ProgramOutcome&)>& report)
{
    RunInPool<ProgramOutcome>(
        paths.size(), jobs,
        [&](std::size_t i) {
            // An allocation failure anywhere in this program's run becomes its own error row
            // instead of ending the whole batch.
            try {
                return RunProgram(paths[i], setup);
            } catch (const std::bad_alloc&) {
                // The grader's own shortage, never the program's failure.
                ProgramOutcome outcome;
                outcome.program = paths[i];
                // graderFault and error carry the same message, so the row shows it and the caller
                // can still tell the shortage was the grader's.
                outcome.graderFault = "not enough memory to run " + ShownName(paths[i]);
                outcome.error = ProgramError{paths[i], 0, 0, outcome.graderFault};
                return outcome;
            }
        },
        report);
}

std::vector<std::string> SummaryLines(const ProgramOutcome& outcome, const RunSetup& setup)
{
    const RunResult& result = outcome.result;
    const int left = result.stackLeft;
    std::vector<std::string> lines = {StopText(result)};
    if (outcome.stopPlace)
        lines.push_back(outcome.stopPlace->Text());
    // Once the stack has wrapped, the number of bytes left on it is unknown, so the wrap text
    // takes its place; otherwise the count is shown as 1 byte, or as N bytes for any other N.
    lines.insert(
        lines.end(),
        {
            "Steps: " + std::to_string(result.steps) + " (" + BoardTime(result.steps) + " on the board), " +
                (result.stackWrapStep ? StackWrapText(result) + ", so the bytes left on it are unknown"
                                      : std::to_string(left) + (left == 1 ? " byte" : " bytes") + " left on the stack"),
            FormatState(outcome.end) + " PA=" + Hex(outcome.end.port, 2) + ' ' + DrawLights(outcome.end.port),
        });
    if (!outcome.startNotice.empty())
        lines.push_back(outcome.startNotice);
    if (setup.dump) {
        // Sixteen bytes to a row, each row led by its address: 20 bytes from 0300 give a row at
        // 0300 with 16 bytes and one at 0310 with 4.
        for (std::size_t row = 0; row < outcome.dump.size(); row += 16) {
            std::string line = Hex(outcome.dumpFrom + row, 4) + " ";
            for (std::size_t i = row; i < std::min(row + 16, outcome.dump.size()); ++i)
                line += " " + Hex(outcome.dump[i], 2);
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace zolt::run
