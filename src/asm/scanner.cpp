// The scanner: one pass over a line's bytes, each token decided by its first byte.
#include "scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace zolt {
namespace {

// What each byte can be, looked up once per byte: the scanner's inner loops are over names.
enum Class : std::uint8_t { kSpace = 1, kIdentStart = 2, kDigit = 4, kIdent = kIdentStart | kDigit };
// Built at compile time. Any byte not set here stays 0, and each byte gets exactly one class, so
// kIdent is only ever a mask. It is never a value stored in the table.
constexpr auto kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    classes[' '] = classes['\t'] = classes['\f'] = classes['\v'] = kSpace;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[std::size_t(c)] = classes[std::size_t(c - 'A' + 'a')] = kIdentStart;
    classes['_'] = kIdentStart;
    for (int c = '0'; c <= '9'; ++c)
        classes[std::size_t(c)] = kDigit;
    return classes;
}();
// Line ends are not spaces here, since ScanLine gets lines without them. A CR or LF that reaches
// it falls below 0x20 and becomes Bad.
bool IsSpace(unsigned char c) { return kClasses[c] == kSpace; }
bool IsIdentStart(unsigned char c) { return kClasses[c] == kIdentStart; }
// Tests against the mask kIdentStart | kDigit, so letters, '_' and digits all pass. The other
// three tests compare for equality.
bool IsIdentChar(unsigned char c) { return (kClasses[c] & kIdent) != 0; }
bool IsDigit(unsigned char c) { return kClasses[c] == kDigit; }

// A token after which '%' is the remainder, not the start of a binary number. A name where the
// instruction stands (first on the line, or after a label) is a mnemonic, not a value.
bool EndsAValue(const std::vector<Token>& out)
{
    if (out.empty())
        return false;
    const Token& t = out.back();
    switch (t.kind) {
    // A Name is the mnemonic when it is the only token so far, or the third after a Name and ':'.
    // For "LDA %01", out holds only LDA, so '%' starts a number. For "x = y %01", y is third but
    // out[1] is '=', so '%' is the remainder.
    case TokenKind::Name: return !(out.size() == 1 || (out.size() == 3 && out[1].Is(':')));
    case TokenKind::LocalName:
    case TokenKind::Number:
    case TokenKind::Char: return true;
    // '*' is treated like ')' here, so in "* %1" the '%' scans as an operator.
    case TokenKind::Operator: return t.Is(')') || t.Is('*');
    default: return false;
    }
}

}  // namespace

// ASCII only: every byte outside 'a'..'z', including those from 0x80 up, passes unchanged.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = UpperChar(c);
    return out;
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return prefix.size() <= text.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsNameStart(char c) { return IsIdentStart(static_cast<unsigned char>(c)); }
bool IsNameChar(char c) { return IsIdentChar(static_cast<unsigned char>(c)); }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i]))
            return false;
    return true;
}

bool IsRegisterName(std::string_view name)
{
    return EqualsNoCase(name, "A") || EqualsNoCase(name, "X") || EqualsNoCase(name, "Y");
}

bool OneEditApart(std::string_view a, std::string_view b)
{
    // After the swap, a is the longer one, or both are the same length.
    if (a.size() < b.size())
        std::swap(a, b);
    if (a.size() - b.size() > 1)
        return false;
    std::size_t i = 0;
    // i becomes the length of the common prefix, case ignored. Equal strings stop with i at their
    // end and count as apart by zero edits.
    while (i < b.size() && UpperChar(a[i]) == UpperChar(b[i]))
        ++i;
    if (a.size() == b.size()) {
        if (i == a.size())
            return true;
        // two neighbours swapped: LAD for LDA
        if (i + 1 < a.size() && UpperChar(a[i]) == UpperChar(b[i + 1]) && UpperChar(a[i + 1]) == UpperChar(b[i]) &&
            EqualsNoCase(a.substr(i + 2), b.substr(i + 2)))
            return true;
        return EqualsNoCase(a.substr(i + 1), b.substr(i + 1));  // one letter changed
    }
    // When the whole of b is a's prefix, both rests are empty, so "LDAX" and "LDA" match.
    return EqualsNoCase(a.substr(i + 1), b.substr(i));  // a has one more: skip it in a
}

std::string_view TextOf(std::span<const Token> tokens)
{
    if (tokens.empty())
        return {};
    // This assumes every token views the same line and the last one lies at or after the first. An
    // End token adds nothing past the line's end.
    const char* from = tokens.front().text.data();
    const char* to = tokens.back().text.data() + tokens.back().text.size();
    return {from, std::size_t(to - from)};
}

void ScanLine(std::string_view line, std::vector<Token>& out, int file, int lineNumber)
{
    // Cleared rather than replaced, so one vector can serve every line without reallocating.
    out.clear();
    const std::size_t n = line.size();
    std::size_t i = 0;
    const auto add = [&](TokenKind kind, std::size_t from, std::size_t to) {
        // Columns count from 1: a token at byte 0 has column 1. The text is a view of line, valid
        // only while the caller's line is.
        out.push_back({kind, file, lineNumber, int(from) + 1, int(to - from), line.substr(from, to - from)});
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const std::size_t from = i;
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (c == ';') {
            // A comment takes the rest of the line, so only End follows it.
            add(TokenKind::Comment, from, n);
            break;
        }
        if (IsIdentStart(c) || c == '@' || c == '.') {
            // A lone '@' or '.' still makes a one-byte LocalName or Directive.
            ++i;
            while (i < n && IsIdentChar(static_cast<unsigned char>(line[i])))
                ++i;
            add(c == '@' ? TokenKind::LocalName : c == '.' ? TokenKind::Directive : TokenKind::Name, from, i);
            continue;
        }
        // A digit or '$' always starts a Number, which then runs over identifier bytes: "0x1F" and
        // "12ab" are each one token, and '$' alone is a one-byte Number. '%' must have 0 or 1
        // right after it and must not follow a value.
        if (IsDigit(c) || c == '$' ||
            (c == '%' && i + 1 < n && (line[i + 1] == '0' || line[i + 1] == '1') && !EndsAValue(out))) {
            ++i;
            while (i < n && IsIdentChar(static_cast<unsigned char>(line[i])))
                ++i;
            add(TokenKind::Number, from, i);
            continue;
        }
        if (c == '\'') {
            // Three bytes only when a quote stands two bytes on, as in 'c'. Otherwise only the
            // quote is taken, so "'ab'" gives a one-byte Char followed by other tokens.
            i += (i + 2 < n && line[i + 2] == '\'') ? 3 : 1;
            add(TokenKind::Char, from, i);
            continue;
        }
        if (c == '"') {
            // There are no escapes: the next quote closes the string.
            const std::size_t close = line.find('"', i + 1);
            i = close == std::string_view::npos ? n : close + 1;
            add(TokenKind::String, from, i);
            continue;
        }
        // Only bytes not taken above get here, so a tab is already a space. DEL and every byte
        // from 0x80 up become separate one-byte Bad tokens.
        if (c < 0x20 || c >= 0x7F) {
            add(TokenKind::Bad, from, ++i);
            continue;
        }
        // "<<" and ">>" are the only two-byte operators; "<=" scans as two tokens.
        if ((c == '<' || c == '>') && i + 1 < n && line[i + 1] == char(c)) {
            i += 2;
            add(TokenKind::Operator, from, i);
            continue;
        }
        add(TokenKind::Operator, from, ++i);
    }
    // The End token's text is the empty view at the line's end, so TextOf over a run ending in End
    // stops exactly there.
    out.push_back({TokenKind::End, file, lineNumber, int(n) + 1, 0, line.substr(n)});
}

std::vector<Token> ScanLine(std::string_view line, int file, int lineNumber)
{
    std::vector<Token> out;
    ScanLine(line, out, file, lineNumber);
    return out;
}

LineSplitter::LineSplitter(std::string_view text) : m_text(text)
{
    // The byte-order mark is skipped only at the very start of the text.
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
        m_at = 3;
}

bool LineSplitter::Next(std::string_view& line)
{
    const std::size_t size = m_text.size();
    // A final line end yields no empty last line: "a\n" gives one line, and an empty text gives
    // none.
    if (m_at >= size)
        return false;
    const char* data = m_text.data();
    const void* lf = std::memchr(data + m_at, '\n', size - m_at);
    std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - data) : size;
    // A CR ends the line where it stands, alone or before the LF.
    if (const void* cr = std::memchr(data + m_at, '\r', end - m_at))
        end = std::size_t(static_cast<const char*>(cr) - data);
    line = m_text.substr(m_at, end - m_at);
    // Skips the terminator, and for CRLF the LF too. "a\r\nb" gives "a", then m_at 3 and "b". With
    // a lone CR, "a\rb\n" gives "a", then "b".
    m_at = end + 1;
    if (end < size && data[end] == '\r' && m_at < size && data[m_at] == '\n')
        ++m_at;
    // Starts from 0, so the first line Next returns is numbered 1.
    ++m_number;
    return true;
}

}  // namespace zolt
