#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include "machine_state.h"

namespace zolt {
namespace {

std::unique_ptr<MachineState> PoweredOn(std::mt19937 rng)
{
    auto state = std::make_unique<MachineState>();
    // Dirty every field first: power-on must clear what it does not draw.
    state->Memory.fill(0xAA);
    state->S = state->PC = 0x1234;
    state->N = state->V = state->B = state->D = state->I = state->Z = state->C = 1;
    PowerOn(*state, rng);
    return state;
}

TEST(PowerOn, DrawsWithinRangesAndZeroesEverythingElse)
{
    for (std::uint32_t seed : {0u, 1u, 42u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        const auto state = PoweredOn(std::mt19937(seed));
        EXPECT_LE(state->A, 254);
        EXPECT_LE(state->X, 254);
        EXPECT_LE(state->Y, 254);
        EXPECT_LE(state->ProgramAddress, 0xFFFE);
        EXPECT_LE(state->GoAddress, 0xFFFE);
        EXPECT_EQ(state->PC, 0);
        EXPECT_EQ(state->S, 0);  // the panel reset sets it
        for (auto flag : {state->N, state->V, state->B, state->D, state->I, state->Z, state->C})
            EXPECT_EQ(flag, 0);
        for (std::size_t a = 0; a < kRomFirst; ++a)
            ASSERT_EQ(state->Memory[a], 0) << "address " << a;
        for (std::size_t a = kRomFirst; a <= kRomLast; ++a)
            ASSERT_LE(state->Memory[a], 254) << "address " << a;
    }
}

TEST(PowerOn, RomIsRandomNotConstant)
{
    const auto state = PoweredOn(std::mt19937(7));
    int distinct = 0;
    std::array<bool, 256> seen{};
    for (std::size_t a = kRomFirst; a <= kRomLast; ++a)
        if (!seen[state->Memory[a]]) {
            seen[state->Memory[a]] = true;
            ++distinct;
        }
    // 2,048 uniform draws from 255 values cover nearly all of them; $FF is never drawn.
    EXPECT_GT(distinct, 240);
    EXPECT_FALSE(seen[0xFF]);
}

TEST(PowerOn, SameSeedSameStateOtherSeedOtherState)
{
    const auto a = PoweredOn(std::mt19937(5));
    const auto b = PoweredOn(std::mt19937(5));
    const auto c = PoweredOn(std::mt19937(6));
    EXPECT_EQ(a->Memory, b->Memory);
    EXPECT_EQ(a->ProgramAddress, b->ProgramAddress);
    EXPECT_NE(a->Memory, c->Memory);
}

TEST(PowerOn, ClockSeedDiffersBetweenStarts)
{
    auto first = ClockSeededGenerator();
    auto second = ClockSeededGenerator();
    const auto a = PoweredOn(first);
    const auto b = PoweredOn(second);
    EXPECT_NE(a->Memory, b->Memory);
}

// A record made of fresh zero pages is the value-initialised one: every field a run reads starts
// as MachineState{} has it, so a field given a value other than 0 by default fails here.
TEST(ZeroedRecords, AreTheValueInitialisedOnes)
{
    const ZeroedPtr<MachineState> zeroed = MakeZeroed<MachineState>();
    const auto initialised = std::make_unique<MachineState>();
    EXPECT_EQ(zeroed->Memory, initialised->Memory);
    const auto fields = [](const MachineState& m) {
        return std::array<unsigned, 14>{m.A, m.X, m.Y, m.S, m.N, m.V, m.B, m.D, m.I, m.Z, m.C, m.PC,
                                        m.ProgramAddress, m.GoAddress};
    };
    EXPECT_EQ(fields(*zeroed), fields(*initialised));
    zeroed->Memory[0xFFFF] = 1;  // the whole record is writable
    zeroed->GoAddress = 0x0200;
    EXPECT_EQ(zeroed->GoAddress, 0x0200);
}

// A released record comes back for the next one of its size, all 0 again, and never for a record
// of another size: a machine made after a memory was released is writable to its last byte.
TEST(ZeroedRecords, ReleasedOnesComeBackZeroed)
{
    for (int round = 0; round < 3; ++round) {
        ZeroedPtr<MemoryImage> memory = MakeZeroed<MemoryImage>();
        ZeroedPtr<MachineState> machine = MakeZeroed<MachineState>();
        EXPECT_TRUE(std::all_of(memory->begin(), memory->end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(machine->Memory.begin(), machine->Memory.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(machine->GoAddress, 0);
        memory->fill(0x5A);
        machine->Memory.fill(0xA5);
        machine->GoAddress = 0xFFFF;  // the record's last bytes
        memory.reset();
        machine.reset();
    }
}

// A record released by a thread that has ended comes back zeroed on another thread.
TEST(ZeroedRecords, ThoseOfAnEndedThreadComeBackZeroed)
{
    struct Odd {  // a size no other record has, so that the calling thread keeps none of it
        std::array<std::uint8_t, 3 * 4096 + 5> bytes;
    };
    std::thread([] {
        ZeroedPtr<Odd> record = MakeZeroed<Odd>();
        record->bytes.fill(0xFF);
    }).join();
    const ZeroedPtr<Odd> record = MakeZeroed<Odd>();
    EXPECT_TRUE(std::all_of(record->bytes.begin(), record->bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

// The blocks that hold bytes, found and copied: a byte at either end of a block marks it, and a
// copy leaves the unmarked blocks of its target as they were.
TEST(MemoryBlocks, UsedBlocksAreFoundAndOnlyTheyCopied)
{
    auto memory = std::make_unique<MemoryImage>();
    (*memory)[0x0000] = 1;
    (*memory)[0x1FFF] = 2;  // the last byte of block 1
    (*memory)[0xF000] = 3;  // the first of block 15
    const MemoryBlocks used = UsedBlocks(*memory);
    EXPECT_EQ(used, MemoryBlocks("1000000000000011"));

    auto target = std::make_unique<MemoryImage>();
    target->fill(0xAA);
    CopyBlocks(*target, *memory, used);
    for (std::size_t a = 0; a < kMemorySize; ++a) {
        const bool copied = used[a / kMemoryBlock];
        ASSERT_EQ((*target)[a], copied ? (*memory)[a] : 0xAA) << "address " << a;
    }
}

}  // namespace
}  // namespace zolt
