// Memory image files (.ZLT) for the command-line tools, without Qt: the raw 65,536 bytes of
// memory, byte i of the file being the byte at address i.
//
// Reading follows the simulator's Open: at most 65,536 bytes from the start of the file, a
// shorter file filling only the start of memory (the rest stays 0) and saying so, a longer one
// giving its first 65,536 bytes. Writing goes to a temporary file beside the target, renamed over
// it only when every byte went out, so a failure leaves the previous file as it was.
//
//     const zolt::ImageRead read = zolt::ReadImageFile(path);
//     if (!read.error.empty()) { std::cerr << read.error << '\n'; return 1; }
//     if (!read.complete()) std::cerr << path << ": Complete file not read\n";
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"

namespace zolt {

struct ImageRead {
    MemoryImage memory{};
    std::size_t bytes = 0;  // bytes the file gave, at most 65,536
    bool longer = false;    // the file had more than 65,536 bytes
    std::string error;      // empty, or one line naming the file and the system's reason

    bool complete() const { return error.empty() && bytes == kMemorySize; }
};

ImageRead ReadImageFile(const std::string& path);

// Reads a whole text file (an assembly source); error as for ReadImageFile. A file larger than
// the limit is refused rather than read without end (/dev/zero).
inline constexpr std::size_t kTextFileLimit = std::size_t(64) << 20;
struct TextRead {
    std::string text;
    std::string error;
};
TextRead ReadTextFile(const std::string& path, std::size_t limit = kTextFileLimit);

// Whether a program file is a memory image: its name ends in .ZLT, in any case. Every other name
// is an assembly source. The simulator and zolt-run decide alike.
bool IsImageName(std::string_view path);

// A source file read and assembled. `error` is set when the file could not be read (then
// `result` is null); otherwise `result` holds the assembly with its diagnostics, and `files`
// every file the assembly read, the source first, for a caller that reloads when one changes.
struct SourceAssembly {
    std::string error;
    std::unique_ptr<AssembleResult> result;
    std::vector<std::string> files;
};
SourceAssembly AssembleSourceFile(const std::string& path);

// Replaces the file at path with data, atomically. Returns an empty string, or one line naming
// the file and the reason.
std::string WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace zolt
