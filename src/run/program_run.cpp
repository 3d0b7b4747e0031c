#include "program_run.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "hex_text.h"
#include "program_load.h"

namespace zolt::run {
namespace {

// Reads the program; on failure records the error on the outcome and gives nothing.
std::optional<LoadedProgram> Load(const std::string& path, const RunSetup& setup, ProgramOutcome& outcome)
{
    LoadOptions options;
    options.accept = setup.regularFilesOnly ? Accept::RegularFile : Accept::AnyButDirectory;
    LoadedProgram program = LoadProgram(path, options);
    outcome.notices = program.notices;
    for (const Diagnostic& diagnostic : program.diagnostics) {
        outcome.diagnostics.push_back(FormatDiagnostic(diagnostic));
        for (const DiagnosticNote& note : diagnostic.notes)
            outcome.diagnostics.push_back(FormatNote(note));
    }
    if (program.error) {
        outcome.error = ProgramError{path, 0, 0, program.error.Message()};
        return std::nullopt;
    }
    if (const Diagnostic* first = program.FirstError()) {
        outcome.error = ProgramError{first->file, first->line, first->column, first->message};
        return std::nullopt;
    }
    return program;
}

// The machine before the first step: memory from the program, the registers from the fixed start
// or from the board's power-on, then the panel reset's S := $01FF.
void SetUp(MachineState& m, const LoadedProgram& program, const RunSetup& setup, std::uint16_t start)
{
    if (!setup.powerOnSeed) {
        m.Memory = *program.memory;
        StartState registers = setup.registers;
        registers.PC = start;
        ApplyStartState(m, registers);
        return;
    }
    std::mt19937 rng(*setup.powerOnSeed);
    PowerOn(m, rng);
    if (program.image) {
        m.Memory = *program.memory;  // an image replaces all of memory, as Open does
    } else {
        for (std::size_t address = 0; address < kMemorySize; ++address)
            if (program.written[address])
                m.Memory[address] = (*program.memory)[address];
    }
    m.S = kStackTop;
    m.PC = start;
}

std::string StartNotice(const LoadedProgram& program, const MachineState& m, std::uint16_t start)
{
    if (program.image ? m.Memory[start] == 0x00 : !program.written[start])
        return program.image ? "The run started at " + Hex(start, 4) + " on a 00 byte, a break instruction"
                             : "The run started at " + Hex(start, 4) + ", a byte the program never wrote";
    return {};
}

}  // namespace

ProgramOutcome RunProgram(const std::string& path, const RunSetup& setup, std::ostream* traceOut)
{
    ProgramOutcome outcome;
    outcome.program = path;
    const std::optional<LoadedProgram> loaded = Load(path, setup, outcome);
    if (!loaded)
        return outcome;
    outcome.start = setup.start ? *setup.start : loaded->Start(kDefaultStart);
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
