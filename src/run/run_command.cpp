#include "run_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <ostream>
#include <string_view>
#include <thread>

#include "assembler.h"
#include "hex_text.h"
#include "expectation.h"
#include "file_error.h"
#include "file_read.h"
#include "file_write.h"
#include "program_run.h"
#include "reports.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {
namespace {

constexpr char kProgramName[] = "zolt-run";
constexpr char kUsage[] =
    "usage: zolt-run PROGRAM [--start ADDR] [--max-steps N] [--trace | --ports]"
    " [--a HH] [--x HH] [--y HH] [--flags NVBDIZC]";
constexpr char kUsageGrading[] =
    "       zolt-run [OPTIONS] PROGRAM... [--expect COND]... [--expect-file FILE] [-j N] [--json]"
    " [--junit FILE] [--power-on SEED|random] [--dump FROM-TO] [--trace-last N]";
constexpr char kHelp[] =
    "Runs ZOLT I programs without the window, one instruction a step (20 ms on the board),\n"
    "until a break instruction, an unimplemented opcode or the step limit.\n"
    "\n"
    "  PROGRAM          a memory image (.ZLT) or an assembly source (any other name)\n"
    "  --start ADDR     the start address, hexadecimal (default: a source's first instruction,\n"
    "                   0200 for an image)\n"
    "  --max-steps N    the step limit (default 1000000)\n"
    "  --trace          one line per step: step, board time, address, bytes, instruction,\n"
    "                   the state after it and port A\n"
    "  --ports          only the steps that change port A, with the eight lights drawn\n"
    "  --trace-last N   keep only the last N lines of the trace (--trace if neither is given)\n"
    "  --a HH, --x HH, --y HH   the start value of A, X or Y, hexadecimal (default 00)\n"
    "  --flags NVBDIZC  the start flags as seven 0/1 digits (default 0000000)\n"
    "  --power-on SEED  start as the board's power-on leaves it, drawn from SEED (decimal), or\n"
    "                   from a seed picked and printed for 'random'\n"
    "  --dump FROM-TO   print memory from FROM to TO after the run, 16 bytes a row\n"
    "\n"
    "Grading (several programs, or any of these options):\n"
    "  --expect COND    a condition the run must meet: A=2A, X=, Y=, S=01FF, PC=0215, a flag\n"
    "                   C=1 (N V B D I Z C), PA=2A, 0300=2A or 0300=01,02,03, stop=break\n"
    "                   (unimplemented, limit), steps<=500, stack_left=0; repeatable\n"
    "  --expect-file FILE   conditions one a line, '#' comments and blank lines skipped\n"
    "  -j N             run N programs at a time, 1 to 1024 (default: the number of cores)\n"
    "  --json           one JSON object a line per program instead of the text\n"
    "  --junit FILE     also write a JUnit XML report to FILE\n"
    "\n"
    "Exit status: 0 break, 3 unimplemented opcode, 4 step limit, 1 a file that cannot be read\n"
    "or assembled, 2 a bad command line. Grading: 0 every program passed, 5 any did not, 1 an\n"
    "expectations file or report that cannot be read or written, 2 a bad command line or condition.\n";

constexpr std::uint64_t kMaxJobs = 1024;

struct Options {
    std::vector<std::string> programs;
    RunSetup setup;
    bool powerOnRandom = false;
    std::vector<std::string> expectTexts;
    std::vector<std::string> expectFiles;
    std::size_t jobs = 0;  // 0: the number of cores
    bool json = false;
    std::optional<std::string> junit;
    bool help = false;
};

struct BadCommandLine {
    std::string message;
};

bool ParseFlags(std::string_view text, StartState& start)
{
    if (text.size() != 7 || !std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; }))
        return false;
    std::uint8_t* flags[] = {&start.N, &start.V, &start.B, &start.D, &start.I, &start.Z, &start.C};
    for (std::size_t i = 0; i < 7; ++i)
        *flags[i] = std::uint8_t(text[i] - '0');
    return true;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseRange(std::string_view text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto from = ParseHex(text.substr(0, dash), 4), to = ParseHex(text.substr(dash + 1), 4);
    if (!from || !to || *to < *from)
        return std::nullopt;
    return std::pair{std::uint16_t(*from), std::uint16_t(*to)};
}

// Fills options from the words, or says in one line what is wrong with them.
std::optional<BadCommandLine> Parse(const std::vector<std::string>& args, Options& options)
{
    bool trace = false, ports = false, registersGiven = false, powerOn = false;
    bool optionsEnded = false;
    StartState& start = options.setup.registers;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            options.programs.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value or --name value; -jN, -j N
        std::optional<std::string> inlineValue;
        if (const auto eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
            inlineValue = word.substr(eq + 1);
            word.resize(eq);
        } else if (word.size() > 2 && word.rfind("-j", 0) == 0) {
            inlineValue = word.substr(2);
            word = "-j";
        }
        const auto flagOption = [&](bool& seen) -> std::optional<BadCommandLine> {
            if (inlineValue)
                return BadCommandLine{word + " takes no value"};
            seen = true;
            return std::nullopt;
        };
        if (word == "--help" || word == "-h") {
            options.help = true;
            return std::nullopt;
        }
        if (word == "--trace" || word == "--ports" || word == "--json") {
            if (auto bad = flagOption(word == "--trace" ? trace : word == "--ports" ? ports : options.json))
                return bad;
            continue;
        }
        static const char* const kValued[] = {"--start",  "--max-steps",   "--a",  "--x",     "--y",
                                              "--flags",  "--expect",      "--expect-file",   "-j",
                                              "--jobs",   "--junit",       "--power-on",      "--dump",
                                              "--trace-last"};
        if (std::find(std::begin(kValued), std::end(kValued), word) == std::end(kValued))
            return BadCommandLine{"unknown option '" + word + "'"};
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return BadCommandLine{word + " needs a value"};
        }
        if (word == "--start") {
            const auto address = ParseHex(value, 4);
            if (!address)
                return BadCommandLine{"--start needs a hexadecimal address from 0000 to FFFF, not '" + value + "'"};
            options.setup.start = std::uint16_t(*address);
        } else if (word == "--max-steps") {
            const auto count = ParseDecimal(value);
            if (!count)
                return BadCommandLine{"--max-steps needs a decimal number of steps, not '" + value + "'"};
            options.setup.maxSteps = *count;
        } else if (word == "--flags") {
            if (!ParseFlags(value, start))
                return BadCommandLine{"--flags needs seven 0/1 digits in the order NVBDIZC, not '" + value + "'"};
            registersGiven = true;
        } else if (word == "--a" || word == "--x" || word == "--y") {
            const auto byte = ParseHex(value, 2);
            if (!byte)
                return BadCommandLine{word + " needs a hexadecimal byte from 00 to FF, not '" + value + "'"};
            std::uint8_t& reg = word == "--a" ? start.A : word == "--x" ? start.X : start.Y;
            reg = std::uint8_t(*byte);
            registersGiven = true;
        } else if (word == "--expect") {
            options.expectTexts.push_back(value);
        } else if (word == "--expect-file") {
            options.expectFiles.push_back(value);
        } else if (word == "-j" || word == "--jobs") {
            const auto jobs = ParseDecimal(value);
            if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
                return BadCommandLine{"-j needs a number of programs to run at a time from 1 to " +
                                      std::to_string(kMaxJobs) + ", not '" + value + "'"};
            options.jobs = std::size_t(*jobs);
        } else if (word == "--junit") {
            if (value.empty())
                return BadCommandLine{"--junit needs a file name"};
            options.junit = value;
        } else if (word == "--power-on") {
            powerOn = true;
            if (value == "random") {
                options.powerOnRandom = true;
                options.setup.powerOnSeed = std::random_device{}();
            } else {
                const auto seed = ParseDecimal(value);
                if (!seed || *seed > 0xFFFFFFFFu)
                    return BadCommandLine{"--power-on needs a decimal seed from 0 to 4294967295 or 'random', not '" +
                                          value + "'"};
                options.setup.powerOnSeed = std::uint32_t(*seed);
            }
        } else if (word == "--dump") {
            const auto range = ParseRange(value);
            if (!range)
                return BadCommandLine{"--dump needs two hexadecimal addresses FROM-TO, FROM not above TO, not '" +
                                      value + "'"};
            options.setup.dump = range;
        } else if (word == "--trace-last") {
            const auto count = ParseDecimal(value);
            if (!count || *count < 1)
                return BadCommandLine{"--trace-last needs a decimal number of lines from 1 up, not '" + value + "'"};
            options.setup.traceLast = std::size_t(std::min<std::uint64_t>(*count, SIZE_MAX));
        }
    }
    if (trace && ports)
        return BadCommandLine{"--trace and --ports cannot be used together"};
    if (powerOn && registersGiven)
        return BadCommandLine{"--power-on draws A, X, Y and the flags; it cannot be used with --a, --x, --y or --flags"};
    if (options.programs.empty())
        return BadCommandLine{"no program given"};
    options.setup.trace = trace ? TraceMode::Full
                        : ports ? TraceMode::Ports
                        : options.setup.traceLast ? TraceMode::Full
                                                  : TraceMode::None;
    if (options.setup.trace != TraceMode::None && options.setup.traceLast == 0 &&
        (options.programs.size() > 1 || options.json))
        return BadCommandLine{std::string(trace ? "--trace" : "--ports") +
                              " with several programs or --json needs --trace-last N"};
    return std::nullopt;
}

// The conditions from the command line and the files; every bad one is reported on err.
enum class Gathered { Ok, BadCondition, BadFile };
Gathered GatherExpectations(Options& options, std::ostream& err)
{
    bool badCondition = false;
    for (const std::string& text : options.expectTexts) {
        auto parsed = ParseExpectation(text);
        if (const auto* bad = std::get_if<ExpectationError>(&parsed)) {
            err << kProgramName << ": --expect '" << text << "', column " << bad->column << ": " << bad->message << '\n';
            badCondition = true;
        } else {
            options.setup.expectations.push_back(std::move(std::get<Expectation>(parsed)));
        }
    }
    for (const std::string& file : options.expectFiles) {
        const TextRead read = ReadTextFile(file, Accept::RegularFile);
        if (read.error) {
            err << kProgramName << ": " << read.error.Message() << '\n';
            return Gathered::BadFile;
        }
        ExpectationLines lines = ParseExpectationLines(read.text);
        for (const ExpectationLines::Bad& bad : lines.errors)
            err << FormatDiagnostic({ShownName(file), bad.line, int(bad.error.column), bad.error.message}) << '\n';
        badCondition = badCondition || !lines.errors.empty();
        for (Expectation& e : lines.expectations)
            options.setup.expectations.push_back(std::move(e));
    }
    return badCondition ? Gathered::BadCondition : Gathered::Ok;
}

std::string SeedLine(const Options& options)
{
    const std::string seed = std::to_string(*options.setup.powerOnSeed);
    return "Power-on seed " + seed + " (--power-on " + seed + " repeats this run)\n";
}

// One program as zolt-run has always run it: its messages on err, the summary on out, the exit
// status from the stop.
int RunOne(const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.powerOnRandom)
        out << SeedLine(options);
    const ProgramOutcome outcome = RunProgram(options.programs.front(), options.setup, &out);
    for (const std::string& line : outcome.diagnostics)
        err << line << '\n';
    if (outcome.error && outcome.diagnostics.empty())
        err << kProgramName << ": " << outcome.error->message << '\n';
    if (outcome.error)
        return kExitBadFile;
    for (const std::string& notice : outcome.notices)
        err << kProgramName << ": " << notice << '\n';
    for (const std::string& line : outcome.traceLines)
        out << line << '\n';
    for (const std::string& line : SummaryLines(outcome, options.setup))
        out << line << '\n';
    return ExitStatus(outcome.result.reason);
}

// A program's part of the text output of a graded call, before the table.
void PrintBlock(std::ostream& out, const ProgramOutcome& outcome, const RunSetup& setup)
{
    for (const std::string& line : outcome.notices)
        out << line << '\n';
    for (const std::string& line : outcome.diagnostics)
        out << line << '\n';
    if (outcome.error) {
        if (outcome.diagnostics.empty())
            out << outcome.error->message << '\n';
        return;
    }
    for (const std::string& line : outcome.traceLines)
        out << line << '\n';
    for (const std::string& line : SummaryLines(outcome, setup))
        out << line << '\n';
    for (const CheckedExpectation& check : outcome.checks)
        out << (check.pass ? "  pass  " : "  FAIL  ") << check.expect << (check.pass ? "" : " (got " + check.got + ")")
            << '\n';
}

// The report to write, beside the files the call reads: a report that would replace one of them
// is refused before anything runs.
void AddFiles(const Options& options, std::string_view report, OutputSet& outputs)
{
    for (const std::string& input : options.programs)
        outputs.AddInput(input);
    for (const std::string& input : options.expectFiles)
        outputs.AddInput(input);
    if (options.junit)
        outputs.Add(*options.junit, report);
}

int RunGraded(const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.powerOnRandom && !options.json)
        out << SeedLine(options);
    std::vector<Row> rows;
    bool allPassed = true;
    const auto report = [&](std::size_t, const ProgramOutcome& outcome) {
        if (options.json) {
            out << JsonLine(outcome, options.setup) << '\n';
        } else {
            out << "== " << outcome.program << '\n';
            PrintBlock(out, outcome, options.setup);
            out << '\n';
        }
        allPassed = allPassed && outcome.pass;
        rows.push_back(RowOf(outcome, options.setup));
    };
    if (options.programs.size() == 1 && !options.json) {
        // One program: its trace can go out as it is made.
        out << "== " << options.programs.front() << '\n';
        ProgramOutcome outcome = RunProgram(options.programs.front(), options.setup, &out);
        PrintBlock(out, outcome, options.setup);
        out << '\n';
        allPassed = outcome.pass;
        rows.push_back(RowOf(outcome, options.setup));
    } else {
        const std::size_t jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
        RunAll(options.programs, options.setup, jobs, report);
    }
    if (!options.json)
        out << Table(rows);
    if (options.junit) {
        const std::string report = JUnitReport(rows);
        OutputSet outputs;
        AddFiles(options, report, outputs);
        out.flush();  // "-" is written to standard output directly
        if (const FileError failed = outputs.Commit()) {
            err << kProgramName << ": the JUnit report was not written: " << failed.Message() << '\n';
            return kExitBadFile;
        }
    }
    return allPassed ? 0 : kExitFailed;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options options;
    if (const auto bad = Parse(args, options)) {
        err << kProgramName << ": " << bad->message << " (" << kUsage << ")\n";
        return kExitBadCommandLine;
    }
    if (options.help) {
        out << kUsage << '\n' << kUsageGrading << "\n\n" << kHelp;
        return 0;
    }
    OutputSet planned;
    AddFiles(options, {}, planned);
    if (const std::string conflict = planned.Conflict(); !conflict.empty()) {
        err << kProgramName << ": " << conflict << '\n';
        return kExitBadCommandLine;
    }
    switch (GatherExpectations(options, err)) {
    case Gathered::Ok: break;
    case Gathered::BadCondition: return kExitBadCommandLine;
    case Gathered::BadFile: return kExitBadFile;
    }
    const bool graded = options.programs.size() > 1 || !options.setup.expectations.empty() || options.json ||
                        options.junit.has_value();
    options.setup.regularFilesOnly = graded;
    return graded ? RunGraded(options, out, err) : RunOne(options, out, err);
}

}  // namespace zolt::run
