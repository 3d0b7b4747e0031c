#include "file_read.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "descriptor.h"
#include "read_up_to.h"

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

// Opens the file for reading without waiting, then makes its reads wait as usual, so that a pipe
// that has a writer is read to its end. Only a regular file is even opened where that is all that
// is accepted: opening a device can do things of its own.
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
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error = SystemError("open", path, errno);
        return {};
    }
    return file;
}

}  // namespace

FileRead ReadFileStart(const std::string& path, std::span<std::uint8_t> into, Accept accept)
{
    FileRead result;
    const Descriptor file = OpenForReading(path, accept, result.error);
    if (!file.valid())
        return result;
    const ReadOutcome got = ReadUpTo(file.get(), into.data(), into.size());
    result.bytes = got.bytes;
    if (got.error != 0) {
        result.error = SystemError("read", path, got.error);
    } else if (result.bytes == into.size()) {
        char extra;
        result.longer = ReadUpTo(file.get(), &extra, 1).bytes > 0;
    }
    return result;
}

TextRead ReadTextFile(const std::string& path, Accept accept, std::size_t limit)
{
    TextRead result;
    const Descriptor file = OpenForReading(path, accept, result.error);
    if (!file.valid())
        return result;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && std::size_t(info.st_size) <= limit)
        result.text.reserve(std::size_t(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ReadOutcome got = ReadUpTo(file.get(), buffer, sizeof buffer);
        if (result.text.size() + got.bytes > limit) {
            result.error = OwnError("read", path, "larger than " + std::to_string(limit >> 20) + " MiB");
            result.text.clear();
            break;
        }
        result.text.append(buffer, got.bytes);
        if (got.error != 0) {
            result.error = SystemError("read", path, got.error);
            break;
        }
        if (got.bytes < sizeof buffer)
            break;  // the end of the file
    }
    return result;
}

}  // namespace zolt
