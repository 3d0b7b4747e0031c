// The scanner: one pass over a line's bytes, each token decided by its first byte.
#include "scanner.h"

#include <cstring>

namespace zolt {
namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsIdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A token after which '%' is the remainder, not the start of a binary number. A name where the
// instruction stands (first on the line, or after a label) is a mnemonic, not a value.
bool EndsAValue(const std::vector<Token>& out)
{
    if (out.empty())
        return false;
    const Token& t = out.back();
    switch (t.kind) {
    case TokenKind::Name: return !(out.size() == 1 || (out.size() == 3 && out[1].Is(':')));
    case TokenKind::LocalName:
    case TokenKind::Number:
    case TokenKind::Char: return true;
    case TokenKind::Operator: return t.Is(')') || t.Is('*');
    default: return false;
    }
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

void ScanLine(std::string_view line, std::vector<Token>& out, int file, int lineNumber)
{
    out.clear();
    const std::size_t n = line.size();
    std::size_t i = 0;
    const auto add = [&](TokenKind kind, std::size_t from, std::size_t to) {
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
            add(TokenKind::Comment, from, n);
            break;
        }
        if (IsIdentStart(c) || c == '@' || c == '.') {
            ++i;
            while (i < n && IsIdentChar(static_cast<unsigned char>(line[i])))
                ++i;
            add(c == '@' ? TokenKind::LocalName : c == '.' ? TokenKind::Directive : TokenKind::Name, from, i);
            continue;
        }
        if (IsDigit(c) || c == '$' ||
            (c == '%' && i + 1 < n && (line[i + 1] == '0' || line[i + 1] == '1') && !EndsAValue(out))) {
            ++i;
            while (i < n && IsIdentChar(static_cast<unsigned char>(line[i])))
                ++i;
            add(TokenKind::Number, from, i);
            continue;
        }
        if (c == '\'') {
            i += (i + 2 < n && line[i + 2] == '\'') ? 3 : 1;
            add(TokenKind::Char, from, i);
            continue;
        }
        if (c == '"') {
            const std::size_t close = line.find('"', i + 1);
            i = close == std::string_view::npos ? n : close + 1;
            add(TokenKind::String, from, i);
            continue;
        }
        if (c < 0x20 || c >= 0x7F) {
            add(TokenKind::Bad, from, ++i);
            continue;
        }
        if ((c == '<' || c == '>') && i + 1 < n && line[i + 1] == char(c)) {
            i += 2;
            add(TokenKind::Operator, from, i);
            continue;
        }
        add(TokenKind::Operator, from, ++i);
    }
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
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
        m_at = 3;
}

bool LineSplitter::Next(std::string_view& line)
{
    const std::size_t size = m_text.size();
    if (m_at >= size)
        return false;
    const char* data = m_text.data();
    const void* lf = std::memchr(data + m_at, '\n', size - m_at);
    std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - data) : size;
    // A CR ends the line where it stands, alone or before the LF.
    if (const void* cr = std::memchr(data + m_at, '\r', end - m_at))
        end = std::size_t(static_cast<const char*>(cr) - data);
    line = m_text.substr(m_at, end - m_at);
    m_at = end + 1;
    if (end < size && data[end] == '\r' && m_at < size && data[m_at] == '\n')
        ++m_at;
    ++m_number;
    return true;
}

}  // namespace zolt
