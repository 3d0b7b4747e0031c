// An open document's text as the server keeps it: UTF-8 bytes, the start of every line, and the
// translation between the protocol's positions (line, UTF-16 code unit in the line) and byte
// offsets, which is what the assembler counts its columns in.
//
// Lines end at "\n", "\r\n" or a lone "\r", as the protocol and the assembler both count them.
//
// A run of incremental changes (one didChange of a replace-all can carry thousands) costs time
// linear in their number and the text's size: while they are applied the text is a gap buffer
// whose line index is split at the gap, so an edit moves the gap from the last edit to itself
// and touches only its own lines; the text is whole again once, after the last change.
//
//     TextDocument doc("lda #1\nsta $10\n");
//     doc.Replace(Position{1, 4}, Position{1, 7}, "$20");   // an incremental change
//     doc.Apply(changes);                                    // many, in order, each on the last's text
//     std::size_t at = doc.OffsetOf(Position{1, 4});
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt::lsp {

struct Position {
    int line = 0;       // from 0
    int character = 0;  // UTF-16 code units from the line's start
    friend auto operator<=>(const Position&, const Position&) = default;
};

// One change of the protocol: the text between two positions replaced, or the whole text when
// there is no range.
struct TextChange {
    std::optional<std::pair<Position, Position>> range;
    std::string_view text;
};

// The number of UTF-16 code units that the UTF-8 bytes stand for; a byte that starts no valid
// sequence counts as one unit, as an editor shows it as one replacement character.
int Utf16Length(std::string_view utf8);

class TextDocument {
public:
    TextDocument() { Index(); }
    explicit TextDocument(std::string text) : m_text(std::move(text)) { Index(); }

    const std::string& text() const { return m_text; }
    int lineCount() const { return int(m_lineStarts.size()); }
    // The line's bytes without its line end; empty past the last line.
    std::string_view Line(int line) const;

    // A position past the end of its line means the line's end; a line past the last, the end
    // of the text (the protocol asks servers to clamp so).
    std::size_t OffsetOf(Position position) const;
    Position PositionOf(std::size_t offset) const;
    // The UTF-16 column of the byte column `byteColumn` (from 0) of a line.
    int CharacterOf(int line, std::size_t byteColumn) const;

    void SetText(std::string text);
    // Replaces the text between two positions (an incremental change of the protocol).
    void Replace(Position from, Position to, std::string_view text);
    // The changes in order, each on the text the one before it left.
    void Apply(std::span<const TextChange> changes);

private:
    void Index();
    // The gap buffer of Apply: m_text holds the text with a gap [m_gapStart, m_gapEnd); the line
    // starts up to the gap are m_lineStarts (from the text's start), those after it m_startsAfter
    // (as distances from the text's end, the nearest to the gap last). Outside Apply the gap is
    // at the end and empty, and m_startsAfter is empty.
    std::size_t Size() const { return m_text.size() - (m_gapEnd - m_gapStart); }
    char ByteAt(std::size_t offset) const
    {
        return m_text[offset < m_gapStart ? offset : offset + m_gapEnd - m_gapStart];
    }
    std::size_t LineStart(std::size_t line) const;
    std::size_t OpenOffsetOf(Position position) const;
    bool StartsLine(std::size_t offset) const;
    void MoveGap(std::size_t to);
    void Splice(std::size_t from, std::size_t to, std::string_view text);
    void CloseGap();

    std::string m_text;
    std::vector<std::size_t> m_lineStarts;
    std::vector<std::size_t> m_startsAfter;
    std::size_t m_gapStart = 0, m_gapEnd = 0;
};

}  // namespace zolt::lsp
