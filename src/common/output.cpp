#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include "options.h"
#include "transfer.h"

namespace zolt::cli {

void PrepareProtocolStreams()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
}

DescriptorBuffer::DescriptorBuffer(int fd, std::size_t size) : m_fd(fd), m_buffer(new char[size]), m_size(size)
{
    setp(m_buffer.get(), m_buffer.get() + m_size);
}

DescriptorBuffer::~DescriptorBuffer() { Drain(); }

bool DescriptorBuffer::WriteAll(const char* data, std::size_t size)
{
    if (m_error == 0)
        m_error = zolt::WriteAll(m_fd, data, size).error;
    return m_error == 0;
}

bool DescriptorBuffer::Drain()
{
    const std::size_t pending = std::size_t(pptr() - pbase());
    setp(m_buffer.get(), m_buffer.get() + m_size);
    return WriteAll(m_buffer.get(), pending);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size)
{
    if (m_error != 0)
        return 0;
    if (size <= epptr() - pptr()) {
        std::memcpy(pptr(), data, std::size_t(size));
        pbump(int(size));
        return size;
    }
    // Larger than the room left: what is buffered, then the data itself in one write.
    if (!Drain() || !WriteAll(data, std::size_t(size)))
        return 0;
    return size;
}

int DescriptorBuffer::sync() { return Drain() ? 0 : -1; }

StandardStreams::StandardStreams(std::string_view program)
    : m_program(program),
      m_outBuffer(STDOUT_FILENO, 1 << 16),
      m_errBuffer(STDERR_FILENO, 1 << 12),
      out(&m_outBuffer),
      err(&m_errBuffer)
{
    err.setf(std::ios::unitbuf);
}

int StandardStreams::Finish(int status)
{
    out.flush();
    if (const int error = m_outBuffer.Error()) {
        if (error != EPIPE)
            err << m_program << ": cannot write standard output: " << std::strerror(error) << '\n';
        status = kExitBadInput;
    }
    err.flush();
    if (m_errBuffer.Error() != 0)
        status = kExitBadInput;
    return status;
}

}  // namespace zolt::cli
