// The words of a source as the language server needs them: which word stands at a position and
// what it is (an instruction, a directive, a label or constant being defined, a name used in an
// operand, a number), where each label and constant is defined, and every place a name is used.
// Cheap local labels (@name) live in the scope that the ordinary label above them opens.
//
//     const SourceIndex index(document);
//     if (const Word* w = index.WordAt(line, byteColumn); w && w->kind == WordKind::Name)
//         if (const Definition* d = index.DefinitionOf(*w)) ...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text_document.h"

namespace zolt::lsp {

enum class WordKind {
    Mnemonic,   // the statement's instruction (or an unknown word in its place)
    Directive,  // .org, .byte, ...
    Label,      // a label being defined: `name:`
    Constant,   // a constant being defined: `name = expr`, `name equ expr`, `.equ name, expr`
    Name,       // a name used in an operand
    Register,   // A, X or Y in an operand
    Number,     // $1F, %101, 31, 'c'
};

struct Word {
    int line = 0;           // from 0
    std::size_t begin = 0;  // byte columns in the line, from 0, end excluded
    std::size_t end = 0;
    WordKind kind = WordKind::Name;
    std::string_view text;  // into the document's text
    bool local() const { return !text.empty() && text.front() == '@'; }
};

// The words of one line, in order, and whether the statement is past its instruction or
// directive at byte column `at` (so that a name, not an instruction, belongs there).
std::vector<Word> ScanLine(std::string_view line, int lineNumber);
bool AtOperand(std::string_view line, std::size_t at);

struct Definition {
    Word word;                   // the defining word (kind Label or Constant)
    int scope = -1;              // for a cheap local: the line of its ordinary label; else -1
    std::string_view valueText;  // a constant's expression as written
};

class SourceIndex {
public:
    explicit SourceIndex(const TextDocument& document);

    // The word that covers the byte column, or ends just at it (the cursor after a word).
    std::vector<Word> WordsOf(int line) const;
    std::optional<Word> WordAt(int line, std::size_t byteColumn) const;
    // The scope a cheap local on that line belongs to: the line of the ordinary label above.
    int ScopeAt(int line) const;

    const Definition* DefinitionOf(const Word& word) const;
    // Every use of the defined name, its definition first.
    std::vector<Word> UsesOf(const Definition& definition) const;
    // Every definition, in source order.
    const std::vector<Definition>& definitions() const { return m_definitions; }

private:
    std::string Key(std::string_view name, int scope) const;

    const TextDocument& m_document;
    std::vector<Definition> m_definitions;
    std::vector<int> m_scopeStarts;  // the lines of the ordinary labels, ascending
    std::unordered_map<std::string, std::size_t> m_byKey;
};

}  // namespace zolt::lsp
