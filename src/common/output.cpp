/*
 * Buffers standard output and error in DescriptorWriters, each keeping the errno of its first
 * failed write and refusing later ones. FinishOutputs drains standard output first, so that its
 * failure line can still go to standard error, then drains standard error.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "options.h"
#include "transfer.h"

namespace zolt::cli {

DescriptorWriter::DescriptorWriter(int fd, std::size_t size) : m_fd(fd), m_buffer(new char[size]), m_size(size) {}

DescriptorWriter::~DescriptorWriter() { Drain(); }

bool DescriptorWriter::WriteAll(const char* data, std::size_t size)
{
    // Once an error is kept, nothing more is attempted.
    if (m_error == 0)
        m_error = zolt::WriteAll(m_fd, data, size).error;
    return m_error == 0;
}

bool DescriptorWriter::Drain()
{
    const std::size_t pending = m_used;
    // Cleared before writing, so a failed drain leaves nothing for the destructor to resend.
    m_used = 0;
    return WriteAll(m_buffer.get(), pending);
}

bool DescriptorWriter::Write(const char* data, std::size_t size)
{
    if (m_error != 0)
        return false;
    // Example: 65,000 of 65,536 bytes used, a 1,000-byte write drains the buffer and then writes
    // directly.
    if (size <= m_size - m_used) {
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
        return true;
    }
    // Larger than the room left: what is buffered, then the data itself in one write.
    return Drain() && WriteAll(data, size);
}

int FinishOutputs(std::string_view program, DescriptorWriter& out, DescriptorWriter& err, int status)
{
    out.Drain();
    if (const int error = out.Error()) {
        // A departed reader gets no message but still status 1.
        if (error != EPIPE) {
            const std::string line =
                std::string(program) + ": cannot write standard output: " + std::strerror(error) + '\n';
            err.Write(line.data(), line.size());
        }
        status = kExitBadInput;
    }
    err.Drain();
    if (err.Error() != 0)
        status = kExitBadInput;
    return status;
}

StandardText::StandardText(std::string_view program)
    : m_program(program), out(STDOUT_FILENO, 1 << 16, false), err(STDERR_FILENO, 1 << 12, true)
{
}

}  // namespace zolt::cli
