// An address as zolt-run takes one in its options (--start, --dump), its conditions (--expect,
// an expectations file) and an exercise's lines (start, expect): one to four hexadecimal digits,
// with or without '$' (0300, $C, 20), or, for a source, one of its labels or constants with an
// offset written as the assembler writes numbers (TABLE, TABLE+7, TOTAL-1, TABLE+$10). A word of
// hexadecimal digits alone is always an address, so a label spelled with them (ADD, BEEF) is
// named with an offset: ADD+0.
//
// A name is resolved for each program, through the lookup the caller gives (the program's map):
//
//     const std::optional<zolt::run::AddressRef> at = zolt::run::ParseAddress("TABLE+7");
//     std::string error;
//     if (const auto address = zolt::run::Resolve(*at, lookup, error)) ... *address ...
//     else std::cerr << error;   // "the program has no label 'TABLE'"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zolt::run {

struct AddressRef {
    std::string name;         // a label or constant; empty for a plain address
    std::int32_t offset = 0;  // without a name the address itself, otherwise added to the name's value

    bool Named() const { return !name.empty(); }
    // As it reads back: "0300", "TABLE", "TABLE+7", "TABLE-1".
    std::string Text() const;
    static AddressRef At(std::uint16_t address) { return {{}, address}; }
    std::uint16_t Address() const { return std::uint16_t(offset); }  // a plain one's

    friend bool operator==(const AddressRef&, const AddressRef&) = default;
};

std::optional<AddressRef> ParseAddress(std::string_view text);

// FROM-TO, each an address as above, the dash being the one that leaves an address on each side
// (TABLE-TABLE+7, TABLE-1-TABLE+7). Two plain addresses must not be the wrong way round; named
// ones are checked when they are resolved.
std::optional<std::pair<AddressRef, AddressRef>> ParseAddressRange(std::string_view text);

// A label's or constant's value by name; nothing for a name the program does not have.
using NameLookup = std::function<std::optional<std::int32_t>(const std::string&)>;

// The address: a plain one as it is, a name through lookup. Nothing, with the reason in error,
// for a name the program lacks ("the program has no label 'TOTL'") or one that lands outside
// memory ("TABLE+300 is 10120, outside memory").
std::optional<std::uint16_t> Resolve(const AddressRef& ref, const NameLookup& lookup, std::string& error);

}  // namespace zolt::run
