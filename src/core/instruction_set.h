// The board's instruction set as data: one row for each of the 79 opcodes the processor executes,
// with its mnemonic, addressing mode and length in bytes.
//
// The instruction step does not read this table: its switch stays the one place that says what an
// opcode does, and a test checks that the two agree on all 256 opcodes. Everything else that needs
// to know which instructions exist (the assembler, the disassembler, the tests, the student's
// guide) reads it from here.
//
//     if (const zolt::Instruction* in = zolt::FindInstruction(0xA9))
//         std::printf("%s %s\n", in->mnemonic.data(), zolt::ModeName(in->mode).data());
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zolt {

enum class AddressingMode : std::uint8_t {
    Implied,      // no operand                      1 byte
    Accumulator,  // ASL A                           1 byte
    Immediate,    // #$nn                            2 bytes
    ZeroPage,     // $nn                             2 bytes
    ZeroPageX,    // $nn,X                           2 bytes
    ZeroPageY,    // $nn,Y                           2 bytes
    Relative,     // a branch's signed offset byte   2 bytes
    Absolute,     // $nnnn                           3 bytes
    AbsoluteX,    // $nnnn,X                         3 bytes
    AbsoluteY,    // $nnnn,Y                         3 bytes
};

// The length of an instruction follows from its mode alone.
constexpr int LengthOf(AddressingMode mode)
{
    switch (mode) {
    case AddressingMode::Implied:
    case AddressingMode::Accumulator: return 1;
    case AddressingMode::Immediate:
    case AddressingMode::ZeroPage:
    case AddressingMode::ZeroPageX:
    case AddressingMode::ZeroPageY:
    case AddressingMode::Relative: return 2;
    case AddressingMode::Absolute:
    case AddressingMode::AbsoluteX:
    case AddressingMode::AbsoluteY: return 3;
    }
    return 0;
}

// The absolute form that a zero-page form is the short of (ZeroPageX: AbsoluteX); any other mode
// is returned as it is.
constexpr AddressingMode AbsoluteFormOf(AddressingMode mode)
{
    switch (mode) {
    case AddressingMode::ZeroPage: return AddressingMode::Absolute;
    case AddressingMode::ZeroPageX: return AddressingMode::AbsoluteX;
    case AddressingMode::ZeroPageY: return AddressingMode::AbsoluteY;
    default: return mode;
    }
}

// The mode as the student's guide names it: "zero page,X", "absolute".
constexpr std::string_view ModeName(AddressingMode mode)
{
    switch (mode) {
    case AddressingMode::Implied: return "implied";
    case AddressingMode::Accumulator: return "accumulator";
    case AddressingMode::Immediate: return "immediate";
    case AddressingMode::ZeroPage: return "zero page";
    case AddressingMode::ZeroPageX: return "zero page,X";
    case AddressingMode::ZeroPageY: return "zero page,Y";
    case AddressingMode::Relative: return "relative";
    case AddressingMode::Absolute: return "absolute";
    case AddressingMode::AbsoluteX: return "absolute,X";
    case AddressingMode::AbsoluteY: return "absolute,Y";
    }
    return {};
}

struct Instruction {
    std::uint8_t opcode;
    std::string_view mnemonic;  // upper case, three letters
    AddressingMode mode;
    int length;  // bytes, opcode included
};

namespace detail {
using M = AddressingMode;
constexpr Instruction Row(std::uint8_t opcode, std::string_view mnemonic, AddressingMode mode)
{
    return {opcode, mnemonic, mode, LengthOf(mode)};
}
}  // namespace detail

// In opcode order.
// clang-format off
inline constexpr std::array<Instruction, 79> kInstructionSet = {{
    detail::Row(0x00, "BRK", detail::M::Implied),
    detail::Row(0x05, "ORA", detail::M::ZeroPage),
    detail::Row(0x06, "ASL", detail::M::ZeroPage),
    detail::Row(0x09, "ORA", detail::M::Immediate),
    detail::Row(0x0A, "ASL", detail::M::Accumulator),
    detail::Row(0x0D, "ORA", detail::M::Absolute),
    detail::Row(0x0E, "ASL", detail::M::Absolute),
    detail::Row(0x10, "BPL", detail::M::Relative),
    detail::Row(0x18, "CLC", detail::M::Implied),
    detail::Row(0x20, "JSR", detail::M::Absolute),
    detail::Row(0x26, "ROL", detail::M::ZeroPage),
    detail::Row(0x29, "AND", detail::M::Immediate),
    detail::Row(0x2A, "ROL", detail::M::Accumulator),
    detail::Row(0x2D, "AND", detail::M::Absolute),
    detail::Row(0x2E, "ROL", detail::M::Absolute),
    detail::Row(0x30, "BMI", detail::M::Relative),
    detail::Row(0x38, "SEC", detail::M::Implied),
    detail::Row(0x48, "PHA", detail::M::Implied),
    detail::Row(0x49, "EOR", detail::M::Immediate),
    detail::Row(0x4A, "LSR", detail::M::Accumulator),
    detail::Row(0x4C, "JMP", detail::M::Absolute),
    detail::Row(0x4D, "EOR", detail::M::Absolute),
    detail::Row(0x4E, "LSR", detail::M::Absolute),
    detail::Row(0x58, "CLI", detail::M::Implied),
    detail::Row(0x60, "RTS", detail::M::Implied),
    detail::Row(0x65, "ADC", detail::M::ZeroPage),
    detail::Row(0x68, "PLA", detail::M::Implied),
    detail::Row(0x69, "ADC", detail::M::Immediate),
    detail::Row(0x6A, "ROR", detail::M::Accumulator),
    detail::Row(0x6D, "ADC", detail::M::Absolute),
    detail::Row(0x6E, "ROR", detail::M::Absolute),
    detail::Row(0x75, "ADC", detail::M::ZeroPageX),
    detail::Row(0x78, "SEI", detail::M::Implied),
    detail::Row(0x85, "STA", detail::M::ZeroPage),
    detail::Row(0x88, "DEY", detail::M::Implied),
    detail::Row(0x8A, "TXA", detail::M::Implied),
    detail::Row(0x8C, "STY", detail::M::Absolute),
    detail::Row(0x8D, "STA", detail::M::Absolute),
    detail::Row(0x8E, "STX", detail::M::Absolute),
    detail::Row(0x90, "BCC", detail::M::Relative),
    detail::Row(0x95, "STA", detail::M::ZeroPageX),
    detail::Row(0x98, "TYA", detail::M::Implied),
    detail::Row(0x9D, "STA", detail::M::AbsoluteX),
    detail::Row(0xA0, "LDY", detail::M::Immediate),
    detail::Row(0xA2, "LDX", detail::M::Immediate),
    detail::Row(0xA4, "LDY", detail::M::ZeroPage),
    detail::Row(0xA5, "LDA", detail::M::ZeroPage),
    detail::Row(0xA6, "LDX", detail::M::ZeroPage),
    detail::Row(0xA8, "TAY", detail::M::Implied),
    detail::Row(0xA9, "LDA", detail::M::Immediate),
    detail::Row(0xAA, "TAX", detail::M::Implied),
    detail::Row(0xAC, "LDY", detail::M::Absolute),
    detail::Row(0xAD, "LDA", detail::M::Absolute),
    detail::Row(0xAE, "LDX", detail::M::Absolute),
    detail::Row(0xB0, "BCS", detail::M::Relative),
    detail::Row(0xB4, "LDY", detail::M::ZeroPageX),
    detail::Row(0xB5, "LDA", detail::M::ZeroPageX),
    detail::Row(0xB6, "LDX", detail::M::ZeroPageY),
    detail::Row(0xB8, "CLV", detail::M::Implied),
    detail::Row(0xB9, "LDA", detail::M::AbsoluteY),
    detail::Row(0xBC, "LDY", detail::M::AbsoluteX),
    detail::Row(0xBD, "LDA", detail::M::AbsoluteX),
    detail::Row(0xBE, "LDX", detail::M::AbsoluteY),
    detail::Row(0xC0, "CPY", detail::M::Immediate),
    detail::Row(0xC5, "CMP", detail::M::ZeroPage),
    detail::Row(0xC8, "INY", detail::M::Implied),
    detail::Row(0xC9, "CMP", detail::M::Immediate),
    detail::Row(0xCA, "DEX", detail::M::Implied),
    detail::Row(0xCD, "CMP", detail::M::Absolute),
    detail::Row(0xCE, "DEC", detail::M::Absolute),
    detail::Row(0xD0, "BNE", detail::M::Relative),
    detail::Row(0xD8, "CLD", detail::M::Implied),
    detail::Row(0xE0, "CPX", detail::M::Immediate),
    detail::Row(0xE8, "INX", detail::M::Implied),
    detail::Row(0xE9, "SBC", detail::M::Immediate),
    detail::Row(0xEA, "NOP", detail::M::Implied),
    detail::Row(0xEE, "INC", detail::M::Absolute),
    detail::Row(0xF0, "BEQ", detail::M::Relative),
    detail::Row(0xF8, "SED", detail::M::Implied),
}};
// clang-format on

namespace detail {
constexpr std::array<const Instruction*, 256> IndexByOpcode()
{
    std::array<const Instruction*, 256> index{};
    for (const Instruction& in : kInstructionSet)
        index[in.opcode] = &in;
    return index;
}
inline constexpr std::array<const Instruction*, 256> kByOpcode = IndexByOpcode();
}  // namespace detail

// The row of an opcode, or nullptr for the 177 opcodes the board does not execute.
constexpr const Instruction* FindInstruction(std::uint8_t opcode) { return detail::kByOpcode[opcode]; }

// The row for a mnemonic (upper case) in a mode, or nullptr where the board has no such form.
constexpr const Instruction* FindInstruction(std::string_view mnemonic, AddressingMode mode)
{
    for (const Instruction& in : kInstructionSet)
        if (in.mnemonic == mnemonic && in.mode == mode)
            return &in;
    return nullptr;
}

}  // namespace zolt
