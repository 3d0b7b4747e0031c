// Millions of steps over random memory images and registers, restarted whenever a run stops.
// Meant for the sanitizer build: any out-of-bounds access or undefined arithmetic is reported
// there; here the invariants of the machine state are checked after every step.
#include <gtest/gtest.h>

#include <memory>

#include "processor.h"

namespace zolt {
namespace {

void Randomise(MachineState& m, std::mt19937& rng)
{
    for (auto& byte : m.Memory)
        byte = std::uint8_t(rng());
    m.A = std::uint8_t(rng()), m.X = std::uint8_t(rng()), m.Y = std::uint8_t(rng());
    m.S = std::uint16_t(kStackPageFirst + std::uint8_t(rng()));
    m.PC = std::uint16_t(rng());
    m.N = rng() & 1, m.V = rng() & 1, m.D = rng() & 1, m.I = rng() & 1, m.Z = rng() & 1, m.C = rng() & 1;
    m.B = 0;
}

TEST(Soak, TenMillionRandomStepsKeepTheStateValid)
{
    std::mt19937 rng(20261216);
    auto owned = std::make_unique<MachineState>();
    MachineState& m = *owned;
    Randomise(m, rng);

    long stops = 0;
    for (long step = 0; step < 10'000'000; ++step) {
        if (ExecuteInstruction(m) != StepOutcome::Executed) {
            ++stops;
            // Restarting from a fresh image keeps most steps on implemented opcodes; a program of
            // random bytes stops within a few instructions.
            if (stops % 65536 == 0)
                Randomise(m, rng);
            else
                m.PC = std::uint16_t(rng());
        }
        const bool valid = (m.S & 0xFF00) == 0x0100 && (m.N | m.V | m.D | m.I | m.Z | m.C) <= 1 && m.B == 0;
        if (!valid)
            FAIL() << "invalid state after step " << step << ": S=" << m.S;
    }
    EXPECT_GT(stops, 0);
}

}  // namespace
}  // namespace zolt
