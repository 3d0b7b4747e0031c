#include "run_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "assembler.h"
#include "source_file.h"
#include "hex_text.h"
#include "file_read.h"
#include "runner.h"
#include "trace.h"

namespace zolt::run {
namespace {

constexpr char kProgramName[] = "zolt-run";
constexpr char kUsage[] =
    "usage: zolt-run PROGRAM [--start ADDR] [--max-steps N] [--trace | --ports]"
    " [--a HH] [--x HH] [--y HH] [--flags NVBDIZC]";
constexpr char kHelp[] =
    "Runs a ZOLT I program without the window, one instruction a step (20 ms on the board),\n"
    "until a break instruction, an unimplemented opcode or the step limit.\n"
    "\n"
    "  PROGRAM          a memory image (.ZLT) or an assembly source (any other name)\n"
    "  --start ADDR     the start address, hexadecimal (default 0200)\n"
    "  --max-steps N    the step limit (default 1000000)\n"
    "  --trace          one line per step: step, board time, address, bytes, instruction,\n"
    "                   the state after it and port A\n"
    "  --ports          only the steps that change port A, with the eight lights drawn\n"
    "  --a HH, --x HH, --y HH   the start value of A, X or Y, hexadecimal (default 00)\n"
    "  --flags NVBDIZC  the start flags as seven 0/1 digits (default 0000000)\n"
    "\n"
    "Exit status: 0 break, 3 unimplemented opcode, 4 step limit, 1 a file that cannot be read\n"
    "or assembled, 2 a bad command line.\n";

struct Options {
    std::string program;
    StartState start;
    std::uint64_t maxSteps = kDefaultMaxSteps;
    TraceMode trace = TraceMode::None;
    bool help = false;
};

struct BadCommandLine {
    std::string message;
};

std::optional<std::uint64_t> ParseCount(std::string_view text)
{
    if (text.empty() || text.size() > 19)  // up to 10^19 - 1 fits in 64 bits
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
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

// Fills options from the words, or says in one line what is wrong with them.
std::optional<BadCommandLine> Parse(const std::vector<std::string>& args, Options& options)
{
    bool haveProgram = false;
    bool trace = false, ports = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            if (haveProgram)
                return BadCommandLine{"more than one program given ('" + options.program + "' and '" + word + "')"};
            options.program = word;
            haveProgram = true;
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value or --name value
        std::optional<std::string> inlineValue;
        if (const auto eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
            inlineValue = word.substr(eq + 1);
            word.resize(eq);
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
        if (word == "--trace") {
            if (auto bad = flagOption(trace))
                return bad;
            continue;
        }
        if (word == "--ports") {
            if (auto bad = flagOption(ports))
                return bad;
            continue;
        }
        const bool takesValue = word == "--start" || word == "--max-steps" || word == "--a" || word == "--x" ||
                                word == "--y" || word == "--flags";
        if (!takesValue)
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
            options.start.PC = std::uint16_t(*address);
        } else if (word == "--max-steps") {
            const auto count = ParseCount(value);
            if (!count)
                return BadCommandLine{"--max-steps needs a decimal number of steps, not '" + value + "'"};
            options.maxSteps = *count;
        } else if (word == "--flags") {
            if (!ParseFlags(value, options.start))
                return BadCommandLine{"--flags needs seven 0/1 digits in the order NVBDIZC, not '" + value + "'"};
        } else {
            const auto byte = ParseHex(value, 2);
            if (!byte)
                return BadCommandLine{word + " needs a hexadecimal byte from 00 to FF, not '" + value + "'"};
            std::uint8_t& reg = word == "--a" ? options.start.A : word == "--x" ? options.start.X : options.start.Y;
            reg = std::uint8_t(*byte);
        }
    }
    if (trace && ports)
        return BadCommandLine{"--trace and --ports cannot be used together"};
    if (!haveProgram)
        return BadCommandLine{"no program given"};
    options.trace = trace ? TraceMode::Full : ports ? TraceMode::Ports : TraceMode::None;
    return std::nullopt;
}

// Puts the program into memory: an image as it is, a source assembled. Reports to err and
// returns false when there is nothing to run.
bool LoadProgram(const std::string& path, MemoryImage& memory, std::ostream& err)
{
    if (IsImageName(path)) {
        memory.fill(0);  // past the end of a short image
        const FileRead read = ReadFileStart(path, memory, Accept::AnyButDirectory);
        if (read.error) {
            err << kProgramName << ": " << read.error.Message() << '\n';
            return false;
        }
        if (read.bytes < kMemorySize)
            err << kProgramName << ": " << ShownName(path) << ": Complete file not read (" << read.bytes << " of " << kMemorySize
                << " bytes; the rest of memory is 0)\n";
        else if (read.longer)
            err << kProgramName << ": " << ShownName(path) << ": longer than " << kMemorySize << " bytes; its first "
                << kMemorySize << " loaded\n";
        return true;
    }
    const SourceAssembly source = AssembleSourceFile(path, Accept::AnyButDirectory);
    if (source.error) {
        err << kProgramName << ": " << source.error.Message() << '\n';
        return false;
    }
    for (const Diagnostic& diagnostic : source.result->diagnostics)
        err << FormatDiagnostic(diagnostic) << '\n';
    if (!source.result->ok())
        return false;
    memory = source.result->image;
    return true;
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
        out << kUsage << "\n\n" << kHelp;
        return 0;
    }
    auto machine = std::make_unique<MachineState>();
    if (!LoadProgram(options.program, machine->Memory, err))
        return kExitBadFile;
    ApplyStartState(*machine, options.start);

    RunResult result;
    if (options.trace == TraceMode::None) {
        result = Run(*machine, options.maxSteps);
    } else {
        TraceWriter trace(out, options.trace);
        result = Run(*machine, options.maxSteps, &trace);
    }
    PrintSummary(out, result, *machine);
    return ExitStatus(result.reason);
}

}  // namespace zolt::run
