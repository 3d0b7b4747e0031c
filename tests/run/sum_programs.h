// The programs of the exercise the grading tests use: the sum of the eight bytes at 0300-0307,
// in 0310 and on port A. The board has no ADC absolute,X, so a program adds the bytes one by one.
#pragma once

#include <string>

namespace zolt::run::sums {

// The eight bytes added one by one; clcEach: a CLC before every add, as a right answer has it,
// or only before the first, which is right only while no sum carries.
inline std::string Sum(bool clcEach = true, const std::string& result = "$0310", const std::string& tail = "")
{
    std::string text = "        .org $0200\nstart:  lda $0300\n";
    for (int i = 1; i < 8; ++i)
        text += std::string(clcEach || i == 1 ? "        clc\n" : "") + "        adc $030" + std::to_string(i) + "\n";
    return text + "        sta " + result + "\n        sta PORT_A\n        brk\n" + tail;
}

// The answer to the given data, hard-coded.
inline const char kHardCoded[] = "  .org $0200\n  lda #$24\n  sta $0310\n  sta PORT_A\n  brk\n";

}  // namespace zolt::run::sums
