/*
 * Implements the zolt-run command. It turns the command line into Options and a RunSetup, checks
 * the report files against the programs and gathers the grading conditions. It then runs one of
 * three ways: one program plainly, several programs graded, or every case of an exercise for each
 * program. RunCommand is the single entry point and fixes the order: parse, interpret, plan the
 * report outputs by name only, refuse a program a report would overwrite, read the conditions,
 * then run. The graded paths print a block or JSON line per program, then (outside JSON mode) the
 * table from reports.h. After every program is graded they write the JUnit and platform reports
 * together through one OutputSet. A resource shortage reported by the grader ends the call before
 * the table and reports, with the bad-input status.
 */
#include "run_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "assembler.h"
#include "exercise.h"
#include "exercise_run.h"
#include "expectation.h"
#include "file_error.h"
#include "file_read.h"
#include "file_write.h"
#include "hex_text.h"
#include "options.h"
#include "platform_reports.h"
#include "program_run.h"
#include "reports.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {
namespace {

// The option table that cli::Parse reads and the help text shows. Every option but jobs has only a
// long name (the leading 0); jobs also answers to -j. Options marked Repeat::Yes may be given
// several times and are read with Values, the others with Value.
constexpr cli::Option kOptions[] = {
    {0, "start", "ADDR",
     "the start address, hexadecimal or a source's label (LOOP,\n"
     "TABLE+2; default: a source's first instruction, 0200 for an\n"
     "image)"},
    {0, "max-steps", "N", "the step limit, 0 to 18446744073709551615 (default\n1000000)"},
    {0, "trace", "",
     "one line per step: step, board time, address, bytes,\n"
     "instruction, the state after it and port A (and for a source\n"
     "the instruction's label and line)"},
    {0, "ports", "", "only the steps that change port A, with the eight lights\ndrawn"},
    {0, "trace-last", "N", "keep only the last N lines of the trace (--trace if neither\nis given)"},
    {0, "a", "HH", "the start value of A, hexadecimal (default 00)"},
    {0, "x", "HH", "the start value of X, hexadecimal (default 00)"},
    {0, "y", "HH", "the start value of Y, hexadecimal (default 00)"},
    {0, "flags", "NVBDIZC", "the start flags as seven 0/1 digits (default 0000000)"},
    {0, "power-on", "SEED",
     "start as the board's power-on leaves it, drawn from SEED\n"
     "(decimal), or from a seed picked and printed for 'random'"},
    {0, "dump", "FROM-TO",
     "print memory from FROM to TO after the run, 16 bytes a row\n"
     "(addresses or a source's labels: TABLE-TABLE+7)"},
    {0, "expect", "COND",
     "grading: a condition the run must meet: A=2A, X=, Y=,\n"
     "S=01FF, PC=0215, a flag C=1 (N V B D I Z C), PA=2A,\n"
     "0300=2A or 0300=01,02,03 (or a source's label: TOTAL=1C),\n"
     "stop=break (unimplemented, limit), steps<=500, stack_left=0",
     cli::Repeat::Yes},
    {0, "expect-file", "FILE", "grading: conditions one a line, '#' comments and blank lines\nskipped",
     cli::Repeat::Yes},
    {'j', "jobs", "N", "grading: run N programs at a time, 1 to 1024 (default: the\nnumber of cores)"},
    {0, "json", "", "grading: one JSON object a line per program instead of the\ntext"},
    {0, "junit", "FILE", "grading: also write a JUnit XML report to FILE"},
    {0, "exercise", "FILE", "grading: run every case of the exercise FILE (see EXERCISES in\nthe manual)"},
    {0, "case", "N", "grading: run only case N of the exercise (from 1)"},
    {0, "seed", "N", "grading: draw the exercise's random data from N (decimal;\ndefault: a seed picked and printed)"},
    {0, "include-dir", "DIR", "grading: a folder whose files a program's .include may read,\nbeside the program's own",
     cli::Repeat::Yes},
    {0, "gradescope", "FILE", "grading: also write Gradescope's results.json to FILE"},
    {0, "prairielearn", "FILE", "grading: also write PrairieLearn's results.json to FILE"},
    {0, "classroom", "FILE", "grading: also write GitHub Classroom's test results JSON to\nFILE"},
    {0, "coderunner", "FILE", "grading: also write Moodle CodeRunner's combinator grader\nJSON to FILE"},
};
// The exit statuses the help text explains. ExitStatus, RunOne and the graded paths return these
// same cli constants.
constexpr cli::StatusMeaning kStatuses[] = {
    {cli::kExitOk, "break"},
    {cli::kExitUnimplemented, "unimplemented opcode"},
    {cli::kExitStepLimit, "step limit"},
    {cli::kExitFailed, "a graded program did not pass (0 when every one passed)"},
    {cli::kExitBadInput, "a file that cannot be read, assembled or written, or output that cannot be written"},
    {cli::kExitBadCommandLine, "a bad command line or condition"},
};
// Name, usage lines (the plain, graded and exercise forms), description, options and statuses, as
// cli::Parse, Refuse and Answer take them.
constexpr cli::Program kProgram = {
    "zolt-run",
    "PROGRAM [--start ADDR] [--max-steps N] [--trace | --ports]\n"
    "         [--a HH] [--x HH] [--y HH] [--flags NVBDIZC]\n"
    "[OPTIONS] PROGRAM... [--expect COND]... [--expect-file FILE]\n"
    " [-j N] [--json] [--junit FILE] [--power-on SEED|random]\n"
    " [--dump FROM-TO] [--trace-last N]\n"
    "[OPTIONS] --exercise FILE PROGRAM... [--case N] [--seed N]\n"
    " [--gradescope FILE] [--prairielearn FILE] [--classroom FILE] [--coderunner FILE]",
    "Runs ZOLT I programs without the window, one instruction a step (20 ms on the board),\n"
    "until a break instruction, an unimplemented opcode or the step limit. PROGRAM is a memory\n"
    "image (.ZLT) or an assembly source (any other name). Several programs, or any of the\n"
    "grading options, grade the programs.",
    kOptions,
    kStatuses,
};
// The prefix of every message written to err, so each message names the command as the help does.
constexpr std::string_view kProgramName = kProgram.name;

// Upper bound for -j, checked in Interpret; the error message takes its number from this constant.
constexpr std::uint64_t kMaxJobs = 1024;

// The exit status for each way a run ends. zolt-run pauses a run only when its trace can no longer
// be written: output that cannot be written.
int ExitStatus(StopReason reason)
{
    // Paused maps to bad input because only an unwritable trace pauses a run. The return after the
    // switch is reached only by a value outside the four cases, and it falls back to the
    // step-limit status.
    switch (reason) {
    case StopReason::Break: return cli::kExitOk;
    case StopReason::Unimplemented: return cli::kExitUnimplemented;
    case StopReason::StepLimit: return cli::kExitStepLimit;
    case StopReason::Paused: return cli::kExitBadInput;
    }
    return cli::kExitStepLimit;
}

// What Interpret makes of the command line. setup holds what a single run needs; the other fields
// pick the mode and the reports. RunCommand later adds the conditions, the refused programs, the
// include folders and the submissions to setup.
struct Options {
    std::vector<std::string> programs;
    RunSetup setup;
    // Set for --power-on random. setup.powerOnSeed then holds the drawn seed, and SeedLine prints
    // it so the run can be repeated.
    bool powerOnRandom = false;
    // Raw texts; GatherExpectations parses them and the files into setup.expectations after the
    // report checks.
    std::vector<std::string> expectTexts;
    std::vector<std::string> expectFiles;
    std::size_t jobs = 0;  // 0: the number of cores
    bool json = false;
    std::optional<std::string> junit;
    std::optional<std::string> exercise;
    // The one case to run, counted from 1, at most 1000000.
    std::optional<std::size_t> onlyCase;
    // The exercise's data seed when given; otherwise RunExercise draws one and prints it if a
    // chosen case uses random data.
    std::optional<std::uint32_t> seed;
    // The platforms' reports: the option's name and the file.
    std::vector<std::pair<std::string, std::string>> platforms;
    std::vector<std::string> includeDirs;
};

// The four platform options. Interpret reads them in this order, so platforms keeps it. AddReports
// and ReportAt choose by these exact strings and take the fourth for anything that is not one of
// the first three.
constexpr const char* kPlatforms[] = {"gradescope", "prairielearn", "classroom", "coderunner"};

bool ParseFlags(std::string_view text, StartState& start)
{
    // The whole text is checked before any flag is written, so a bad text such as '10001' or
    // '100000x' leaves start as it was.
    if (text.size() != 7 || !std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; }))
        return false;
    // Digit i goes to the flag at position i of NVBDIZC. Example: '1000001' sets N and C to 1 and
    // the other five flags to 0.
    std::uint8_t* flags[] = {&start.N, &start.V, &start.B, &start.D, &start.I, &start.Z, &start.C};
    for (std::size_t i = 0; i < 7; ++i)
        *flags[i] = std::uint8_t(text[i] - '0');
    return true;
}

// Fills options from the parsed words, or says in one line what is wrong with them.
std::optional<std::string> Interpret(const cli::Parsed& line, Options& options)
{
    // The checks run in a fixed order, and the first failure returns its message, so one call
    // reports one problem. Values are written into options as they pass, so a refused line can
    // leave options half filled; RunCommand then refuses without using them.
    StartState& start = options.setup.registers;
    if (const auto value = line.Value("start")) {
        options.setup.start = ParseAddress(*value);
        if (!options.setup.start)
            return "--start needs a hexadecimal address from 0000 to FFFF or a source's label, not '" + *value + "'";
    }
    if (const auto value = line.Value("max-steps")) {
        const auto count = ParseDecimal(*value);
        if (!count)
            return "--max-steps needs a decimal number of steps up to 18446744073709551615, not '" + *value + "'";
        options.setup.maxSteps = *count;
    }
    if (const auto value = line.Value("flags"); value && !ParseFlags(*value, start))
        return "--flags needs seven 0/1 digits in the order NVBDIZC, not '" + *value + "'";
    // --a, --x and --y share one check: a byte from 00 to FF in hexadecimal, written straight into
    // the start register the option names.
    for (const auto& [name, reg] : {std::pair{"a", &start.A}, {"x", &start.X}, {"y", &start.Y}})
        if (const auto value = line.Value(name)) {
            const auto byte = ParseHex(*value, 2);
            if (!byte)
                return std::string("--") + name + " needs a hexadecimal byte from 00 to FF, not '" + *value + "'";
            *reg = std::uint8_t(*byte);
        }
    // Recorded here and checked against --power-on further down, because a power-on start draws
    // these same values.
    const bool registersGiven = line.Has("a") || line.Has("x") || line.Has("y") || line.Has("flags");
    options.expectTexts = line.Values("expect");
    options.expectFiles = line.Values("expect-file");
    if (const auto value = line.Value("jobs")) {
        const auto jobs = ParseDecimal(*value);
        // Accepts 1 to kMaxJobs. Without -j, jobs stays 0, which the graded paths turn into one
        // job per core.
        if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
            return "-j needs a number of programs to run at a time from 1 to " + std::to_string(kMaxJobs) + ", not '" +
                   *value + "'";
        options.jobs = std::size_t(*jobs);
    }
    options.json = line.Has("json");
    if (const auto value = line.Value("junit")) {
        if (value->empty())
            return "--junit needs a file name";
        // '-' is refused because standard output already carries the text or the JSON lines; the
        // message names whichever of the two --json chooses.
        if (*value == "-")
            return std::string("--junit - would mix the report into the ") +
                   (line.Has("json") ? "JSON Lines" : "text") + " on standard output; write it to a file";
        options.junit = *value;
    }
    for (const char* platform : kPlatforms)
        if (const auto value = line.Value(platform)) {
            // The same rule holds for every platform file: a name is required, and '-' is refused.
            if (value->empty() || *value == "-")
                return std::string("--") + platform + " needs a file name (standard output holds the text)";
            options.platforms.emplace_back(platform, *value);
        }
    if (const auto value = line.Value("exercise")) {
        if (value->empty())
            return "--exercise needs a file name";
        options.exercise = *value;
    }
    if (const auto value = line.Value("case")) {
        const auto number = ParseDecimal(*value);
        // Cases count from 1; 0, a non-number or anything above 1000000 is refused.
        if (!number || *number < 1 || *number > 1000000)
            return "--case needs the number of a case, from 1, not '" + *value + "'";
        options.onlyCase = std::size_t(*number);
    }
    if (const auto value = line.Value("seed")) {
        const auto seed = ParseDecimal(*value);
        // The data seed is 32-bit: a value above 4294967295 is refused, not cut down.
        if (!seed || *seed > 0xFFFFFFFFu)
            return "--seed needs a decimal seed from 0 to 4294967295, not '" + *value + "'";
        options.seed = std::uint32_t(*seed);
    }
    options.includeDirs = line.Values("include-dir");
    // --case and --seed only shape an exercise run, so without --exercise the line is refused
    // instead of ignoring them.
    if ((options.onlyCase || options.seed) && !options.exercise)
        return std::string(options.onlyCase ? "--case" : "--seed") + " needs --exercise";
    if (const auto value = line.Value("power-on")) {
        if (*value == "random") {
            options.powerOnRandom = true;
            // The seed is drawn here, once, so every program of the call gets this one seed, and
            // SeedLine can print it.
            options.setup.powerOnSeed = std::random_device{}();
        } else {
            const auto seed = ParseDecimal(*value);
            if (!seed || *seed > 0xFFFFFFFFu)
                return "--power-on needs a decimal seed from 0 to 4294967295 or 'random', not '" + *value + "'";
            options.setup.powerOnSeed = std::uint32_t(*seed);
        }
    }
    if (const auto value = line.Value("dump")) {
        options.setup.dump = ParseAddressRange(*value);
        if (!options.setup.dump)
            return "--dump needs two hexadecimal addresses FROM-TO (or a source's labels: TABLE-TABLE+7), FROM not "
                   "above TO, not '" +
                   *value + "'";
    }
    if (const auto value = line.Value("trace-last")) {
        const auto count = ParseDecimal(*value);
        if (!count || *count < 1)
            return "--trace-last needs a decimal number of lines from 1 up, not '" + *value + "'";
        // Clamped so that a count above SIZE_MAX (possible where size_t is 32-bit) keeps as many
        // lines as size_t can count instead of wrapping.
        options.setup.traceLast = std::size_t(std::min<std::uint64_t>(*count, SIZE_MAX));
    }
    const bool trace = line.Has("trace"), ports = line.Has("ports");
    if (trace && ports)
        return "--trace and --ports cannot be used together";
    // Checked after the single values, so a bad --a is reported as such before this conflict.
    if (line.Has("power-on") && registersGiven)
        return "--power-on draws A, X, Y and the flags; it cannot be used with --a, --x, --y or --flags";
    options.programs = line.operands;
    if (options.programs.empty())
        return "no program given";
    // --trace wins, then --ports, and --trace-last alone implies a full trace. Example:
    // '--trace-last 20' gives Full with the last 20 lines kept; '--ports --trace-last 5' gives
    // Ports.
    options.setup.trace = trace                     ? TraceMode::Full
                          : ports                   ? TraceMode::Ports
                          : options.setup.traceLast ? TraceMode::Full
                                                    : TraceMode::None;
    // With several programs or JSON, the trace is not written to out as the run goes (RunGraded
    // streams only a single program in text mode), so a number of kept lines is required. Since
    // --trace-last sets traceLast, only --trace or --ports can reach this message.
    if (options.setup.trace != TraceMode::None && options.setup.traceLast == 0 &&
        (options.programs.size() > 1 || options.json))
        return std::string(trace ? "--trace" : "--ports") + " with several programs or --json needs --trace-last N";
    return std::nullopt;
}

// The conditions from the command line and the files; every bad one is reported on err.
enum class Gathered { Ok, BadCondition, BadFile };
Gathered GatherExpectations(Options& options, cli::TextOut& err)
{
    // Each bad --expect is reported with its column, and parsing goes on, so all of them show at
    // once. The good ones join setup.expectations in command-line order, before those from files.
    bool badCondition = false;
    for (const std::string& text : options.expectTexts) {
        auto parsed = ParseExpectation(text);
        if (const auto* bad = std::get_if<ExpectationError>(&parsed)) {
            err << kProgramName << ": --expect '" << text << "', column " << bad->column << ": " << bad->message
                << '\n';
            badCondition = true;
        } else {
            options.setup.expectations.push_back(std::move(std::get<Expectation>(parsed)));
        }
    }
    for (const std::string& file : options.expectFiles) {
        // A file that cannot be read ends gathering at once with BadFile, even when bad conditions
        // were already found, and later files are not read.
        const TextRead read = ReadTextFile(file, Accept::RegularFile);
        if (read.error) {
            err << kProgramName << ": " << read.error.Message() << '\n';
            return Gathered::BadFile;
        }
        ExpectationLines lines = ParseExpectationLines(read.text);
        // Each bad line is reported with the file's shown name, its line and its column. The
        // file's good lines are still kept, but BadCondition is returned in the end.
        for (const ExpectationLines::Bad& bad : lines.errors)
            err << FormatDiagnostic({ShownName(file), bad.line, int(bad.error.column), bad.error.message}) << '\n';
        badCondition = badCondition || !lines.errors.empty();
        for (Expectation& e : lines.expectations)
            options.setup.expectations.push_back(std::move(e));
    }
    // RunCommand maps BadCondition to the bad-command-line status and BadFile to bad input.
    return badCondition ? Gathered::BadCondition : Gathered::Ok;
}

std::string SeedLine(const Options& options)
{
    // Requires powerOnSeed to hold a value. Each caller checks powerOnRandom first, and Interpret
    // sets that flag only together with the seed. Example: seed 12 gives 'Power-on seed 12
    // (--power-on 12 repeats this run)'.
    const std::string seed = std::to_string(*options.setup.powerOnSeed);
    return "Power-on seed " + seed + " (--power-on " + seed + " repeats this run)\n";
}

// One program as zolt-run has always run it: its messages on err, the summary on out, the exit
// status from the stop.
int RunOne(const Options& options, cli::TextOut& out, cli::TextOut& err)
{
    // The seed line goes out first, because RunProgram is given out and anything it writes must
    // follow it.
    if (options.powerOnRandom)
        out << SeedLine(options);
    // Only the first program: RunCommand takes this path only when the call is not graded, which
    // means exactly one program.
    const ProgramOutcome outcome = RunProgram(options.programs.front(), options.setup, &out);
    // A trace that could not be written ended the run early: no summary of a run cut short.
    if (!out)
        return cli::kExitBadInput;
    // The diagnostics come first. The error message is added only when no diagnostic already
    // carries it, or when it is a command-line error. That kind of error returns the
    // bad-command-line status, any other error bad input, and notices, trace and summary are
    // skipped.
    for (const std::string& line : outcome.diagnostics)
        err << line << '\n';
    if (outcome.error && (outcome.diagnostics.empty() || outcome.error->commandLine))
        err << kProgramName << ": " << outcome.error->message << '\n';
    if (outcome.error)
        return outcome.error->commandLine ? cli::kExitBadCommandLine : cli::kExitBadInput;
    // Notices go to err, apart from the trace and summary on out.
    for (const std::string& notice : outcome.notices)
        err << kProgramName << ": " << notice << '\n';
    for (const std::string& line : outcome.traceLines)
        out << line << '\n';
    for (const std::string& line : SummaryLines(outcome, options.setup))
        out << line << '\n';
    return ExitStatus(outcome.result.reason);
}

// A program's part of the text output of a graded call, before the table. Lines that can hold a
// file's name are shown with its control characters escaped.
std::string Heading(const std::string& program) { return "== " + EscapedName(program, NameFor::Terminal) + "\n"; }

// Writes a graded program's block, all on out: notices, diagnostics, or the error, then trace,
// summary and one line per condition.
void PrintBlock(cli::TextOut& out, const ProgramOutcome& outcome, const RunSetup& setup)
{
    // Notices, diagnostics and the error can hold a file name, so each goes through EscapedName's
    // terminal form; trace and summary lines are written as they are.
    for (const std::string& line : outcome.notices)
        out << EscapedName(line, NameFor::Terminal) << '\n';
    for (const std::string& line : outcome.diagnostics)
        out << EscapedName(line, NameFor::Terminal) << '\n';
    // A program with an error has no trace, summary or checks. Its message is shown under the same
    // rule RunOne uses.
    if (outcome.error) {
        if (outcome.diagnostics.empty() || outcome.error->commandLine)
            out << EscapedName(outcome.error->message, NameFor::Terminal) << '\n';
        return;
    }
    for (const std::string& line : outcome.traceLines)
        out << line << '\n';
    for (const std::string& line : SummaryLines(outcome, setup))
        out << line << '\n';
    // One line per condition, in its parsed text: '  pass  ' before a met one, and '  FAIL  ' with
    // ' (got ...)' and the value found after a failed one.
    for (const CheckedExpectation& check : outcome.checks)
        out << (check.pass ? "  pass  " : "  FAIL  ") << check.expect << (check.pass ? "" : " (got " + check.got + ")")
            << '\n';
}

// The reports of a graded call, or their names only (to check them before anything runs); texts
// keeps what the outputs point to until they are written. junit: the JUnit report's text when it
// is not the exercise's.
void AddReports(const Options& options, const std::vector<ExerciseOutcome>* outcomes, OutputSet& outputs,
                std::deque<std::string>& texts, const std::string* junit = nullptr)
{
    // The programs are not inputs here: one that is a report's own file fails on its own row.
    for (const std::string& input : options.expectFiles)
        outputs.AddInput(input);
    if (options.exercise)
        outputs.AddInput(*options.exercise);
    // texts is a deque because appending to a deque at its end leaves references to the elements
    // already in it valid. Each text handed to outputs.Add therefore stays in place while later
    // reports are added.
    if (options.junit) {
        // The JUnit text comes from the caller when given (RunGraded builds it from rows), else
        // from the exercise outcomes. It is empty while RunCommand only plans the names, with
        // outcomes null.
        texts.push_back(junit      ? *junit
                        : outcomes ? ExerciseJUnit(*outcomes, options.setup, ReportContext::Now())
                                   : std::string());
        outputs.Add(*options.junit, texts.back());
    }
    for (const auto& [platform, file] : options.platforms) {
        // Each platform file gets its own slot, left empty when planning. Any name that is not
        // gradescope, prairielearn or classroom gets the CodeRunner writer.
        texts.emplace_back();
        if (outcomes)
            texts.back() = platform == "gradescope"     ? GradescopeResults(*outcomes)
                           : platform == "prairielearn" ? PrairieLearnResults(*outcomes)
                           : platform == "classroom"    ? ClassroomResults(*outcomes)
                                                        : CodeRunnerResults(*outcomes);
        outputs.Add(file, texts.back());
    }
}

// The grader ran short of something a program needed (file descriptors, memory): no result of the
// call can be trusted, and the fault is the grader's.
int GraderFault(const std::string& fault, cli::TextOut& err)
{
    // The callers return this status before writing the table or any report, so nothing of the
    // graded results is kept.
    err << kProgramName << ": the grader ran short of a resource, so no result of this call stands: "
        << EscapedName(fault, NameFor::Terminal) << '\n';
    return cli::kExitBadInput;
}

// The report written to path: its name and its option ("JUnit", "--junit").
std::pair<std::string, std::string> ReportAt(const Options& options, const std::string& path)
{
    // The path is matched against the platform files first. Any path not among them is taken as
    // the JUnit file, so callers pass only report paths.
    for (const auto& [platform, file] : options.platforms)
        if (file == path)
            return {platform == "gradescope"     ? "Gradescope"
                    : platform == "prairielearn" ? "PrairieLearn"
                    : platform == "classroom"    ? "GitHub Classroom"
                                                 : "CodeRunner",
                    "--" + platform};
    return {"JUnit", "--junit"};
}

// Names the failed report by its path through ReportAt and adds FileError's message. It is reached
// after Commit fails, when the text or JSON has already gone to out.
int ReportNotWritten(const Options& options, const FileError& failed, cli::TextOut& err)
{
    err << kProgramName << ": the " << ReportAt(options, failed.path).first
        << " report was not written: " << failed.Message() << '\n';
    return cli::kExitBadInput;
}

// The programs that are a report's own file (a glob over a folder that holds last time's report,
// a link to it): each is refused on its own row, and the rest are graded and the report written.
// reports: for each program, the report that is its file, or null (OutputSet::OutputsAt).
std::shared_ptr<const std::map<std::string, std::string>> ReportFiles(const Options& options,
                                                                      const std::vector<const std::string*>& reports)
{
    // Keyed by the program's path as given, holding the message its row shows. RunCommand stores
    // it in setup.refused behind a shared const pointer, so every copy of the setup shares one
    // map.
    auto refused = std::make_shared<std::map<std::string, std::string>>();
    // reports runs in step with options.programs: entry i is the report path that program i names,
    // or null.
    for (std::size_t i = 0; i < reports.size(); ++i)
        if (reports[i]) {
            const auto [name, option] = ReportAt(options, *reports[i]);
            (*refused)[options.programs[i]] = ShownName(options.programs[i]) + ": the file the " + name +
                                              " report is written to (" + option + "), not a program";
        }
    return refused;
}

// A program that is a report's file and holds anything but a report: the teacher named a
// student's source as the report (`--junit anna.s anna.s bob.s`), and writing the report would
// destroy it. A file that is empty or begins as a report does (after blanks, '<' or '{') may be
// written over, so that a glob over a folder still takes in last time's report. Empty, or why
// the call is refused before anything runs. reports: as ReportFiles takes them.
std::string ProgramUnderReport(const Options& options, const std::vector<const std::string*>& reports)
{
    // Runs before anything is graded, so a refusal leaves every file as it was; the first program
    // that fails the test ends the search.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (!reports[i])
            continue;
        // Only the first 512 bytes are read, enough to find the first non-blank character;
        // read.bytes says how many were filled.
        std::array<std::uint8_t, 512> start{};
        const FileRead read = ReadFileStart(options.programs[i], start, Accept::RegularFile);
        if (read.error)
            continue;  // not there yet, or not a file whose bytes a report could destroy
        std::string_view text(reinterpret_cast<const char*>(start.data()), read.bytes);
        // A UTF-8 byte order mark is skipped, so a report saved with one still counts as a report.
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        // Empty or all blanks (npos), or starting with '<' or '{', may be overwritten. A file
        // whose first non-blank byte is a letter stops the call with the message below.
        if (first == std::string_view::npos || text[first] == '<' || text[first] == '{')
            continue;
        const auto [name, option] = ReportAt(options, *reports[i]);
        return "the " + name + " report (" + option + ") would be written over the program '" +
               ShownName(options.programs[i]) + "', which holds no earlier report; name another file for the report";
    }
    return {};
}

// A word for a shell: as it is when it holds nothing a shell reads specially, else in single quotes.
std::string ShellWord(const std::string& word)
{
    // Plain means nonempty and made only of letters, digits and -_./=:,+@%, which a POSIX shell
    // takes literally. Any other word, the empty one included, is single-quoted.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    // A quote inside is written as '\'' (close, escaped quote, reopen). Example: it's becomes
    // 'it'\''s', and an empty word becomes ''.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // The quoted word is escaped for the terminal, so a control character in a name shows as \xHH
    // and does not reach the screen.
    return EscapedName(quoted + "'", NameFor::Terminal);
}

// The command line that runs one case of one program alone: the call's options that shape a run,
// the case, its seed and the program.
std::string RepeatLine(const Options& options, std::size_t number, const std::string& program, bool seeded,
                       std::uint32_t seed)
{
    // The exercise and case come first, then only the options that differ from their defaults, so
    // the line runs just that case of that program.
    std::string line =
        std::string(kProgramName) + " --exercise " + ShellWord(*options.exercise) + " --case " + std::to_string(number);
    if (seeded)
        line += " --seed " + std::to_string(seed);
    // A power-on seed is written as a number whether it was given or drawn by 'random', so the
    // repeated run starts from the same seed.
    if (options.setup.powerOnSeed)
        line += " --power-on " + std::to_string(*options.setup.powerOnSeed);
    if (options.setup.start)
        line += " --start " + ShellWord(options.setup.start->Text());
    if (options.setup.maxSteps != kDefaultMaxSteps)
        line += " --max-steps " + std::to_string(options.setup.maxSteps);
    // A, X and Y are compared with a default StartState, the flags with zero. Once any flag is
    // set, all seven go out in NVBDIZC order. Example: C=1 alone adds ' --flags 0000001'.
    const StartState fixed;
    const StartState& r = options.setup.registers;
    if (r.A != fixed.A)
        line += " --a " + Hex(r.A, 2);
    if (r.X != fixed.X)
        line += " --x " + Hex(r.X, 2);
    if (r.Y != fixed.Y)
        line += " --y " + Hex(r.Y, 2);
    const std::uint8_t flags[] = {r.N, r.V, r.B, r.D, r.I, r.Z, r.C};
    if (std::any_of(std::begin(flags), std::end(flags), [](std::uint8_t f) { return f != 0; })) {
        line += " --flags ";
        for (const std::uint8_t f : flags)
            line += char('0' + (f != 0));
    }
    // A program whose name is empty or starts with '-' goes after '--', so the parser reads it as
    // a program, not an option.
    return line + " " + (program.empty() || program.front() == '-' ? "-- " : "") + ShellWord(program);
}

// A program's part of the text output of an exercise: a line a case, the failed conditions and
// the line that repeats each failed case, then the program's score.
void PrintExerciseBlock(cli::TextOut& out, const ExerciseOutcome& outcome)
{
    out << Heading(outcome.program.program);
    for (const std::string& line : outcome.program.notices)
        out << EscapedName(line, NameFor::Terminal) << '\n';
    // On a program error, only the error message (when there are no diagnostics) or the
    // diagnostics are shown, and no case or score line follows.
    if (outcome.program.error) {
        if (outcome.program.diagnostics.empty())
            out << EscapedName(outcome.program.error->message, NameFor::Terminal) << '\n';
        for (const std::string& line : outcome.program.diagnostics)
            out << EscapedName(line, NameFor::Terminal) << '\n';
        return;
    }
    for (const CaseOutcome& c : outcome.cases) {
        // One line per case: number, escaped name, the visibility in parentheses unless Visible,
        // then score/points and ' pass' when the case passed.
        out << "case " << c.number << " " << EscapedName(c.name, NameFor::Terminal)
            << (c.visibility == Visibility::Visible ? "" : " (" + VisibilityName(c.visibility) + ")") << ": "
            << Points(c.score) << "/" << Points(c.points) << (c.pass ? " pass" : "") << '\n';
        for (const std::string& line : c.run.traceLines)
            out << line << '\n';
        for (const CheckedExpectation& check : c.run.checks)
            if (!check.pass)
                out << "  FAIL  " << check.expect << " (got " << check.got << ")\n";
        // Lines of CaseFailure that begin with 'expected ' repeat the FAIL lines just printed, so
        // only its other lines are shown, indented and escaped.
        if (!c.pass)
            for (const std::string& line : CaseFailure(c))
                if (line.rfind("expected ", 0) != 0)
                    out << "  " << EscapedName(line, NameFor::Terminal) << '\n';
    }
    // The program's total comes last: 'score', then its points over the maximum.
    out << "score " << Points(outcome.score) << "/" << Points(outcome.maxScore) << '\n';
}

int RunExercise(Options& options, cli::TextOut& out, cli::TextOut& err)
{
    // An unreadable exercise is bad input. A readable one with errors is a bad command line, after
    // every error has been listed.
    const TextRead read = ReadTextFile(*options.exercise, Accept::RegularFile);
    if (read.error) {
        err << kProgramName << ": " << read.error.Message() << '\n';
        return cli::kExitBadInput;
    }
    const std::string folder = std::filesystem::path(*options.exercise).parent_path().string();
    ExerciseText parsed = ParseExercise(read.text, folder);
    for (const ExerciseText::Bad& bad : parsed.errors)
        err << FormatDiagnostic({ShownName(*options.exercise), bad.line, int(bad.error.column), bad.error.message})
            << '\n';
    if (!parsed.errors.empty())
        return cli::kExitBadCommandLine;
    ExerciseSetup setup;
    setup.base = options.setup;
    // Only the chosen cases are moved into setup, and numbers keeps each case's place in the file.
    // With --case 3, the single case chosen is still number 3.
    for (std::size_t i = 0; i < parsed.cases.size(); ++i) {
        if (options.onlyCase && *options.onlyCase != i + 1)
            continue;
        // The command line's conditions apply to every case, after the file's own.
        for (const Expectation& e : options.setup.expectations)
            parsed.cases[i].expects.push_back(ExpectationText(e));
        setup.cases.push_back(std::move(parsed.cases[i]));
        setup.numbers.push_back(i + 1);
    }
    // With --case past the end, for example --case 7 on a five-case file, nothing is chosen, and
    // the message reads 'the exercise has 5 cases'.
    if (setup.cases.empty()) {
        err << kProgramName << ": --case " << *options.onlyCase << ": the exercise has " << parsed.cases.size()
            << (parsed.cases.size() == 1 ? " case" : " cases") << '\n';
        return cli::kExitBadCommandLine;
    }
    // drawn is true when a chosen case uses random data; the data seed line is printed only then,
    // and only if --seed was not given.
    const bool drawn =
        std::any_of(setup.cases.begin(), setup.cases.end(), [](const ExerciseCase& c) { return c.UsesRandom(); });
    // A seed is drawn even when no case uses one, so setup.seed always holds a value for
    // RepeatLine.
    setup.seed = options.seed ? *options.seed : std::random_device{}();
    // The repeat callback takes options and setup by reference; both live until RunExercise
    // returns.
    setup.repeat = [&](std::size_t number, const std::string& program, bool seeded) {
        return RepeatLine(options, number, program, seeded, setup.seed);
    };
    std::string error;
    // A failure here stops the call before any program runs. Its message may hold a file name, so
    // it is escaped for the terminal.
    if (!PrepareExercise(setup, error)) {
        err << kProgramName << ": " << EscapedName(error, NameFor::Terminal) << '\n';
        return cli::kExitBadInput;
    }
    // In JSON mode neither seed line is printed, so out holds only the JSON objects.
    if (!options.json) {
        if (options.powerOnRandom)
            out << SeedLine(options);
        if (drawn && !options.seed)
            out << "Data seed " << setup.seed << " (--seed " << setup.seed << " repeats this data)\n";
    }
    std::vector<ExerciseOutcome> outcomes;
    std::vector<Row> rows;
    rows.reserve(options.programs.size());
    bool allPassed = true;
    std::string fault;
    // hardware_concurrency may return 0, hence the floor of one job.
    const std::size_t jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // Whole outcomes are kept only when a report needs them; otherwise the text and row suffice,
    // and the outcome ends with the first callback.
    const bool keep = options.junit || !options.platforms.empty();
    // A program's text and row are made on the thread that graded it; handing them out only writes them.
    struct Graded {
        std::string text;
        Row row;
        bool pass = false;
        std::string fault;
        std::optional<ExerciseOutcome> outcome;  // kept for the reports only
    };
    // The first callback builds a Graded from each outcome on the grading thread. The second
    // receives it and alone touches out, rows, allPassed, fault and outcomes; the first grader
    // fault recorded stands.
    GradeAll<Graded>(
        options.programs, setup, jobs,
        [&](ExerciseOutcome&& outcome) {
            Graded graded;
            // The program's whole text is built before it is handed over, so one program's block
            // is written in one piece.
            if (options.json) {
                graded.text = ExerciseJsonLine(outcome, options.setup) + '\n';
            } else {
                cli::TextString block;
                PrintExerciseBlock(block, outcome);
                graded.text = std::move(block.text) + '\n';
            }
            graded.row = ExerciseRow(outcome);
            graded.pass = outcome.pass;
            graded.fault = outcome.program.graderFault;
            if (keep)
                graded.outcome = std::move(outcome);
            return graded;
        },
        [&](std::size_t, const Graded& graded) {
            out << graded.text;
            allPassed = allPassed && graded.pass;
            if (fault.empty())
                fault = graded.fault;
            rows.push_back(graded.row);
            if (keep)
                outcomes.push_back(*graded.outcome);
        });
    // A grader fault ends the call here: no table and no report is written.
    if (!fault.empty())
        return GraderFault(fault, err);
    if (!options.json)
        out << Table(rows);
    // Commit writes the JUnit and platform files together; a failure names the report whose path
    // failed.
    if (keep) {
        OutputSet outputs;
        std::deque<std::string> texts;
        AddReports(options, &outcomes, outputs, texts);
        if (const FileError failed = outputs.Commit())
            return ReportNotWritten(options, failed, err);
    }
    return allPassed ? cli::kExitOk : cli::kExitFailed;
}

int RunGraded(const Options& options, cli::TextOut& out, cli::TextOut& err)
{
    // In text mode the seed line comes before every block; in JSON mode it is left out.
    if (options.powerOnRandom && !options.json)
        out << SeedLine(options);
    std::vector<Row> rows;
    rows.reserve(options.programs.size());
    std::vector<ExerciseOutcome> asExercises;  // for the platforms' reports
    bool allPassed = true;
    std::string fault;
    // Called once for each finished program by RunAll. It records the first grader fault, keeps an
    // exercise view of the outcome for the platform reports, prints the block or JSON line, and
    // adds the row.
    const auto report = [&](std::size_t, const ProgramOutcome& outcome) {
        if (fault.empty())
            fault = outcome.graderFault;
        if (!options.platforms.empty())
            asExercises.push_back(AsExercise(outcome));
        if (options.json) {
            out << JsonLine(outcome, options.setup) << '\n';
        } else {
            out << Heading(outcome.program);
            PrintBlock(out, outcome, options.setup);
            out << '\n';
        }
        allPassed = allPassed && outcome.pass;
        rows.push_back(RowOf(outcome, options.setup));
    };
    // A single program in text mode runs here with out, so its trace appears while it runs. The
    // report lambda's work is done by hand, with the heading written before the run so the trace
    // follows it.
    if (options.programs.size() == 1 && !options.json) {
        // One program: its trace can go out as it is made.
        out << Heading(options.programs.front());
        ProgramOutcome outcome = RunProgram(options.programs.front(), options.setup, &out);
        PrintBlock(out, outcome, options.setup);
        out << '\n';
        allPassed = outcome.pass;
        fault = outcome.graderFault;
        rows.push_back(RowOf(outcome, options.setup));
        if (!options.platforms.empty())
            asExercises.push_back(AsExercise(outcome));
    } else {
        const std::size_t jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
        RunAll(options.programs, options.setup, jobs, report);
    }
    if (!fault.empty())
        return GraderFault(fault, err);
    if (!options.json)
        out << Table(rows);
    if (options.junit || !options.platforms.empty()) {
        // The JUnit text is built from rows and handed to AddReports, which would otherwise build
        // the exercise form. Without --junit the empty string is not used.
        const std::string report = options.junit ? JUnitReport(rows, ReportContext::Now()) : "";
        OutputSet outputs;
        std::deque<std::string> texts;
        AddReports(options, &asExercises, outputs, texts, &report);
        if (const FileError failed = outputs.Commit())
            return ReportNotWritten(options, failed, err);
    }
    return allPassed ? cli::kExitOk : cli::kExitFailed;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, cli::TextOut& out, cli::TextOut& err)
{
    // A parse error is refused through cli::Refuse. Help and version are answered and return
    // before any file is touched.
    const cli::Parsed line = cli::Parse(kProgram, args);
    if (line.error)
        return cli::Refuse(kProgram, *line.error, err);
    if (line.help || line.version)
        return cli::Answer(kProgram, line, out);
    Options options;
    if (const auto bad = Interpret(line, options))
        return cli::Refuse(kProgram, *bad, err);
    // The reports are planned by name only (null outcomes, empty texts), so clashing files are
    // refused before anything runs or is written.
    OutputSet planned;
    std::deque<std::string> names;
    AddReports(options, nullptr, planned, names);
    if (const std::string conflict = planned.Conflict(); !conflict.empty())
        return cli::Refuse(kProgram, conflict, err);
    // For each program, the report path it names, or null; the two checks below read this list.
    const std::vector<const std::string*> reports = planned.OutputsAt(options.programs);
    if (const std::string lost = ProgramUnderReport(options, reports); !lost.empty())
        return cli::Refuse(kProgram, lost, err);
    // The programs that name a report file and passed ProgramUnderReport are refused on their own
    // rows while the rest are graded.
    options.setup.refused = ReportFiles(options, reports);
    // Conditions are read only after the report checks, so a call refused for its files never
    // reads the --expect-file files.
    switch (GatherExpectations(options, err)) {
    case Gathered::Ok: break;
    case Gathered::BadCondition: return cli::kExitBadCommandLine;
    case Gathered::BadFile: return cli::kExitBadInput;
    }
    // Several programs, a condition, --json, --junit, an exercise or a platform report each make
    // the call graded. Otherwise the single program runs as RunOne prints it.
    const bool graded = options.programs.size() > 1 || !options.setup.expectations.empty() || options.json ||
                        options.junit.has_value() || options.exercise || !options.platforms.empty();
    options.setup.regularFilesOnly = graded;
    if (graded) {
        options.setup.checkUploads = true;
        std::error_code ec;
        // weakly_canonical makes each include folder absolute even when its tail does not exist;
        // the error_code form reports trouble in ec without throwing.
        for (const std::string& folder : options.includeDirs)
            options.setup.includeFolders.push_back(std::filesystem::weakly_canonical(folder, ec).string());
        // The FileId of each program that FileIdOf finds one for, sorted, then shared with the
        // runs through setup.
        auto submissions = std::make_shared<std::vector<FileId>>();
        for (const std::string& program : options.programs)
            if (const std::optional<FileId> file = FileIdOf(program))
                submissions->push_back(*file);
        std::sort(submissions->begin(), submissions->end());
        options.setup.submissions = std::move(submissions);
    }
    // --exercise takes precedence over the other graded path.
    if (options.exercise)
        return RunExercise(options, out, err);
    return graded ? RunGraded(options, out, err) : RunOne(options, out, err);
}

}  // namespace zolt::run
