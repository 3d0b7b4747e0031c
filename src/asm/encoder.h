// The instruction encoder: how an operand is written (its syntax), which of the board's forms
// of a mnemonic it takes, and the bytes of the chosen form, all over the core's instruction
// table. The encoder reads tokens and values and reports errors; the driver decides when to
// evaluate (pass 1 chooses the form, pass 2 writes the bytes).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expression.h"
#include "instruction_set.h"
#include "scanner.h"

namespace zolt {

enum class OperandSyntax { None, Accumulator, Immediate, Direct, IndexedX, IndexedY, Indirect };
enum class Force { None, Absolute, ZeroPage };  // a: and z: before the operand

struct Operand {
    OperandSyntax syntax = OperandSyntax::None;
    Force force = Force::None;
    std::span<const Token> expression;  // the value's tokens
    const Token* end = nullptr;         // the token after the expression
    bool bad = false;                   // an error was reported
};

// Reads the operand tokens after a mnemonic (`end` follows them).
Operand ReadOperand(std::span<const Token> tokens, const Token& end, ErrorSink& errors);

// The board's forms of a mnemonic: a bit set over AddressingMode and the row of each.
using FormSet = std::uint16_t;
struct Mnemonic {
    std::string_view name;  // upper case, as the instruction table spells it
    FormSet forms = 0;
    const Instruction* byMode[16] = {};
};
// The board's mnemonic written as text in any case, or nullptr.
const Mnemonic* FindMnemonic(std::string_view text);
FormSet FormsOf(std::string_view mnemonic);

// Where a mnemonic written in any case comes from: the board's own, a 6502 instruction the board
// lacks (BIT), one a later processor of the family added (STZ, BBR3), or none (a typing error).
// The assembler's errors and the language server's hover both ask this, so they agree.
enum class MnemonicOrigin { Board, Missing6502, LaterProcessor, None };
MnemonicOrigin OriginOf(std::string_view mnemonic);

// The forms the 6502 itself has of a mnemonic in upper case, the board's or not (0: none; the
// indirect forms, which the board lacks, are bit 15).
FormSet FormsOn6502(std::string_view upper);

// Whether `chosen` is an absolute form taken for an address that fits page zero only because the
// board lacks the zero-page form that the 6502 has (STX $10); not when a: asked for it or the
// value was not known when the form was chosen.
bool TookAbsoluteForLackOfZeroPage(const Instruction& chosen, const Operand& operand, const Evaluation& value);

// The branch on the opposite condition ("BEQ" for "BNE"); empty for anything else.
std::string_view InverseBranch(std::string_view mnemonic);

// Whether the instruction writes the memory its operand names (STA, INC $10, ASL $10).
bool WritesMemory(const Instruction& in);

// Whether the processor can go on to the instruction after this one (all but JMP, RTS, RTI, BRK).
bool FallsThrough(const Instruction& in);

// The error for a mnemonic the board does not have: a 6502 instruction the board lacks, one of
// a later processor, or a typing error.
// `next` is the word after it on the line, if any: a mnemonic there makes it a label without
// its colon.
std::string UnknownMnemonic(const std::string& mnemonic, bool lineHasLabel, std::string_view next = {});

// The form for the operand: `value` is the operand evaluated now (pass 1; it may be unknown).
// nullptr, with the error reported at `mnemonic`, when the board has none.
const Instruction* ChooseForm(const Mnemonic& m, const Token& mnemonic, const Operand& operand, const Evaluation& value,
                              ErrorSink& errors);

// The bytes of the instruction at `address` with the operand's final value; false, with the
// error reported, when the value does not fit the form.
bool Encode(const Instruction& in, const Operand& operand, std::int64_t value, std::int64_t address,
            std::vector<std::uint8_t>& bytes, ErrorSink& errors);

}  // namespace zolt
