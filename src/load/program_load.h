// The one way every program reads a program: the simulator's Open, command line, drop and
// --watch, zolt-run and its grading, zolt-asm's disassembly, the debugger. Qt-free.
//
// A program is a memory image (a name ending in .ZLT, in any case: 65,536 raw bytes) or an
// assembly source (any other name), given by its path (the name's bytes, as the command line
// gives them) or, for a caller that holds it, by its text (an editor's buffer). What comes out:
// the 64 KiB memory, which addresses the program wrote (an image: the bytes read), whether it was
// an image, the first instruction of a source, the notices about a short or long image, every
// diagnostic, the files read (a source's includes, for --watch), and the source map
// (source_map.h).
//
//     zolt::LoadedProgram program = zolt::LoadProgram(path);
//     for (const std::string& notice : program.notices)
//         std::cerr << "zolt-run: " << notice << '\n';    // X.ZLT: Complete file not read (...)
//     for (const zolt::Diagnostic& d : program.diagnostics)
//         std::cerr << zolt::FormatDiagnostic(d) << '\n';
//     if (program.error) ... program.error.Message() ...   // the file could not be read
//     else if (program.ok()) machine.Memory = *program.memory, machine.PC = program.Start();
//     if (const auto at = program.map.At(machine.PC)) ... at->file, at->line, at->Where() ...
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"
#include "file_error.h"
#include "file_read.h"
#include "machine_state.h"
#include "source_map.h"

namespace zolt {

// Whether a program file is a memory image: its name ends in .ZLT, in any case. Every other name
// is an assembly source.
bool IsImageName(std::string_view path);

// The notice for a memory image that is not exactly 65,536 bytes, which loads all the same, with
// the file as shown (ShownName): "FILE: Complete file not read (515 of 65536 bytes; the rest of
// memory is 0)" or "FILE: longer than 65536 bytes; only the first 65536 are memory". Empty for a
// whole image.
std::string ImageNotice(std::string_view shownPath, std::size_t bytesRead, bool longer);

enum class ProgramKind {
    ByName,  // an image when IsImageName(), a source otherwise
    Image,   // an image whatever its name (zolt-asm --disassemble)
    Source,
};

struct LoadOptions {
    ProgramKind kind = ProgramKind::ByName;
    // What the program's own file may be (a graded folder and the simulator: regular files only).
    // Included files are always regular files.
    Accept accept = Accept::RegularFile;
    SourceReader* reader = nullptr;  // where includes are read from; nullptr: the disk
    WarningSettings warnings;        // which warnings a source reports, and whether as errors
    bool keepMap = true;             // make the source map
};

struct LoadedProgram {
    ZeroedPtr<MemoryImage> memory = MakeZeroed<MemoryImage>();  // unwritten bytes are 0
    // The blocks of memory that may hold a byte other than 0; the others are all 0, and a copy
    // onto a zeroed memory can leave them out (CopyBlocks).
    MemoryBlocks used = MemoryBlocks().set();
    // An image: the bytes read, from $0000 on; a source: the bytes it assembled. A caller that
    // loads into a memory of its own copies these (the simulator's short image keeps the rest).
    std::bitset<kMemorySize> written;
    bool image = false;
    std::size_t bytesRead = 0;                      // an image: bytes read from the file (at most 65,536)
    std::optional<std::uint16_t> firstInstruction;  // a source: its first instruction in source order
    std::vector<std::string> notices;               // about the file: a short or a long image
    std::vector<Diagnostic> diagnostics;            // every one of the assembly, in source order
    FileError error;                                // the program's file could not be read
    std::vector<std::string> files;                 // read or tried, the program's first
    SourceMap map;                                  // empty for an image
    std::size_t unlistedErrors = 0;                 // errors past the listed diagnostics, only counted

    // Nothing stopped the load: the file was read and, for a source, assembled without errors.
    bool ok() const;
    // The first error of the assembly, or nullptr.
    const Diagnostic* FirstError() const;
    // Every error of the assembly, those past the listed ones too.
    std::size_t ErrorCount() const;
    // Where a run starts without being told: a source's first instruction, otherwise `fallback`.
    std::uint16_t Start(std::uint16_t fallback) const
    {
        return !image && firstInstruction ? *firstInstruction : fallback;
    }
};

// Loads the program at path (the name's bytes).
LoadedProgram LoadProgram(const std::string& path, const LoadOptions& options = {});
// Loads a program whose text the caller holds (an image's bytes, or a source), named fileName.
LoadedProgram LoadProgramText(std::string_view text, std::string_view fileName, const LoadOptions& options = {});

}  // namespace zolt
