// The words of a source line as the language server needs them: which word stands at a position
// and what it is there (an instruction, a directive, a label or constant being defined, a name
// used in an operand, a number). The assembler's scanner finds the tokens; this decides each
// one's part in its statement, as the assembler's driver does.
//
//     for (const Word& w : ScanWords(line, 0))
//         if (w.kind == WordKind::Mnemonic) ...
//     if (AtOperand(line, cursor)) ...   // a name, not an instruction, belongs here
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zolt::lsp {

enum class WordKind {
    Mnemonic,   // the statement's instruction (or an unknown word in its place)
    Directive,  // .org, .byte, ...
    Label,      // a label being defined: `name:`
    Constant,   // a constant being defined: `name = expr`, `name equ expr`, `.equ name, expr`
    Name,       // a name used in an operand
    Register,   // A, X or Y in an operand, and the a: and z: of a forced form
    Number,     // $1F, %101, 31, 'c'
};

struct Word {
    int line = 0;           // from 0
    std::size_t begin = 0;  // byte columns in the line, from 0, end excluded
    std::size_t end = 0;
    WordKind kind = WordKind::Name;
    std::string_view text;  // into the line given
};

std::vector<Word> ScanWords(std::string_view line, int lineNumber);
// The word that covers the byte column, or ends just at it (the cursor after a word).
std::optional<Word> WordAt(std::string_view line, int lineNumber, std::size_t byteColumn);
// The statement is past its instruction or directive at byte column `at`.
bool AtOperand(std::string_view line, std::size_t at);

}  // namespace zolt::lsp
