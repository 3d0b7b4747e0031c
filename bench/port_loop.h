// The program every benchmark runs: a loop at $0200 that counts on port A, mixing loads,
// stores, arithmetic, a compare, a taken branch and a jump.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "machine_state.h"

namespace bench {

inline constexpr std::uint16_t kPortLoopStart = 0x0200;

inline void LoadPortLoop(zolt::MachineState& m)
{
    const std::uint8_t program[] = {
        0xA2, 0x00,        // $0200 LDX #$00
        0xE8,              // $0202 INX
        0x8E, 0x01, 0x09,  // $0203 STX $0901
        0x8A,              // $0206 TXA
        0x69, 0x01,        // $0207 ADC #$01
        0xC9, 0x80,        // $0209 CMP #$80
        0xD0, 0xF5,        // $020B BNE $0202
        0x4C, 0x00, 0x02,  // $020D JMP $0200
    };
    std::copy(std::begin(program), std::end(program), m.Memory.begin() + kPortLoopStart);
    m.PC = kPortLoopStart;
}

}  // namespace bench
