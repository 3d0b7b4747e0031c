// Memory image files: the whole 64 KiB memory of the simulated board as a file of raw bytes,
// byte i of the file being the byte at address i, with no header of any kind.
//
// Loading reads at most 65,536 bytes from the start of the file straight into memory; a shorter
// file replaces only the start of memory, a longer one loads its first 65,536 bytes. Saving
// writes all 65,536 bytes to a temporary file beside the target and renames it over the target
// only when every byte went out, so a failed save leaves the previous file as it was and leaves
// no partial file behind. Nothing here shows a message: the caller reads the result and decides
// what the student sees.
//
//     const zolt::FileTransfer loaded = zolt::LoadMemoryImage(path, state.Memory);
//     if (loaded.failed())
//         ShowError(loaded.error);                  // Memory untouched when the open failed
//     else if (!loaded.complete())
//         Message("Complete file not read");
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QString>

#include "machine_state.h"

namespace zolt {

using MemoryImage = std::array<std::uint8_t, kMemorySize>;

// What a load or a save did.
struct FileTransfer {
    std::size_t bytes = 0;  // bytes read into memory, or written out and committed
    // Empty, or a full sentence naming the file and the system's reason, e.g.
    // Cannot open file "/x/PROG.ZLT": No such file or directory.
    QString error;

    bool failed() const { return !error.isEmpty(); }
    // Every one of the 65,536 bytes came in or went out. A save that is not complete has left
    // the previous file untouched.
    bool complete() const { return !failed() && bytes == kMemorySize; }
};

// Reads up to 65,536 bytes from the start of the file at path into memory from address $0000.
// If the file cannot be opened, memory is untouched and bytes is 0; if a read fails part way,
// the bytes read before it stay in memory and are counted.
FileTransfer LoadMemoryImage(const QString& path, MemoryImage& memory);

// Replaces the file at path with the 65,536 bytes of memory, atomically. On a short write or
// any failure nothing is committed: bytes tells how many went out before it stopped and the
// previous file, if there was one, is unchanged. Refuses to replace anything but a regular file.
FileTransfer SaveMemoryImage(const QString& path, const MemoryImage& memory);

}  // namespace zolt
