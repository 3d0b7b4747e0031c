// The floor the run loop is measured against: the plainest fast interpreter of the benchmark
// program, a switch over only the opcodes that bench/mix_program.h uses, with every register and
// flag in a local variable and the memory behind a local pointer. It computes what the board does
// for those opcodes (same PC, stack and N, Z, C rules), so both do the same work on the program.
//
//     const bench::FloorResult end = bench::FloorRun(memory, bench::kMixStart, maxSteps);
#pragma once

#include <cstdint>

namespace bench {

struct FloorResult {
    std::uint64_t steps = 0;  // the stopping break included
    std::uint16_t pc = 0, s = 0;
    std::uint8_t a = 0, x = 0, y = 0, n = 0, z = 0, c = 0;
};

// From pc with S = $01FF and every other register and flag 0, until a break (or any opcode the
// program does not use) or maxSteps steps.
inline FloorResult FloorRun(std::uint8_t* const memory, std::uint16_t start, std::uint64_t maxSteps)
{
    std::uint8_t* const mem = memory;
    std::uint16_t pc = start, s = 0x01FF;
    std::uint8_t a = 0, x = 0, y = 0, n = 0, z = 0, c = 0;
    std::uint64_t steps = 0;
    const auto adc = [&](std::uint8_t v) {
        const unsigned sum = a + v + c;
        a = std::uint8_t(sum), c = sum > 0xFF, n = a >> 7, z = a == 0;
    };
    const auto compare = [&](std::uint8_t r, std::uint8_t v) { n = std::uint8_t(r - v) >> 7, z = r == v, c = r >= v; };
    while (steps < maxSteps) {
        ++steps;
        const std::uint8_t op = mem[pc];
        const std::uint16_t at1 = std::uint16_t(pc + 1), at2 = std::uint16_t(pc + 2);
        switch (op) {
        case 0xA9: a = mem[at1], n = a >> 7, z = a == 0, pc = std::uint16_t(pc + 2); break;       // LDA #
        case 0xA0: y = mem[at1], n = y >> 7, z = y == 0, pc = std::uint16_t(pc + 2); break;       // LDY #
        case 0xA2: x = mem[at1], n = x >> 7, z = x == 0, pc = std::uint16_t(pc + 2); break;       // LDX #
        case 0xA5: a = mem[mem[at1]], n = a >> 7, z = a == 0, pc = std::uint16_t(pc + 2); break;  // LDA zp
        case 0xAD:                                                                                // LDA abs
            a = mem[std::uint16_t(mem[at1] | mem[at2] << 8)], n = a >> 7, z = a == 0, pc = std::uint16_t(pc + 3);
            break;
        case 0xBD:  // LDA abs,X
            a = mem[std::uint16_t((mem[at1] | mem[at2] << 8) + x)], n = a >> 7, z = a == 0, pc = std::uint16_t(pc + 3);
            break;
        case 0xB9:  // LDA abs,Y
            a = mem[std::uint16_t((mem[at1] | mem[at2] << 8) + y)], n = a >> 7, z = a == 0, pc = std::uint16_t(pc + 3);
            break;
        case 0x85: mem[mem[at1]] = a, pc = std::uint16_t(pc + 2); break;                                 // STA zp
        case 0x95: mem[std::uint8_t(mem[at1] + x)] = a, pc = std::uint16_t(pc + 2); break;               // STA zp,X
        case 0x8D: mem[std::uint16_t(mem[at1] | mem[at2] << 8)] = a, pc = std::uint16_t(pc + 3); break;  // STA abs
        case 0x9D:                                                                                       // STA abs,X
            mem[std::uint16_t((mem[at1] | mem[at2] << 8) + x)] = a, pc = std::uint16_t(pc + 3);
            break;
        case 0x69: adc(mem[at1]), pc = std::uint16_t(pc + 2); break;              // ADC #
        case 0x65: adc(mem[mem[at1]]), pc = std::uint16_t(pc + 2); break;         // ADC zp
        case 0xC9: compare(a, mem[at1]), pc = std::uint16_t(pc + 2); break;       // CMP #
        case 0xC5: compare(a, mem[mem[at1]]), pc = std::uint16_t(pc + 2); break;  // CMP zp
        case 0xCD: compare(a, mem[std::uint16_t(mem[at1] | mem[at2] << 8)]), pc = std::uint16_t(pc + 3); break;
        case 0xE0: compare(x, mem[at1]), pc = std::uint16_t(pc + 2); break;                   // CPX #
        case 0x49: a ^= mem[at1], n = a >> 7, z = a == 0, pc = std::uint16_t(pc + 2); break;  // EOR #
        case 0xEE: {                                                                          // INC abs
            const std::uint16_t address = std::uint16_t(mem[at1] | mem[at2] << 8);
            const auto v = std::uint8_t(mem[address] + 1);
            mem[address] = v, n = v >> 7, z = v == 0, pc = std::uint16_t(pc + 3);
            break;
        }
        case 0xE8: ++x, n = x >> 7, z = x == 0, pc = std::uint16_t(pc + 1); break;  // INX
        case 0xC8: ++y, n = y >> 7, z = y == 0, pc = std::uint16_t(pc + 1); break;  // INY
        case 0x18: c = 0, pc = std::uint16_t(pc + 1); break;                        // CLC
        case 0x48: mem[s] = a, s = std::uint16_t(0x0100 | std::uint8_t(s - 1)), pc = std::uint16_t(pc + 1); break;
        case 0x68:  // PLA
            s = std::uint16_t(0x0100 | std::uint8_t(s + 1)), a = mem[s], n = a >> 7, z = a == 0,
            pc = std::uint16_t(pc + 1);
            break;
        case 0x20:  // JSR abs
            mem[s] = std::uint8_t(at2 >> 8), s = std::uint16_t(0x0100 | std::uint8_t(s - 1));
            mem[s] = std::uint8_t(at2), s = std::uint16_t(0x0100 | std::uint8_t(s - 1));
            pc = std::uint16_t(mem[at1] | mem[at2] << 8);
            break;
        case 0x60: {  // RTS
            s = std::uint16_t(0x0100 | std::uint8_t(s + 1));
            const std::uint8_t low = mem[s];
            s = std::uint16_t(0x0100 | std::uint8_t(s + 1));
            pc = std::uint16_t((mem[s] << 8 | low) + 1);
            break;
        }
        case 0x4C: pc = std::uint16_t(mem[at1] | mem[at2] << 8); break;                       // JMP abs
        case 0xD0: pc = std::uint16_t(pc + 2 + (z == 0 ? std::int8_t(mem[at1]) : 0)); break;  // BNE
        case 0x90: pc = std::uint16_t(pc + 2 + (c == 0 ? std::int8_t(mem[at1]) : 0)); break;  // BCC
        default:  // the break, and every opcode the program does not use
            return {steps, std::uint16_t(pc + 1), s, a, x, y, n, z, c};
        }
    }
    return {steps, pc, s, a, x, y, n, z, c};
}

}  // namespace bench
