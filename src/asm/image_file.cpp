// Files for the command-line tools, with the system's reason on failure.
#include "image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolt {
namespace {

std::string Failure(const char* action, const std::string& path, int error)
{
    return "cannot " + std::string(action) + " " + path + ": " + std::strerror(error);
}

// Opens a file for reading; a folder is refused with the system's own words.
int OpenForReading(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Failure("open", path, errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = Failure("open", path, EISDIR);
        return -1;
    }
    return fd;
}

}  // namespace

ImageRead ReadImageFile(const std::string& path)
{
    ImageRead result;
    const int fd = OpenForReading(path, result.error);
    if (fd < 0)
        return result;
    // A pipe or a device may hand over fewer bytes than asked: read until the end or until
    // memory is full, then look for one byte more.
    auto* const target = reinterpret_cast<char*>(result.memory.data());
    while (result.bytes < result.memory.size()) {
        const ssize_t got = ::read(fd, target + result.bytes, result.memory.size() - result.bytes);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.error = Failure("read", path, errno);
            break;
        }
        if (got == 0)
            break;
        result.bytes += std::size_t(got);
    }
    if (result.error.empty() && result.bytes == result.memory.size()) {
        char extra;
        ssize_t got;
        do
            got = ::read(fd, &extra, 1);
        while (got < 0 && errno == EINTR);
        result.longer = got > 0;
    }
    ::close(fd);
    return result;
}

TextRead ReadTextFile(const std::string& path, std::size_t limit)
{
    TextRead result;
    const int fd = OpenForReading(path, result.error);
    if (fd < 0)
        return result;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.error = Failure("read", path, errno);
            break;
        }
        if (got == 0)
            break;
        if (result.text.size() + std::size_t(got) > limit) {
            result.error = "cannot read " + path + ": larger than " + std::to_string(limit >> 20) + " MiB";
            result.text.clear();
            break;
        }
        result.text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return result;
}

std::string WriteFileAtomically(const std::string& path, std::string_view data)
{
    // A folder or a device in the target's place stays as it is.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Failure("write", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);

    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return Failure("create", path, errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return Failure("write", path, error);
    };
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += std::size_t(wrote);
    }
    // mkstemp makes the file private; an output file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failure("write", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failure("write", path, error);
    }
    return {};
}

}  // namespace zolt
