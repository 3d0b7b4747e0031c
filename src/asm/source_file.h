// Program files by name, for the simulator and zolt-run: which names are memory images, and a
// source file read and assembled, with every file the assembly read.
//
//     if (zolt::IsImageName(path)) ... read the image ...
//     const zolt::SourceAssembly source = zolt::AssembleSourceFile(path, zolt::Accept::RegularFile);
//     if (source.error) ... source.error.Message() ...
//     else if (!source.result->ok()) ... source.result->diagnostics ...
//     else memory = source.result->image;
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"
#include "file_read.h"

namespace zolt {

// Whether a program file is a memory image: its name ends in .ZLT, in any case. Every other name
// is an assembly source.
bool IsImageName(std::string_view path);

// A source file read and assembled. `error` is set when the file could not be read (then
// `result` is null); otherwise `result` holds the assembly with its diagnostics. `files` lists
// every file the assembly read or tried to read, the source first, for a caller that loads it
// again when one of them changes.
struct SourceAssembly {
    FileError error;
    std::unique_ptr<AssembleResult> result;
    std::vector<std::string> files;
};
SourceAssembly AssembleSourceFile(const std::string& path, Accept accept);
// The same with the assembler's options (which reader serves the includes, what it keeps).
SourceAssembly AssembleSourceFile(const std::string& path, Accept accept, const AssembleOptions& options);

}  // namespace zolt
