// The disassembler: memory back to a source that assembles to the same bytes.
#include <set>

#include "assembler.h"
#include "hex_text.h"
#include "instruction_set.h"

namespace zolt {
namespace {

// An instruction's three bytes as the processor reads them from `address`, wrapping past $FFFF.
InstructionBytes BytesAt(const MemoryImage& memory, std::uint16_t address)
{
    return {memory[address], memory[std::uint16_t(address + 1)], memory[std::uint16_t(address + 2)]};
}

// The operand's value: the byte, the address, or a branch's target, as the processor finds it.
unsigned OperandValue(const InstructionBytes& bytes, std::uint16_t address, const Instruction& in)
{
    switch (in.mode) {
    case AddressingMode::Implied:
    case AddressingMode::Accumulator: return 0;
    case AddressingMode::Immediate:
    case AddressingMode::ZeroPage:
    case AddressingMode::ZeroPageX:
    case AddressingMode::ZeroPageY: return bytes[1];
    case AddressingMode::Relative: return std::uint16_t(address + 2 + static_cast<std::int8_t>(bytes[1]));
    case AddressingMode::Absolute:
    case AddressingMode::AbsoluteX:
    case AddressingMode::AbsoluteY: return bytes[1] | unsigned(bytes[2]) << 8;
    }
    return 0;
}

std::string Operand(AddressingMode mode, const std::string& value)
{
    switch (mode) {
    case AddressingMode::Implied: return {};
    case AddressingMode::Accumulator: return "A";
    case AddressingMode::Immediate: return '#' + value;
    case AddressingMode::ZeroPage:
    case AddressingMode::Relative:
    case AddressingMode::Absolute: return value;
    case AddressingMode::ZeroPageX:
    case AddressingMode::AbsoluteX: return value + ",X";
    case AddressingMode::ZeroPageY:
    case AddressingMode::AbsoluteY: return value + ",Y";
    }
    return {};
}

std::string ValueText(AddressingMode mode, unsigned value)
{
    const bool wide = mode == AddressingMode::Relative || LengthOf(mode) == 3;
    return '$' + Hex(value, wide ? 4 : 2);
}

// An absolute form with an address in page zero where the board also has the zero-page form:
// the assembler would choose the shorter one, so the bytes must be given as they are.
bool AssemblesShorter(const Instruction& in, unsigned value)
{
    if (value > 0xFF)
        return false;
    for (const AddressingMode zeroPage :
         {AddressingMode::ZeroPage, AddressingMode::ZeroPageX, AddressingMode::ZeroPageY})
        if (AbsoluteFormOf(zeroPage) == in.mode)
            return FindInstruction(in.mnemonic, zeroPage) != nullptr;
    return false;
}

}  // namespace

DisassembledInstruction DisassembleInstruction(const InstructionBytes& bytes, std::uint16_t address)
{
    const Instruction* in = FindInstruction(bytes[0]);
    if (!in)
        return {".byte $" + Hex(bytes[0], 2), 1, false};
    std::string text(in->mnemonic);
    if (in->mode != AddressingMode::Implied)
        text += ' ' + Operand(in->mode, ValueText(in->mode, OperandValue(bytes, address, *in)));
    return {std::move(text), in->length, true};
}

DisassembledInstruction DisassembleInstruction(const MemoryImage& memory, std::uint16_t address)
{
    return DisassembleInstruction(BytesAt(memory, address), address);
}

std::string Disassemble(const MemoryImage& memory, std::uint16_t from, std::uint16_t to)
{
    if (to < from)
        return {};
    // First the instruction starts, so that jumps and branches to one of them get a label.
    std::set<unsigned> starts;
    for (unsigned a = from; a <= to;) {
        const Instruction* in = FindInstruction(memory[a]);
        const unsigned length = in && a + unsigned(in->length) - 1 <= to ? unsigned(in->length) : 1;
        starts.insert(a);
        a += length;
    }
    std::set<unsigned> targets;
    for (const unsigned a : starts) {
        const Instruction* in = FindInstruction(memory[a]);
        if (!in || a + unsigned(in->length) - 1 > to)
            continue;
        const bool jump = in->mode == AddressingMode::Relative || in->mnemonic == "JMP" || in->mnemonic == "JSR";
        const unsigned target = OperandValue(BytesAt(memory, std::uint16_t(a)), std::uint16_t(a), *in);
        if (jump && starts.count(target))
            targets.insert(target);
    }
    const auto label = [](unsigned address) { return 'L' + Hex(address, 4); };

    std::string out;
    out += "; Disassembled from $" + Hex(from, 4) + " to $" + Hex(to, 4) + ".\n";
    out += "        .org $" + Hex(from, 4) + '\n';
    for (const unsigned a : starts) {
        const Instruction* in = FindInstruction(memory[a]);
        std::string statement, note;
        unsigned length = 1;
        if (!in) {
            statement = ".byte $" + Hex(memory[a], 2);
            note = "  not an instruction of the board";
        } else if (a + unsigned(in->length) - 1 > to) {
            statement = ".byte $" + Hex(memory[a], 2);
            note = "  " + std::string(in->mnemonic) + " cut off by the end of the range";
        } else {
            length = unsigned(in->length);
            const unsigned value = OperandValue(BytesAt(memory, std::uint16_t(a)), std::uint16_t(a), *in);
            const bool jump = in->mode == AddressingMode::Relative || in->mnemonic == "JMP" || in->mnemonic == "JSR";
            if (AssemblesShorter(*in, value)) {
                statement = ".byte ";
                for (unsigned i = 0; i < length; ++i)
                    statement += (i ? ", $" : "$") + Hex(memory[a + i], 2);
                note = "  " + std::string(in->mnemonic) + ' ' + Operand(in->mode, ValueText(in->mode, value)) +
                       ", the absolute form kept as bytes";
            } else {
                statement = std::string(in->mnemonic);
                if (in->mode != AddressingMode::Implied)
                    statement += ' ' + Operand(in->mode, jump && targets.count(value) ? label(value)
                                                                                      : ValueText(in->mode, value));
            }
        }
        std::string line = targets.count(a) ? label(a) + ':' : std::string();
        line.append(line.size() < 8 ? 8 - line.size() : 1, ' ');
        line += statement;
        line.append(line.size() < 24 ? 24 - line.size() : 1, ' ');
        line += "; " + Hex(a, 4) + ':';
        for (unsigned i = 0; i < length; ++i)
            line += ' ' + Hex(memory[a + i], 2);
        line += note;
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace zolt
