// The std::ostream forms of the standard outputs, kept apart from output.cpp: a program that links
// them links the C++ library's streams and locale with their tables, which a tool writing through
// TextOut alone would otherwise relocate and page in at every start without using them.
#include "output.h"

#include <unistd.h>

namespace zolt::cli {

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return m_writer.Drain() ? traits_type::not_eof(c) : traits_type::eof();
    const char byte = traits_type::to_char_type(c);
    return m_writer.Write(&byte, 1) ? c : traits_type::eof();
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size)
{
    return m_writer.Write(data, std::size_t(size)) ? size : 0;
}

int DescriptorBuffer::sync() { return m_writer.Drain() ? 0 : -1; }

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
    err.flush();
    return FinishOutputs(m_program, m_outBuffer.Writer(), m_errBuffer.Writer(), status);
}

}  // namespace zolt::cli
