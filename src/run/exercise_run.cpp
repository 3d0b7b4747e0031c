#include "exercise_run.h"

#include <algorithm>
#include <new>
#include <random>

#include "assembler.h"
#include "hex_text.h"
#include "program_load.h"

namespace zolt::run {
namespace {

// The seed of one stream of a case's random bytes (1 its data, 2 its fill), mixed from the
// exercise's seed and the case's number so that neighbouring cases draw unrelated bytes.
std::uint32_t StreamSeed(std::uint32_t seed, std::uint32_t number, std::uint32_t stream)
{
    std::uint64_t x = (std::uint64_t(seed) << 32 | number) * 0x9E3779B97F4A7C15u + stream;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return std::uint32_t(x ^ (x >> 31));
}

// The case's bytes at an address: an error when the source wrote that address itself.
bool Put(MachineState& m, const LoadedProgram& loaded, unsigned address, std::uint8_t byte, std::string& error)
{
    if (!loaded.image && loaded.written[address]) {
        error = "the case's data at " + Hex(address, 4) +
                " falls on a byte the program wrote itself; keep the program's own bytes away from the case's data";
        return false;
    }
    m.Memory[address] = byte;
    return true;
}

// The exercise's base setup with one program's names resolved, once for all its cases; its
// conditions are each case's own.
struct ProgramBase {
    RunSetup setup;
    std::string error;  // a name the program lacks: every case fails with it
};
ProgramBase BaseFor(const ExerciseSetup& exercise, const LoadedProgram& loaded)
{
    ProgramBase base{exercise.base, {}};
    base.error = ResolveNames(base.setup, loaded);
    base.setup.expectations.clear();
    return base;
}

// The setup of one case for one program: its start, steps and conditions over the base setup, the
// conditions with the program's labels resolved. `setup` is a copy of the base made once for all
// the program's cases; only what a case may change is set here. False with the error when a label
// is missing.
bool CaseSetup(const ExerciseCase& c, std::size_t index, const LoadedProgram& loaded, const ExerciseSetup& exercise,
               const ProgramBase& base, const std::vector<Expectation>& reference, RunSetup& setup, std::string& error,
               bool conditions = true)
{
    if (!base.error.empty()) {
        error = base.error;
        return false;
    }
    setup.start = base.setup.start;
    setup.maxSteps = base.setup.maxSteps;
    setup.expectations.clear();
    const auto lookup = [&](const std::string& name) { return LabelOf(loaded, name); };
    if (c.start) {
        const auto start = AddressForProgram(*c.start, lookup);
        if (!start) {
            error = "the program has no label '" + *c.start + "' to start at";
            return false;
        }
        setup.start = AddressRef::At(*start);
    }
    if (c.maxSteps)
        setup.maxSteps = *c.maxSteps;
    if (!conditions)
        return true;
    setup.expectations.reserve(c.expects.size() + reference.size());
    for (std::size_t k = 0; k < c.expects.size(); ++k) {
        const std::string& text = c.expects[k];
        auto parsed = ExpectationForProgram(text, exercise.expects[index][k], lookup);
        if (auto* bad = std::get_if<ExpectationError>(&parsed)) {
            error = "expect " + text + ": " + bad->message;
            return false;
        }
        setup.expectations.push_back(std::move(std::get<Expectation>(parsed)));
    }
    setup.expectations.insert(setup.expectations.end(), reference.begin(), reference.end());
    return true;
}

// The machine of one case: the program as SetUpMachine leaves it, then the fills where it wrote
// nothing, the case's memory, its data sources and its random bytes, then its registers.
bool SetUpCase(MachineState& m, const LoadedProgram& loaded, const ExerciseCase& c, std::size_t index,
               const ExerciseSetup& exercise, const RunSetup& setup, std::uint16_t start, std::string& error)
{
    SetUpMachine(m, loaded, setup, start);
    const std::uint32_t number = std::uint32_t(exercise.numbers[index]);
    // The generators are made only for a case that draws: their set-up costs more than a short run.
    std::optional<std::mt19937> fillRng;
    if (c.UsesRandom())
        fillRng.emplace(StreamSeed(exercise.seed, number, 2));
    if (!loaded.image)
        for (const ExerciseCase::Fill& fill : c.fills)
            for (unsigned address = fill.from, i = 0; address <= fill.to; ++address, ++i) {
                const std::uint8_t byte =
                    fill.pattern.empty() ? std::uint8_t((*fillRng)()) : fill.pattern[i % fill.pattern.size()];
                if (!loaded.written[address])
                    m.Memory[address] = byte;
            }
    for (const ExerciseCase::Bytes& bytes : c.memory)
        for (std::size_t i = 0; i < bytes.bytes.size(); ++i)
            if (!Put(m, loaded, std::uint16_t(bytes.address + i), bytes.bytes[i], error))
                return false;
    for (const ExerciseSetup::Data& data : exercise.data[index])
        for (std::size_t address = 0; address < kMemorySize; ++address)
            if (data.written[address] && !Put(m, loaded, unsigned(address), (*data.bytes)[address], error))
                return false;
    // The random bytes come from the case's own generator, before anything of the program's is
    // drawn, so that every program and the reference see the same data.
    std::optional<std::mt19937> dataRng;
    if (!c.random.empty())
        dataRng.emplace(StreamSeed(exercise.seed, number, 1));
    for (const ExerciseCase::Random& random : c.random) {
        std::uniform_int_distribution<unsigned> draw(random.low, random.high);
        for (unsigned address = random.from; address <= random.to; ++address)
            if (!Put(m, loaded, address, std::uint8_t(draw(*dataRng)), error))
                return false;
    }
    if (c.a)
        m.A = *c.a;
    if (c.x)
        m.X = *c.x;
    if (c.y)
        m.Y = *c.y;
    if (c.flags) {
        std::uint8_t* flags[] = {&m.N, &m.V, &m.B, &m.D, &m.I, &m.Z, &m.C};
        for (std::size_t i = 0; i < 7; ++i)
            *flags[i] = (*c.flags)[i];
    }
    return true;
}

// One case of one program, from its setup to its score.
// machine: the program's own, set up afresh for every case (SetUpMachine sets all a run reads);
// setup: the program's copy of the base, which CaseSetup makes the case's.
CaseOutcome RunCase(MachineState& machine, RunSetup& setup, const LoadedProgram& loaded, const std::string& path,
                    const ExerciseSetup& exercise, const ProgramBase& base, std::size_t index,
                    const std::vector<Expectation>& reference)
{
    const ExerciseCase& c = exercise.cases[index];
    CaseOutcome outcome;
    outcome.number = exercise.numbers[index];
    outcome.name = c.name;
    outcome.visibility = c.visibility;
    outcome.points = c.points;
    if (c.UsesRandom())
        outcome.seed = exercise.seed;
    outcome.run.program = path;
    const auto failed = [&] {
        if (exercise.repeat)
            outcome.repeat = exercise.repeat(outcome.number, path, outcome.seed.has_value());
        return outcome;
    };
    if (!CaseSetup(c, index, loaded, exercise, base, reference, setup, outcome.error))
        return failed();
    outcome.run.start = StartOf(loaded, setup);
    if (!SetUpCase(machine, loaded, c, index, exercise, setup, outcome.run.start, outcome.error))
        return failed();
    outcome.run.startNotice = StartNotice(loaded, machine, outcome.run.start);
    RunAndCheck(machine, setup, outcome.run, nullptr, loaded.image ? nullptr : &loaded.map);
    outcome.pass = outcome.run.pass;
    std::size_t held = 0;
    for (const CheckedExpectation& check : outcome.run.checks)
        held += check.pass;
    const std::size_t conditions = outcome.run.checks.size();
    outcome.score = conditions == 0 ? (outcome.pass ? c.points : 0) : c.points * double(held) / double(conditions);
    if (!outcome.pass && exercise.repeat)
        outcome.repeat = exercise.repeat(outcome.number, path, outcome.seed.has_value());
    return outcome;
}

// What the reference's run leaves at one listed item, as a condition.
std::optional<Expectation> ReferenceCondition(const std::string& item, const MachineState& m)
{
    std::string text;
    if (item == "A" || item == "X" || item == "Y")
        text = item + "=" + Hex(item == "A" ? m.A : item == "X" ? m.X : m.Y, 2);
    else if (item == "S")
        text = "S=" + Hex(m.S, 4);
    else if (item == "PC")
        text = "PC=" + Hex(m.PC, 4);
    else if (item == "PA")
        text = "PA=" + Hex(m.Memory[PORT_A], 2);
    else {
        const std::size_t dash = item.find('-');
        const auto from = ParseHex(item.substr(0, dash), 4);
        const auto to = dash == std::string::npos ? from : ParseHex(item.substr(dash + 1), 4);
        if (!from || !to)
            return std::nullopt;
        text = Hex(*from, 4) + "=";
        for (unsigned address = *from; address <= *to; ++address)
            text += (address == *from ? "" : ",") + Hex(m.Memory[address], 2);
    }
    auto parsed = ParseExpectation(text);
    if (auto* e = std::get_if<Expectation>(&parsed))
        return std::move(*e);
    return std::nullopt;
}

}  // namespace

bool PrepareExercise(ExerciseSetup& setup, std::string& error)
{
    setup.data.clear();
    setup.expects.clear();
    setup.referenceExpectations.assign(setup.cases.size(), {});
    for (const ExerciseCase& c : setup.cases) {
        std::vector<std::variant<Expectation, ExpectationError>> expects;
        for (const std::string& text : c.expects)
            expects.push_back(ParseExpectation(text));
        setup.expects.push_back(std::move(expects));
        std::vector<ExerciseSetup::Data> data;
        for (const std::string& file : c.data) {
            LoadOptions options;
            options.kind = ProgramKind::Source;
            options.keepMap = false;
            LoadedProgram source = zolt::LoadProgram(file, options);
            if (source.error) {
                error = source.error.Message();
                return false;
            }
            if (const Diagnostic* first = source.FirstError()) {
                error = "the data source " + FormatDiagnostic(*first);
                return false;
            }
            data.push_back({source.written, std::move(source.memory)});
        }
        setup.data.push_back(std::move(data));
    }
    for (std::size_t i = 0; i < setup.cases.size(); ++i) {
        const ExerciseCase& c = setup.cases[i];
        if (!c.reference)
            continue;
        ProgramOutcome loading;
        RunSetup readSetup;
        readSetup.regularFilesOnly = true;
        const std::optional<LoadedProgram> loaded = ReadProgram(c.reference->file, readSetup, loading);
        if (!loaded) {
            error = "the reference " + (loading.error->line
                                            ? FormatDiagnostic({loading.error->file, loading.error->line,
                                                                loading.error->column, loading.error->message})
                                            : loading.error->message);
            return false;
        }
        std::string caseError;
        const ProgramBase base = BaseFor(setup, *loaded);
        RunSetup caseSetup = base.setup;
        bool ok = CaseSetup(c, i, *loaded, setup, base, {}, caseSetup, caseError, false);
        auto machine = std::make_unique<MachineState>();
        const std::uint16_t start = StartOf(*loaded, caseSetup);
        ok = ok && SetUpCase(*machine, *loaded, c, i, setup, caseSetup, start, caseError);
        RunResult result;
        if (ok)
            result = Run(*machine, caseSetup.maxSteps);
        if (!ok) {
            error = "the reference " + c.reference->file + " in case '" + c.name + "': " + caseError;
            return false;
        }
        if (result.reason != StopReason::Break) {
            error = "the reference " + c.reference->file + " did not stop at a break in case '" + c.name + "' (" +
                    StopText(result) + ")";
            return false;
        }
        for (const std::string& item : c.reference->items)
            if (auto condition = ReferenceCondition(item, *machine))
                setup.referenceExpectations[i].push_back(std::move(*condition));
    }
    return true;
}

namespace {

ExerciseOutcome Grade(const std::string& path, const ExerciseSetup& setup)
{
    ExerciseOutcome outcome;
    outcome.program.program = path;
    for (const ExerciseCase& c : setup.cases)
        outcome.maxScore += c.points;
    outcome.cases.reserve(setup.cases.size());
    const std::optional<LoadedProgram> loaded = ReadProgram(path, setup.base, outcome.program);
    if (!loaded)
        return outcome;
    outcome.pass = true;
    // One machine per thread, kept from program to program: SetUpCase sets all a run reads, and a
    // fresh 64 KiB machine for each program costs more in allocation and page faults than a case.
    thread_local std::unique_ptr<MachineState> machine;
    if (!machine)
        machine = std::make_unique<MachineState>();
    const ProgramBase base = BaseFor(setup, *loaded);
    RunSetup caseSetup = base.setup;
    for (std::size_t i = 0; i < setup.cases.size(); ++i) {
        outcome.cases.push_back(
            RunCase(*machine, caseSetup, *loaded, path, setup, base, i, setup.referenceExpectations[i]));
        outcome.score += outcome.cases.back().score;
        outcome.pass = outcome.pass && outcome.cases.back().pass;
    }
    return outcome;
}

}  // namespace

ExerciseOutcome GradeProgram(const std::string& path, const ExerciseSetup& setup)
{
    try {
        return Grade(path, setup);
    } catch (const std::bad_alloc&) {
        // The grader's own shortage, never the program's failure.
        ExerciseOutcome outcome;
        outcome.program.program = path;
        outcome.program.graderFault = "not enough memory to grade " + path;
        outcome.program.error = ProgramError{path, 0, 0, outcome.program.graderFault};
        return outcome;
    }
}

ExerciseOutcome AsExercise(const ProgramOutcome& outcome)
{
    ExerciseOutcome exercise;
    exercise.program.program = outcome.program;
    exercise.program.notices = outcome.notices;
    exercise.program.diagnostics = outcome.diagnostics;
    exercise.program.error = outcome.error;
    exercise.program.errors = outcome.errors;
    exercise.maxScore = 1;
    if (outcome.error)
        return exercise;
    CaseOutcome c;
    c.number = 1;
    c.name = "run";
    c.points = 1;
    c.pass = outcome.pass;
    c.score = outcome.pass ? 1 : 0;
    c.run = outcome;
    exercise.cases.push_back(std::move(c));
    exercise.score = exercise.cases.back().score;
    exercise.pass = outcome.pass;
    return exercise;
}

}  // namespace zolt::run
