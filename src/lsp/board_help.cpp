/*
 * Builds the Markdown that the language server shows for instructions and numbers, and reads
 * number literals. A table of 48 rows, sorted by mnemonic, gives each mnemonic's meaning and the
 * flags it changes; lookups binary-search it by the upper-case name. MnemonicHover joins a row
 * with every form of that mnemonic in kInstructionSet, while UsedFormHover decodes the bytes that
 * one line actually assembled to. NumberHover and ParseNumber cover the $hex, %binary, decimal and
 * quoted-character forms.
 */
#include "board_help.h"

#include <algorithm>
#include <array>

#include "encoder.h"
#include "hex_text.h"
#include "instruction_set.h"
#include "scanner.h"

namespace zolt::lsp {
namespace {

// The guide's "instructions by name" meanings and its opcode table's flags column, one row per
// mnemonic (the flags are the same for every form of a mnemonic). A test reads README.TXT and
// checks every row against it.
// clang-format off
constexpr std::array<MnemonicHelp, 48> kHelp = {{
    {"ADC", "A := A + M + C",            "N Z C"},
    {"AND", "A := A and M",              "N Z"},
    {"ASL", "shift left; bit 7 into C",  "N Z C"},
    {"BCC", "branch if C = 0",           "-"},
    {"BCS", "branch if C = 1",           "-"},
    {"BEQ", "branch if Z = 1",           "-"},
    {"BMI", "branch if N = 1",           "-"},
    {"BNE", "branch if Z = 0",           "-"},
    {"BPL", "branch if N = 0",           "-"},
    {"BRK", "stop the program",          "-"},
    {"CLC", "C := 0",                    "C"},
    {"CLD", "D := 0",                    "D"},
    {"CLI", "I := 0",                    "I"},
    {"CLV", "V := 0",                    "V"},
    {"CMP", "compare A with M",          "N Z C"},
    {"CPX", "compare X with M",          "N Z C"},
    {"CPY", "compare Y with M",          "N Z C"},
    {"DEC", "M := M - 1",                "N Z"},
    {"DEX", "X := X - 1",                "N Z"},
    {"DEY", "Y := Y - 1",                "N Z"},
    {"EOR", "A := A exclusive-or M",     "N Z"},
    {"INC", "M := M + 1",                "N Z"},
    {"INX", "X := X + 1",                "N Z"},
    {"INY", "Y := Y + 1",                "N Z"},
    {"JMP", "jump to the address",       "-"},
    {"JSR", "call a subroutine",         "-"},
    {"LDA", "A := M",                    "N Z"},
    {"LDX", "X := M",                    "N Z"},
    {"LDY", "Y := M",                    "N Z"},
    {"LSR", "shift right; bit 0 into C", "N Z C"},
    {"NOP", "nothing",                   "-"},
    {"ORA", "A := A or M",               "N Z"},
    {"PHA", "push A on the stack",       "-"},
    {"PLA", "pull A from the stack",     "N Z"},
    {"ROL", "rotate left through C",     "N Z C"},
    {"ROR", "rotate right through C",    "N Z C"},
    {"RTS", "return from a subroutine",  "-"},
    {"SBC", "A := A - M - (1 - C)",      "N Z C"},
    {"SEC", "C := 1",                    "C"},
    {"SED", "D := 1",                    "D"},
    {"SEI", "I := 1",                    "I"},
    {"STA", "M := A",                    "-"},
    {"STX", "M := X",                    "-"},
    {"STY", "M := Y",                    "-"},
    {"TAX", "X := A",                    "N Z"},
    {"TAY", "Y := A",                    "N Z"},
    {"TXA", "A := X",                    "N Z"},
    {"TYA", "A := Y",                    "N Z"},
}};
// clang-format on

// How a form's operand is written, as the guide's opcode table writes it.
std::string_view OperandPattern(AddressingMode mode)
{
    // Operand placeholders: $nn stands for one byte and $nnnn for two, and a branch is written
    // with its target label; a mode the switch does not handle gets no operand.
    switch (mode) {
    case AddressingMode::Implied: return "";
    case AddressingMode::Accumulator: return " A";
    case AddressingMode::Immediate: return " #$nn";
    case AddressingMode::ZeroPage: return " $nn";
    case AddressingMode::ZeroPageX: return " $nn,X";
    case AddressingMode::ZeroPageY: return " $nn,Y";
    case AddressingMode::Relative: return " label";
    case AddressingMode::Absolute: return " $nnnn";
    case AddressingMode::AbsoluteX: return " $nnnn,X";
    case AddressingMode::AbsoluteY: return " $nnnn,Y";
    }
    return "";
}

// The short name of a form's operand, as 6502 references write it: "abs,X", "#imm".
std::string_view ShortMode(AddressingMode mode)
{
    // The compact names used by UsedFormHover, against OperandPattern's longer placeholders for
    // the full table.
    switch (mode) {
    case AddressingMode::Implied: return "";
    case AddressingMode::Accumulator: return " A";
    case AddressingMode::Immediate: return " #imm";
    case AddressingMode::ZeroPage: return " zp";
    case AddressingMode::ZeroPageX: return " zp,X";
    case AddressingMode::ZeroPageY: return " zp,Y";
    case AddressingMode::Relative: return " rel";
    case AddressingMode::Absolute: return " abs";
    case AddressingMode::AbsoluteX: return " abs,X";
    case AddressingMode::AbsoluteY: return " abs,Y";
    }
    return "";
}

}  // namespace

std::string UsedFormHover(std::span<const std::uint8_t> bytes, std::uint16_t address)
{
    // The bytes are listed as two-digit hex separated by spaces, e.g. {0xA9, 0x05} gives "A9 05".
    std::string hex;
    for (const std::uint8_t b : bytes)
        hex += (hex.empty() ? "" : " ") + Hex(b, 2);
    // The first byte is the opcode; an empty span or an opcode not in the instruction set shows
    // the form as "?".
    const Instruction* in = bytes.empty() ? nullptr : FindInstruction(bytes[0]);
    const std::string form = in ? std::string(in->mnemonic) + std::string(ShortMode(in->mode)) : std::string("?");
    return "`" + form + "` — `" + hex + "` at `$" + Hex(address, 4) + "`";
}

std::span<const MnemonicHelp> AllMnemonicHelp() { return kHelp; }

const MnemonicHelp* FindMnemonicHelp(std::string_view mnemonic)
{
    const std::string upper = UpperCase(mnemonic);
    // The binary search works only because kHelp is kept in ascending mnemonic order; the word is
    // upper-cased first so "lda" finds "LDA".
    const auto it = std::lower_bound(kHelp.begin(), kHelp.end(), upper,
                                     [](const MnemonicHelp& h, const std::string& m) { return h.mnemonic < m; });
    return it != kHelp.end() && it->mnemonic == upper ? &*it : nullptr;
}

std::optional<std::string> MnemonicHover(std::string_view word)
{
    const std::string upper = UpperCase(word);
    if (const MnemonicHelp* help = FindMnemonicHelp(upper)) {
        std::string text = "**" + upper + "**: " + std::string(help->meaning) + "\n\n";
        // A flags column of "-" means that no flag changes.
        text += help->flags == "-" ? std::string("Changes no flag.")
                                   : "Changes the flags " + std::string(help->flags) + ".";
        text += "\n\n| Form | Mode | Opcode | Bytes |\n|---|---|---|---|\n";
        // One table row for each form of the mnemonic in the instruction set, with its opcode and
        // length.
        for (const Instruction& in : kInstructionSet)
            if (in.mnemonic == upper)
                text += "| `" + upper + std::string(OperandPattern(in.mode)) + "` | " + std::string(ModeName(in.mode)) +
                        " | $" + Hex(in.opcode, 2) + " | " + std::to_string(in.length) + " |\n";
        return text;
    }
    // For a word that is not a board mnemonic, OriginOf tells a 6502 instruction the board lacks
    // from one of a later processor; any other word gets no hover.
    switch (OriginOf(upper)) {
    case MnemonicOrigin::Missing6502:
        return "**" + upper + "** is a 6502 instruction that the ZOLT I board does not have.";
    case MnemonicOrigin::LaterProcessor:
        return "**" + upper + "** is not a 6502 instruction, so the ZOLT I board does not have it.";
    case MnemonicOrigin::Board:
    case MnemonicOrigin::None: break;
    }
    return std::nullopt;
}

std::string NumberHover(std::int64_t value)
{
    const bool negative = value < 0;
    // The magnitude is negated in unsigned arithmetic so that the most negative value does not
    // overflow.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    // Hexadecimal in two, four or eight digits; binary in groups of four.
    int hexDigits = magnitude > 0xFFFF ? 8 : magnitude > 0xFF ? 4 : 2;
    const std::string hex = Hex(magnitude, hexDigits);
    std::string binary;
    // Bits are emitted from the highest down, with a space after each group of four except the
    // last.
    for (int b = hexDigits * 4 - 1; b >= 0; --b) {
        binary += ((magnitude >> b) & 1) ? '1' : '0';
        if (b % 4 == 0 && b != 0)
            binary += ' ';
    }
    const std::string sign = negative ? "-" : "";
    return "`" + sign + "$" + hex + "` = `" + std::to_string(value) + "` = `" + sign + "%" + binary + "`";
}

std::optional<std::int64_t> ParseNumber(std::string_view text)
{
    // A quoted single character yields its unsigned byte value, e.g. 'A' gives 65.
    if (text.size() == 3 && text.front() == '\'' && text.back() == '\'')
        return static_cast<unsigned char>(text[1]);
    int base = 10;
    if (!text.empty() && (text.front() == '$' || text.front() == '%')) {
        base = text.front() == '$' ? 16 : 2;
        text.remove_prefix(1);
    }
    // A lone "$" or "%" is refused, as is any run of more than 32 digits.
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c);
        // DigitValue's result is checked against the base, so a non-digit or, for example, a '2'
        // in a binary number is refused.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Checking after every digit keeps the value at most 0xFFFFFFFF, so the next multiply
        // cannot overflow int64; "$100000000" is refused.
        if (value > 0xFFFFFFFFll)
            return std::nullopt;
    }
    return value;
}

}  // namespace zolt::lsp
