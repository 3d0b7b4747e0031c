// Hexadecimal as the tools write and read it: upper case with leading zeros ("0901", "0F"), and
// addresses and bytes typed on a command line as one to four (or two) digits, with or without
// the assembler's '$'.
//
//     zolt::Hex(0x901, 4)           // "0901"
//     zolt::ParseHex("$20F", 4)     // 0x020F;  ParseHex("12345", 4) and ParseHex("0x1", 4): none
//     zolt::DigitValue('f')         // 15, in any base that has it
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zolt {

// At least `digits` digits; a larger value shows all of its own.
inline std::string Hex(std::uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The value of a digit in any base up to 36: 0-9, then A-Z in either case as 10-35; -1 for any
// other byte. A caller of base b takes only values below b.
inline int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

// One to `digits` hexadecimal digits of either case, after an optional '$'; nothing else.
inline std::optional<unsigned> ParseHex(std::string_view text, std::size_t digits)
{
    if (!text.empty() && text.front() == '$')
        text.remove_prefix(1);
    if (text.empty() || text.size() > digits)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c);
        if (digit < 0 || digit >= 16)
            return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return value;
}

}  // namespace zolt
