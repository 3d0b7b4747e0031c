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

}  // namespace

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
