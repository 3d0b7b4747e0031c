#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace zolt
