// The one record of the simulated ZOLT I: its 64 KiB memory, the 6502's registers and flags,
// and the two addresses the keypad monitor works with.
//
// There is exactly one MachineState in the running program; every part of the simulator reads
// and writes its fields directly. PowerOn() gives it the values it holds when the board is
// switched on, except the stack pointer, which the panel reset sets right after it.
//
//     zolt::MachineState state;
//     std::mt19937 rng = zolt::ClockSeededGenerator();
//     zolt::PowerOn(state, rng);
//     state.S = zolt::kStackTop;          // what the panel reset does
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>

namespace zolt {

inline constexpr std::size_t kMemorySize = 0x10000;
using MemoryImage = std::array<std::uint8_t, kMemorySize>;  // the whole memory, index = address

// The memory map: addresses with a fixed role. Everything else is plain memory.
inline constexpr std::uint16_t kStackPageFirst = 0x0100;
inline constexpr std::uint16_t kStackTop = 0x01FF;  // S after a panel reset; the stack grows down from here
inline constexpr std::uint16_t PORT_A = 0x0901;     // bit i lights lamp PAi
inline constexpr std::uint16_t kRomFirst = 0xF800;  // $F800-$FFFF: random at power-on, refused by the keypad
inline constexpr std::uint16_t kRomLast = 0xFFFF;

struct MachineState {
    MemoryImage Memory{};  // index = address
    std::uint8_t A = 0;
    std::uint8_t X = 0;
    std::uint8_t Y = 0;
    std::uint16_t S = 0;  // full address of the next free stack byte: $0100 plus a low byte
    // The flags are separate bytes holding 0 or 1; nothing packs them into a status byte.
    std::uint8_t N = 0;
    std::uint8_t V = 0;
    std::uint8_t B = 0;  // never written by any instruction
    std::uint8_t D = 0;
    std::uint8_t I = 0;
    std::uint8_t Z = 0;
    std::uint8_t C = 0;
    std::uint16_t PC = 0;              // address of the next instruction
    std::uint16_t ProgramAddress = 0;  // the keypad monitor's current memory address
    std::uint16_t GoAddress = 0;       // the start address that the G key sets and runs from
};

// Memory in blocks of the system's page: a block of zeros that nothing has written costs a process
// nothing, so a loader notes which blocks hold a byte other than 0 and a copy onto a fresh record
// takes only those. A program of a few hundred bytes then touches a few pages rather than 16.
inline constexpr std::size_t kMemoryBlock = 0x1000;
using MemoryBlocks = std::bitset<kMemorySize / kMemoryBlock>;  // bit i: addresses i * kMemoryBlock on

// The blocks of `memory` that hold a byte other than 0.
MemoryBlocks UsedBlocks(const MemoryImage& memory);
// Copies the blocks of `from` marked in `blocks` onto `to`; the other blocks of `to` are left.
void CopyBlocks(MemoryImage& to, const MemoryImage& from, const MemoryBlocks& blocks);

// A record whose bytes are all 0 without any having been written: fresh pages of its own from the
// system, each paid for only when first touched. A thread keeps the last few records it released
// and hands them out again zeroed, so that a grader making one for every program maps no pages
// after the first; the records of a thread that ended serve the threads to come. For records whose
// value-initialised state is all zero bytes (MemoryImage, MachineState). Throws std::bad_alloc
// when there is no memory.
void* AllocateZeroPages(std::size_t bytes);
void ReleaseZeroPages(void* pages, std::size_t bytes) noexcept;
template <class T>
struct ZeroPagesDelete {
    void operator()(T* record) const noexcept { ReleaseZeroPages(record, sizeof(T)); }
};
template <class T>
using ZeroedPtr = std::unique_ptr<T, ZeroPagesDelete<T>>;
template <class T>
ZeroedPtr<T> MakeZeroed()
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_aggregate_v<T>);
    return ZeroedPtr<T>(static_cast<T*>(AllocateZeroPages(sizeof(T))));
}

// A generator seeded from the clock, so that every start of the program differs.
std::mt19937 ClockSeededGenerator();

// Power-on: zeroes the whole record, then draws, in this order, A, X and Y (each 0..254),
// ProgramAddress and GoAddress (each 0..$FFFE) and every byte of the ROM region from $F800 up
// (each 0..254). S is left at 0: the panel reset that ends power-on sets it.
void PowerOn(MachineState& state, std::mt19937& rng);

}  // namespace zolt
