// Precedence climbing over one table of binary operators; unary signs are counted in a loop and
// parentheses nest to a limit, so that no line can run the stack out.
#include "expression.h"

#include "hex_text.h"

namespace zolt {
namespace {

// The deepest nesting of parentheses that Primary accepts. Each '(' recurses through Part, so a
// deeper line is reported as an error instead of growing the stack further.
constexpr int kMaxNesting = 256;

// Keeps the low 32 bits and reads them as signed, so every stored value stays in 32-bit two's
// complement: $FFFFFFFF becomes -1, and $100000000 becomes 0.
std::int64_t Wrap32(std::int64_t v) { return std::int64_t(std::int32_t(std::uint32_t(std::uint64_t(v)))); }

struct BinaryOperator {
    std::string_view text;
    int precedence;  // higher binds tighter
};
// The order of rows does not matter to the lookup. ".mod" shares the precedence of '%' and, like
// it, computes a remainder.
constexpr BinaryOperator kBinary[] = {
    {"|", 1}, {"^", 2}, {"&", 3}, {"<<", 4}, {">>", 4}, {"+", 5}, {"-", 5}, {"*", 6}, {"/", 6}, {"%", 6}, {".mod", 6},
};

// Returns the row for an operator token, or nullptr, which ends the loop in Binary. ".mod" arrives
// as a Directive token, so it is admitted by name before the table is searched.
const BinaryOperator* BinaryAt(const Token& t)
{
    if (t.kind != TokenKind::Operator && !(t.kind == TokenKind::Directive && EqualsNoCase(t.text, ".mod")))
        return nullptr;
    for (const BinaryOperator& op : kBinary)
        if (EqualsNoCase(t.text, op.text))
            return &op;
    return nullptr;
}

class Reader {
public:
    Reader(std::span<const Token> tokens, const Token& end, std::int64_t here, SymbolReader& names, ErrorSink& errors)
        : m_t(tokens), m_end(end), m_here(here), m_names(names), m_errors(errors)
    {
    }

    // Reads the expression and then requires that every token was used. A leftover ')' gets its
    // own message, and any other leftover token is quoted.
    Evaluation Whole()
    {
        if (m_t.empty()) {
            Fail(m_end, 0, "expected an expression");
            return Failed();
        }
        Evaluation e = Part();
        if (e.failed)
            return e;
        if (m_at < m_t.size()) {
            const Token& t = m_t[m_at];
            Fail(t, t.length, t.Is(')') ? "')' without its '('" : "unexpected " + Quoted(t) + " in the expression");
            return Failed();
        }
        return e;
    }

private:
    // Past the span, Peek yields the token after the expression, so errors at the end point just
    // beyond it.
    const Token& Peek() const { return m_at < m_t.size() ? m_t[m_at] : m_end; }
    bool AtEnd() const { return m_at >= m_t.size(); }
    static Evaluation Failed()
    {
        Evaluation e;
        e.failed = true;
        return e;
    }
    // Only the first error of an expression reaches the sink. Later calls just mark failure, so
    // one mistake gives one message.
    void Fail(const Token& at, int length, std::string message)
    {
        if (!m_failed)
            m_errors.Error(at, length, std::move(message));
        m_failed = true;
    }
    // A Bad token may not print, so it is shown as its first byte in hexadecimal.
    static std::string Quoted(const Token& t)
    {
        if (t.kind == TokenKind::Bad)
            return "byte $" + Hex(static_cast<unsigned char>(t.text[0]), 2);
        return "'" + std::string(t.text) + "'";
    }

    // An expression, or a parenthesized one: '<' or '>' first takes all the rest.
    Evaluation Part()
    {
        const Token& t = Peek();
        if (t.Is('<') || t.Is('>')) {
            ++m_at;
            Evaluation e = Binary(0);
            if (!e.failed)
                e.value = t.Is('<') ? (e.value & 0xFF) : ((e.value >> 8) & 0xFF);
            return e;
        }
        return Binary(0);
    }

    // Precedence climbing. The right operand is read at one level tighter than its operator, so
    // operators of equal precedence group from the left: 10-3-2 stops the first right operand at
    // the second '-', giving (10-3)-2 = 5.
    Evaluation Binary(int minPrecedence)
    {
        Evaluation left = Unary();
        while (!left.failed && !AtEnd()) {
            const Token& opToken = m_t[m_at];
            const BinaryOperator* op = BinaryAt(opToken);
            if (op == nullptr || op->precedence < minPrecedence)
                break;
            ++m_at;
            Evaluation right = Binary(op->precedence + 1);
            if (right.failed)
                return right;
            Combine(left, right, *op, opToken);
        }
        return left;
    }

    void Combine(Evaluation& left, const Evaluation& right, const BinaryOperator& op, const Token& at)
    {
        // An unknown result keeps the first name without a value: left's own if it is already
        // unknown, otherwise right's. The value is then 0, and shift and division errors are not
        // checked until both sides are known.
        if (!right.known && left.known)
            left.missing = right.missing;
        left.known = left.known && right.known;
        if (!left.known) {
            left.value = 0;
            return;
        }
        const std::int64_t a = left.value, b = right.value;
        const char c = op.text[0];
        std::int64_t v = 0;
        if (op.text == "<<" || op.text == ">>") {
            if (b < 0 || b > 31) {
                Fail(at, at.length, "the shift count " + std::to_string(b) + " is outside 0 to 31");
                left.failed = true;
                return;
            }
            // The left shift is done unsigned, so a high bit simply goes out: 1<<31 is $80000000,
            // which Wrap32 turns into -2147483648. The right shift keeps the sign.
            v = op.text == "<<" ? std::int64_t(std::uint64_t(a) << b) : (a >> b);
        } else if (c == '/' || c == '%' || c == '.') {
            if (b == 0) {
                Fail(at, at.length, "division by zero");
                left.failed = true;
                return;
            }
            // '%' and ".mod" both reach a % b here. The division truncates toward zero, so -7/2 is
            // -3 and -7%2 is -1.
            v = c == '/' ? a / b : a % b;
        } else {
            switch (c) {
            case '|': v = a | b; break;
            case '^': v = a ^ b; break;
            case '&': v = a & b; break;
            case '+': v = a + b; break;
            case '-': v = a - b; break;
            case '*': v = a * b; break;
            }
        }
        left.value = Wrap32(v);
    }

    Evaluation Unary()
    {
        // Signs are counted, not recursed into: a line of a million minus signs is one loop.
        const std::size_t first = m_at;
        while (!AtEnd() && (Peek().Is('-') || Peek().Is('~') || Peek().Is('+')))
            ++m_at;
        const std::size_t last = m_at;
        Evaluation e = Primary();
        if (e.failed || !e.known)
            return e;
        // The signs are applied from the one nearest the operand outward. For "-~5", ~5 is -6 and
        // then -(-6) is 6. An unknown operand skips them all and stays 0.
        for (std::size_t i = last; i-- > first;) {
            const char s = m_t[i].text[0];
            e.value = Wrap32(s == '-' ? -e.value : s == '~' ? ~e.value : e.value);
        }
        return e;
    }

    Evaluation Primary()
    {
        if (AtEnd()) {
            const Token& t = Peek();
            // At the end of the span, Peek is the token after the expression, so the message
            // points just past the last token.
            Fail(t, 0, "expected a number, a label or '*' at the end of the expression");
            return Failed();
        }
        const Token& t = m_t[m_at++];
        Evaluation e;
        switch (t.kind) {
        case TokenKind::Number: return Number(t);
        case TokenKind::Char:
            // A Char token of length 3 is quote, character, quote, and its value is that
            // character's byte.
            if (t.length == 3) {
                e.value = static_cast<unsigned char>(t.text[1]);
                return e;
            }
            Fail(t, t.length, "a character is written as one character between quotes, as 'A'");
            return Failed();
        case TokenKind::Name:
            if (IsRegisterName(t.text)) {
                Fail(t, t.length, "'" + std::string(t.text) + "' is a register, not a value");
                return Failed();
            }
            [[fallthrough]];
        case TokenKind::LocalName: {
            // When the reader reports Failed, it has already reported its own error. Setting
            // m_failed directly keeps this expression from adding a second message.
            const NameValue v = m_names.Read(t);
            if (v.state == NameValue::State::Failed) {
                m_failed = true;
                return Failed();
            }
            if (v.state == NameValue::State::NotYet) {
                e.known = false;
                // The first name without a value is kept, so a later error can say which name was
                // missing.
                e.missing = &t;
                return e;
            }
            e.value = Wrap32(v.value);
            return e;
        }
        case TokenKind::Operator:
            if (t.Is('*')) {
                e.value = m_here;
                return e;
            }
            if (t.Is('(')) {
                // The depth counter rises with each '(' and falls after its inner Part returns.
                // The inner Part allows a leading '<' or '>' inside the parentheses.
                if (++m_depth > kMaxNesting) {
                    Fail(t, t.length, "parentheses nest deeper than " + std::to_string(kMaxNesting));
                    return Failed();
                }
                e = Part();
                --m_depth;
                if (e.failed)
                    return e;
                // A missing ')' is reported at its '(', where the unclosed group began.
                if (!Peek().Is(')')) {
                    Fail(t, t.length, "'(' without its ')'");
                    return Failed();
                }
                ++m_at;
                return e;
            }
            if (t.Is('<') || t.Is('>')) {
                Fail(t, t.length,
                     "'" + std::string(t.text) +
                         "' takes the whole expression after it: write it first, or put its part in parentheses");
                return Failed();
            }
            break;
        case TokenKind::String:
            // "?" as ca65 reads it: a string of one character is that character's value.
            if (t.length == 3 && t.text.back() == '"') {
                e.value = static_cast<unsigned char>(t.text[1]);
                return e;
            }
            Fail(t, t.length, "a string is not a value; a character is written between single quotes, as 'A'");
            return Failed();
        default: break;
        }
        Fail(t, t.length, "expected a number, a label or '*', found " + Quoted(t));
        return Failed();
    }

    Evaluation Number(const Token& t)
    {
        const std::string_view s = t.text;
        int base = 10;
        std::size_t at = 0;
        // A leading '$' means base 16 and a leading '%' means base 2; otherwise the number is
        // decimal. A decimal number reaching the check at 361 always has a first digit, since
        // start is then 0.
        if (s[0] == '$' || s[0] == '%') {
            base = s[0] == '$' ? 16 : 2;
            at = 1;
        }
        // 0x1F and 0b101, as C writes them: say how they are written here.
        if (base == 10 && s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'b' || s[1] == 'B')) {
            const bool hex = s[1] == 'x' || s[1] == 'X';
            std::string digits(s.substr(2));
            Fail(t, t.length,
                 std::string(hex ? "hexadecimal" : "binary") + " numbers are written with '" + (hex ? "$" : "%") +
                     "' here: write " + (hex ? "$" : "%") +
                     (digits.empty() ? std::string(hex ? "1F" : "101") : digits));
            return Failed();
        }
        const std::size_t start = at;
        std::uint64_t value = 0;
        bool tooLarge = false;
        // Once the value passes $FFFFFFFF it is pinned at $100000000, so further digits cannot
        // overflow 64 bits. The loop still goes on, so a bad digit later in the number is reported
        // before "too large".
        for (; at < s.size(); ++at) {
            const int digit = DigitValue(s[at]);
            if (digit < 0 || digit >= base)
                break;
            value = value * unsigned(base) + unsigned(digit);
            if (value > 0xFFFFFFFFu)
                tooLarge = true, value = 0x100000000u;
        }
        if (at == start) {
            Fail(t, t.length,
                 base == 16 ? "expected hexadecimal digits after '$'" : "expected binary digits after '%'");
            return Failed();
        }
        if (at < s.size()) {
            Token digit = t;
            // The error points at the offending character alone, shifting the column by its index:
            // "$12G4" points at the 'G'.
            digit.column += int(at);
            Fail(digit, 1, "'" + std::string(1, s[at]) + "' is not a digit of this number");
            return Failed();
        }
        if (tooLarge) {
            Fail(t, t.length, "the number " + std::string(s) + " is larger than $FFFFFFFF");
            return Failed();
        }
        Evaluation e;
        // Up to $FFFFFFFF is accepted and wrapped, so $FFFFFFFF evaluates to -1.
        e.value = Wrap32(std::int64_t(value));
        return e;
    }

    std::span<const Token> m_t;
    const Token& m_end;
    std::int64_t m_here;
    SymbolReader& m_names;
    ErrorSink& m_errors;
    std::size_t m_at = 0;
    int m_depth = 0;
    bool m_failed = false;
};

}  // namespace

Evaluation Evaluate(std::span<const Token> tokens, const Token& end, std::int64_t here, SymbolReader& names,
                    ErrorSink& errors)
{
    // A fresh Reader per call, so the position, depth and first-error state never carry from one
    // expression to the next.
    return Reader(tokens, end, here, names, errors).Whole();
}

std::string Shown(std::int64_t value)
{
    // Negative values are shown in decimal. Others get '$' and two digits up to $FF or four above,
    // and a value beyond $FFFF shows all of its digits.
    if (value < 0)
        return std::to_string(value);
    return '$' + Hex(std::uint64_t(value), value > 0xFF ? 4 : 2);
}

int SpanLength(std::span<const Token> tokens)
{
    if (tokens.empty())
        return 0;
    // Measured from the first token's start to the last token's end, so spaces between tokens
    // count. An empty span gives 0.
    return tokens.back().column + tokens.back().length - tokens.front().column;
}

}  // namespace zolt
