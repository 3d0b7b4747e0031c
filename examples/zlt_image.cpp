// zlt-image: turns an annotated hex listing into a memory image file (.ZLT) of the simulator.
//
//     zlt-image LISTING IMAGE
//
// A listing line holds an address of four hexadecimal digits, a colon and the bytes stored from
// that address on, each as two hexadecimal digits; everything from a ';' to the end of the line
// is comment, and so is a blank line:
//
//     0200: A9 01        ; START  LDA #$01
//
// The image is the simulator's whole memory, 65,536 bytes: the listed bytes at their addresses,
// every other byte zero. A malformed line, a byte past $FFFF or a byte listed twice is an error
// reported with its line number, and no image is written.
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "machine_state.h"

namespace {

using zolt::kMemorySize;

std::optional<unsigned> Hex(const std::string& token, std::size_t digits)
{
    if (token.size() != digits)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : token) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: zlt-image LISTING IMAGE\n";
        return 2;
    }
    const std::string listingName = argv[1];
    std::ifstream listing(listingName);
    if (!listing) {
        std::cerr << listingName << ": cannot open\n";
        return 1;
    }

    std::array<std::uint8_t, kMemorySize> memory{};
    std::bitset<kMemorySize> listed;
    std::string line;
    for (int number = 1; std::getline(listing, line); ++number) {
        const auto fail = [&](const std::string& why) {
            std::cerr << listingName << ':' << number << ": " << why << '\n';
            return 1;
        };
        std::istringstream fields(line.substr(0, line.find(';')));
        std::string token;
        if (!(fields >> token))
            continue;
        if (token.size() != 5 || token.back() != ':')
            return fail("expected an address of four hexadecimal digits and a colon, found '" + token + "'");
        const auto address = Hex(token.substr(0, 4), 4);
        if (!address)
            return fail("bad address '" + token + "'");
        std::size_t at = *address;
        bool any = false;
        while (fields >> token) {
            const auto byte = Hex(token, 2);
            if (!byte)
                return fail("expected a byte of two hexadecimal digits, found '" + token + "'");
            if (at >= kMemorySize)
                return fail("bytes run past $FFFF");
            if (listed[at])
                return fail("a byte is already listed at this address");
            memory[at] = std::uint8_t(*byte);
            listed[at] = true;
            ++at;
            any = true;
        }
        if (!any)
            return fail("an address without bytes");
    }

    const std::string imageName = argv[2];
    std::ofstream image(imageName, std::ios::binary | std::ios::trunc);
    image.write(reinterpret_cast<const char*>(memory.data()), std::streamsize(memory.size()));
    image.close();
    if (!image) {
        std::cerr << imageName << ": cannot write\n";
        std::remove(imageName.c_str());
        return 1;
    }
    return 0;
}
