#include "uri.h"

namespace zolt::lsp {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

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
        if (i + 2 >= uri.size() || HexValue(uri[i + 1]) < 0 || HexValue(uri[i + 2]) < 0)
            return std::nullopt;
        const char byte = char(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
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
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += c;
        } else {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            uri += '%';
            uri += kDigits[b >> 4];
            uri += kDigits[b & 0xF];
        }
    }
    return uri;
}

}  // namespace zolt::lsp
