/*
 * Evaluates watch, condition and log-message text against a stopped machine. EvaluateWatch
 * replaces the innermost bracketed expression with the memory byte it addresses, again and again,
 * then passes the bracket-free text to Compared. Compared puts each register and flag in as its
 * number, splits the text at the first comparison outside parentheses, and evaluates each side
 * with the assembler's Evaluate through Plain. Other names are looked up by MachineNames in the
 * source map, and only the first error is reported. FormatLogMessage runs EvaluateWatch on each
 * braced part of a log message.
 */
#include "watch.h"

#include <optional>
#include <vector>

#include "expression.h"
#include "hex_text.h"
#include "scanner.h"

namespace zolt::dap {
namespace {

// Rounds 0 to 63 each replace one pair, so 64 pairs are read; a 65th pair gives an error instead
// of another pass over the text.
constexpr int kMaxBrackets = 64;  // [ ] nested or in a row: a bound on the work one text costs

// The value of a register or flag name, in either case.
std::optional<std::int64_t> RegisterValue(std::string_view name, const MachineState& m)
{
    // Built from the current state on each call; the names are distinct, so the order of the rows
    // decides nothing.
    const std::pair<std::string_view, std::int64_t> registers[] = {
        {"A", m.A}, {"X", m.X}, {"Y", m.Y}, {"S", m.S}, {"PC", m.PC}, {"N", m.N},
        {"V", m.V}, {"B", m.B}, {"D", m.D}, {"I", m.I}, {"Z", m.Z},   {"C", m.C},
    };
    for (const auto& [registerName, value] : registers)
        if (EqualsNoCase(name, registerName))
            return value;
    return std::nullopt;
}

// The assembler's evaluator takes A, X and Y for operand syntax, not values: each register and
// flag name is put in as its number before the text is evaluated.
std::string WithRegisterValues(const std::string& text, const MachineState& m)
{
    std::string out;
    std::size_t copied = 0;
    for (const Token& t : ScanLine(text)) {
        if (t.kind != TokenKind::Name)
            continue;
        const auto value = RegisterValue(t.text, m);
        if (!value)
            continue;
        // Token columns start at 1. For "X+1" with X = 3, the name sits at index 0 and the result
        // is "$03+1".
        const std::size_t at = std::size_t(t.column - 1);
        // The text between names, spaces and comments included, is copied unchanged.
        out += text.substr(copied, at - copied) + "$" + Hex(std::uint64_t(*value), 2);
        copied = at + std::size_t(t.length);
    }
    return out + text.substr(copied);
}

// Register and flag names are already numbers by the time evaluation runs, so only labels,
// constants and PORT_A arrive here. This is why a register comes before a label of the same name.
// The first unknown name is kept as the error.
class MachineNames : public SymbolReader {
public:
    explicit MachineNames(const SourceMap& map) : m_map(map) {}

    NameValue Read(const Token& name) override
    {
        if (const auto symbol = m_map.FindAnyCase(name.text))
            return {NameValue::State::Known, symbol->value};
        if (EqualsNoCase(name.text, "PORT_A"))
            return {NameValue::State::Known, PORT_A};
        if (error.empty())
            error = "unknown name '" + std::string(name.text) + "'";
        return {NameValue::State::Failed, 0};
    }

    std::string error;

private:
    const SourceMap& m_map;
};

// Keeps only the evaluator's first message; later ones are dropped.
class FirstError : public ErrorSink {
public:
    void Error(const Token&, int, std::string message) override
    {
        if (error.empty())
            error = std::move(message);
    }
    std::string error;
};

// One expression of the assembler's language, without brackets or comparisons.
WatchResult Plain(std::span<const Token> tokens, const Token& end, const MachineState& m, const SourceMap& map)
{
    MachineNames names(map);
    FirstError errors;
    const Evaluation e = Evaluate(tokens, end, m.PC, names, errors);
    // An unknown name is reported ahead of the evaluator's own message. A value that is not known,
    // with neither message set, becomes "no value".
    if (e.failed || !e.known)
        return {0, !names.error.empty() ? names.error : !errors.error.empty() ? errors.error : "no value"};
    return {e.value, {}};
}

// Decides whether < or > compares or takes the low or high byte. In "<TOTAL" nothing comes before
// it, so it takes the byte. In "A < 3" it follows "$03", a number, so it compares.
bool EndsOperand(const Token& t)
{
    return t.kind == TokenKind::Name || t.kind == TokenKind::Number || t.kind == TokenKind::Char ||
           t.kind == TokenKind::LocalName || t.Is(')');
}

enum class Compare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// Expression and comparison over the text with its brackets already replaced.
WatchResult Compared(const std::string& written, const MachineState& m, const SourceMap& map)
{
    const std::string text = WithRegisterValues(written, m);
    const std::vector<Token> all = ScanLine(text);
    std::vector<Token> tokens;
    for (const Token& t : all)
        if (t.kind != TokenKind::End && t.kind != TokenKind::Comment)
            tokens.push_back(t);
    const Token& end = all.back();
    // Operators inside parentheses do not split the text; only those at depth zero do.
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        depth += t.Is('(') ? 1 : t.Is(')') ? -1 : 0;
        if (depth != 0)
            continue;
        // The code treats "==", "!=", "<=", ">=" and "<>" as two one-character tokens. For "X ==
        // 3", width is 2 and the right side starts at "3".
        const bool nextIsEqual = i + 1 < tokens.size() && tokens[i + 1].Is('=');
        std::optional<Compare> compare;
        std::size_t width = 1;
        if (t.Is('=')) {
            compare = Compare::Equal;
            width = nextIsEqual ? 2 : 1;
        } else if (t.Is('!') && nextIsEqual) {
            compare = Compare::NotEqual;
            width = 2;
        } else if ((t.Is('<') || t.Is('>')) && i > 0 && EndsOperand(tokens[i - 1])) {
            if (t.Is('<') && i + 1 < tokens.size() && tokens[i + 1].Is('>'))
                compare = Compare::NotEqual, width = 2;
            else if (nextIsEqual)
                compare = t.Is('<') ? Compare::LessEqual : Compare::GreaterEqual, width = 2;
            else
                compare = t.Is('<') ? Compare::Less : Compare::Greater;
        }
        // The first comparison at depth zero decides the split; anything after it is left to Plain
        // on the right side.
        if (!compare)
            continue;
        const std::span<const Token> whole(tokens);
        // The operator token serves as the end of the left side.
        const WatchResult left = Plain(whole.subspan(0, i), t, m, map);
        if (!left.error.empty())
            return left;
        const WatchResult right = Plain(whole.subspan(i + width), end, m, map);
        if (!right.error.empty())
            return right;
        // Each comparison yields 1 or 0.
        const std::int64_t a = left.value, b = right.value;
        switch (*compare) {
        case Compare::Equal: return {a == b, {}};
        case Compare::NotEqual: return {a != b, {}};
        case Compare::Less: return {a < b, {}};
        case Compare::LessEqual: return {a <= b, {}};
        case Compare::Greater: return {a > b, {}};
        case Compare::GreaterEqual: return {a >= b, {}};
        }
    }
    // With no comparison at depth zero, the whole text is one plain expression.
    return Plain(tokens, end, m, map);
}

}  // namespace

WatchResult EvaluateWatch(std::string_view text, const MachineState& m, const SourceMap& map)
{
    // Each innermost [expr] becomes the byte it names, until none is left.
    std::string rest(text);
    for (int round = 0;; ++round) {
        // The first ']' and the last '[' before it are an innermost pair. In "[[TOTAL]+1]" with
        // TOTAL's byte $1C, the text becomes "[$1C+1]", and the next round reads the byte at $1D.
        const std::size_t close = rest.find(']');
        const std::size_t open = close == std::string::npos ? rest.rfind('[') : rest.rfind('[', close);
        if (close == std::string::npos && open == std::string::npos)
            break;
        // A ']' with no '[' before it. Without any ']', a '[' found anywhere is unmatched.
        if (open == std::string::npos)
            return {0, "']' without its '['"};
        if (close == std::string::npos)
            return {0, "'[' without its ']'"};
        if (round == kMaxBrackets)
            return {0, "more than " + std::to_string(kMaxBrackets) + " memory reads in one expression"};
        const WatchResult address = Compared(rest.substr(open + 1, close - open - 1), m, map);
        if (!address.error.empty())
            return address;
        // The address indexes the 64 KiB memory, so it must lie in 0 to $FFFF.
        if (address.value < 0 || address.value > 0xFFFF)
            return {0, "the address " + Shown(address.value) + " is outside memory"};
        // The byte goes back as two hex digits after '$', with no brackets, so each round removes
        // exactly one pair.
        rest = rest.substr(0, open) + "$" + Hex(m.Memory[std::size_t(address.value)], 2) + rest.substr(close + 1);
    }
    return Compared(rest, m, map);
}

std::string FormatLogMessage(std::string_view text, const MachineState& m, const SourceMap& map)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled brace gives one literal brace.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        // Only '{' opens an expression. A lone '}', or a '{' with no '}' after it, is copied as it
        // stands.
        const std::size_t close = c == '{' ? text.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += c;
            continue;
        }
        // The expression ends at the first '}', so it cannot contain one. With X = 3, "X is {X}"
        // gives "X is $03".
        const WatchResult r = EvaluateWatch(text.substr(i + 1, close - i - 1), m, map);
        // A failed expression shows its error in angle brackets and the rest of the message goes
        // on.
        out += r.error.empty() ? Shown(r.value) : "<" + r.error + ">";
        i = close;
    }
    return out;
}

}  // namespace zolt::dap
