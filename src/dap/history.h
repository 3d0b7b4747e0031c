// The board's steps as the debugger takes them, and the way back over them.
//
// AccessesOf() tells, before an instruction runs, which bytes it will read and write: at most
// three written (JSR pushes two, a store or a read-modify-write one) and two read. The debugger's
// data breakpoints and the history both rest on it. History keeps one undo record of a fixed
// size a step (the registers and flags before it, and the bytes it overwrote: at most two, for a
// JSR) in a ring allocated once, so the newest `capacity` steps can be taken back in bounded
// memory: 22 bytes a step, 22 MB for 1,000,000 steps. A record is written without a branch, but
// for the one on whether the step writes memory.
//
//     zolt::dap::History history(1'000'000);
//     history.Record(m, zolt::dap::AccessesOf(m));      // or Record(m) / Record(m, address)
//     zolt::StepBoard(m);
//     history.Undo(m);                       // m is as it was before the step
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "instruction_set.h"
#include "machine_state.h"
#include "processor.h"

namespace zolt::dap {

struct MemoryAccess {
    int writes = 0;
    std::array<std::uint16_t, 3> written{};
    int reads = 0;
    std::array<std::uint16_t, 2> read{};
};

// The bytes the instruction at m.PC reads and writes, from the registers as they are now.
inline MemoryAccess AccessesOf(const MachineState& m);

class History {
public:
    explicit History(std::size_t capacity);

    // Keeps what the step about to run from m will change; the oldest record goes when full.
    inline void Record(const MachineState& m, const MemoryAccess& access);
    // The same for a step that writes no memory, and for one that writes the one byte at address.
    inline void Record(const MachineState& m);
    inline void Record(const MachineState& m, std::uint16_t address);
    // Takes the newest step back; false when there is none left.
    bool Undo(MachineState& m);
    void Clear() { m_size = 0; }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    // The memory the records take, whatever their number: they are allocated once.
    std::size_t bytes() const { return m_capacity * sizeof(Entry); }

private:
    struct Entry {
        std::uint16_t PC, S;
        std::uint8_t A, X, Y;
        std::array<std::uint8_t, 7> flags;  // N V B D I Z C
        std::array<std::uint16_t, 2> address;
        std::array<std::uint8_t, 2> before;
        std::uint8_t writes;  // of address/before used
    };
    inline Entry& Next(const MachineState& m);

    std::unique_ptr<Entry[]> m_records;
    std::size_t m_capacity = 0;
    std::size_t m_next = 0;  // where the next record goes
    std::size_t m_size = 0;
};

// --- the steps' hot path, inline in the debugger's loop ---------------------------------------

namespace detail {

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

inline std::uint16_t StackSlot(std::uint16_t s, int delta)
{
    return std::uint16_t(kStackPageFirst + std::uint8_t(s + delta));
}

inline std::uint16_t EffectiveAddress(const MachineState& m, AddressingMode mode)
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

}  // namespace detail

inline MemoryAccess AccessesOf(const MachineState& m)
{
    MemoryAccess access;
    const std::uint8_t opcode = m.Memory[m.PC];
    switch (detail::kAccess[opcode]) {
    case detail::Access::None: break;
    case detail::Access::Read:
        access.read[access.reads++] = detail::EffectiveAddress(m, FindInstruction(opcode)->mode);
        break;
    case detail::Access::Write:
        access.written[access.writes++] = detail::EffectiveAddress(m, FindInstruction(opcode)->mode);
        break;
    case detail::Access::Modify: {
        const std::uint16_t address = detail::EffectiveAddress(m, FindInstruction(opcode)->mode);
        access.read[access.reads++] = address;
        access.written[access.writes++] = address;
        break;
    }
    case detail::Access::Push2: access.written[access.writes++] = detail::StackSlot(m.S, -1); [[fallthrough]];
    case detail::Access::Push1: access.written[access.writes++] = m.S; break;
    case detail::Access::Pop2: access.read[access.reads++] = detail::StackSlot(m.S, 2); [[fallthrough]];
    case detail::Access::Pop1: access.read[access.reads++] = detail::StackSlot(m.S, 1); break;
    }
    return access;
}

// The record the step about to run goes into, its registers written; the ring moves on. A history
// of no capacity writes into a spare record that is never read.
inline History::Entry& History::Next(const MachineState& m)
{
    Entry& r = m_records[m_next];
    // Field by field: each load takes the value the step's own store of that field left, where one
    // wide load over several narrow stores would wait for them to reach the cache.
    r.PC = m.PC, r.S = m.S, r.A = m.A, r.X = m.X, r.Y = m.Y;
    r.flags = {m.N, m.V, m.B, m.D, m.I, m.Z, m.C};
    m_next = m_next + 1 >= m_capacity ? 0 : m_next + 1;
    m_size += m_size < m_capacity;
    return r;
}

inline void History::Record(const MachineState& m) { Next(m).writes = 0; }

inline void History::Record(const MachineState& m, std::uint16_t address)
{
    Entry& r = Next(m);
    r.address[0] = address;
    r.before[0] = m.Memory[address];
    r.writes = 1;
}

inline void History::Record(const MachineState& m, const MemoryAccess& access)
{
    Entry& r = Next(m);
    // A step writes at most two bytes: a store or a push one, JSR two (the stop paths none).
    r.writes = std::uint8_t(std::min(access.writes, 2));
    for (std::size_t i = 0; i < r.writes; ++i) {
        r.address[i] = access.written[i];
        r.before[i] = m.Memory[access.written[i]];
    }
}

}  // namespace zolt::dap
