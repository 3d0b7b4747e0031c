#include "file_read.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "descriptor.h"
#include "transfer.h"

namespace zolt {
namespace {

// The refusal of something that exists but may not be read, or no error.
FileError Refusal(const std::string& path, const struct stat& info, Accept accept)
{
    if (S_ISDIR(info.st_mode))
        return SystemError("open", path, EISDIR);
    if (accept == Accept::RegularFile && !S_ISREG(info.st_mode))
        return OwnError("open", path, std::string(kNotARegularFile));
    return {};
}

// Opens the file for reading without waiting. A pipe or a device then reads as usual, waiting
// for its writer, so that a pipe is read to its end. A regular file keeps reading without
// waiting: a real one never waits, and one that would (/proc/kmsg, a kernel's event file, which
// claim to be regular files) answers EAGAIN and is refused instead of blocking the program.
// Only a regular file is even opened where that is all that is accepted: opening a device can do
// things of its own.
Descriptor OpenForReading(const std::string& path, Accept accept, FileError& error)
{
    struct stat info {};
    if (accept == Accept::RegularFile) {
        if (::stat(path.c_str(), &info) != 0) {
            error = SystemError("open", path, errno);
            return {};
        }
        if ((error = Refusal(path, info, accept)))
            return {};
    }
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        error = SystemError("open", path, errno);
        return {};
    }
    // Checked again on what was opened, in case a pipe took the name since the look above.
    if (::fstat(file.get(), &info) != 0) {
        error = SystemError("open", path, errno);
        return {};
    }
    if ((error = Refusal(path, info, accept)))
        return {};
    if (S_ISREG(info.st_mode))
        return file;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error = SystemError("open", path, errno);
        return {};
    }
    return file;
}

// The error of a read that failed: a file that claims to be regular but would wait has a reason
// of its own, since the system's ("Resource temporarily unavailable") says nothing to the user.
FileError ReadError(const std::string& path, int number)
{
    if (number == EAGAIN || number == EWOULDBLOCK)
        return OwnError("read", path, std::string(kWouldWait));
    return SystemError("read", path, number);
}

// The start of the file into `into`: in one read, or, with `copied`, a block at a time through a
// buffer of its own, copying only the blocks that hold a byte other than 0.
FileRead ReadStart(const std::string& path, std::span<std::uint8_t> into, Accept accept, std::uint64_t* copied)
{
    FileRead result;
    const Descriptor file = OpenForReading(path, accept, result.error);
    if (!file.valid())
        return result;
    std::array<std::uint8_t, kZeroBlock> block;
    const std::size_t step = copied ? kZeroBlock : into.size();
    for (std::size_t at = 0; at < into.size(); at += step) {
        const std::size_t want = std::min(step, into.size() - at);
        const Transferred got = ReadUpTo(file.get(), copied ? block.data() : into.data() + at, want);
        // A block holds a byte other than 0 when its first is one or it differs from itself one byte
        // on: the C library's memcmp looks at many bytes an instruction.
        if (copied && got.bytes > 0 &&
            (block[0] != 0 || std::memcmp(block.data(), block.data() + 1, got.bytes - 1) != 0)) {
            std::memcpy(into.data() + at, block.data(), got.bytes);
            *copied |= std::uint64_t(1) << (at / kZeroBlock);
        }
        result.bytes += got.bytes;
        if (got.error != 0) {
            result.error = ReadError(path, got.error);
            return result;
        }
        if (got.bytes < want)
            return result;
    }
    char extra;
    result.longer = ReadUpTo(file.get(), &extra, 1).bytes > 0;
    return result;
}

}  // namespace

FileRead ReadFileStart(const std::string& path, std::span<std::uint8_t> into, Accept accept)
{
    return ReadStart(path, into, accept, nullptr);
}

FileRead ReadFileOntoZeros(const std::string& path, std::span<std::uint8_t> zeros, Accept accept, std::uint64_t& copied)
{
    copied = 0;
    return ReadStart(path, zeros, accept, &copied);
}

TextRead ReadTextFile(const std::string& path, Accept accept, std::size_t limit)
{
    TextRead result;
    const Descriptor file = OpenForReading(path, accept, result.error);
    if (!file.valid())
        return result;
    // The bytes are read straight into the text, which starts one byte larger than a regular
    // file's size so that the read that fills it also meets the end of the file; it doubles only
    // for a file that grows meanwhile or reports no size (a pipe, a file of /proc).
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = std::size_t(std::min(std::uintmax_t(info.st_size), std::uintmax_t(limit)));
    std::string& text = result.text;
    text.resize(expected + 1);
    std::size_t have = 0;
    for (;;) {
        const Transferred got = ReadUpTo(file.get(), text.data() + have, text.size() - have);
        have += got.bytes;
        if (have > limit) {
            result.error = OwnError("read", path, "larger than " + std::to_string(limit >> 20) + " MiB");
            text = std::string();
            break;
        }
        if (got.error != 0) {
            result.error = ReadError(path, got.error);
            text.resize(have);
            break;
        }
        if (have < text.size()) {  // the end of the file
            text.resize(have);
            break;
        }
        text.resize(std::min(limit + 1, std::max(text.size() * 2, std::size_t(1) << 16)));
    }
    return result;
}

}  // namespace zolt
