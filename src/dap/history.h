// The board's steps as the debugger takes them, and the way back over them.
//
// AccessesOf() tells, before an instruction runs, which bytes it will read and write: at most
// three written (JSR pushes two, a store or a read-modify-write one) and two read. The debugger's
// data breakpoints and the undo records rest on it.
//
// History takes the newest `capacity` steps back, exactly, in bounded memory, at almost no cost
// to the steps themselves: the board's step is a function of the machine alone, so instead of a
// record a step it keeps a copy of the machine every `interval` steps (65,536 unless told) in a
// ring of copies allocated once, enough of them to reach `capacity` steps back. Taking a step back
// replays the steps from the copy before it once, keeping an undo record of each (the registers
// and flags before it and the bytes it overwrote) in a buffer of `interval` records, and then
// undoes them one by one; going forward again drops that buffer. For 1,000,000 steps that is 17
// copies of 64 KiB and the buffer, 2.6 MB; a step back costs at most one replay of `interval`
// steps, about a millisecond.
//
//     zolt::dap::History history(1'000'000);
//     history.Record(m);                     // before each step, or Room(m) / Ran(n) around a batch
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
    static constexpr std::size_t kDefaultInterval = 65536;
    explicit History(std::size_t capacity, std::size_t interval = kDefaultInterval);

    // Notes the step about to run from m (every step, in order, each taken by StepBoard).
    void Record(const MachineState& m)
    {
        Room(m);
        Ran(1);
    }
    // For a batch of steps: how many may run from m before the next copy is due (taking one when it
    // is due now), and then how many ran.
    inline std::uint64_t Room(const MachineState& m);
    inline void Ran(std::uint64_t steps);
    // Takes the newest step back; false when there is none left.
    bool Undo(MachineState& m);
    void Clear();

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    // The memory the copies and the buffer take, whatever the number of steps: allocated once.
    std::size_t bytes() const;

private:
    struct Entry {
        std::uint16_t PC, S;
        std::uint8_t A, X, Y;
        std::array<std::uint8_t, 7> flags;  // N V B D I Z C
        std::array<std::uint16_t, 2> address;
        std::array<std::uint8_t, 2> before;
        std::uint8_t writes;  // of address/before used
    };
    void TakeCopy(const MachineState& m);
    // Replays the steps from the newest copy before the current step, filling the buffer.
    void Replay();

    std::size_t m_capacity, m_interval;
    std::uint64_t m_position = 0;  // steps noted since the start or the last Clear, less those undone
    std::size_t m_size = 0;        // steps that can be taken back
    // The ring of copies: m_copies[(m_first + i) % m_slots] was taken at m_at[...], ascending.
    std::size_t m_slots;
    std::unique_ptr<MachineState[]> m_copies;
    std::unique_ptr<std::uint64_t[]> m_at;
    std::size_t m_first = 0, m_count = 0;
    std::uint64_t m_sinceCopy = 0;  // steps since the newest copy
    std::unique_ptr<Entry[]> m_buffer;
    std::size_t m_buffered = 0;  // the undo records of the steps just before m_position
    std::unique_ptr<MachineState> m_scratch;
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

inline std::uint64_t History::Room(const MachineState& m)
{
    if (m_capacity == 0)
        return ~std::uint64_t(0);
    if (m_count == 0 || m_sinceCopy >= m_interval)
        TakeCopy(m);
    return m_interval - m_sinceCopy;
}

inline void History::Ran(std::uint64_t steps)
{
    if (m_capacity == 0 || steps == 0)
        return;
    m_position += steps;
    m_sinceCopy += steps;
    m_size = std::size_t(std::min<std::uint64_t>(m_size + steps, m_capacity));
    m_buffered = 0;  // the records were of steps before these; a new replay takes them in
}

}  // namespace zolt::dap
