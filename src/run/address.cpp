/*
 * Parses, prints and resolves the addresses used in options, conditions and exercise lines.
 * ParseAddress reads either a plain hexadecimal address or a name with an optional signed offset.
 * ParseAddressRange applies it to each side of a dash. Resolve turns a parsed reference into a
 * 16-bit address for one program, using the caller's name lookup. Named references are only
 * range-checked here, at resolve time, because the value of a name differs from program to
 * program.
 */
#include "address.h"

#include "expectation.h"
#include "hex_text.h"
#include "scanner.h"

namespace zolt::run {

std::string AddressRef::Text() const
{
    if (!Named())
        return Hex(std::uint16_t(offset), 4);
    if (offset == 0)
        return name;
    // The ternary yields a 64-bit value, so the magnitude of a negative offset is computed in 64
    // bits: offset -1 prints as "TABLE-1".
    return name + (offset < 0 ? "-" : "+") + std::to_string(offset < 0 ? -std::int64_t(offset) : offset);
}

std::optional<AddressRef> ParseAddress(std::string_view text)
{
    // Hexadecimal is tried first, so a word such as ADD reads as the plain address 0ADD, never as
    // a name.
    if (const auto hex = ParseHex(text, 4))
        return AddressRef::At(std::uint16_t(*hex));
    // A label as the assembler names one: a name, or a cheap local after '@'.
    if (text.empty() || !(IsNameStart(text.front()) || text.front() == '@'))
        return std::nullopt;
    std::size_t end = 1;
    while (end < text.size() && IsNameChar(text[end]))
        ++end;
    AddressRef ref{std::string(text.substr(0, end)), 0};
    text.remove_prefix(end);
    if (text.empty())
        return ref;
    const int sign = text.front() == '+' ? 1 : text.front() == '-' ? -1 : 0;
    if (sign == 0)
        return std::nullopt;
    text.remove_prefix(1);
    std::optional<std::uint64_t> offset;
    // The '$' stays in the text handed to ParseHex, so "+$10" gives an offset of 16 and "+10"
    // gives 10.
    if (!text.empty() && text.front() == '$') {
        if (const auto hex = ParseHex(text, 4))
            offset = *hex;
    } else {
        offset = ParseDecimal(text);
    }
    if (!offset || *offset > 0xFFFF)
        return std::nullopt;
    ref.offset = sign * std::int32_t(*offset);
    return ref;
}

std::optional<std::pair<AddressRef, AddressRef>> ParseAddressRange(std::string_view text)
{
    std::optional<std::pair<AddressRef, AddressRef>> found;
    // Every dash is tried as the split point. In "TABLE-TABLE+7" only the dash after the first
    // TABLE leaves a valid address on both sides.
    for (std::size_t dash = text.find('-'); dash != std::string_view::npos; dash = text.find('-', dash + 1)) {
        auto from = ParseAddress(text.substr(0, dash)), to = ParseAddress(text.substr(dash + 1));
        if (!from || !to)
            continue;
        if (found)
            return std::nullopt;  // two readings: say nothing rather than guess
        found.emplace(std::move(*from), std::move(*to));
    }
    // Only plain addresses can be ordered here, so "0307-0300" is refused while named ranges wait
    // for Resolve.
    if (found && !found->first.Named() && !found->second.Named() && found->second.offset < found->first.offset)
        return std::nullopt;
    return found;
}

std::optional<std::uint16_t> Resolve(const AddressRef& ref, const NameLookup& lookup, std::string& error)
{
    if (!ref.Named())
        return std::uint16_t(ref.offset);
    const auto value = lookup(ref.name);
    if (!value) {
        error = "the program has no label '" + ref.name + "'";
        return std::nullopt;
    }
    // The sum is taken in 64 bits: TABLE at FFFA plus 7 gives 65537, which is refused.
    const std::int64_t address = std::int64_t(*value) + ref.offset;
    if (address < 0 || address > 0xFFFF) {
        error = ref.Text() + " is " + std::to_string(address) + ", outside memory";
        return std::nullopt;
    }
    return std::uint16_t(address);
}

}  // namespace zolt::run
