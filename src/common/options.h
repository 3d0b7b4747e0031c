// The command-line convention shared by zolt-asm, zolt-run and zolt-simulator: each program
// declares what it accepts as one table, and this one parser, help layout, error line and set of
// exit statuses serve all three, so that the programs cannot drift apart.
//
// The convention: `--name value` and `--name=value`; `-x value` and `-xvalue` for a short name;
// `--` ends the options and `-` alone is an operand; an option that takes one value and is given
// twice is an error, unless the table says it repeats; every program has -h/--help and
// -v/--version; an error is one line ending in a hint ("Try 'zolt-run --help'.").
//
//     constexpr zolt::cli::Option kOptions[] = {
//         {'o', "output", "FILE", "the image"},
//         {0, "trace", "", "one line per step"},
//         {0, "expect", "CHECK", "a check on the final state", zolt::cli::Repeat::Yes},
//     };
//     constexpr zolt::cli::Program kProgram = {"zolt-run", "PROGRAM [options]", "Runs ...", kOptions, kStatuses};
//     const zolt::cli::Parsed line = zolt::cli::Parse(kProgram, args);
//     if (line.error)
//         return zolt::cli::Refuse(kProgram, *line.error, err);  // the line and the hint; returns 2
//     if (line.help || line.version)
//         return zolt::cli::Answer(kProgram, line, out);         // help or version; returns 0
//     if (auto start = line.Value("start")) ...
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::cli {

// The exit statuses of every program, declared once. Not every program uses every one.
enum ExitStatus : int {
    kExitOk = 0,
    kExitBadInput = 1,        // a file that cannot be read, assembled or written; a failed write
    kExitBadCommandLine = 2,  // the command line itself is wrong
    kExitUnimplemented = 3,   // zolt-run: the program reached an opcode the board does not have
    kExitStepLimit = 4,       // zolt-run: the step limit came first
    kExitFailed = 5,          // zolt-run grading: a program did not pass
};

enum class Repeat { No, Yes };

struct Option {
    char shortName;              // 0: none
    std::string_view longName;   // the option's key in Parsed, without the dashes
    std::string_view valueName;  // empty: the option takes no value
    std::string_view help;       // one line; a '\n' continues it on the next line of the help
    Repeat repeat = Repeat::No;  // Yes: may be given any number of times (values kept in order)
};

// What a program's exit statuses mean, for the help's last paragraph.
struct StatusMeaning {
    ExitStatus status;
    std::string_view meaning;
};

struct Program {
    std::string_view name;         // "zolt-run"
    std::string_view synopsis;     // after the name; several forms on separate lines ('\n'), a line
                                   // that starts with a space continuing the form before it
    std::string_view description;  // the paragraph after the synopsis
    std::span<const Option> options;
    std::span<const StatusMeaning> statuses;
};

struct Parsed {
    struct Given {
        std::string_view longName;
        std::string typed;  // the option as written ("-o", "--output"), for messages
        std::string value;  // empty for an option that takes none
    };
    std::vector<Given> given;  // in command-line order
    std::vector<std::string> operands;
    std::optional<std::string> error;  // what is wrong, without the program's name or the hint
    bool help = false;
    bool version = false;

    bool Has(std::string_view longName) const;
    // The value of a single-value option, or nothing when it was not given.
    std::optional<std::string> Value(std::string_view longName) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> Values(std::string_view longName) const;
};

// args are the words after the program's own name.
Parsed Parse(const Program& program, const std::vector<std::string>& args);

// "zolt-run: PROBLEM. Try 'zolt-run --help'." (the full stop only when PROBLEM lacks one).
std::string ErrorLine(const Program& program, std::string_view problem);

// Writes the error line to err (a std::ostream or a TextOut); returns kExitBadCommandLine.
template <class Out>
int Refuse(const Program& program, std::string_view problem, Out& err)
{
    err << ErrorLine(program, problem);
    return kExitBadCommandLine;
}

// The help: synopsis, description, the options from the table, the exit statuses.
std::string HelpText(const Program& program);
// "zolt-run 2.0"
std::string VersionText(const Program& program);

// Writes the help (when line.help) or else the version to out (a std::ostream or a TextOut);
// returns kExitOk.
template <class Out>
int Answer(const Program& program, const Parsed& line, Out& out)
{
    out << (line.help ? HelpText(program) : VersionText(program));
    return kExitOk;
}

}  // namespace zolt::cli
