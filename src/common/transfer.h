// Reading a descriptor to its end and writing all of a buffer: the two loops that every read and
// write of every program goes through (the file library, the checked standard streams). A call
// may move fewer bytes than asked (pipes, terminals, files of /proc) or be interrupted by a
// signal; both loops go on until done or a real error. They differ only in what a call that
// moves nothing means: for a read, the end of the file; for a write, which has no end to reach,
// a device that takes nothing and gives no reason, reported as ENOSPC rather than tried for ever.
//
//     const zolt::Transferred got = zolt::ReadUpTo(fd, memory.data(), memory.size());
//     if (got.error != 0) ... std::strerror(got.error) ...
//     if (got.bytes < memory.size()) ... the file was shorter ...
//     if (const int error = zolt::WriteAll(fd, data.data(), data.size()).error) ...
#pragma once

#include <cerrno>
#include <cstddef>

#include <sys/types.h>
#include <unistd.h>

namespace zolt {

struct Transferred {
    std::size_t bytes = 0;  // moved before the end, the whole size or the error
    int error = 0;          // 0, or the system's error number
};

namespace detail {

// call(done) moves bytes from offset `done` on and returns what read(2) or write(2) would.
template <class Call>
Transferred TransferAll(std::size_t size, bool zeroEnds, Call call)
{
    Transferred outcome;
    while (outcome.bytes < size) {
        const ssize_t moved = call(outcome.bytes);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            outcome.error = errno;
            break;
        }
        if (moved == 0) {
            if (!zeroEnds)
                outcome.error = ENOSPC;
            break;
        }
        outcome.bytes += std::size_t(moved);
    }
    return outcome;
}

}  // namespace detail

// Reads until the end of the file, a full buffer or an error.
inline Transferred ReadUpTo(int fd, void* into, std::size_t size)
{
    auto* const bytes = static_cast<char*>(into);
    return detail::TransferAll(size, true, [&](std::size_t done) { return ::read(fd, bytes + done, size - done); });
}

// Writes all of data where the descriptor stands.
inline Transferred WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* const bytes = static_cast<const char*>(data);
    return detail::TransferAll(size, false, [&](std::size_t done) { return ::write(fd, bytes + done, size - done); });
}

// Writes all of data at `offset` in the file, whatever the descriptor's position.
inline Transferred WriteAllAt(int fd, const void* data, std::size_t size, off_t offset)
{
    const auto* const bytes = static_cast<const char*>(data);
    return detail::TransferAll(
        size, false, [&](std::size_t done) { return ::pwrite(fd, bytes + done, size - done, offset + off_t(done)); });
}

// Writes all of data from the start of the file, whatever the descriptor's position.
inline Transferred WriteAllFromStart(int fd, const void* data, std::size_t size)
{
    return WriteAllAt(fd, data, size, 0);
}

}  // namespace zolt
