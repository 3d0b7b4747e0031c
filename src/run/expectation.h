// What a teacher expects of a run, written as short conditions ("A=2A", "0300=01,02,03",
// "stop=break", "steps<=500"), and the check of each against the run's end.
//
// A condition names a register (A X Y S PC), a flag (N V B D I Z C), the port (PA), memory (an
// address as address.h reads one: 0300, $C, 20, or a source's label or constant as TOTAL or
// TABLE+3; and one byte or several consecutive bytes split by commas), the stop (break,
// unimplemented, limit), the steps taken or the bytes left on the stack (decimal, '=' or '<=').
// Registers, flags, memory and the port are read after the run, as the summary shows them; names
// in either case, values hexadecimal as everywhere in the tools. A condition on a name holds once
// ResolveAddress has given it the program's address.
//
//     const auto parsed = zolt::run::ParseExpectation("0300=2A");
//     if (const auto* bad = std::get_if<zolt::run::ExpectationError>(&parsed))
//         std::cerr << "column " << bad->column << ": " << bad->message << '\n';
//     else
//         zolt::run::Check(std::get<zolt::run::Expectation>(parsed), end).pass;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "address.h"
#include "machine_state.h"
#include "runner.h"

namespace zolt::run {

// A count as the tools read it: decimal digits only, at most 19 of them (so it fits 64 bits).
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

struct Expectation {
    enum class Kind { Register, Flag, Port, Memory, Stop, Steps, StackLeft };
    Kind kind = Kind::Register;
    std::string name;                 // "A", "PC", "C", "PA", "stop", "steps", "stack_left"
    bool atMost = false;              // '<=' (steps and stack_left only)
    std::uint64_t value = 0;          // the register, flag, port, steps or stack_left value
    std::uint16_t address = 0;        // memory
    std::optional<AddressRef> named;  // memory at a label or constant: address is set by ResolveAddress
    bool resolved = true;             // false for a named address not yet resolved
    std::vector<std::uint8_t> bytes;  // memory, from address on (wrapping past FFFF)
    StopReason stop = StopReason::Break;
};

// A bad condition: the column (from 1) of the text where it goes wrong, and why.
struct ExpectationError {
    std::size_t column = 1;
    std::string message;
};

std::variant<Expectation, ExpectationError> ParseExpectation(std::string_view text);

// The lines of a file of conditions or of an exercise, one at a time, each without its '#'
// comment, numbered from 1:
//
//     zolt::run::CommentedLines lines(text);
//     for (std::string_view line; lines.Next(line);)
//         ... lines.Number() ...
class CommentedLines {
public:
    explicit CommentedLines(std::string_view text) : m_text(text) {}
    // The next line, blank or not, without its comment and newline; false past the last.
    bool Next(std::string_view& line);
    int Number() const { return m_number; }

private:
    std::string_view m_text;
    int m_number = 0;
};

// Gives a condition on a named address the program's address for it; false, with the error
// naming what the program lacks, when it cannot (see Resolve in address.h).
bool ResolveAddress(Expectation& expectation, const NameLookup& lookup, std::string& error);

// The conditions of an expectations file: one a line, blank lines and '#' comments skipped.
struct ExpectationLines {
    struct Bad {
        int line = 0;  // from 1
        ExpectationError error;
    };
    std::vector<Expectation> expectations;
    std::vector<Bad> errors;  // every bad line, in order
};
ExpectationLines ParseExpectationLines(std::string_view text);

// The condition in its plain form: upper-case names and hexadecimal with leading zeros
// ("A=2A", "0300=01,02,03", "stop=break", "steps<=500"); a label as written ("TOTAL+1=1C").
std::string ExpectationText(const Expectation& expectation);

// How a run ended, as much of it as the conditions read.
struct RunEnd {
    RunResult result;
    const MachineState* machine = nullptr;  // after the run
};

struct CheckedExpectation {
    std::string expect;  // ExpectationText
    std::string got;     // the same condition with what the run gave ("A=00", "steps=612")
    bool pass = false;
};
CheckedExpectation Check(const Expectation& expectation, const RunEnd& end);

}  // namespace zolt::run
