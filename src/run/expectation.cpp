/*
 * Reads one condition such as A=2A, 0300=01,02 or steps<=500 into an Expectation, writes it back
 * as text, and checks it against the end of a run. ParseExpectation splits at the first '=' and
 * treats a '<' just before it as "at most". It looks the upper-cased name up in a fixed table and
 * hands any other name to ParseMemory, which keeps a label as a name until ResolveAddress fills in
 * its address. Every error carries the column, from 1, where the bad piece starts. Check reads the
 * machine and stop result in RunEnd and gives the expected text, the got text and whether it
 * passed.
 */
#include "expectation.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "hex_text.h"
#include "scanner.h"

namespace zolt::run {
namespace {

using Kind = Expectation::Kind;

// '\r' counts as blank so that lines of a CRLF text trim like the others.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A piece of the condition with the column (from 1) of its first character.
struct Piece {
    std::string_view text;
    std::size_t column = 1;
};

// Only the leading trim moves the column, because only it shifts the first character: "  A=1" at
// column 1 becomes "A=1" at column 3.
Piece Trim(Piece piece)
{
    while (!piece.text.empty() && IsBlank(piece.text.front())) {
        piece.text.remove_prefix(1);
        ++piece.column;
    }
    while (!piece.text.empty() && IsBlank(piece.text.back()))
        piece.text.remove_suffix(1);
    return piece;
}

ExpectationError Bad(const Piece& at, std::string message) { return {at.column, std::move(message)}; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

// Only digits are accepted, with no sign or blanks, and an empty text gives nothing. The overflow
// test runs before the multiply: "18446744073709551615" ends with value 1844674407370955161 and
// digit 5, which is not above (2^64-1-5)/10, so it is kept; a final digit 6 would be above the
// bound and is rejected.
std::optional<std::uint64_t> ParseDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = std::uint64_t(c - '0');
        if (c < '0' || c > '9' || value > (UINT64_MAX - digit) / 10)  // up to 2^64 - 1
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

namespace {

struct Named {
    const char* name;
    Kind kind;
    // Passed to ParseHex as the width and used to pick the range named in the error message.
    int digits;  // hexadecimal digits of the value; 0 for the others
};

// Matched by exact, upper-cased name, so the order does not matter; a name missing from this table
// is read as a memory address or label.
constexpr Named kNames[] = {
    {"A", Kind::Register, 2},  {"X", Kind::Register, 2}, {"Y", Kind::Register, 2},  {"S", Kind::Register, 4},
    {"PC", Kind::Register, 4}, {"PA", Kind::Port, 2},    {"N", Kind::Flag, 0},      {"V", Kind::Flag, 0},
    {"B", Kind::Flag, 0},      {"D", Kind::Flag, 0},     {"I", Kind::Flag, 0},      {"Z", Kind::Flag, 0},
    {"C", Kind::Flag, 0},      {"STOP", Kind::Stop, 0},  {"STEPS", Kind::Steps, 0}, {"STACK_LEFT", Kind::StackLeft, 0},
};

const char kKnownNames[] =
    "A X Y S PC, a flag N V B D I Z C, PA, a memory address of one to four hexadecimal "
    "digits or a source's label, stop, steps or stack_left";

// A label is stored in named with resolved false and the address left at 0 until ResolveAddress
// runs. A plain address is stored at once.
std::variant<Expectation, ExpectationError> ParseMemory(const Piece& name, const Piece& value)
{
    const auto address = ParseAddress(name.text);
    if (!address)
        return Bad(name, "unknown name " + Quoted(name.text) + " (a register " + kKnownNames + ")");
    Expectation e;
    e.kind = Kind::Memory;
    if (address->Named()) {
        e.named = address;
        e.resolved = false;
    } else {
        e.address = std::uint16_t(address->offset);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? value.text.size() : comma;
        // Each byte keeps its own column for errors: in "0300=01,,03" the value starts at column
        // 6, so the empty second byte is reported at column 9.
        const Piece byte = Trim({value.text.substr(start, end - start), value.column + start});
        const auto parsed = ParseHex(byte.text, 2);
        if (!parsed)
            return Bad(byte, byte.text.empty() ? "a byte is missing (bytes are split by commas: 0300=01,02,03)"
                                               : Quoted(byte.text) + " is not a hexadecimal byte from 00 to FF");
        e.bytes.push_back(std::uint8_t(*parsed));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (e.bytes.size() > kMemorySize)
        return Bad(value, "more bytes than memory holds");
    return e;
}

}  // namespace

std::variant<Expectation, ExpectationError> ParseExpectation(std::string_view text)
{
    const Piece whole = Trim({text, 1});
    if (whole.text.empty())
        return Bad(whole, "an empty condition (write one as A=2A, 0300=01,02 or stop=break)");
    // The first '=' splits name from value, so any later '=' belongs to the value and fails as a
    // byte or number.
    const std::size_t eq = whole.text.find('=');
    if (eq == std::string_view::npos)
        return Bad({whole.text, whole.column + whole.text.size()},
                   "a condition needs '=' or '<=' (as in A=2A or steps<=500)");
    const bool atMost = eq > 0 && whole.text[eq - 1] == '<';
    const std::size_t nameEnd = atMost ? eq - 1 : eq;
    const Piece name = Trim({whole.text.substr(0, nameEnd), whole.column});
    // Holds "<=" or "=" as written, so messages quote the operator the user typed.
    const Piece op{whole.text.substr(nameEnd, eq + 1 - nameEnd), whole.column + nameEnd};
    const Piece value = Trim({whole.text.substr(eq + 1), whole.column + eq + 1});
    if (name.text.empty())
        return Bad(name, "a name is missing before " + Quoted(op.text));
    if (value.text.empty())
        return Bad({value.text, value.column}, "a value is missing after " + Quoted(op.text));

    const std::string upper = UpperCase(name.text);
    const auto named =
        std::find_if(std::begin(kNames), std::end(kNames), [&](const Named& n) { return upper == n.name; });
    // "<=" is refused here, before ParseMemory, because memory conditions only test equality.
    if (named == std::end(kNames)) {
        if (atMost)
            return Bad(op, "'<=' compares only steps and stack_left");
        return ParseMemory(name, value);
    }
    Expectation e;
    e.kind = named->kind;
    // Stop, steps and stack_left get lower-case names, which matches how ExpectationText writes
    // them back; the others keep the table's upper-case spelling.
    e.name = named->kind == Kind::Stop        ? "stop"
             : named->kind == Kind::Steps     ? "steps"
             : named->kind == Kind::StackLeft ? "stack_left"
                                              : named->name;
    e.atMost = atMost;
    if (atMost && e.kind != Kind::Steps && e.kind != Kind::StackLeft)
        return Bad(op, "'<=' compares only steps and stack_left; write " + e.name + "=");

    switch (e.kind) {
    case Kind::Register:
    case Kind::Port: {
        const auto parsed = ParseHex(value.text, std::size_t(named->digits));
        if (!parsed)
            return Bad(value, Quoted(value.text) + " is not " +
                                  (named->digits == 2 ? "a hexadecimal byte from 00 to FF"
                                                      : "a hexadecimal address from 0000 to FFFF"));
        // The stack pointer is limited to the stack page bounds, so a value outside them cannot
        // pass.
        if (e.name == "S" && (*parsed < kStackPageFirst || *parsed > kStackTop))
            return Bad(value, "S is always in the stack page, 0100 to 01FF, not " + Quoted(value.text));
        e.value = *parsed;
        return e;
    }
    case Kind::Flag:
        if (value.text != "0" && value.text != "1")
            return Bad(value, "a flag is 0 or 1, not " + Quoted(value.text));
        e.value = std::uint64_t(value.text[0] - '0');
        return e;
    case Kind::Stop: {
        // Compared case-insensitively; "limit" maps to StopReason::StepLimit.
        const std::string stop = UpperCase(value.text);
        if (stop == "BREAK")
            e.stop = StopReason::Break;
        else if (stop == "UNIMPLEMENTED")
            e.stop = StopReason::Unimplemented;
        else if (stop == "LIMIT")
            e.stop = StopReason::StepLimit;
        else
            return Bad(value, "the stop is break, unimplemented or limit, not " + Quoted(value.text));
        return e;
    }
    case Kind::Steps:
    case Kind::StackLeft: {
        const auto parsed = ParseDecimal(value.text);
        if (!parsed)
            return Bad(value, Quoted(value.text) + " is not a decimal number");
        if (e.kind == Kind::StackLeft && *parsed > 255)
            return Bad(value, "the stack holds at most 255 bytes, not " + Quoted(value.text));
        e.value = *parsed;
        return e;
    }
    // kNames has no Memory entry, so this case never matches; the return after the switch only
    // closes every path.
    case Kind::Memory: break;  // not a name
    }
    return e;
}

// Every line is counted, blank ones included, so Number() matches the line in the text. A trailing
// '\n' adds no empty line because reading stops once the rest is empty. Anything after '#' is
// dropped, so a condition can never contain '#'.
bool CommentedLines::Next(std::string_view& line)
{
    if (m_text.empty())
        return false;
    ++m_number;
    const std::size_t newline = m_text.find('\n');
    line = m_text.substr(0, newline);
    m_text.remove_prefix(newline == std::string_view::npos ? m_text.size() : newline + 1);
    line = line.substr(0, line.find('#'));
    return true;
}

// An address given as digits is already resolved and needs no lookup. A named one is looked up
// once; after success resolved is set, so a second call returns at once.
bool ResolveAddress(Expectation& e, const NameLookup& lookup, std::string& error)
{
    if (e.resolved)
        return true;
    const auto address = Resolve(*e.named, lookup, error);
    if (!address)
        return false;
    e.address = *address;
    e.resolved = true;
    return true;
}

ExpectationLines ParseExpectationLines(std::string_view text)
{
    ExpectationLines lines;
    CommentedLines reader(text);
    for (std::string_view line; reader.Next(line);) {
        // An empty or comment-only line passes all_of and is skipped, but it still counted toward
        // the line numbers.
        if (std::all_of(line.begin(), line.end(), IsBlank))
            continue;
        auto parsed = ParseExpectation(line);
        if (auto* bad = std::get_if<ExpectationError>(&parsed))
            lines.errors.push_back({reader.Number(), std::move(*bad)});
        else
            lines.expectations.push_back(std::move(std::get<Expectation>(parsed)));
    }
    return lines;
}

namespace {

// Writes the same comma-separated form that ParseMemory reads: {1, 0x2A} gives "01,2A".
std::string Bytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text += (i ? "," : "") + Hex(bytes[i], 2);
    return text;
}

// S and PC are 16-bit and get four digits; A, X, Y and PA get two.
int Digits(const std::string& name) { return name == "S" || name == "PC" ? 4 : 2; }

// A memory condition's address as it was written: its name, or four digits.
std::string AddressName(const Expectation& e) { return e.named ? e.named->Text() : Hex(e.address, 4); }

}  // namespace

// The operator matters only for steps and stack_left, since parsing refuses "<=" for every other
// kind.
std::string ExpectationText(const Expectation& e)
{
    const std::string op = e.atMost ? "<=" : "=";
    switch (e.kind) {
    case Kind::Register:
    case Kind::Port: return e.name + "=" + Hex(e.value, Digits(e.name));
    case Kind::Flag: return e.name + "=" + std::to_string(e.value);
    case Kind::Memory: return AddressName(e) + "=" + Bytes(e.bytes);
    case Kind::Stop: return "stop=" + StopName(e.stop);
    case Kind::Steps:
    case Kind::StackLeft: return e.name + op + std::to_string(e.value);
    }
    return {};
}

CheckedExpectation Check(const Expectation& e, const RunEnd& end)
{
    const MachineState& m = *end.machine;
    CheckedExpectation checked;
    checked.expect = ExpectationText(e);
    // Shared by steps and stack_left so that both honour atMost: steps<=500 passes with 480 steps
    // and fails with 501.
    const auto number = [&](std::uint64_t got) {
        checked.got = e.name + "=" + std::to_string(got);
        checked.pass = e.atMost ? got <= e.value : got == e.value;
    };
    switch (e.kind) {
    case Kind::Register:
    case Kind::Port: {
        const std::uint64_t got = e.name == "A"    ? m.A
                                  : e.name == "X"  ? m.X
                                  : e.name == "Y"  ? m.Y
                                  : e.name == "S"  ? m.S
                                  : e.name == "PC" ? m.PC
                                                   : m.Memory[PORT_A];
        checked.got = e.name + "=" + Hex(got, Digits(e.name));
        checked.pass = got == e.value;
        break;
    }
    case Kind::Flag: {
        const char* const names = "NVBDIZC";
        const std::uint8_t flags[] = {m.N, m.V, m.B, m.D, m.I, m.Z, m.C};
        // The flag's letter indexes both "NVBDIZC" and the array. A stored flag counts as 1
        // whenever it is nonzero, so it compares with the parsed 0 or 1.
        const std::uint64_t got = flags[std::string_view(names).find(e.name[0])] != 0;
        checked.got = e.name + "=" + std::to_string(got);
        checked.pass = got == e.value;
        break;
    }
    case Kind::Memory: {
        std::vector<std::uint8_t> got(e.bytes.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            got[i] = m.Memory[std::uint16_t(e.address + i)];
        checked.got = AddressName(e) + "=" + Bytes(got);
        checked.pass = got == e.bytes;
        break;
    }
    case Kind::Stop:
        checked.got = "stop=" + StopName(end.result.reason);
        checked.pass = end.result.reason == e.stop;
        break;
    case Kind::Steps: number(end.result.steps); break;
    case Kind::StackLeft:
        number(std::uint64_t(end.result.stackLeft));
        // Once the stack has wrapped, the count is reported as unknown and the condition fails,
        // whatever the number would have said.
        if (end.result.stackWrapStep) {  // the count means nothing after the stack went round
            checked.got = e.name + "=unknown: " + StackWrapText(end.result);
            checked.pass = false;
        }
        break;
    }
    return checked;
}

}  // namespace zolt::run
