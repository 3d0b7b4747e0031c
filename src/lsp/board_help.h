// What the language server tells a student about the board's instructions and numbers: each
// mnemonic's meaning and the flags it changes (as the student's guide, README.TXT, gives them),
// its forms with opcode and length (from the instruction table), and a number in the three bases
// the guide writes numbers in. The texts are Markdown, for the editor's hover window.
//
//     const zolt::lsp::MnemonicHelp* help = zolt::lsp::FindMnemonicHelp("LDA");   // "A := M", "N Z"
//     std::string text = zolt::lsp::MnemonicHover("lda");   // forms table, or "the board has no ..."
//     std::string used = zolt::lsp::UsedFormHover(bytes, 0x0203);   // "`LDA abs,X` — `BD 24 02` ..."
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolt::lsp {

struct MnemonicHelp {
    std::string_view mnemonic;  // upper case
    std::string_view meaning;   // the guide's "Meaning" column: "A := A + M + C"
    std::string_view flags;     // the guide's "Flags" column: "N Z C", or "-" for none
};

// One row for each of the board's mnemonics, in alphabetical order.
std::span<const MnemonicHelp> AllMnemonicHelp();
// The row of a mnemonic in any case, or nullptr when the board has no such instruction.
const MnemonicHelp* FindMnemonicHelp(std::string_view mnemonic);

// The hover text of a word in an instruction's place: the board's forms, opcode bytes, lengths
// and changed flags; for a 6502 mnemonic the board lacks, or one of the later processors', that
// it is not on the board; nullopt for anything else.
std::optional<std::string> MnemonicHover(std::string_view word);

// The form a line assembled, first in the hover of its mnemonic: "`LDA abs,X` — `BD 24 02` at
// `$0203`", from the instruction's bytes as they stand at its address.
std::string UsedFormHover(std::span<const std::uint8_t> bytes, std::uint16_t address);

// "$1F = 31 = %0001 1111", in Markdown: the value in hexadecimal, decimal and binary.
std::string NumberHover(std::int64_t value);

// The value of a number as the assembler writes one ("$1F", "%101", "31", "'A'"), or nullopt.
std::optional<std::int64_t> ParseNumber(std::string_view text);

}  // namespace zolt::lsp
