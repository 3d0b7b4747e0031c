/*
 * Converts between file: URIs and local paths. PathOfUri accepts only an empty or "localhost" host
 * and decodes percent escapes up to any query or fragment; UriOfPath escapes each byte outside a
 * small plain set.
 */
#include "uri.h"

#include "hex_text.h"
#include "scanner.h"

namespace zolt::lsp {

std::optional<std::string> PathOfUri(std::string_view uri)
{
    constexpr std::string_view kScheme = "file://";
    if (uri.substr(0, kScheme.size()) != kScheme)
        return std::nullopt;
    uri.remove_prefix(kScheme.size());
    // file://localhost/path and file:///path name the same file; any other host is not ours.
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    if (slash != 0 && uri.substr(0, slash) != "localhost")
        return std::nullopt;
    uri.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            if (uri[i] == '?' || uri[i] == '#')
                break;
            path += uri[i];
            continue;
        }
        // An escape needs two more characters: a trailing "%4" gives nullopt instead of reading
        // past the end.
        if (i + 2 >= uri.size())
            return std::nullopt;
        const int high = DigitValue(uri[i + 1]), low = DigitValue(uri[i + 2]);
        if (high < 0 || high >= 16 || low < 0 || low >= 16)
            return std::nullopt;
        const char byte = char(high * 16 + low);
        // A decoded zero byte makes the whole URI fail.
        if (byte == '\0')
            return std::nullopt;
        path += byte;
        i += 2;
    }
    return path;
}

std::string UriOfPath(std::string_view path)
{
    std::string uri = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = IsNameChar(c) || c == '-' || c == '.' || c == '~' || c == '/';  // unreserved, and '/'
        if (plain) {
            uri += c;
        } else {
            // A byte outside the plain set becomes '%' and two hex digits, so a space is written
            // as %20.
            uri += '%';
            uri += Hex(b, 2);
        }
    }
    return uri;
}

}  // namespace zolt::lsp
