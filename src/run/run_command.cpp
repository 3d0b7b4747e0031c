#include "run_command.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "assembler.h"
#include "hex_text.h"
#include "file_read.h"
#include "options.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {
namespace {

constexpr cli::Option kOptions[] = {
    {0, "start", "ADDR", "the start address, hexadecimal (default 0200)"},
    {0, "max-steps", "N", "the step limit, 0 to 18446744073709551615 (default 1000000)"},
    {0, "trace", "", "one line per step: step, board time, address, bytes, instruction,\n"
                     "the state after it and port A"},
    {0, "ports", "", "only the steps that change port A, with the eight lights drawn"},
    {0, "a", "HH", "the start value of A, hexadecimal (default 00)"},
    {0, "x", "HH", "the start value of X, hexadecimal (default 00)"},
    {0, "y", "HH", "the start value of Y, hexadecimal (default 00)"},
    {0, "flags", "NVBDIZC", "the start flags as seven 0/1 digits (default 0000000)"},
};
constexpr cli::StatusMeaning kStatuses[] = {
    {cli::kExitOk, "break"},
    {cli::kExitUnimplemented, "unimplemented opcode"},
    {cli::kExitStepLimit, "step limit"},
    {cli::kExitBadInput, "a file that cannot be read or assembled, or output that cannot be written"},
    {cli::kExitBadCommandLine, "a bad command line"},
};
constexpr cli::Program kProgram = {
    "zolt-run",
    "PROGRAM [--start ADDR] [--max-steps N] [--trace | --ports]\n"
    "         [--a HH] [--x HH] [--y HH] [--flags NVBDIZC]",
    "Runs a ZOLT I program without the window, one instruction a step (20 ms on the board),\n"
    "until a break instruction, an unimplemented opcode or the step limit. PROGRAM is a memory\n"
    "image (.ZLT) or an assembly source (any other name).",
    kOptions,
    kStatuses,
};

struct Options {
    std::string program;
    StartState start;
    std::uint64_t maxSteps = kDefaultMaxSteps;
    TraceMode trace = TraceMode::None;
};

// A decimal count from 0 to 2^64 - 1.
std::optional<std::uint64_t> ParseCount(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = std::uint64_t(c - '0');
        if (c < '0' || c > '9' || value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool ParseFlags(std::string_view text, StartState& start)
{
    if (text.size() != 7 || !std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; }))
        return false;
    std::uint8_t* flags[] = {&start.N, &start.V, &start.B, &start.D, &start.I, &start.Z, &start.C};
    for (std::size_t i = 0; i < 7; ++i)
        *flags[i] = std::uint8_t(text[i] - '0');
    return true;
}

// Fills options from the parsed words, or says in one line what is wrong with them.
std::optional<std::string> Interpret(const cli::Parsed& line, Options& options)
{
    if (const auto value = line.Value("start")) {
        const auto address = ParseHex(*value, 4);
        if (!address)
            return "--start needs a hexadecimal address from 0000 to FFFF, not '" + *value + "'";
        options.start.PC = std::uint16_t(*address);
    }
    if (const auto value = line.Value("max-steps")) {
        const auto count = ParseCount(*value);
        if (!count)
            return "--max-steps needs a decimal number of steps up to 18446744073709551615, not '" + *value + "'";
        options.maxSteps = *count;
    }
    if (const auto value = line.Value("flags"); value && !ParseFlags(*value, options.start))
        return "--flags needs seven 0/1 digits in the order NVBDIZC, not '" + *value + "'";
    for (const auto& [name, reg] : {std::pair{"a", &options.start.A}, {"x", &options.start.X}, {"y", &options.start.Y}})
        if (const auto value = line.Value(name)) {
            const auto byte = ParseHex(*value, 2);
            if (!byte)
                return std::string("--") + name + " needs a hexadecimal byte from 00 to FF, not '" + *value + "'";
            *reg = std::uint8_t(*byte);
        }
    const bool trace = line.Has("trace"), ports = line.Has("ports");
    if (trace && ports)
        return "--trace and --ports cannot be used together";
    options.trace = trace ? TraceMode::Full : ports ? TraceMode::Ports : TraceMode::None;
    if (line.operands.empty())
        return "no program given";
    if (line.operands.size() > 1)
        return "more than one program given ('" + line.operands[0] + "' and '" + line.operands[1] + "')";
    options.program = line.operands[0];
    return std::nullopt;
}

bool IsImageName(std::string_view path)
{
    if (path.size() < 4)
        return false;
    std::string extension(path.substr(path.size() - 4));
    for (char& c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".ZLT";
}

// Puts the program into memory: an image as it is, a source assembled. Reports to err and
// returns false when there is nothing to run.
bool LoadProgram(const std::string& path, MemoryImage& memory, std::ostream& err)
{
    if (IsImageName(path)) {
        memory.fill(0);  // past the end of a short image
        const FileRead read = ReadFileStart(path, memory, Accept::AnyButDirectory);
        if (read.error) {
            err << kProgram.name << ": " << read.error.Message() << '\n';
            return false;
        }
        if (const std::string notice = cli::ImageSizeNotice(ShownName(path), read.bytes, read.longer); !notice.empty())
            err << kProgram.name << ": " << notice << '\n';
        return true;
    }
    const TextRead source = ReadTextFile(path, Accept::AnyButDirectory);
    if (source.error) {
        err << kProgram.name << ": " << source.error.Message() << '\n';
        return false;
    }
    auto assembled = std::make_unique<AssembleResult>(Assemble(source.text, path));
    for (const Diagnostic& diagnostic : assembled->diagnostics)
        err << FormatDiagnostic(diagnostic) << '\n';
    if (!assembled->ok())
        return false;
    memory = assembled->image;
    return true;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const cli::Parsed line = cli::Parse(kProgram, args);
    if (line.error)
        return cli::Refuse(kProgram, *line.error, err);
    if (line.help || line.version)
        return cli::Answer(kProgram, line, out);
    Options options;
    if (const auto bad = Interpret(line, options))
        return cli::Refuse(kProgram, *bad, err);
    auto machine = std::make_unique<MachineState>();
    if (!LoadProgram(options.program, machine->Memory, err))
        return cli::kExitBadInput;
    ApplyStartState(*machine, options.start);

    RunResult result;
    if (options.trace == TraceMode::None) {
        result = Run(*machine, options.maxSteps);
    } else {
        TraceWriter trace(out, options.trace);
        result = Run(*machine, options.maxSteps, &trace);
    }
    // A trace that could not be written ended the run early: no summary of a run cut short.
    if (!out)
        return cli::kExitBadInput;
    PrintSummary(out, result, *machine);
    return ExitStatus(result.reason);
}

}  // namespace zolt::run
