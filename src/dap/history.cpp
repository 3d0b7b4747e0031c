#include "history.h"

#include "instruction_set.h"

namespace zolt::dap {
namespace {

// What an opcode does to memory besides fetching itself.
enum class Access : std::uint8_t { None, Read, Write, Modify, Push1, Push2, Pop1, Pop2 };

constexpr std::array<Access, 256> MakeAccessTable()
{
    std::array<Access, 256> table{};
    for (const Instruction& in : kInstructionSet) {
        const std::string_view name = in.mnemonic;
        Access access = Access::None;
        const bool memoryOperand = in.mode != AddressingMode::Implied && in.mode != AddressingMode::Accumulator &&
                                   in.mode != AddressingMode::Immediate && in.mode != AddressingMode::Relative;
        if (name == "JSR")
            access = Access::Push2;
        else if (name == "RTS")
            access = Access::Pop2;
        else if (name == "PHA")
            access = Access::Push1;
        else if (name == "PLA")
            access = Access::Pop1;
        else if (name == "JMP" || !memoryOperand)
            access = Access::None;
        else if (name == "STA" || name == "STX" || name == "STY")
            access = Access::Write;
        else if (name == "ASL" || name == "LSR" || name == "ROL" || name == "ROR" || name == "INC" || name == "DEC")
            access = Access::Modify;
        else
            access = Access::Read;
        table[in.opcode] = access;
    }
    return table;
}
constexpr std::array<Access, 256> kAccess = MakeAccessTable();

std::uint16_t StackSlot(std::uint16_t s, int delta) { return std::uint16_t(kStackPageFirst + std::uint8_t(s + delta)); }

std::uint16_t EffectiveAddress(const MachineState& m, AddressingMode mode)
{
    const std::uint8_t b1 = m.Memory[std::uint16_t(m.PC + 1)], b2 = m.Memory[std::uint16_t(m.PC + 2)];
    const auto absolute = std::uint16_t(b1 | b2 << 8);
    switch (mode) {
    case AddressingMode::ZeroPage: return b1;
    case AddressingMode::ZeroPageX: return std::uint8_t(b1 + m.X);
    case AddressingMode::ZeroPageY: return std::uint8_t(b1 + m.Y);
    case AddressingMode::Absolute: return absolute;
    case AddressingMode::AbsoluteX: return std::uint16_t(absolute + m.X);
    case AddressingMode::AbsoluteY: return std::uint16_t(absolute + m.Y);
    default: return 0;
    }
}

}  // namespace

MemoryAccess AccessesOf(const MachineState& m)
{
    MemoryAccess access;
    const std::uint8_t opcode = m.Memory[m.PC];
    switch (kAccess[opcode]) {
    case Access::None: break;
    case Access::Read: access.read[access.reads++] = EffectiveAddress(m, FindInstruction(opcode)->mode); break;
    case Access::Write: access.written[access.writes++] = EffectiveAddress(m, FindInstruction(opcode)->mode); break;
    case Access::Modify: {
        const std::uint16_t address = EffectiveAddress(m, FindInstruction(opcode)->mode);
        access.read[access.reads++] = address;
        access.written[access.writes++] = address;
        break;
    }
    case Access::Push2: access.written[access.writes++] = StackSlot(m.S, -1); [[fallthrough]];
    case Access::Push1: access.written[access.writes++] = m.S; break;
    case Access::Pop2: access.read[access.reads++] = StackSlot(m.S, 2); [[fallthrough]];
    case Access::Pop1: access.read[access.reads++] = StackSlot(m.S, 1); break;
    }
    return access;
}

StepOutcome BoardStep(MachineState& m)
{
    const StepOutcome outcome = ExecuteInstruction(m);
    if (outcome != StepOutcome::Executed)
        m.S = kStackTop;
    return outcome;
}

History::History(std::size_t capacity) : m_records(capacity) {}

void History::Record(const MachineState& m, const MemoryAccess& access)
{
    if (m_records.empty())
        return;
    Record_& r = m_records[m_next];
    r.PC = m.PC;
    r.S = m.S;
    r.A = m.A;
    r.X = m.X;
    r.Y = m.Y;
    r.flags = std::uint8_t(m.N << 6 | m.V << 5 | m.B << 4 | m.D << 3 | m.I << 2 | m.Z << 1 | m.C);
    r.count = std::uint8_t(access.writes);
    for (int i = 0; i < access.writes; ++i) {
        r.address[std::size_t(i)] = access.written[std::size_t(i)];
        r.before[std::size_t(i)] = m.Memory[access.written[std::size_t(i)]];
    }
    m_next = m_next + 1 == m_records.size() ? 0 : m_next + 1;
    if (m_size < m_records.size())
        ++m_size;
}

bool History::Undo(MachineState& m)
{
    if (m_size == 0)
        return false;
    m_next = m_next == 0 ? m_records.size() - 1 : m_next - 1;
    --m_size;
    const Record_& r = m_records[m_next];
    // Restored newest write first, so that two writes to one byte leave the oldest value.
    for (int i = r.count - 1; i >= 0; --i)
        m.Memory[r.address[std::size_t(i)]] = r.before[std::size_t(i)];
    m.PC = r.PC;
    m.S = r.S;
    m.A = r.A;
    m.X = r.X;
    m.Y = r.Y;
    std::uint8_t* flags[] = {&m.N, &m.V, &m.B, &m.D, &m.I, &m.Z, &m.C};
    for (int i = 0; i < 7; ++i)
        *flags[i] = std::uint8_t(r.flags >> (6 - i) & 1);
    return true;
}

}  // namespace zolt::dap
