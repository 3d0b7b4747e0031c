// Standard output and standard error as the programs write them: buffered, every write checked.
// A write that fails (a full disk, /dev/full) is remembered with the system's reason, and Finish
// turns it into one line on standard error and exit status 1; a reader that went away (EPIPE, when
// SIGPIPE is ignored; by default the signal ends the program) ends the program quietly with status 1.
// Long writers (the trace) ask Lost() as they go and stop at once, instead of running on into a
// stream that takes nothing.
//
// Two forms of the same two outputs: StandardText for a tool whose body writes text through
// TextOut (zolt-run), and StandardStreams for one whose body takes std::ostream. TextOut formats
// only strings, characters and integers, with no locale: a process that never makes an iostream
// never sets up the C++ library's locale, which costs a short-lived tool more than its own work.
//
//     int main(int argc, char** argv)
//     {
//         zolt::cli::StandardText io("zolt-run");
//         return io.Finish(RunCommand({argv + 1, argv + argc}, io.out, io.err));
//     }
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>

namespace zolt::cli {

// A file descriptor written through a buffer, keeping the errno of its first failed write; after
// that it takes nothing more.
class DescriptorWriter {
public:
    DescriptorWriter(int fd, std::size_t size);
    ~DescriptorWriter();  // writes out what is buffered
    DescriptorWriter(const DescriptorWriter&) = delete;
    DescriptorWriter& operator=(const DescriptorWriter&) = delete;

    // Buffers the bytes, or writes them straight out (after what is buffered) when they do not fit.
    // False once a write has failed.
    bool Write(const char* data, std::size_t size);
    bool Drain();                          // writes out what is buffered; false once a write has failed
    int Error() const { return m_error; }  // 0 while every write succeeded

private:
    bool WriteAll(const char* data, std::size_t size);

    int m_fd;
    // Not zeroed: a tool that prints one line touches one page of it, not all 64 KiB.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size, m_used = 0;
    int m_error = 0;
};

// A stream buffer over a file descriptor, for the std::ostream of a tool or a connection.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, std::size_t size) : m_writer(fd, size) {}

    int Error() const { return m_writer.Error(); }  // 0 while every write succeeded
    DescriptorWriter& Writer() { return m_writer; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    DescriptorWriter m_writer;
};

// Where a tool's text goes: `out << "Steps: " << steps << '\n'`, as on a std::ostream, for
// strings, characters and integers (in decimal, as the "C" locale writes them). A char-sized
// integer (std::uint8_t) is refused at compile time rather than guessed as a number or a letter.
// False once what is written can no longer arrive.
class TextOut {
public:
    TextOut& operator<<(std::string_view text)
    {
        Put(text.data(), text.size());
        return *this;
    }
    TextOut& operator<<(char c)
    {
        Put(&c, 1);
        return *this;
    }
    template <std::integral T>
    requires(!std::is_same_v<T, bool> && sizeof(T) > 1) TextOut& operator<<(T value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Put(digits, std::size_t(end - digits));
        return *this;
    }
    explicit operator bool() const { return Good(); }
    bool operator!() const { return !Good(); }

protected:
    TextOut() = default;
    ~TextOut() = default;
    TextOut(const TextOut&) = default;
    TextOut& operator=(const TextOut&) = default;
    virtual void Put(const char* data, std::size_t size) = 0;
    virtual bool Good() const { return true; }
};

// Text kept in a string (a block made on a worker, a test's output).
class TextString final : public TextOut {
public:
    std::string text;

private:
    void Put(const char* data, std::size_t size) override { text.append(data, size); }
};

// Text to a file descriptor through a DescriptorWriter; with `eachWrite`, written out after every
// output operation, as std::cerr is.
class DescriptorText final : public TextOut {
public:
    DescriptorText(int fd, std::size_t size, bool eachWrite) : m_writer(fd, size), m_eachWrite(eachWrite) {}
    DescriptorWriter& Writer() { return m_writer; }

private:
    void Put(const char* data, std::size_t size) override
    {
        if (m_writer.Write(data, size) && m_eachWrite)
            m_writer.Drain();
    }
    bool Good() const override { return m_writer.Error() == 0; }

    DescriptorWriter m_writer;
    bool m_eachWrite;
};

// Standard input and output made ready for a protocol server (zolt-lsp, zolt-dap), before any
// other use of them: SIGPIPE ignored, so that a client gone away makes the next write fail and ends
// the server instead of killing it; std::cin unsynchronised from C's stdio and untied, so that it
// buffers what has arrived and the server can tell whether a message is waiting.
void PrepareProtocolStreams();

// Flushes both outputs. A failed write to standard output: one line with the reason on standard
// error (none for a reader that went away), and kExitBadInput; a failed write to standard error:
// kExitBadInput. Otherwise status unchanged.
int FinishOutputs(std::string_view program, DescriptorWriter& out, DescriptorWriter& err, int status);

// Standard output and error as TextOut.
class StandardText {
public:
    explicit StandardText(std::string_view program);
    StandardText(const StandardText&) = delete;
    StandardText& operator=(const StandardText&) = delete;

    // True once a write to standard output failed: nothing more written there can arrive.
    bool Lost() const { return !out; }
    int Finish(int status) { return FinishOutputs(m_program, out.Writer(), err.Writer(), status); }

private:
    std::string m_program;

public:
    DescriptorText out, err;  // err is written out after every output operation, as std::cerr is
};

// Standard output and error as std::ostream.
class StandardStreams {
public:
    explicit StandardStreams(std::string_view program);
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // True once a write to standard output failed: nothing more written there can arrive.
    bool Lost() const { return m_outBuffer.Error() != 0; }
    int Finish(int status);

private:
    std::string m_program;
    DescriptorBuffer m_outBuffer, m_errBuffer;

public:
    std::ostream out, err;  // err is flushed after every output operation, as std::cerr is
};

}  // namespace zolt::cli
