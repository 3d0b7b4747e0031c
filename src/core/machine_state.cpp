#include "machine_state.h"

#include <chrono>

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

}  // namespace zolt
