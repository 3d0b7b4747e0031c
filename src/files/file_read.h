// Reading files by name, for the simulator's Open and the command-line tools: never waiting to
// open (a named pipe with no writer, a device), symlinks followed, every failure a FileError
// that names the step and the system's reason.
//
// What may be read is the caller's choice. The simulator's Open and an assembler's included file
// take only a regular file (a folder is refused with the system's "Is a directory", anything
// else with kNotARegularFile) and read nothing from anything else. A tool's own input also takes
// a pipe or a device, so that `zolt-asm <(generate) -o X.ZLT` works: the open does not wait, and
// a pipe that has no writer reads as empty.
//
//     zolt::MemoryImage memory{};
//     const zolt::FileRead read = zolt::ReadFileStart(path, memory, zolt::Accept::RegularFile);
//     if (read.error) ... read.error.Message() ...  // memory untouched when the open failed
//     else if (read.bytes < memory.size()) ... "Complete file not read" ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "file_error.h"

namespace zolt {

enum class Accept {
    RegularFile,      // a regular file only, as the simulator's Open
    AnyButDirectory,  // also a pipe or a device, read until its end
};

struct FileRead {
    std::size_t bytes = 0;  // bytes read into the buffer, from its start
    bool longer = false;    // the buffer was filled and the file had more
    FileError error;        // if the open failed, nothing was read; if a read failed, `bytes` came first
};

// Reads the start of the file into `into`: until the file ends or `into` is full. Bytes of `into`
// past those read are left as they were.
FileRead ReadFileStart(const std::string& path, std::span<std::uint8_t> into, Accept accept);

// As ReadFileStart, into a buffer that is all 0 already (fresh pages from the system): the file is
// read kZeroBlock bytes at a time and a block is copied in only where it holds a byte other than
// 0, so that the buffer's pages stay untouched where the file is zero. Bit i of `copied` is set
// for the block from byte i * kZeroBlock. At most 64 blocks.
inline constexpr std::size_t kZeroBlock = 4096;
FileRead ReadFileOntoZeros(const std::string& path, std::span<std::uint8_t> zeros, Accept accept,
                           std::uint64_t& copied);

// A whole text file. A file larger than `limit` is refused ("larger than 64 MiB") rather than
// read without end (/dev/zero), and then `text` is empty.
inline constexpr std::size_t kTextFileLimit = std::size_t(64) << 20;
struct TextRead {
    std::string text;
    FileError error;
};
TextRead ReadTextFile(const std::string& path, Accept accept, std::size_t limit = kTextFileLimit);

}  // namespace zolt
