// The small operations the instruction step is built from: operand fetch and effective
// addresses, the N/Z/C flag setters, the rotates through the carry and the stack.
//
// Each acts on a machine and keeps nothing of its own. An operand primitive starts with PC at the
// opcode and leaves it at the instruction's last byte; the step then moves PC one further.
//
// A machine is a MachineState, or anything with its register and flag members and a Memory that
// indexes by address: the batched loop of the instruction step keeps the registers in local
// variables and the memory behind a plain pointer, and runs these same primitives on that. They
// are forced inline so that such a machine never has its address taken, which is what lets the
// compiler keep its registers in machine registers.
//
//     zolt::SetNZFlags(state, state.A);
//     const std::uint16_t address = zolt::GetAbsoluteIndexed(state, state.X);
#pragma once

#include <cstdint>

#include "machine_state.h"

namespace zolt {

// Flag bytes into arithmetic and single bits back into flags.
[[gnu::always_inline]] inline std::int32_t BoolToInt(std::uint8_t flag) { return flag != 0 ? 1 : 0; }
[[gnu::always_inline]] inline std::uint8_t IntToBool(std::int32_t value) { return value == 1 ? 1 : 0; }

// N := bit 7 of the value; Z := the whole 16-bit value is 0. Compares pass the 16-bit
// difference of two bytes, everything else an 8-bit result.
template <typename Machine>
[[gnu::always_inline]] inline void SetNZFlags(Machine& m, std::uint16_t value)
{
    m.N = static_cast<std::uint8_t>((value >> 7) & 1);
    m.Z = value == 0 ? 1 : 0;
}

// C := the value does not fit in a byte (the ninth bit of a sum).
template <typename Machine>
[[gnu::always_inline]] inline void SetCFlag(Machine& m, std::uint16_t value)
{
    m.C = value > 0xFF ? 1 : 0;
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint16_t GetZeroPage(Machine& m)
{
    ++m.PC;
    return m.Memory[m.PC];
}

// The sum wraps within page zero.
template <typename Machine>
[[gnu::always_inline]] inline std::uint16_t GetZeroPageIndexed(Machine& m, std::uint8_t index)
{
    ++m.PC;
    return std::uint8_t(m.Memory[m.PC] + index);
}

// Low byte first; both reads wrap past $FFFF to $0000.
template <typename Machine>
[[gnu::always_inline]] inline std::uint16_t GetAbsolute(Machine& m)
{
    ++m.PC;
    const std::uint8_t low = m.Memory[m.PC];
    ++m.PC;
    const std::uint8_t high = m.Memory[m.PC];
    return std::uint16_t(low | high << 8);
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint16_t GetAbsoluteIndexed(Machine& m, std::uint8_t index)
{
    return std::uint16_t(GetAbsolute(m) + index);
}

// The target of a two-byte branch, relative to the instruction after it. Only computes it:
// the caller stores it into PC when the branch is taken. PC ends two past the opcode.
template <typename Machine>
[[gnu::always_inline]] inline std::uint16_t GetBranch(Machine& m)
{
    ++m.PC;
    const auto offset = static_cast<std::int8_t>(m.Memory[m.PC]);
    ++m.PC;
    return std::uint16_t(m.PC + offset);
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t RotateLeft(Machine& m, std::uint8_t value)
{
    const int wide = value * 2 + BoolToInt(m.C);
    SetCFlag(m, static_cast<std::uint16_t>(wide));
    return std::uint8_t(wide);
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t RotateRight(Machine& m, std::uint8_t value)
{
    const int result = BoolToInt(m.C) * 128 + value / 2;
    m.C = IntToBool(value & 1);
    return std::uint8_t(result);
}

// A machine that counts its steps (the batched loop's) notes the first step whose push or pull
// took S round the stack page; a MachineState has no such members and this is nothing for it.
template <typename Machine>
[[gnu::always_inline]] inline void NoteStackWrap(Machine& m)
{
    if constexpr (requires { m.firstStackWrap; })
        if (m.firstStackWrap == 0)
            m.firstStackWrap = m.steps;
}

// The one way the instruction step writes memory. A machine that watches the writes (the
// debugger's batched loop) has an overload of its own.
template <typename Machine>
[[gnu::always_inline]] inline void Store(Machine& m, std::uint16_t address, std::uint8_t value)
{
    m.Memory[address] = value;
}

// S wraps within the stack page both ways; a 257th push overwrites the oldest byte.
template <typename Machine>
[[gnu::always_inline]] inline void PushByteToStack(Machine& m, std::uint8_t value)
{
    Store(m, m.S, value);
    if (m.S == kStackPageFirst)
        NoteStackWrap(m);
    m.S = std::uint16_t(kStackPageFirst + std::uint8_t(m.S - 1));
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t PopByteFromStack(Machine& m)
{
    if (m.S == kStackTop)
        NoteStackWrap(m);
    m.S = std::uint16_t(kStackPageFirst + std::uint8_t(m.S + 1));
    return m.Memory[m.S];
}

}  // namespace zolt
