// The benchmark source of 25,000 instructions that asm_measure times beside the other assemblers
// and load_measure loads with its source map: one generator, so that both measure one program.
#pragma once

#include <string>

namespace zolt::bench {

inline constexpr int kSpeedBlocks = 2500;  // of 10 instructions

// The 25,000 instructions from $0200 on (55,001 bytes with the last RTS), after a first line of
// `origin`. xa keeps the whole source in a memory of fixed size, comments too, and this fills most
// of it: hence few comments, and the port written as a number.
inline std::string SpeedSource(const std::string& origin)
{
    std::string s = origin + "\n; generated for the measure\nZP = $20\n";
    for (int i = 0; i < kSpeedBlocks; ++i) {
        const std::string n = std::to_string(i);
        s += "B" + n + ":   LDA #<B" + n + (i % 10 == 0 ? "  ; the low byte\n" : "\n");
        s += "        STA ZP,X\n";
        s += "        LDX B" + std::to_string(i + 1) + ",Y\n";  // the next block's, further down
        s += "L" + n + ":   DEX\n";
        s += "        BNE L" + n + "\n";
        s += "        INC $0901\n";
        s += "        CMP #'A'\n";
        s += "        BEQ B" + n + "\n";
        s += "        ROR $1234\n";
        s += "        ORA #%0101\n";
    }
    return s + "B" + std::to_string(kSpeedBlocks) + ":   RTS\n";
}

}  // namespace zolt::bench
