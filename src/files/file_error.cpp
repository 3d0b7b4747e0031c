/*
 * Builds FileError values and their one-line message, and makes byte names showable. ShownName
 * walks a name with Utf8SequenceLength, copying each valid sequence and putting U+FFFD in place of
 * each byte that does not begin one.
 */
#include "file_error.h"

#include <cstring>

namespace zolt {

std::string FileError::Message() const
{
    // A null action reads as "use".
    return "cannot " + std::string(action ? action : "use") + " " + ShownName(path) + ": " + reason;
}

FileError SystemError(const char* action, std::string path, int number)
{
    // The system's text is taken when the error is made.
    return {action, number, std::strerror(number), std::move(path)};
}

FileError OwnError(const char* action, std::string path, std::string reason)
{
    return {action, 0, std::move(reason), std::move(path)};
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length of the sequence this byte begins and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    std::size_t length = 0;
    // The second byte's range is 80 to BF by default. It is narrowed to A0–BF after E0 and 90–BF
    // after F0 (no overlong forms), 80–9F after ED (no surrogates), and 80–8F after F4 (nothing
    // past U+10FFFF). Leads C0, C1 and F5 to FF, and continuation bytes, leave length 0.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        // For ED A0 80 the second byte A0 is above 9F, so the result is 0.
        if (k == 1 ? next < low || next > high : next < 0x80 || next > 0xBF)
            return 0;
    }
    return length;
}

std::string ShownName(std::string_view name)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string shown;
    shown.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        if (const std::size_t length = Utf8SequenceLength(name, i)) {
            shown.append(name.substr(i, length));
            i += length;
        } else {
            shown.append(kReplacement);
            // Only one byte is replaced, and the next byte is tried as a start. "\xC3(" becomes
            // U+FFFD followed by "(".
            ++i;
        }
    }
    return shown;
}

}  // namespace zolt
