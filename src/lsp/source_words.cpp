/*
 * Classifies the tokens of one assembly line, as the scanner splits them, by the part each plays
 * in its statement, to find the word at a position and whether the cursor is in the operand part.
 * Scan walks the tokens once, tracking whether the statement's head has been read. ScanWords
 * collects its words, WordAt picks one by column, and AtOperand rescans a prefix of the line to
 * find where operands start.
 */
#include "source_words.h"

#include "scanner.h"

namespace zolt::lsp {
namespace {

// Calls `word` for each word of the line and returns the byte column where the operand part
// starts (npos while the statement has no instruction or directive yet).
template <typename OnWord>
std::size_t Scan(std::string_view line, int lineNumber, OnWord word)
{
    const std::vector<Token> tokens = ScanLine(line);
    std::size_t operandFrom = std::string_view::npos;
    bool statementSeen = false;
    bool constantNameNext = false;  // after .equ the next name is being defined
    auto wordOf = [&](const Token& t, WordKind kind) {
        // Token columns count from 1 and words use byte columns from 0, so a token at column 5 of
        // length 3 spans [4, 7).
        return Word{lineNumber, std::size_t(t.column - 1), std::size_t(t.column - 1 + t.length), kind, t.text};
    };
    auto endOf = [](const Token& t) { return std::size_t(t.column - 1 + t.length); };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TokenKind::Comment || t.kind == TokenKind::End)
            break;
        // At the last token `next` is the token itself, so no lookahead goes past the end.
        const Token& next = i + 1 < tokens.size() ? tokens[i + 1] : t;
        const bool name = t.kind == TokenKind::Name || t.kind == TokenKind::LocalName;
        if (t.kind == TokenKind::Number || t.kind == TokenKind::Char) {
            word(wordOf(t, WordKind::Number));
            continue;
        }
        if (!statementSeen) {
            if (t.kind == TokenKind::Directive) {
                word(wordOf(t, WordKind::Directive));
                statementSeen = true;
                operandFrom = endOf(t);
                constantNameNext = EqualsNoCase(t.text, ".equ");
            } else if (name && next.Is(':')) {
                word(wordOf(t, WordKind::Label));
                // Stepping over the ':' with statementSeen still false lets an instruction follow
                // the label on the same line.
                ++i;
            } else if (name && (next.Is('=') || (next.kind == TokenKind::Name && EqualsNoCase(next.text, "equ")))) {
                word(wordOf(t, WordKind::Constant));
                statementSeen = true;
                operandFrom = endOf(next);
                ++i;
            } else if (name) {
                // A plain name heading the statement is its instruction; a cheap local there stays
                // a Name.
                word(wordOf(t, t.kind == TokenKind::Name ? WordKind::Mnemonic : WordKind::Name));
                statementSeen = true;
                operandFrom = endOf(t);
            } else if (t.Is('*')) {  // *= expr
                // The '*' of `*= expr` ends the statement's head without producing a word.
                statementSeen = true;
                operandFrom = endOf(t);
            }
            continue;
        }
        if (!name)
            continue;
        if (constantNameNext) {
            word(wordOf(t, WordKind::Constant));
            constantNameNext = false;
            continue;
        }
        // `a:` or `z:` before an operand, as in `lda a:$10`, is shown as a register.
        const bool forced = next.Is(':') && (EqualsNoCase(t.text, "a") || EqualsNoCase(t.text, "z"));
        const bool registerName = EqualsNoCase(t.text, "a") || EqualsNoCase(t.text, "x") || EqualsNoCase(t.text, "y");
        word(wordOf(t, forced || registerName ? WordKind::Register : WordKind::Name));
    }
    return operandFrom;
}

}  // namespace

std::vector<Word> ScanWords(std::string_view line, int lineNumber)
{
    std::vector<Word> words;
    Scan(line, lineNumber, [&](const Word& w) { words.push_back(w); });
    return words;
}

std::optional<Word> WordAt(std::string_view line, int lineNumber, std::size_t byteColumn)
{
    std::optional<Word> found;
    for (const Word& w : ScanWords(line, lineNumber))
        if (w.begin <= byteColumn && byteColumn <= w.end) {
            found = w;  // a word starting just at the column wins over one ending there
            if (byteColumn < w.end)
                break;
        }
    return found;
}

bool AtOperand(std::string_view line, std::size_t at)
{
    // With "lda foo", at 3 scans "lda" and gives operandFrom 3, not before the cursor, so false;
    // at 4 it is true.
    const std::size_t from = Scan(line.substr(0, std::min(at, line.size())), 0, [](const Word&) {});
    return from != std::string_view::npos && from < at;
}

}  // namespace zolt::lsp
