// Memory image files: the whole 64 KiB memory of the simulated board as a file of raw bytes,
// byte i of the file being the byte at address i, with no header of any kind.
//
// Loading reads at most 65,536 bytes from the start of the file straight into memory; a shorter
// file replaces only the start of memory, a longer one loads its first 65,536 bytes. Only a
// regular file is opened (symlinks followed), and never in a way that waits, so a pipe or a
// device cannot hold the window up.
//
// Saving keeps the file what it was: its name, symlinks to it, its other names (hard links),
// owner, group, mode, ACL and extended attributes. The first choice writes all 65,536 bytes to a
// new file beside the target, without a name until it is complete, and renames it over the
// target only when every byte went out, so a failed or killed save leaves the previous file as
// it was and leaves no partial file behind. Where that copy cannot be made (a folder the saver
// may not write, too little room for a second copy) or cannot carry what the file is (another
// owner, other names), the existing file is rewritten in place, with the room for every byte
// reserved before the first is written and the old bytes put back should it fail. The file
// library (file_write.h) and the program loader (program_load.h) do the work; this unit gives
// them the simulator's names and words. Nothing here shows a message: the caller reads the result
// and decides what the student sees; every failure names the file and the system's reason.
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
#include <string>

#include <QString>

#include "file_error.h"
#include "machine_state.h"

namespace zolt {

struct LoadedProgram;

// What a load or a save did.
struct FileTransfer {
    std::size_t bytes = 0;  // bytes read into memory, or written out and committed
    // Empty, or a full sentence naming the file and the system's reason, e.g.
    // Cannot open file "/x/PROG.ZLT": No such file or directory.
    QString error;

    bool failed() const { return !error.isEmpty(); }
    // Every one of the 65,536 bytes came in or went out.
    bool complete() const { return !failed() && bytes == kMemorySize; }
};

// The error box's sentence for a failed read of the file at path, as for a memory image:
// Cannot open file "/x/prog.asm": No such file or directory.
QString FileErrorText(const FileError& error, const QString& path);

// A memory image the loader read (program_load.h), into memory from address $0000: its bytes
// replace the start of memory and the rest keeps what it held; with the failure's sentence.
FileTransfer TakeImage(const LoadedProgram& image, const QString& shown, MemoryImage& memory);

// Reads up to 65,536 bytes from the start of the file at path into memory from address $0000.
// If the file cannot be opened or is not a regular file, memory is untouched and bytes is 0; if
// a read fails part way, the bytes read before it stay in memory and are counted.
FileTransfer LoadMemoryImage(const QString& path, MemoryImage& memory);

// Replaces the contents of the file at path with the 65,536 bytes of memory, or creates it. On a
// failure bytes tells how many went out before it stopped and the previous file, if there was
// one, is unchanged (after a device error in an in-place rewrite, as far as the device allowed
// putting it back). Refuses anything but a regular file, a file the saver may not write, and a
// loop of symlinks.
FileTransfer SaveMemoryImage(const QString& path, const MemoryImage& memory);

// The same for a name given as bytes, as the command line gives it: a name that is not valid
// UTF-8 has no QString that leads back to it. Messages show it with U+FFFD for each such byte.
FileTransfer LoadMemoryImageAt(const std::string& nativePath, MemoryImage& memory);
FileTransfer SaveMemoryImageAt(const std::string& nativePath, const MemoryImage& memory);

}  // namespace zolt
