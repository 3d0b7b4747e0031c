#include "machine_state.h"

#include <chrono>
#include <cstring>
#include <mutex>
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
    // The bytes of a block or'ed together eight at a time, with no early exit: a loop the compiler
    // makes vector instructions of, many times faster than a search byte by byte.
    MemoryBlocks used;
    for (std::size_t b = 0; b < used.size(); ++b) {
        std::uint64_t any = 0;
        for (std::size_t i = b * kMemoryBlock; i < (b + 1) * kMemoryBlock; i += sizeof any) {
            std::uint64_t word;
            std::memcpy(&word, memory.data() + i, sizeof word);
            any |= word;
        }
        used[b] = any != 0;
    }
    return used;
}

void CopyBlocks(MemoryImage& to, const MemoryImage& from, const MemoryBlocks& blocks)
{
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (blocks[b])
            std::memcpy(to.data() + b * kMemoryBlock, from.data() + b * kMemoryBlock, kMemoryBlock);
}

namespace {

// A few released records, each with its size, to be handed out again for one of the same size.
template <std::size_t N>
struct Shelf {
    void* pages[N];
    std::size_t bytes[N];
    std::size_t count;

    void* Take(std::size_t size)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (bytes[i] == size) {
                void* taken = pages[i];
                --count;
                pages[i] = pages[count];
                bytes[i] = bytes[count];
                return taken;
            }
        return nullptr;
    }
    bool Put(void* record, std::size_t size)
    {
        if (count == N)
            return false;
        pages[count] = record;
        bytes[count] = size;
        ++count;
        return true;
    }
};

// The records a thread released, kept to be handed out again: a grader makes and frees a memory
// and a machine for every program, and a fresh mapping costs a page fault for each page touched
// and its unmapping a flush of the TLB of every processor the process runs on, far more than
// zeroing a record whose pages are in place. Plain data, so that it outlives every other object
// of the thread.
thread_local Shelf<4> kept{};
thread_local bool ending = false;  // the thread's own shelf is gone

// The records of threads that ended (a pool's workers end together), for the threads to come:
// unmapping them would flush every processor's TLB once a record. Trivially destructible, so
// that a record released while the process exits still finds it.
std::mutex spareLock;
Shelf<16> spare{};

void PutSpare(void* pages, std::size_t bytes) noexcept
{
    bool shelved;
    {
        const std::lock_guard<std::mutex> guard(spareLock);
        shelved = spare.Put(pages, bytes);
    }
    if (!shelved)
        ::munmap(pages, bytes);
}

struct KeptRelease {
    ~KeptRelease()
    {
        ending = true;
        while (kept.count > 0) {
            --kept.count;
            PutSpare(kept.pages[kept.count], kept.bytes[kept.count]);
        }
    }
};

}  // namespace

void* AllocateZeroPages(std::size_t bytes)
{
    void* pages = kept.Take(bytes);
    if (!pages) {
        const std::lock_guard<std::mutex> guard(spareLock);
        pages = spare.Take(bytes);
    }
    if (pages) {
        std::memset(pages, 0, bytes);
        return pages;
    }
    // An anonymous mapping is zero-filled by the system, page by page as it is first touched.
    pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void ReleaseZeroPages(void* pages, std::size_t bytes) noexcept
{
    if (!pages)
        return;
    thread_local KeptRelease release;  // made at the first release, ended with the thread
    (void)release;
    if (ending || !kept.Put(pages, bytes))
        PutSpare(pages, bytes);
}

}  // namespace zolt
