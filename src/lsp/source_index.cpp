/*
 * Classifies the words of each assembly line with a byte-by-byte scan, and indexes the labels and
 * constants a source defines, so that a position resolves to its word, a name to its definition
 * and a definition to its uses. The constructor walks the document once. It collects the lines of
 * ordinary labels as ascending scope starts and files each definition under a key that, for a
 * cheap local, includes its scope's line. Lookups rescan single lines on demand instead of storing
 * words. Definitions hold views into the document's text, so the index describes the text only as
 * it was when built.
 */
#include "source_index.h"

#include <algorithm>

namespace zolt::lsp {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsAlnum(char c) { return IsIdentChar(c); }

// Folds ASCII case by the 0x20 bit. The identifier test keeps an identifier byte from matching a
// non-identifier byte that differs only in that bit, such as '_' and DEL.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20) && IsIdentChar(x) == IsIdentChar(y);
           });
}

std::size_t SkipSpace(std::string_view line, std::size_t i)
{
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    return i;
}

// The scan of one line shared by ScanLine and AtOperand: calls `word` for each word and returns
// the column where the operand part starts (npos while the statement has no instruction yet).
template <typename OnWord>
std::size_t Scan(std::string_view line, int lineNumber, OnWord word)
{
    std::size_t operandFrom = std::string_view::npos;
    bool statementSeen = false;       // the instruction, directive or definition has been read
    bool constantNameNext = false;    // after .equ / .set the next name is being defined
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        // A ';' starts a comment, so nothing after it is a word.
        if (c == ';')
            break;
        if (c == '"') {  // a string: to its closing quote or the line's end
            std::size_t end = line.find('"', i + 1);
            i = end == std::string_view::npos ? line.size() : end + 1;
            continue;
        }
        // A character literal such as 'c' is exactly three bytes and counts as a number; a quote
        // without a closing one two bytes later falls through and is skipped as punctuation.
        if (c == '\'' && i + 2 < line.size() && line[i + 2] == '\'') {
            word(Word{lineNumber, i, i + 3, WordKind::Number, line.substr(i, 3)});
            i += 3;
            continue;
        }
        // '$' and '%' start a number only before an alphanumeric byte, so "$1F" is one Number word
        // spanning columns 0 to 3 while a lone '$' is skipped; the digits are not checked against
        // any base.
        const bool number = (c >= '0' && c <= '9') || ((c == '$' || c == '%') && i + 1 < line.size() && IsAlnum(line[i + 1]));
        if (number) {
            std::size_t end = i + 1;
            while (end < line.size() && IsAlnum(line[end]))
                ++end;
            word(Word{lineNumber, i, end, WordKind::Number, line.substr(i, end - i)});
            i = end;
            continue;
        }
        // A leading '.' or '@' is part of the word only when an identifier letter follows it.
        const bool prefixed = (c == '.' || c == '@') && i + 1 < line.size() && IsIdentStart(line[i + 1]);
        if (!IsIdentStart(c) && !prefixed) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < line.size() && IsIdentChar(line[end]))
            ++end;
        const std::string_view text = line.substr(i, end - i);
        Word w{lineNumber, i, end, WordKind::Name, text};
        const std::size_t next = SkipSpace(line, end);
        const char after = next < line.size() ? line[next] : '\0';
        // Until the statement's head has been read, the first name decides what the line is: a
        // directive, a label, a constant definition or the instruction.
        if (!statementSeen) {
            if (c == '.') {
                w.kind = WordKind::Directive;
                statementSeen = true;
                operandFrom = end;
                constantNameNext = EqualsNoCase(text, ".equ") || EqualsNoCase(text, ".set");
            } else if (after == ':') {
                w.kind = WordKind::Label;
                word(w);
                // A label leaves statementSeen false, so "loop: lda #0" yields loop as a Label and
                // then lda as the Mnemonic; i moves past the colon.
                i = next + 1;
                continue;
            } else if (after == '=') {
                w.kind = WordKind::Constant;
                statementSeen = true;
                // The operand part starts after the '=', which is skipped later as punctuation.
                operandFrom = next + 1;
            } else if (c != '@' && EqualsNoCase(line.substr(next, 3), "equ") &&
                       (next + 3 == line.size() || !IsIdentChar(line[next + 3]))) {
                // The `name equ expr` form, with equ as a whole word, so "x equal 1" is not a
                // definition. Cheap locals never take this form, and the equ keyword itself is not
                // reported as a word.
                w.kind = WordKind::Constant;
                statementSeen = true;
                operandFrom = next + 3;
                word(w);
                i = next + 3;
                continue;
            } else {
                w.kind = WordKind::Mnemonic;
                statementSeen = true;
                operandFrom = end;
            }
        } else if (constantNameNext) {
            // The name after .equ or .set is the one being defined, e.g. SIZE in `.equ SIZE, 4`.
            w.kind = WordKind::Constant;
            constantNameNext = false;
        } else if (c != '@' && c != '.' && text.size() == 1 &&
                   (EqualsNoCase(text, "A") || EqualsNoCase(text, "X") || EqualsNoCase(text, "Y"))) {
            // Only a bare single letter is a register: "ax", "@x" and ".x" stay names.
            w.kind = WordKind::Register;
        }
        word(w);
        i = end;
    }
    return operandFrom;
}

}  // namespace

std::vector<Word> ScanLine(std::string_view line, int lineNumber)
{
    std::vector<Word> words;
    Scan(line, lineNumber, [&](const Word& w) { words.push_back(w); });
    return words;
}

bool AtOperand(std::string_view line, std::size_t at)
{
    // The line is cut at the cursor, so a word still being typed counts as whole. With "  lda
    // foo", at 6 scans "  lda " and operandFrom 5 < 6 gives true; at 5 operandFrom is also 5, so
    // the cursor still ends the mnemonic.
    const std::size_t from = Scan(line.substr(0, std::min(at, line.size())), 0, [](const Word&) {});
    return from != std::string_view::npos && from < at;
}

SourceIndex::SourceIndex(const TextDocument& document) : m_document(document)
{
    for (int line = 0; line < document.lineCount(); ++line) {
        const std::string_view text = document.Line(line);
        // Most lines define nothing: only a line that starts with a name or a directive can.
        const std::size_t first = SkipSpace(text, 0);
        if (first >= text.size() || !(IsIdentStart(text[first]) || text[first] == '.' || text[first] == '@'))
            continue;
        for (const Word& w : ScanLine(text, line)) {
            if (w.kind != WordKind::Label && w.kind != WordKind::Constant)
                continue;
            // Lines are visited in order, so m_scopeStarts stays ascending. A local label after an
            // ordinary one on the same line belongs to that label, because its start is pushed
            // first.
            if (w.kind == WordKind::Label && !w.local())
                m_scopeStarts.push_back(line);
            Definition d{w, w.local() ? ScopeAt(line) : -1, {}};
            // A constant's value is the text after its '=', ',' or equ, up to a ';', trimmed:
            // "SIZE = $10 ; bytes" gives "$10".
            if (w.kind == WordKind::Constant) {
                std::size_t from = w.end;
                from = SkipSpace(text, from);
                if (from < text.size() && (text[from] == '=' || text[from] == ','))
                    ++from;
                else if (EqualsNoCase(text.substr(from, 3), "equ"))
                    from += 3;
                std::size_t to = text.find(';', from);
                if (to == std::string_view::npos)
                    to = text.size();
                while (from < to && IsSpace(text[from]))
                    ++from;
                while (to > from && IsSpace(text[to - 1]))
                    --to;
                d.valueText = text.substr(from, to - from);
            }
            // The first definition of a name is the one a use refers to (a second is an error).
            m_byKey.emplace(Key(w.text, d.scope), m_definitions.size());
            // m_byKey stores the index before the push, which is exactly the position this
            // definition takes.
            m_definitions.push_back(d);
        }
    }
}

// A cheap local's key is prefixed by its scope line, so @loop in scope 12 is "12@loop" and @loop
// before any ordinary label is "-1@loop". Other names start with a letter, '_' or '.', so they
// cannot collide with these keys.
std::string SourceIndex::Key(std::string_view name, int scope) const
{
    if (!name.empty() && name.front() == '@')
        return std::to_string(scope) + std::string(name);
    return std::string(name);
}

int SourceIndex::ScopeAt(int line) const
{
    const auto after = std::upper_bound(m_scopeStarts.begin(), m_scopeStarts.end(), line);
    return after == m_scopeStarts.begin() ? -1 : *(after - 1);
}

std::vector<Word> SourceIndex::WordsOf(int line) const { return ScanLine(m_document.Line(line), line); }

std::optional<Word> SourceIndex::WordAt(int line, std::size_t byteColumn) const
{
    // Stays empty when no word touches the column. A word merely ending at the column is kept only
    // until a later word covers or starts there.
    std::optional<Word> found;
    for (const Word& w : WordsOf(line))
        if (w.begin <= byteColumn && byteColumn <= w.end) {
            found = w;  // a word starting just at the column wins over one ending there
            if (byteColumn < w.end)
                break;
        }
    return found;
}

const Definition* SourceIndex::DefinitionOf(const Word& word) const
{
    // Mnemonics, directives, registers and numbers have no definition.
    if (word.kind != WordKind::Name && word.kind != WordKind::Label && word.kind != WordKind::Constant)
        return nullptr;
    const auto it = m_byKey.find(Key(word.text, word.local() ? ScopeAt(word.line) : -1));
    return it == m_byKey.end() ? nullptr : &m_definitions[it->second];
}

std::vector<Word> SourceIndex::UsesOf(const Definition& definition) const
{
    std::vector<Word> uses{definition.word};
    int from = 0, to = m_document.lineCount();
    if (definition.word.local()) {  // only the lines of its scope
        from = std::max(definition.scope, 0);
        const auto next = std::upper_bound(m_scopeStarts.begin(), m_scopeStarts.end(), definition.scope);
        to = next == m_scopeStarts.end() ? to : *next;
    }
    for (int line = from; line < to; ++line) {
        const std::string_view text = m_document.Line(line);
        // A quick substring test skips rescanning lines that cannot contain the name.
        if (text.find(definition.word.text) == std::string_view::npos)
            continue;
        // Comparing definition pointers drops same-text words that resolve elsewhere, such as an
        // @loop in another scope.
        for (const Word& w : ScanLine(text, line))
            if (w.text == definition.word.text && !(w.line == definition.word.line && w.begin == definition.word.begin) &&
                DefinitionOf(w) == &definition)
                uses.push_back(w);
    }
    return uses;
}

}  // namespace zolt::lsp
