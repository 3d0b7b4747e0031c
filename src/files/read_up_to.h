// Reading a file descriptor to the end or until a buffer is full: the one loop that the memory
// image commands and the command-line tools read files with. A read may bring fewer bytes than
// asked (pipes, files of /proc) and may be interrupted by a signal; both go on until the end of
// the file, the buffer is full, or a real error.
//
//     const zolt::ReadOutcome got = zolt::ReadUpTo(fd, memory.data(), memory.size());
//     if (got.error != 0) ... std::strerror(got.error) ...
//     if (got.bytes < memory.size()) ... the file was shorter ...
#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace zolt {

struct ReadOutcome {
    std::size_t bytes = 0;  // read before the end, the full buffer or the error
    int error = 0;          // 0, or the system's error number
};

inline ReadOutcome ReadUpTo(int fd, void* into, std::size_t size)
{
    ReadOutcome outcome;
    auto* const bytes = static_cast<char*>(into);
    while (outcome.bytes < size) {
        const ssize_t got = ::read(fd, bytes + outcome.bytes, size - outcome.bytes);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            outcome.error = errno;
            break;
        }
        if (got == 0)
            break;
        outcome.bytes += std::size_t(got);
    }
    return outcome;
}

}  // namespace zolt
