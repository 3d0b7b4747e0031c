#include "text_document.h"

#include <algorithm>

namespace zolt::lsp {
namespace {

// The byte length of the UTF-8 sequence that starts at text[i], or 1 for a byte that starts no
// valid one.
std::size_t SequenceLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (n <= 1 || i + n > text.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

// Units of the sequence: a character beyond the basic plane is a surrogate pair.
int UnitsOf(std::size_t sequenceLength) { return sequenceLength == 4 ? 2 : 1; }

}  // namespace

int Utf16Length(std::string_view utf8)
{
    int units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = SequenceLength(utf8, i);
        units += UnitsOf(n);
        i += n;
    }
    return units;
}

void TextDocument::Index()
{
    m_lineStarts.clear();
    m_lineStarts.push_back(0);
    for (std::size_t i = m_text.find_first_of("\r\n"); i != std::string::npos; i = m_text.find_first_of("\r\n", i)) {
        i += m_text[i] == '\r' && i + 1 < m_text.size() && m_text[i + 1] == '\n' ? 2 : 1;
        m_lineStarts.push_back(i);
    }
}

std::string_view TextDocument::Line(int line) const
{
    if (line < 0 || line >= lineCount())
        return {};
    const std::size_t start = m_lineStarts[std::size_t(line)];
    std::size_t end = line + 1 < lineCount() ? m_lineStarts[std::size_t(line) + 1] : m_text.size();
    if (line + 1 < lineCount()) {  // drop the line end: "\n", "\r\n" or "\r"
        if (m_text[end - 1] == '\n')
            --end;
        if (end > start && m_text[end - 1] == '\r')
            --end;
    }
    return std::string_view(m_text).substr(start, end - start);
}

std::size_t TextDocument::OffsetOf(Position position) const
{
    if (position.line < 0)
        return 0;
    if (position.line >= lineCount())
        return m_text.size();
    const std::string_view line = Line(position.line);
    std::size_t i = 0;
    for (int units = 0; i < line.size();) {
        const std::size_t n = SequenceLength(line, i);
        if (units + UnitsOf(n) > position.character)
            break;  // a position inside a surrogate pair stays before the character
        units += UnitsOf(n);
        i += n;
    }
    return m_lineStarts[std::size_t(position.line)] + i;
}

Position TextDocument::PositionOf(std::size_t offset) const
{
    offset = std::min(offset, m_text.size());
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    const int line = int(after - m_lineStarts.begin()) - 1;
    return {line, CharacterOf(line, offset - m_lineStarts[std::size_t(line)])};
}

int TextDocument::CharacterOf(int line, std::size_t byteColumn) const
{
    const std::string_view text = Line(line);
    return Utf16Length(text.substr(0, std::min(byteColumn, text.size())));
}

void TextDocument::SetText(std::string text)
{
    m_text = std::move(text);
    Index();
}

void TextDocument::Replace(Position from, Position to, std::string_view text)
{
    std::size_t a = OffsetOf(from), b = OffsetOf(to);
    if (b < a)
        std::swap(a, b);
    m_text.replace(a, b - a, text);
    Index();
}

}  // namespace zolt::lsp
