// The assembler's scanner: a source's lines and each line's tokens, with their positions. Every
// other phase (the expression evaluator, the directives, the encoder, the language server) reads
// tokens, so the rules for quotes, comments and numbers live here and nowhere else.
//
//     zolt::LineSplitter lines(text);              // LF, CRLF and a lone CR end a line; a BOM is skipped
//     std::string_view line;
//     while (lines.Next(line))
//         for (const zolt::Token& t : zolt::ScanLine(line, 0, lines.number()))
//             ...;                                  // t.column, t.length: where it is on its line
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

enum class TokenKind : std::uint8_t {
    Name,       // Loop, LDA, X, equ: a letter or '_', then letters, digits, '_'
    LocalName,  // @next: '@' and a name
    Directive,  // .byte: '.' and a name (or '.' alone)
    Number,     // $1F, %0101, 42, and what looks like one (0x1F), for the evaluator to judge
    Char,       // 'c'; a quote that is not one character between quotes is a Char of length 1
    String,     // "text", quotes included; one with no closing quote runs to the end of the line
    Operator,   // + - * / % & | ^ ~ < > << >> ( ) , # = : and any other printable ASCII character
    Comment,    // ';' to the end of the line
    Bad,        // one byte outside printable ASCII (and not a space or tab), outside a string or comment
    End,        // after the last token: column one past the line's end, length 0
};

struct Token {
    TokenKind kind = TokenKind::End;
    int file = 0;    // the source's index among the files read
    int line = 0;    // counted from 1
    int column = 0;  // of the first byte, counted from 1 in bytes of the line
    int length = 0;  // in bytes
    std::string_view text;

    bool Is(char op) const { return kind == TokenKind::Operator && text.size() == 1 && text[0] == op; }
};

// The tokens of one line (without its line end), the comment last if there is one, then End.
void ScanLine(std::string_view line, std::vector<Token>& out, int file = 0, int lineNumber = 0);
std::vector<Token> ScanLine(std::string_view line, int file = 0, int lineNumber = 0);

// The lines of a text, in order: LF, CRLF and a lone CR each end a line; a UTF-8 byte-order
// mark at the very start is not part of the first line.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view text);
    bool Next(std::string_view& line);
    int number() const { return m_number; }  // of the line Next() gave last

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    int m_number = 0;
};

// Helpers on the words of a source, for every phase and every program: case is ASCII only, as
// the assembler compares names.
char UpperChar(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool IsNameStart(char c);                    // a letter or '_': what a name (a label, a mnemonic) starts with
bool IsNameChar(char c);                     // a letter, a digit or '_'
bool IsRegisterName(std::string_view name);  // A, X or Y in either case
// At most one letter changed, added or dropped, or two neighbours swapped, without case: the
// typing errors a "did you mean" answers.
bool OneEditApart(std::string_view a, std::string_view b);
// The text a run of tokens covers on its line, from the first one's start to the last one's end.
std::string_view TextOf(std::span<const Token> tokens);

}  // namespace zolt
