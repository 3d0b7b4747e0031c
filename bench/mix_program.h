// The program the run-loop figures measure: a mix of loads, stores, adds, compares, branches,
// JSR/RTS, the stack and the indexed modes, in two nested loops that end with a jump to $FFF0
// (a break on this board; a peer emulator that has no such stop catches the jump there).
//
// An inner loop of 32 passes, about 20 instructions each with its subroutine, runs 256 times for
// each unit of `blocks`: about 160,000 instructions a block.
//
//     bench::LoadMix(memory, 100);      // memory: the 64 KiB, index = address
//     // run from bench::kMixStart until PC reaches bench::kMixExit
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace bench {

inline constexpr std::uint16_t kMixStart = 0x0200;
inline constexpr std::uint16_t kMixExit = 0xFFF0;

inline void LoadMix(std::uint8_t* memory, std::uint8_t blocks)
{
    const std::uint8_t program[] = {
        0xA9, 0x00,        // $0200 start  LDA #$00
        0x8D, 0x00, 0x05,  // $0202        STA $0500     the count of outer passes, low
        0x8D, 0x01, 0x05,  // $0205        STA $0501     and high
        0xA0, 0x00,        // $0208 outer  LDY #$00
        0xA2, 0x00,        // $020A        LDX #$00
        0xBD, 0x00, 0x03,  // $020C inner  LDA $0300,X
        0x18,              // $020F        CLC
        0x65, 0x20,        // $0210        ADC $20
        0x9D, 0x00, 0x04,  // $0212        STA $0400,X
        0x48,              // $0215        PHA
        0x20, 0x33, 0x02,  // $0216        JSR sub
        0x68,              // $0219        PLA
        0xC8,              // $021A        INY
        0xE8,              // $021B        INX
        0xE0, 0x20,        // $021C        CPX #$20
        0xD0, 0xEC,        // $021E        BNE inner
        0xEE, 0x00, 0x05,  // $0220        INC $0500
        0xD0, 0xE3,        // $0223        BNE outer
        0xEE, 0x01, 0x05,  // $0225        INC $0501
        0xAD, 0x01, 0x05,  // $0228        LDA $0501
        0xCD, 0x02, 0x05,  // $022B        CMP $0502     the blocks to run
        0xD0, 0xD8,        // $022E        BNE outer
        0x4C, 0xF0, 0xFF,  // $0230        JMP $FFF0
        0xA5, 0x21,        // $0233 sub    LDA $21
        0x69, 0x03,        // $0235        ADC #$03
        0x85, 0x21,        // $0237        STA $21
        0xB9, 0x00, 0x03,  // $0239        LDA $0300,Y
        0x95, 0x22,        // $023C        STA $22,X
        0xC5, 0x21,        // $023E        CMP $21
        0x90, 0x02,        // $0240        BCC skip
        0x49, 0xFF,        // $0242        EOR #$FF
        0x60,              // $0244 skip   RTS
    };
    std::fill(memory, memory + 0x10000, std::uint8_t(0));  // $FFF0 holds a break
    std::copy(std::begin(program), std::end(program), memory + kMixStart);
    for (int i = 0; i < 32; ++i)
        memory[0x0300 + i] = std::uint8_t(i * 7 + 3);
    memory[0x0020] = 0x11;
    memory[0x0502] = blocks;
}

}  // namespace bench
