#include "program_run.h"

#include <algorithm>
#include <bitset>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "assembler.h"
#include "file_error.h"
#include "file_read.h"
#include "hex_text.h"
#include "source_file.h"

namespace zolt::run {
namespace {

// The program as it reaches memory: an image whole, a source's bytes with where it wrote.
struct Loaded {
    std::unique_ptr<MemoryImage> memory = std::make_unique<MemoryImage>();
    bool image = false;
    std::bitset<kMemorySize> written;  // a source's bytes
    std::optional<std::uint16_t> firstInstruction;
};

// Reads the program; on failure records the error on the outcome and gives nothing.
std::optional<Loaded> Load(const std::string& path, const RunSetup& setup, ProgramOutcome& outcome)
{
    Loaded loaded;
    const Accept accept = setup.regularFilesOnly ? Accept::RegularFile : Accept::AnyButDirectory;
    if (IsImageName(path)) {
        loaded.image = true;
        const FileRead read = ReadFileStart(path, *loaded.memory, accept);
        if (read.error) {
            outcome.error = ProgramError{path, 0, 0, read.error.Message()};
            return std::nullopt;
        }
        const std::string shown = ShownName(path);
        if (read.bytes < kMemorySize)
            outcome.notices.push_back(shown + ": Complete file not read (" + std::to_string(read.bytes) + " of " +
                                      std::to_string(kMemorySize) + " bytes; the rest of memory is 0)");
        else if (read.longer)
            outcome.notices.push_back(shown + ": longer than " + std::to_string(kMemorySize) + " bytes; its first " +
                                      std::to_string(kMemorySize) + " loaded");
        return loaded;
    }
    const SourceAssembly source = AssembleSourceFile(path, accept);
    if (source.error) {
        outcome.error = ProgramError{path, 0, 0, source.error.Message()};
        return std::nullopt;
    }
    const AssembleResult& assembled = *source.result;
    for (const Diagnostic& diagnostic : assembled.diagnostics) {
        outcome.diagnostics.push_back(FormatDiagnostic(diagnostic));
        for (const DiagnosticNote& note : diagnostic.notes)
            outcome.diagnostics.push_back(FormatNote(note));
        if (diagnostic.severity == Severity::Error)
            outcome.errors.push_back({diagnostic.file, diagnostic.line, diagnostic.column, diagnostic.message});
    }
    if (!assembled.ok()) {
        // The first error: warnings before it do not stop the program.
        const Diagnostic& first = *std::find_if(assembled.diagnostics.begin(), assembled.diagnostics.end(),
                                                [](const Diagnostic& d) { return d.severity == Severity::Error; });
        outcome.error = ProgramError{first.file, first.line, first.column, first.message};
        return std::nullopt;
    }
    *loaded.memory = assembled.image;
    loaded.written = assembled.assembled;
    loaded.firstInstruction = assembled.firstInstruction;
    return loaded;
}

// The machine before the first step: memory from the program, the registers from the fixed start
// or from the board's power-on, then the panel reset's S := $01FF.
void SetUp(MachineState& m, const Loaded& loaded, const RunSetup& setup, std::uint16_t start)
{
    if (!setup.powerOnSeed) {
        m.Memory = *loaded.memory;
        StartState registers = setup.registers;
        registers.PC = start;
        ApplyStartState(m, registers);
        return;
    }
    std::mt19937 rng(*setup.powerOnSeed);
    PowerOn(m, rng);
    if (loaded.image) {
        m.Memory = *loaded.memory;  // an image replaces all of memory, as Open does
    } else {
        for (std::size_t address = 0; address < kMemorySize; ++address)
            if (loaded.written[address])
                m.Memory[address] = (*loaded.memory)[address];
    }
    m.S = kStackTop;
    m.PC = start;
}

std::string StartNotice(const Loaded& loaded, const MachineState& m, std::uint16_t start)
{
    if (loaded.image ? m.Memory[start] == 0x00 : !loaded.written[start])
        return loaded.image ? "The run started at " + Hex(start, 4) + " on a 00 byte, a break instruction"
                            : "The run started at " + Hex(start, 4) + ", a byte the program never wrote";
    return {};
}

}  // namespace

ProgramOutcome RunProgram(const std::string& path, const RunSetup& setup, std::ostream* traceOut)
{
    ProgramOutcome outcome;
    outcome.program = path;
    const std::optional<Loaded> loaded = Load(path, setup, outcome);
    if (!loaded)
        return outcome;
    outcome.start = setup.start                                  ? *setup.start
                    : !loaded->image && loaded->firstInstruction ? *loaded->firstInstruction
                                                                 : kDefaultStart;
    auto machine = std::make_unique<MachineState>();
    SetUp(*machine, *loaded, setup, outcome.start);
    outcome.startNotice = StartNotice(*loaded, *machine, outcome.start);

    if (setup.trace == TraceMode::None) {
        outcome.result = Run(*machine, setup.maxSteps);
    } else if (setup.traceLast == 0 && traceOut) {
        TraceWriter trace(*traceOut, setup.trace);
        outcome.result = Run(*machine, setup.maxSteps, &trace);
    } else {
        TraceWriter trace(setup.traceLast, setup.trace);
        outcome.result = Run(*machine, setup.maxSteps, &trace);
        outcome.traceLines.assign(trace.Kept().begin(), trace.Kept().end());
    }
    outcome.end = RegistersOf(*machine);
    if (setup.dump)
        for (unsigned address = setup.dump->first; address <= setup.dump->second; ++address)
            outcome.dump.push_back(machine->Memory[address]);

    const RunEnd end{outcome.result, machine.get()};
    outcome.pass = setup.expectations.empty() ? outcome.result.reason == StopReason::Break : true;
    for (const Expectation& expectation : setup.expectations) {
        outcome.checks.push_back(Check(expectation, end));
        outcome.pass = outcome.pass && outcome.checks.back().pass;
    }
    return outcome;
}

void RunAll(const std::vector<std::string>& paths, const RunSetup& setup, std::size_t jobs,
            const std::function<void(std::size_t, const ProgramOutcome&)>& report)
{
    const std::size_t count = paths.size();
    std::vector<std::optional<ProgramOutcome>> outcomes(count);
    std::mutex lock;
    std::condition_variable finished;
    std::size_t next = 0;  // the next program a worker takes, under lock

    const auto runOne = [&](std::size_t i) {
        ProgramOutcome outcome;
        try {
            outcome = RunProgram(paths[i], setup);
        } catch (const std::bad_alloc&) {
            // One program must not end the others' runs: it fails on its own row.
            outcome = ProgramOutcome{};
            outcome.program = paths[i];
            outcome.error = ProgramError{paths[i], 0, 0, paths[i] + ": not enough memory to run it"};
        }
        const std::lock_guard<std::mutex> guard(lock);
        outcomes[i] = std::move(outcome);
        finished.notify_all();
    };
    const auto work = [&] {
        while (true) {
            std::size_t i;
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (next == count)
                    return;
                i = next++;
            }
            runOne(i);
        }
    };

    std::vector<std::thread> workers;
    const std::size_t wanted = std::min(std::max<std::size_t>(jobs, 1), count);
    for (std::size_t w = 0; w < wanted; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the ones started share the work
        }
    }
    if (workers.empty())
        work();  // not even one thread: run them all here, in order

    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [&] { return outcomes[i].has_value(); });
        const ProgramOutcome outcome = std::move(*outcomes[i]);  // reported ones keep nothing
        guard.unlock();
        report(i, outcome);
    }
    for (std::thread& worker : workers)
        worker.join();
}

std::vector<std::string> SummaryLines(const ProgramOutcome& outcome, const RunSetup& setup)
{
    const RunResult& result = outcome.result;
    const int left = result.stackLeft;
    std::vector<std::string> lines = {
        StopText(result),
        "Steps: " + std::to_string(result.steps) + " (" + BoardTime(result.steps) + " on the board), " +
            std::to_string(left) + (left == 1 ? " byte" : " bytes") + " left on the stack",
        FormatState(outcome.end) + " PA=" + Hex(outcome.end.port, 2) + ' ' + DrawLights(outcome.end.port),
    };
    if (!outcome.startNotice.empty())
        lines.push_back(outcome.startNotice);
    if (setup.dump) {
        for (std::size_t row = 0; row < outcome.dump.size(); row += 16) {
            std::string line = Hex(setup.dump->first + row, 4) + " ";
            for (std::size_t i = row; i < std::min(row + 16, outcome.dump.size()); ++i)
                line += " " + Hex(outcome.dump[i], 2);
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace zolt::run
