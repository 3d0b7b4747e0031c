#include "machine_state.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace zolt {

std::mt19937 ClockSeededGenerator()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
    return std::mt19937(seed);
}

void PowerOn(MachineState& state, std::mt19937& rng)
{
    // A draw "below 255" and "below 65,535": $FF and $FFFF never occur.
    std::uniform_int_distribution<unsigned> byteBelowFF(0, 254);
    std::uniform_int_distribution<unsigned> addressBelowFFFF(0, 65534);

    state = MachineState{};
    state.A = static_cast<std::uint8_t>(byteBelowFF(rng));
    state.X = static_cast<std::uint8_t>(byteBelowFF(rng));
    state.Y = static_cast<std::uint8_t>(byteBelowFF(rng));
    state.ProgramAddress = static_cast<std::uint16_t>(addressBelowFFFF(rng));
    state.GoAddress = static_cast<std::uint16_t>(addressBelowFFFF(rng));
    for (std::size_t address = kRomFirst; address <= kRomLast; ++address)
        state.Memory[address] = static_cast<std::uint8_t>(byteBelowFF(rng));
}

MemoryBlocks UsedBlocks(const MemoryImage& memory)
{
    MemoryBlocks used;
    for (std::size_t b = 0; b < used.size(); ++b) {
        const auto first = memory.begin() + std::ptrdiff_t(b * kMemoryBlock);
        used[b] = std::any_of(first, first + kMemoryBlock, [](std::uint8_t byte) { return byte != 0; });
    }
    return used;
}

void CopyBlocks(MemoryImage& to, const MemoryImage& from, const MemoryBlocks& blocks)
{
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (blocks[b])
            std::memcpy(to.data() + b * kMemoryBlock, from.data() + b * kMemoryBlock, kMemoryBlock);
}

void* AllocateZeroPages(std::size_t bytes)
{
    // An anonymous mapping is zero-filled by the system, page by page as it is first touched.
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void ReleaseZeroPages(void* pages, std::size_t bytes) noexcept
{
    if (pages)
        ::munmap(pages, bytes);
}

}  // namespace zolt
