// An open document's text as the server keeps it: UTF-8 bytes, the start of every line, and the
// translation between the protocol's positions (line, UTF-16 code unit in the line) and byte
// offsets, which is what the assembler counts its columns in.
//
// Lines end at "\n", "\r\n" or a lone "\r", as the protocol and the assembler both count them.
//
//     TextDocument doc("lda #1\nsta $10\n");
//     doc.Replace(Position{1, 4}, Position{1, 7}, "$20");   // an incremental change
//     std::size_t at = doc.OffsetOf(Position{1, 4});
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::lsp {

struct Position {
    int line = 0;       // from 0
    int character = 0;  // UTF-16 code units from the line's start
    friend bool operator==(const Position&, const Position&) = default;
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

private:
    void Index();

    std::string m_text;
    std::vector<std::size_t> m_lineStarts;
};

}  // namespace zolt::lsp
