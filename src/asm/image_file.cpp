// Files for the command-line tools, with the system's reason on failure.
#include "image_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_up_to.h"

namespace zolt {
namespace {

std::string Failure(const char* action, const std::string& path, int error)
{
    return "cannot " + std::string(action) + " " + path + ": " + std::strerror(error);
}

// Opens a file for reading; a folder is refused with the system's own words. The open never
// waits: a named pipe with no writer would hold it until one came. Reads then wait as usual, so a
// pipe that has a writer (a shell's process substitution) is read to its end, and one without
// reads as empty.
int OpenForReading(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = Failure("open", path, errno);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error = Failure("open", path, errno);
        ::close(fd);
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
    // Until the end or until memory is full, then one byte more tells a longer file.
    const ReadOutcome got = ReadUpTo(fd, result.memory.data(), result.memory.size());
    result.bytes = got.bytes;
    if (got.error != 0) {
        result.error = Failure("read", path, got.error);
    } else if (result.bytes == result.memory.size()) {
        char extra;
        result.longer = ReadUpTo(fd, &extra, 1).bytes > 0;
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
        const ReadOutcome got = ReadUpTo(fd, buffer, sizeof buffer);
        if (result.text.size() + got.bytes > limit) {
            result.error = "cannot read " + path + ": larger than " + std::to_string(limit >> 20) + " MiB";
            result.text.clear();
            break;
        }
        result.text.append(buffer, got.bytes);
        if (got.error != 0) {
            result.error = Failure("read", path, got.error);
            break;
        }
        if (got.bytes < sizeof buffer)
            break;  // the end of the file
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

bool IsImageName(std::string_view path)
{
    if (path.size() < 4)
        return false;
    std::string extension(path.substr(path.size() - 4));
    for (char& c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".ZLT";
}

SourceAssembly AssembleSourceFile(const std::string& path)
{
    SourceAssembly assembly;
    assembly.files.push_back(path);
    TextRead source = ReadTextFile(path);
    if (!source.error.empty()) {
        assembly.error = std::move(source.error);
        return assembly;
    }
    assembly.result = std::make_unique<AssembleResult>(Assemble(source.text, path));
    return assembly;
}

}  // namespace zolt
