// Writing an output file of the command-line tools: to a temporary file beside the target,
// renamed over it only when every byte went out, so a failure leaves the previous file as it was.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

// Replaces the file at path with data, atomically. Returns an empty string, or one line naming
// the file and the reason.
std::string WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace zolt
