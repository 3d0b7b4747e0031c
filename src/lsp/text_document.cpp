#include "text_document.h"

#include <algorithm>
#include <cstring>

namespace zolt::lsp {
namespace {

// The byte length of the UTF-8 sequence that starts at byte i of `at` (a callable giving the byte
// at an offset), which ends before `end`, or 1 for a byte that starts no valid one.
template <typename ByteAt>
std::size_t SequenceLength(const ByteAt& at, std::size_t i, std::size_t end)
{
    const auto lead = static_cast<unsigned char>(at(i));
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (n <= 1 || i + n > end)
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(at(i + k)) & 0xC0) != 0x80)
            return 1;
    return n;
}

std::size_t SequenceLength(std::string_view text, std::size_t i)
{
    return SequenceLength([text](std::size_t k) { return text[k]; }, i, text.size());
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
    m_startsAfter.clear();
    m_gapStart = m_gapEnd = m_text.size();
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
    const std::size_t lines = m_lineStarts.size() + m_startsAfter.size();
    if (position.line < 0)
        return 0;
    if (std::size_t(position.line) >= lines)
        return Size();
    const std::size_t line = std::size_t(position.line);
    const std::size_t start = LineStart(line);
    std::size_t end = line + 1 < lines ? LineStart(line + 1) : Size();
    if (line + 1 < lines) {  // before the line end: "\n", "\r\n" or "\r"
        if (ByteAt(end - 1) == '\n')
            --end;
        if (end > start && ByteAt(end - 1) == '\r')
            --end;
    }
    const auto at = [this](std::size_t k) { return ByteAt(k); };
    std::size_t i = start;
    for (int units = 0; i < end;) {
        const std::size_t n = SequenceLength(at, i, end);
        if (units + UnitsOf(n) > position.character)
            break;  // a position inside a surrogate pair stays before the character
        units += UnitsOf(n);
        i += n;
    }
    return i;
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
    const TextChange change{std::pair{from, to}, text};
    Apply({&change, 1});
}

void TextDocument::Apply(std::span<const TextChange> changes)
{
    for (const TextChange& change : changes) {
        if (!change.range) {
            m_text.assign(change.text);
            Index();
            continue;
        }
        std::size_t a = OffsetOf(change.range->first), b = OffsetOf(change.range->second);
        if (b < a)
            std::swap(a, b);
        MoveGap(a);
        Splice(a, b, change.text);
    }
    CloseGap();
}

std::size_t TextDocument::LineStart(std::size_t line) const
{
    if (line < m_lineStarts.size())
        return m_lineStarts[line];
    return Size() - m_startsAfter[m_startsAfter.size() - 1 - (line - m_lineStarts.size())];
}

// A line starts after "\n", and after a "\r" that no "\n" follows.
bool TextDocument::StartsLine(std::size_t offset) const
{
    const char before = ByteAt(offset - 1);
    return before == '\n' || (before == '\r' && (offset == Size() || ByteAt(offset) != '\n'));
}

void TextDocument::MoveGap(std::size_t to)
{
    if (to < m_gapStart) {
        const std::size_t n = m_gapStart - to;
        std::memmove(&m_text[m_gapEnd - n], &m_text[to], n);
        m_gapStart -= n;
        m_gapEnd -= n;
        while (m_lineStarts.back() > to) {  // the first start, 0, never moves
            m_startsAfter.push_back(Size() - m_lineStarts.back());
            m_lineStarts.pop_back();
        }
    } else if (to > m_gapStart) {
        const std::size_t n = to - m_gapStart;
        std::memmove(&m_text[m_gapStart], &m_text[m_gapEnd], n);
        m_gapStart += n;
        m_gapEnd += n;
        while (!m_startsAfter.empty() && Size() - m_startsAfter.back() <= to) {
            m_lineStarts.push_back(Size() - m_startsAfter.back());
            m_startsAfter.pop_back();
        }
    }
}

// Replaces [from, to) by text, with the gap at `from`. Only the line starts from `from` to the end
// of the new text can differ from before (a start depends on the byte before it and the byte at
// it): the old ones there are dropped and those of the new bytes found.
void TextDocument::Splice(std::size_t from, std::size_t to, std::string_view text)
{
    while (m_lineStarts.size() > 1 && m_lineStarts.back() >= from)
        m_lineStarts.pop_back();
    const std::size_t oldSize = Size();
    while (!m_startsAfter.empty() && oldSize - m_startsAfter.back() <= to)
        m_startsAfter.pop_back();
    m_gapEnd += to - from;
    if (m_gapEnd - m_gapStart < text.size()) {
        // A new gap with room for this text and more, so that growing costs time linear overall.
        const std::size_t gap = text.size() + Size() / 2 + 64;
        const std::size_t tail = m_text.size() - m_gapEnd;
        std::string grown(m_gapStart + gap + tail, '\0');
        std::memcpy(grown.data(), m_text.data(), m_gapStart);
        std::memcpy(grown.data() + m_gapStart + gap, m_text.data() + m_gapEnd, tail);
        m_text.swap(grown);
        m_gapEnd = m_gapStart + gap;
    }
    std::memcpy(&m_text[m_gapStart], text.data(), text.size());
    m_gapStart += text.size();
    for (std::size_t offset = std::max<std::size_t>(from, 1); offset <= m_gapStart; ++offset)
        if (StartsLine(offset))
            m_lineStarts.push_back(offset);
}

void TextDocument::CloseGap()
{
    MoveGap(Size());
    m_text.resize(m_gapStart);
    m_gapEnd = m_gapStart;
}

}  // namespace zolt::lsp
