// The two-pass assembler. Pass 1 reads every line once into a ParsedLine (its label, its
// statement and the spans of its expressions), gives every line its address and size and every
// label its value, and chooses each instruction's form; pass 2 evaluates the operands with all
// labels known and writes the bytes. A form chosen in pass 1 is kept in pass 2, so the addresses
// of pass 1 stay true: an operand that names a label defined further down is taken as absolute.
#include "assembler.h"
#include "hex_text.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "instruction_set.h"

namespace zolt {
namespace {

constexpr std::int64_t kAddressLimit = 0x10000;

// "$1F", "$0300", "-5": a value as an error message shows it.
std::string Shown(std::int64_t value)
{
    if (value < 0)
        return std::to_string(value);
    return '$' + Hex(value, value > 0xFF ? 4 : 2);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = Upper(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

bool IsRegisterName(std::string_view name)
{
    return EqualsNoCase(name, "A") || EqualsNoCase(name, "X") || EqualsNoCase(name, "Y");
}

// The 6502's own mnemonics, so that one the board lacks (BIT, TSX) is told apart from a typing
// error.
bool IsOther6502Mnemonic(std::string_view upper)
{
    static constexpr std::string_view kAll[] = {
        "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC", "BVS", "CLC",
        "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC", "INX", "INY", "JMP",
        "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA", "PLP", "ROL", "ROR", "RTI",
        "RTS", "SBC", "SEC", "SED", "SEI", "STA", "STX", "STY", "TAX", "TAY", "TSX", "TXA", "TXS", "TYA"};
    return std::find(std::begin(kAll), std::end(kAll), upper) != std::end(kAll);
}

// The board's forms of one mnemonic, as a bit set over AddressingMode, built once.
using FormSet = std::uint16_t;
constexpr FormSet Bit(AddressingMode mode) { return FormSet(1u << unsigned(mode)); }

const std::unordered_map<std::string_view, FormSet>& FormsByMnemonic()
{
    static const auto forms = [] {
        std::unordered_map<std::string_view, FormSet> map;
        for (const Instruction& in : kInstructionSet)
            map[in.mnemonic] |= Bit(in.mode);
        return map;
    }();
    return forms;
}

// "immediate, zero page, absolute": the forms the board has, in the table's mode order.
std::string FormList(FormSet forms)
{
    std::string list;
    for (unsigned m = 0; m <= unsigned(AddressingMode::AbsoluteY); ++m)
        if (forms & (1u << m)) {
            if (!list.empty())
                list += ", ";
            list += ModeName(AddressingMode(m));
        }
    return list;
}

// How the operand was written, before a form is chosen.
enum class OperandSyntax { None, Accumulator, Immediate, Direct, IndexedX, IndexedY, Indirect };

enum class StatementKind { None, Instruction, Org, Byte, Word, Assign };

struct Span {
    std::string_view text;
    int column = 0;  // 1-based column of text's first character
};

struct ParsedLine {
    int line = 0;
    int statementColumn = 1;  // where the statement (or the name of `name = expr`) starts
    Span label;               // empty when the line defines none
    StatementKind kind = StatementKind::None;
    std::string mnemonic;  // upper case
    OperandSyntax syntax = OperandSyntax::None;
    Span operand;                              // the expression of an instruction, .org or `name = expr`
    std::vector<Span> items;                   // .byte and .word
    const Instruction* instruction = nullptr;  // the form chosen in pass 1
    std::int64_t address = 0;
    int size = 0;
    bool bad = false;  // pass 1 reported an error: pass 2 leaves the line alone
};

// A .byte item in double quotes gives its characters' bytes; pass 1 sizes it and pass 2 emits it
// by this one test, so the two always agree.
bool IsStringItem(const ParsedLine& p, const Span& item)
{
    return p.kind == StatementKind::Byte && item.text.size() >= 2 && item.text.front() == '"' &&
           item.text.back() == '"';
}

struct Symbol {
    std::int64_t value = 0;
    bool known = false;  // value is final (labels, and `=` whose expression could be evaluated)
    int line = 0;        // where it is defined; 0 for the predefined names
};

class Assembler {
public:
    Assembler(std::string_view source, std::string_view fileName, AssembleResult& result)
        : m_source(source), m_fileName(fileName), m_result(result)
    {
        m_symbols.reserve(256);
        m_symbols.emplace("PORT_A", Symbol{PORT_A, true, 0});
    }

    void Run()
    {
        SplitLines();
        for (ParsedLine& p : m_lines)
            PassOne(p);
        m_pass = 2;
        m_owner.assign(kMemorySize, 0);
        for (ParsedLine& p : m_lines)
            PassTwo(p);
        std::stable_sort(m_result.diagnostics.begin(), m_result.diagnostics.end(),
                         [](const Diagnostic& a, const Diagnostic& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
    }

private:
    // ---- diagnostics

    void Error(int line, int column, std::string message)
    {
        m_result.diagnostics.push_back({std::string(m_fileName), line, column, std::move(message)});
    }
    void Error(const ParsedLine& p, const Span& at, std::string message)
    {
        Error(p.line, at.column, std::move(message));
    }

    // ---- reading the lines

    void SplitLines()
    {
        const std::size_t count = std::size_t(std::count(m_source.begin(), m_source.end(), '\n')) + 1;
        m_lines.reserve(count);
        m_result.lines.reserve(count);
        std::size_t start = 0;
        int number = 0;
        while (start < m_source.size()) {
            std::size_t end = m_source.find('\n', start);
            if (end == std::string_view::npos)
                end = m_source.size();
            ParseLine(++number, m_source.substr(start, end - start));
            start = end + 1;
        }
    }

    // The comment begins at the first ';' outside quotes.
    static std::size_t CommentStart(std::string_view text)
    {
        char quote = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"') {
                // 'c' is one character in quotes; a lone quote at the end stays a quote
                if (c == '\'' && i + 2 < text.size() && text[i + 2] == '\'') {
                    i += 2;
                    continue;
                }
                quote = c;
            } else if (c == ';') {
                return i;
            }
        }
        return text.size();
    }

    static Span Trim(std::string_view line, std::size_t from, std::size_t to)
    {
        while (from < to && IsSpace(line[from]))
            ++from;
        while (to > from && IsSpace(line[to - 1]))
            --to;
        return {line.substr(from, to - from), int(from) + 1};
    }

    void ParseLine(int number, std::string_view text)
    {
        SourceLine& out = m_result.lines.emplace_back();
        out.line = number;
        ParsedLine& p = m_lines.emplace_back();
        p.line = number;

        const std::size_t commentAt = CommentStart(text);
        if (commentAt < text.size()) {
            // The comment keeps its own indentation, less the one space after the ';'.
            std::size_t from = commentAt + 1, to = text.size();
            if (from < to && (text[from] == ' ' || text[from] == '\t'))
                ++from;
            while (to > from && IsSpace(text[to - 1]))
                --to;
            out.comment = std::string(text.substr(from, to - from));
            out.hasComment = true;
        }
        std::size_t at = 0;
        while (at < commentAt && IsSpace(text[at]))
            ++at;
        if (at == commentAt)
            return;

        // A label, or the name of `name = expr`.
        if (IsIdentStart(text[at])) {
            std::size_t end = at;
            while (end < commentAt && IsIdentChar(text[end]))
                ++end;
            std::size_t next = end;
            while (next < commentAt && IsSpace(text[next]))
                ++next;
            const Span name{text.substr(at, end - at), int(at) + 1};
            p.statementColumn = name.column;
            if (next < commentAt && text[next] == ':') {
                p.label = name;
                out.label = std::string(name.text);
                at = next + 1;
                while (at < commentAt && IsSpace(text[at]))
                    ++at;
            } else if (next < commentAt && text[next] == '=') {
                p.label = name;
                p.kind = StatementKind::Assign;
                p.operand = Trim(text, next + 1, commentAt);
                out.statement = std::string(name.text) + " = " + std::string(p.operand.text);
                return;
            }
        }
        if (at == commentAt)
            return;

        const Span statement = Trim(text, at, commentAt);
        p.statementColumn = statement.column;
        if (text[at] == '*') {  // *= expr
            std::size_t next = at + 1;
            while (next < commentAt && IsSpace(text[next]))
                ++next;
            if (next < commentAt && text[next] == '=') {
                p.kind = StatementKind::Org;
                p.operand = Trim(text, next + 1, commentAt);
                out.statement = "*= " + std::string(p.operand.text);
                return;
            }
            p.bad = true;
            Error(number, statement.column,
                  "expected an instruction or a directive, found '*'; "
                  "set the address with '*= expr' or '.org expr'");
            return;
        }

        std::size_t end = at + (text[at] == '.' ? 1 : 0);
        while (end < commentAt && IsIdentChar(text[end]))
            ++end;
        const Span keyword{text.substr(at, end - at), int(at) + 1};
        const Span operand = Trim(text, end, commentAt);
        out.statement = std::string(keyword.text);
        if (!operand.text.empty())
            out.statement += ' ' + std::string(operand.text);

        if (keyword.text.empty() || keyword.text == ".") {
            p.bad = true;
            Error(number, statement.column,
                  "expected a label, an instruction or a directive, found '" + std::string(1, text[at]) + "'");
            return;
        }
        if (end < commentAt && !IsSpace(text[end])) {
            p.bad = true;
            Error(number, int(end) + 1,
                  "unexpected '" + std::string(1, text[end]) + "' after '" + std::string(keyword.text) + "'");
            return;
        }

        if (keyword.text[0] == '.') {
            if (EqualsNoCase(keyword.text, ".org")) {
                p.kind = StatementKind::Org;
                p.operand = operand;
            } else if (EqualsNoCase(keyword.text, ".byte") || EqualsNoCase(keyword.text, ".word")) {
                p.kind = EqualsNoCase(keyword.text, ".byte") ? StatementKind::Byte : StatementKind::Word;
                SplitItems(p, text, end, commentAt);
            } else {
                p.bad = true;
                Error(
                    number, keyword.column,
                    "unknown directive '" + std::string(keyword.text) + "'; the directives are .org, .byte and .word");
            }
            return;
        }

        p.kind = StatementKind::Instruction;
        p.mnemonic = UpperCase(keyword.text);
        ParseOperand(p, operand);
    }

    void SplitItems(ParsedLine& p, std::string_view text, std::size_t from, std::size_t to)
    {
        char quote = 0;
        std::size_t start = from;
        for (std::size_t i = from; i <= to; ++i) {
            if (i < to && quote) {
                if (text[i] == quote)
                    quote = 0;
                continue;
            }
            if (i < to && text[i] == '\'' && i + 2 < to && text[i + 2] == '\'') {
                i += 2;
                continue;
            }
            if (i < to && text[i] == '"') {
                quote = '"';
                continue;
            }
            if (i == to || text[i] == ',') {
                p.items.push_back(Trim(text, start, i));
                start = i + 1;
            }
        }
        if (p.items.size() == 1 && p.items[0].text.empty())
            p.items.clear();
    }

    void ParseOperand(ParsedLine& p, const Span& operand)
    {
        const std::string_view t = operand.text;
        if (t.empty()) {
            p.syntax = OperandSyntax::None;
            return;
        }
        if (EqualsNoCase(t, "A")) {
            p.syntax = OperandSyntax::Accumulator;
            return;
        }
        if (t[0] == '(') {  // ($10),Y, ($10,X), ($1234): the 6502's indirect forms
            p.syntax = OperandSyntax::Indirect;
            return;
        }
        if (t[0] == '#') {
            p.syntax = OperandSyntax::Immediate;
            p.operand = Trim(t, 1, t.size());
            p.operand.column += operand.column - 1;
            return;
        }
        p.syntax = OperandSyntax::Direct;
        p.operand = operand;
        // The index follows the last comma outside quotes.
        std::size_t comma = std::string_view::npos;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\'' && i + 2 < t.size() && t[i + 2] == '\'')
                i += 2;
            else if (t[i] == ',')
                comma = i;
        }
        if (comma == std::string_view::npos)
            return;
        Span index = Trim(t, comma + 1, t.size());
        index.column += operand.column - 1;
        p.operand = Trim(t, 0, comma);
        p.operand.column += operand.column - 1;
        if (EqualsNoCase(index.text, "X"))
            p.syntax = OperandSyntax::IndexedX;
        else if (EqualsNoCase(index.text, "Y"))
            p.syntax = OperandSyntax::IndexedY;
        else {
            p.bad = true;
            Error(p, index.text.empty() ? Span{{}, operand.column + int(comma) + 1} : index,
                  "expected X or Y after the comma, found '" + std::string(index.text) + "'");
        }
    }

    // ---- expressions: [< | >] term {(+ | -) term}, term: [-] number | 'c' | label | *

    struct Evaluation {
        std::int64_t value = 0;
        bool known = true;
        bool failed = false;
        std::string_view missing;  // when not known: the first name without a value yet
    };

    class ExpressionReader {
    public:
        ExpressionReader(Assembler& a, const ParsedLine& p, const Span& span, std::int64_t here)
            : m_a(a), m_p(p), m_span(span), m_here(here)
        {
        }

        Evaluation Read()
        {
            Evaluation e;
            SkipSpace();
            if (AtEnd()) {
                Fail(m_span.column, "expected an expression");
                e.failed = true;
                return e;
            }
            char part = 0;
            if (Peek() == '<' || Peek() == '>') {
                part = Peek();
                ++m_at;
            }
            e = Sum();
            if (e.failed)
                return e;
            SkipSpace();
            if (!AtEnd()) {
                Fail(Column(), "unexpected '" + std::string(1, Peek()) + "' in the expression");
                e.failed = true;
                return e;
            }
            if (part == '<')
                e.value = e.value & 0xFF;
            else if (part == '>')
                e.value = (e.value >> 8) & 0xFF;
            return e;
        }

    private:
        bool AtEnd() const { return m_at >= m_span.text.size(); }
        char Peek() const { return m_span.text[m_at]; }
        int Column() const { return m_span.column + int(m_at); }
        void SkipSpace()
        {
            while (!AtEnd() && IsSpace(Peek()))
                ++m_at;
        }
        void Fail(int column, std::string message)
        {
            if (!m_failed)
                m_a.Error(m_p.line, column, std::move(message));
            m_failed = true;
        }

        Evaluation Sum()
        {
            Evaluation total = Term();
            for (;;) {
                if (total.failed)
                    return total;
                SkipSpace();
                if (AtEnd() || (Peek() != '+' && Peek() != '-'))
                    return total;
                const char op = Peek();
                ++m_at;
                const Evaluation next = Term();
                if (next.failed)
                    return next;
                total.value = op == '+' ? total.value + next.value : total.value - next.value;
                if (!next.known && total.known)
                    total.missing = next.missing;
                total.known = total.known && next.known;
            }
        }

        Evaluation Term()
        {
            Evaluation e;
            SkipSpace();
            if (AtEnd()) {
                Fail(Column(), "expected a number, a label or '*' at the end of the expression");
                e.failed = true;
                return e;
            }
            // Leading minus signs are counted, not recursed into, so that no line can run the
            // stack out.
            bool negate = false;
            while (!AtEnd() && (Peek() == '-' || IsSpace(Peek()))) {
                negate ^= Peek() == '-';
                ++m_at;
            }
            if (negate) {
                e = Term();
                e.value = -e.value;
                return e;
            }
            if (AtEnd()) {
                Fail(Column(), "expected a number, a label or '*' at the end of the expression");
                e.failed = true;
                return e;
            }
            const int column = Column();
            const char c = Peek();
            if (c == '*') {
                ++m_at;
                e.value = m_here;
                return e;
            }
            if (c == '$' || c == '%' || (c >= '0' && c <= '9'))
                return Number(column);
            if (c == '\'') {
                if (m_at + 2 < m_span.text.size() && m_span.text[m_at + 2] == '\'') {
                    e.value = static_cast<unsigned char>(m_span.text[m_at + 1]);
                    m_at += 3;
                    return e;
                }
                Fail(column, "a character is written as one character between quotes, as 'A'");
                e.failed = true;
                return e;
            }
            if (IsIdentStart(c)) {
                const std::size_t start = m_at;
                while (!AtEnd() && IsIdentChar(Peek()))
                    ++m_at;
                return Name(m_span.text.substr(start, m_at - start), column);
            }
            if (c == '(') {
                Fail(column, "parentheses are not part of the board's syntax");
            } else {
                Fail(column, "expected a number, a label or '*', found '" + std::string(1, c) + "'");
            }
            e.failed = true;
            return e;
        }

        Evaluation Number(int column)
        {
            Evaluation e;
            int base = 10;
            const char c = Peek();
            if (c == '$' || c == '%') {
                base = c == '$' ? 16 : 2;
                ++m_at;
            }
            const std::size_t start = m_at;
            std::int64_t value = 0;
            bool tooLarge = false;
            while (!AtEnd()) {
                const char d = Upper(Peek());
                int digit;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (d >= 'A' && d <= 'F')
                    digit = d - 'A' + 10;
                else
                    break;
                if (digit >= base)
                    break;
                value = value * base + digit;
                if (value > 0xFFFF)
                    tooLarge = true, value = 0xFFFF + 1;
                ++m_at;
            }
            if (m_at == start) {
                Fail(column, base == 16 ? "expected hexadecimal digits after '$'" : "expected binary digits after '%'");
                e.failed = true;
                return e;
            }
            if (!AtEnd() && IsIdentChar(Peek())) {
                Fail(Column(), "'" + std::string(1, Peek()) + "' is not a digit of this number");
                e.failed = true;
                return e;
            }
            if (tooLarge) {
                Fail(column, "the number " +
                                 std::string(m_span.text.substr(start - (base == 10 ? 0 : 1),
                                                                m_at - start + (base == 10 ? 0 : 1))) +
                                 " is larger than $FFFF");
                e.failed = true;
                return e;
            }
            e.value = value;
            return e;
        }

        Evaluation Name(std::string_view name, int column)
        {
            Evaluation e;
            if (IsRegisterName(name)) {
                Fail(column, "'" + std::string(name) + "' is a register, not a value");
                e.failed = true;
                return e;
            }
            const auto found = m_a.m_symbols.find(name);
            if (found != m_a.m_symbols.end() && found->second.known) {
                e.value = found->second.value;
                return e;
            }
            if (m_a.m_pass == 1) {
                e.known = false;
                e.missing = name;
                return e;
            }
            if (found != m_a.m_symbols.end())
                Fail(column,
                     "'" + std::string(name) + "' has no value: its definition uses itself or an undefined label");
            else
                Fail(column, "undefined label '" + std::string(name) + "'");
            e.failed = true;
            return e;
        }

        Assembler& m_a;
        const ParsedLine& m_p;
        Span m_span;
        std::int64_t m_here;
        std::size_t m_at = 0;
        bool m_failed = false;
    };

    Evaluation Evaluate(const ParsedLine& p, const Span& span)
    {
        return ExpressionReader(*this, p, span, p.address).Read();
    }

    // ---- pass 1: addresses, labels, forms

    // False, with the error reported, when the name cannot be defined here.
    bool Define(const ParsedLine& p, std::int64_t value, bool known)
    {
        const std::string_view name = p.label.text;
        if (IsRegisterName(name)) {
            Error(p, p.label, "'" + std::string(name) + "' is a register name and cannot be a label");
            return false;
        }
        const auto [it, inserted] = m_symbols.try_emplace(name, Symbol{value, known, p.line});
        if (!inserted) {
            if (it->second.line == 0)
                Error(p, p.label, "'" + std::string(name) + "' is predefined as " + Shown(it->second.value));
            else
                Error(
                    p, p.label,
                    "label '" + std::string(name) + "' is already defined on line " + std::to_string(it->second.line));
            return false;
        }
        return true;
    }

    void PassOne(ParsedLine& p)
    {
        p.address = m_pc;
        if (p.kind == StatementKind::Assign) {
            if (p.bad)
                return;
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed) {
                p.bad = true;
                return;
            }
            if (!Define(p, e.value, e.known))
                p.bad = true;
            else if (!e.known)
                m_waiting[e.missing].push_back(&p);
            else
                Resolved(p.label.text);
            return;
        }
        if (!p.label.text.empty() && Define(p, m_pc, true))
            Resolved(p.label.text);
        if (p.bad)
            return;
        switch (p.kind) {
        case StatementKind::None:
        case StatementKind::Assign: return;
        case StatementKind::Org: {
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed) {
                p.bad = true;
                return;
            }
            if (!e.known) {
                p.bad = true;
                Error(p, p.operand, "the address of .org may only use labels defined above it");
                return;
            }
            if (e.value < 0 || e.value >= kAddressLimit) {
                p.bad = true;
                Error(p, p.operand, "the address " + Shown(e.value) + " is outside $0000-$FFFF");
                return;
            }
            m_pc = e.value;
            p.address = m_pc;
            return;
        }
        case StatementKind::Byte:
        case StatementKind::Word: {
            if (p.items.empty()) {
                p.bad = true;
                Error(p.line, p.statementColumn, "expected one or more values after the directive");
                return;
            }
            int size = 0;
            for (const Span& item : p.items) {
                if (IsStringItem(p, item))
                    size += int(item.text.size()) - 2;
                else
                    size += p.kind == StatementKind::Byte ? 1 : 2;
            }
            Place(p, size);
            return;
        }
        case StatementKind::Instruction: ChooseForm(p); return;
        }
    }

    void Place(ParsedLine& p, int size)
    {
        p.size = size;
        m_pc += size;
    }

    void ChooseForm(ParsedLine& p)
    {
        const auto& table = FormsByMnemonic();
        const auto found = table.find(p.mnemonic);
        const Span where{p.mnemonic, p.statementColumn};
        if (found == table.end()) {
            p.bad = true;
            if (IsOther6502Mnemonic(p.mnemonic))
                Error(p, where, "the board has no " + p.mnemonic + " instruction");
            else
                Error(p, where,
                      "unknown instruction '" + p.mnemonic + "'" +
                          (p.label.text.empty() ? std::string("; a label needs a colon after it") : std::string()));
            return;
        }
        const FormSet forms = found->second;
        const auto pick = [&](AddressingMode mode) {
            p.instruction = FindInstruction(p.mnemonic, mode);
            Place(p, p.instruction->length);
        };
        const auto refuse = [&](const std::string& what) {
            p.bad = true;
            Error(p, where, p.mnemonic + " has no " + what + " form on this board; it has: " + FormList(forms));
        };
        const auto has = [&](AddressingMode mode) { return (forms & Bit(mode)) != 0; };

        switch (p.syntax) {
        case OperandSyntax::None:
            if (has(AddressingMode::Implied))
                return pick(AddressingMode::Implied);
            if (has(AddressingMode::Accumulator))
                return pick(AddressingMode::Accumulator);
            p.bad = true;
            Error(p, where, p.mnemonic + " needs an operand; it has: " + FormList(forms));
            return;
        case OperandSyntax::Accumulator:
            if (has(AddressingMode::Accumulator))
                return pick(AddressingMode::Accumulator);
            return refuse("accumulator");
        case OperandSyntax::Immediate:
            if (has(AddressingMode::Immediate))
                return pick(AddressingMode::Immediate);
            return refuse("immediate");
        case OperandSyntax::Indirect: return refuse("indirect");
        case OperandSyntax::Direct:
            if (has(AddressingMode::Relative))
                return pick(AddressingMode::Relative);
            if (forms == Bit(AddressingMode::Implied)) {
                p.bad = true;
                Error(p, p.operand, p.mnemonic + " takes no operand");
                return;
            }
            return PickByValue(p, AddressingMode::ZeroPage, "zero page or absolute", pick, refuse, has);
        case OperandSyntax::IndexedX:
            return PickByValue(p, AddressingMode::ZeroPageX, "zero page,X or absolute,X", pick, refuse, has);
        case OperandSyntax::IndexedY:
            return PickByValue(p, AddressingMode::ZeroPageY, "zero page,Y or absolute,Y", pick, refuse, has);
        }
    }

    // Zero page where the value is known now, fits a byte and the board has the form; absolute
    // otherwise. Pass 2 checks the value against the form kept here.
    template <typename Pick, typename Refuse, typename Has>
    void PickByValue(ParsedLine& p, AddressingMode zeroPage, const char* what, Pick pick, Refuse refuse, Has has)
    {
        const AddressingMode absolute = AbsoluteFormOf(zeroPage);
        if (!has(zeroPage) && !has(absolute))
            return refuse(what);
        if (has(zeroPage)) {
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed) {
                p.bad = true;
                return;
            }
            if (!has(absolute) || (e.known && e.value >= 0 && e.value <= 0xFF))
                return pick(zeroPage);
        }
        pick(absolute);
    }

    // A name has its value now: every `name = expr` that waited for it is evaluated again, and
    // either gets its value (and so may release others) or waits for its next missing name. Each
    // definition is evaluated again only when one of its names gets a value, so long chains
    // defined in any order cost no more than their length.
    void Resolved(std::string_view name)
    {
        std::vector<std::string_view> released{name};
        while (!released.empty()) {
            const auto found = m_waiting.find(released.back());
            released.pop_back();
            if (found == m_waiting.end())
                continue;
            const std::vector<ParsedLine*> waiters = std::move(found->second);
            m_waiting.erase(found);
            for (ParsedLine* p : waiters) {
                const Evaluation e = Evaluate(*p, p->operand);
                if (e.failed)
                    continue;
                if (!e.known) {
                    m_waiting[e.missing].push_back(p);
                    continue;
                }
                Symbol& s = m_symbols[p->label.text];
                s.value = e.value;
                s.known = true;
                released.push_back(p->label.text);
            }
        }
    }

    // ---- pass 2: operands and bytes

    void PassTwo(ParsedLine& p)
    {
        SourceLine& out = m_result.lines[std::size_t(p.line - 1)];
        if (p.kind == StatementKind::Assign && !p.bad) {
            const auto found = m_symbols.find(p.label.text);
            if (found != m_symbols.end() && !found->second.known)
                Evaluate(p, p.operand);  // reports the undefined name
            return;
        }
        if (p.bad)
            return;
        if (!p.label.text.empty() || p.size > 0) {
            out.hasAddress = true;
            out.address = std::uint16_t(p.address);
        }
        switch (p.kind) {
        case StatementKind::None:
        case StatementKind::Org:
        case StatementKind::Assign: return;
        case StatementKind::Byte:
        case StatementKind::Word: return EmitData(p, out);
        case StatementKind::Instruction: return EmitInstruction(p, out);
        }
    }

    void EmitData(ParsedLine& p, SourceLine& out)
    {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(std::size_t(p.size));
        bool failed = false;
        for (const Span& item : p.items) {
            if (IsStringItem(p, item)) {
                for (char c : item.text.substr(1, item.text.size() - 2))
                    bytes.push_back(static_cast<std::uint8_t>(c));
                continue;
            }
            if (item.text.empty()) {
                Error(p.line, item.column, "expected a value between the commas");
                failed = true;
                continue;
            }
            const Evaluation e = Evaluate(p, item);
            if (e.failed) {
                failed = true;
                continue;
            }
            if (p.kind == StatementKind::Byte) {
                if (!FitsByte(p, item, e.value))
                    failed = true;
                bytes.push_back(std::uint8_t(e.value));
            } else {
                if (e.value < -0x8000 || e.value > 0xFFFF) {
                    Error(p, item, "the value " + Shown(e.value) + " is too large for a word");
                    failed = true;
                }
                bytes.push_back(std::uint8_t(e.value));
                bytes.push_back(std::uint8_t(e.value >> 8));
            }
        }
        if (!failed)
            Write(p, out, std::move(bytes));
    }

    bool FitsByte(const ParsedLine& p, const Span& at, std::int64_t value)
    {
        if (value >= -0x80 && value <= 0xFF)
            return true;
        Error(p, at, "the value " + Shown(value) + " is too large for a byte");
        return false;
    }

    void EmitInstruction(ParsedLine& p, SourceLine& out)
    {
        const Instruction& in = *p.instruction;
        std::vector<std::uint8_t> bytes{in.opcode};
        switch (in.mode) {
        case AddressingMode::Implied:
        case AddressingMode::Accumulator: break;
        case AddressingMode::Immediate: {
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed || !FitsByte(p, p.operand, e.value))
                return;
            bytes.push_back(std::uint8_t(e.value));
            break;
        }
        case AddressingMode::ZeroPage:
        case AddressingMode::ZeroPageX:
        case AddressingMode::ZeroPageY: {
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed)
                return;
            if (e.value < 0 || e.value > 0xFF) {
                const AddressingMode absolute = AbsoluteFormOf(in.mode);
                Error(p, p.operand,
                      "the address " + Shown(e.value) + " is not in page zero, and " + p.mnemonic + " has no " +
                          std::string(ModeName(absolute)) +
                          " form on this board; it has: " + FormList(FormsByMnemonic().at(in.mnemonic)));
                return;
            }
            bytes.push_back(std::uint8_t(e.value));
            break;
        }
        case AddressingMode::Absolute:
        case AddressingMode::AbsoluteX:
        case AddressingMode::AbsoluteY: {
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed || !FitsAddress(p, p.operand, e.value))
                return;
            bytes.push_back(std::uint8_t(e.value));
            bytes.push_back(std::uint8_t(e.value >> 8));
            break;
        }
        case AddressingMode::Relative: {
            const Evaluation e = Evaluate(p, p.operand);
            if (e.failed || !FitsAddress(p, p.operand, e.value))
                return;
            // The processor adds the offset to the address after the branch, modulo 65,536.
            const std::int64_t next = (p.address + 2) % kAddressLimit;
            std::int64_t distance = e.value - next;
            if (distance > 0x7FFF)
                distance -= kAddressLimit;
            else if (distance < -0x8000)
                distance += kAddressLimit;
            if (distance < -128 || distance > 127) {
                Error(p, p.operand,
                      "the branch target " + Shown(e.value) + " is " +
                          std::to_string(distance < 0 ? -distance : distance) + " bytes " +
                          (distance < 0 ? "back" : "ahead") +
                          " of the next instruction; a branch reaches 128 bytes back and 127 ahead");
                return;
            }
            bytes.push_back(std::uint8_t(distance));
            break;
        }
        }
        if (Write(p, out, std::move(bytes)) && !m_result.firstInstruction)
            m_result.firstInstruction = std::uint16_t(p.address);
    }

    bool FitsAddress(const ParsedLine& p, const Span& at, std::int64_t value)
    {
        if (value >= 0 && value < kAddressLimit)
            return true;
        Error(p, at, "the address " + Shown(value) + " is outside $0000-$FFFF");
        return false;
    }

    // False, with the error reported, when the bytes do not fit or overlap others.
    bool Write(const ParsedLine& p, SourceLine& out, std::vector<std::uint8_t> bytes)
    {
        if (p.address + std::int64_t(bytes.size()) > kAddressLimit) {
            Error(p.line, p.statementColumn,
                  "the code runs past $FFFF: " + std::to_string(bytes.size()) +
                      (bytes.size() == 1 ? " byte from " : " bytes from ") + Shown(p.address));
            return false;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::size_t at = std::size_t(p.address) + i;
            if (m_owner[at] != 0) {
                Error(p.line, p.statementColumn,
                      "the address $" + Hex(std::int64_t(at), 4) + " is already taken by line " +
                          std::to_string(m_owner[at]));
                return false;
            }
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::size_t at = std::size_t(p.address) + i;
            m_owner[at] = p.line;
            m_result.image[at] = bytes[i];
            m_result.assembled.set(at);
        }
        out.bytes = std::move(bytes);
        return true;
    }

    std::string_view m_source;
    std::string_view m_fileName;
    AssembleResult& m_result;
    std::vector<ParsedLine> m_lines;
    std::unordered_map<std::string_view, Symbol> m_symbols;
    std::unordered_map<std::string_view, std::vector<ParsedLine*>> m_waiting;  // by the name they wait for
    std::vector<int> m_owner;  // the line that wrote each address, 0 for none
    std::int64_t m_pc = 0;
    int m_pass = 1;
};

}  // namespace

std::string FormatDiagnostic(const Diagnostic& d)
{
    return d.file + ':' + std::to_string(d.line) + ':' + std::to_string(d.column) + ": error: " + d.message;
}

AssembleResult Assemble(std::string_view source, std::string_view fileName)
{
    AssembleResult result;
    Assembler(source, fileName, result).Run();
    return result;
}

}  // namespace zolt
