// file: URIs of the protocol and the paths the assembler reads, both ways (percent-encoding of
// the bytes outside the unreserved set, as editors send them).
//
//     PathOfUri("file:///home/ann/my%20prog.s")  // "/home/ann/my prog.s"
//     UriOfPath("/home/ann/my prog.s")           // "file:///home/ann/my%20prog.s"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::lsp {

// The local path of a file: URI, or nullopt for any other scheme or a bad escape.
std::optional<std::string> PathOfUri(std::string_view uri);
std::string UriOfPath(std::string_view path);

}  // namespace zolt::lsp
