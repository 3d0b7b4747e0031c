// The disassembler: memory back to a source that assembles to the same bytes.
//
// A whole image is 64 KiB of lines, so the text is written straight into the output from tables
// made once: what each opcode is (its row, whether it jumps, whether the assembler would take a
// shorter form of it), the two hexadecimal digits of each byte, and the instruction starts and
// branch targets as bit sets over memory.
#include <bitset>
#include <memory>

#include "assembler.h"
#include "disassembly.h"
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

// An absolute form whose mnemonic also has the zero-page form: with an address in page zero the
// assembler would choose the shorter one, so the bytes must be given as they are.
bool HasZeroPageForm(const Instruction& in)
{
    for (const AddressingMode zeroPage :
         {AddressingMode::ZeroPage, AddressingMode::ZeroPageX, AddressingMode::ZeroPageY})
        if (AbsoluteFormOf(zeroPage) == in.mode)
            return FindInstruction(in.mnemonic, zeroPage) != nullptr;
    return false;
}

struct Opcode {
    const Instruction* in = nullptr;  // none: not one of the board's opcodes
    bool jump = false;                // a branch, JMP or JSR: its target may get a label
    bool shorterForm = false;         // HasZeroPageForm()
};

const std::array<Opcode, 256>& Opcodes()
{
    static const std::array<Opcode, 256> table = [] {
        std::array<Opcode, 256> t{};
        for (const Instruction& in : kInstructionSet)
            t[in.opcode] = {&in, in.mode == AddressingMode::Relative || in.mnemonic == "JMP" || in.mnemonic == "JSR",
                            HasZeroPageForm(in)};
        return t;
    }();
    return table;
}

constexpr char kDigits[] = "0123456789ABCDEF";

// Writes into a buffer large enough for one line of the disassembly.
class LineWriter {
public:
    explicit LineWriter(char* at) : m_start(at), m_at(at) {}

    void Text(std::string_view text)
    {
        for (const char c : text)
            *m_at++ = c;
    }
    void Char(char c) { *m_at++ = c; }
    void Hex(unsigned value, int digits)
    {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            *m_at++ = kDigits[value >> shift & 0xF];
    }
    void Byte(std::uint8_t value) { Char('$'), Hex(value, 2); }
    // Spaces up to column `column` (counted from 0), or one space when the line is there already.
    void PadTo(std::size_t column)
    {
        const std::size_t at = Size();
        for (std::size_t i = at < column ? column - at : 1; i > 0; --i)
            *m_at++ = ' ';
    }
    std::size_t Size() const { return std::size_t(m_at - m_start); }

    // The operand in the assembler's syntax, with the value as `$HH`, `$HHHH` or a label.
    void Operand(const Instruction& in, unsigned value, bool labelled)
    {
        switch (in.mode) {
        case AddressingMode::Implied: return;
        case AddressingMode::Accumulator: Text(" A"); return;
        case AddressingMode::Immediate: Text(" #"); break;
        default: Char(' ');
        }
        if (labelled)
            Char('L'), Hex(value, 4);
        else
            Char('$'), Hex(value, in.mode == AddressingMode::Relative || in.length == 3 ? 4 : 2);
        if (in.mode == AddressingMode::ZeroPageX || in.mode == AddressingMode::AbsoluteX)
            Text(",X");
        else if (in.mode == AddressingMode::ZeroPageY || in.mode == AddressingMode::AbsoluteY)
            Text(",Y");
    }

    void Statement(const Instruction& in, unsigned value, bool labelled)
    {
        Text(in.mnemonic);
        Operand(in, value, labelled);
    }

private:
    char* m_start;
    char* m_at;
};

}  // namespace

DisassembledInstruction DisassembleInstruction(const InstructionBytes& bytes, std::uint16_t address)
{
    char text[32];
    LineWriter line(text);
    const Instruction* in = Opcodes()[bytes[0]].in;
    if (!in) {
        line.Text(".byte "), line.Byte(bytes[0]);
        return {std::string(text, line.Size()), 1, false};
    }
    line.Statement(*in, OperandValue(bytes, address, *in), false);
    return {std::string(text, line.Size()), in->length, true};
}

DisassembledInstruction DisassembleInstruction(const MemoryImage& memory, std::uint16_t address)
{
    return DisassembleInstruction(BytesAt(memory, address), address);
}

std::string Disassemble(const MemoryImage& memory, std::uint16_t from, std::uint16_t to)
{
    std::string text;
    Disassemble(memory, from, to, [&](std::string_view piece) { text += piece; });
    return text;
}

void Disassemble(const MemoryImage& memory, std::uint16_t from, std::uint16_t to,
                 const std::function<void(std::string_view)>& piece)
{
    if (to < from)
        return;
    const std::array<Opcode, 256>& opcodes = Opcodes();
    // An opcode's length, or 1 where it is none or its operand would run past `to`.
    const auto length = [&](unsigned a) {
        const Instruction* in = opcodes[memory[a]].in;
        return in && a + unsigned(in->length) - 1 <= to ? unsigned(in->length) : 1u;
    };
    // First the instruction starts, so that jumps and branches to one of them get a label.
    auto starts = std::make_unique<std::bitset<kMemorySize>>();
    auto targets = std::make_unique<std::bitset<kMemorySize>>();
    for (unsigned a = from; a <= to; a += length(a))
        starts->set(a);
    for (unsigned a = from; a <= to; a += length(a)) {
        const Opcode& op = opcodes[memory[a]];
        if (op.jump && length(a) > 1) {
            const unsigned target = OperandValue(BytesAt(memory, std::uint16_t(a)), std::uint16_t(a), *op.in);
            if (starts->test(target))
                targets->set(target);
        }
    }

    // The lines go out a piece at a time, so the text touches the memory of one piece, not of all.
    constexpr std::size_t kPiece = 64 * 1024;
    std::string out;
    out.reserve(kPiece + 256);
    out += "; Disassembled from $" + Hex(from, 4) + " to $" + Hex(to, 4) + ".\n";
    out += "        .org $" + Hex(from, 4) + '\n';
    char buffer[160];
    for (unsigned a = from; a <= to;) {
        const Opcode& op = opcodes[memory[a]];
        const unsigned size = length(a);
        LineWriter line(buffer);
        if (targets->test(a))
            line.Char('L'), line.Hex(a, 4), line.Char(':');
        line.PadTo(8);
        unsigned value = 0;
        bool asBytes = false;
        if (size > 1) {
            value = OperandValue(BytesAt(memory, std::uint16_t(a)), std::uint16_t(a), *op.in);
            asBytes = op.shorterForm && value <= 0xFF;
        }
        if (size == 1 && (!op.in || op.in->length > 1)) {
            line.Text(".byte "), line.Byte(memory[a]);
        } else if (asBytes) {
            line.Text(".byte "), line.Byte(memory[a]);
            for (unsigned i = 1; i < size; ++i)
                line.Text(", "), line.Byte(memory[a + i]);
        } else {
            line.Statement(*op.in, value, op.jump && targets->test(value));
        }
        line.PadTo(24);
        line.Text("; "), line.Hex(a, 4), line.Char(':');
        for (unsigned i = 0; i < size; ++i)
            line.Char(' '), line.Hex(memory[a + i], 2);
        if (!op.in) {
            line.Text("  not an instruction of the board");
        } else if (size < unsigned(op.in->length)) {
            line.Text("  "), line.Text(op.in->mnemonic), line.Text(" cut off by the end of the range");
        } else if (asBytes) {
            line.Text("  "), line.Statement(*op.in, value, false), line.Text(", the absolute form kept as bytes");
        }
        line.Char('\n');
        out.append(buffer, line.Size());
        if (out.size() >= kPiece) {
            piece(out);
            out.clear();
        }
        a += size;
    }
    if (!out.empty())
        piece(out);
}

}  // namespace zolt
