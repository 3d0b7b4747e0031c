// Standard output and standard error as the programs write them: buffered, every write checked.
// A write that fails (a full disk, /dev/full) is remembered with the system's reason, and Finish
// turns it into one line on standard error and exit status 1; a reader that went away (EPIPE, when
// SIGPIPE is ignored; by default the signal ends the program) ends the program quietly with status 1.
// Long writers (the trace) ask Lost() as they go and stop at once, instead of running on into a
// stream that takes nothing.
//
//     int main(int argc, char** argv)
//     {
//         zolt::cli::StandardStreams io("zolt-run");
//         return io.Finish(RunCommand({argv + 1, argv + argc}, io.out, io.err));
//     }
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace zolt::cli {

// A stream buffer over a file descriptor that keeps the errno of its first failed write; after
// that it takes nothing more.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, std::size_t size);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    int Error() const { return m_error; }  // 0 while every write succeeded

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool Drain();  // writes out what is buffered; false once a write has failed
    bool WriteAll(const char* data, std::size_t size);

    int m_fd;
    // Not zeroed: a tool that prints one line touches one page of it, not all 64 KiB.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size;
    int m_error = 0;
};

// Standard input and output made ready for a protocol server (zolt-lsp, zolt-dap), before any
// other use of them: SIGPIPE ignored, so that a client gone away makes the next write fail and ends
// the server instead of killing it; std::cin unsynchronised from C's stdio and untied, so that it
// buffers what has arrived and the server can tell whether a message is waiting.
void PrepareProtocolStreams();

class StandardStreams {
public:
    explicit StandardStreams(std::string_view program);
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // True once a write to standard output failed: nothing more written there can arrive.
    bool Lost() const { return m_outBuffer.Error() != 0; }

    // Flushes both streams. A failed write to standard output: one line with the reason on
    // standard error (none for a reader that went away), and kExitBadInput; a failed write to
    // standard error: kExitBadInput. Otherwise status unchanged.
    int Finish(int status);

private:
    std::string m_program;
    DescriptorBuffer m_outBuffer, m_errBuffer;

public:
    std::ostream out, err;  // err is flushed after every output operation, as std::cerr is
};

}  // namespace zolt::cli
