/*
 * The zolt-dap command parses its command line and then serves one Debug Adapter Protocol client,
 * either over the given streams or over one TCP connection accepted on the loopback address. In
 * Serve, a reader thread turns the input into frames and pushes them into a shared Inbox. The
 * session's thread pops those frames and, while the board is running and no frame is waiting,
 * advances the board one slice at a time. When the session or the input ends, the optional
 * stopReading callback (a socket shutdown) unblocks the reader so that it can be joined; a reader
 * that does not finish within 200 ms is detached instead.
 */
#include "dap_command.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "descriptor.h"
#include "message_stream.h"
#include "options.h"
#include "output.h"
#include "session.h"
#include "wire.h"

namespace zolt::dap {
namespace {

constexpr cli::Option kOptions[] = {
    {0, "stdio", "", "speak the protocol over standard input and output (the default)"},
    {0, "port", "N",
     "instead, accept one client on 127.0.0.1 port N (1 to 65535, or\n"
     "0 for a free port, printed on standard output)"},
};
// These statuses are the ones Serve and DapCommand return.
constexpr cli::StatusMeaning kStatuses[] = {
    {cli::kExitOk, "the client disconnected"},
    {cli::kExitBadInput, "the client's input ended without a disconnect, or the output failed"},
    {cli::kExitBadCommandLine, "a bad command line"},
};
constexpr cli::Program kProgram = {
    "zolt-dap", "[--stdio | --port N]",
    "The debug adapter of the ZOLT I board: an editor starts it and speaks the Debug Adapter\n"
    "Protocol with it. It runs a program (an assembly source or a .ZLT memory image) on the exact\n"
    "board, one instruction a step and 20 ms of board time, with breakpoints on lines, labels and\n"
    "addresses, stepping by line or instruction, the registers, flags, port A lights, stack and\n"
    "memory, and steps back through the history of the run.",
    kOptions, kStatuses};

using lsp::Frame;
using lsp::FrameStatus;

// Steps between two looks at the client's messages: about a millisecond of the board.
constexpr std::uint64_t kSlice = 20'000;

// The frames the reader thread has read, for the session's thread.
class Inbox {
public:
    // Setting m_closed on EndOfInput under the lock lets WaitClosed learn that the reader has
    // finished, and notify_one wakes the session's thread, whether it waits in Pop or in
    // WaitClosed.
    void Push(Frame frame)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (frame.status == FrameStatus::EndOfInput)
            m_closed = true;
        m_frames.push_back(std::move(frame));
        m_ready.notify_one();
    }
    // The next frame; without `wait`, nothing when none has arrived.
    std::optional<Frame> Pop(bool wait)
    {
        // With wait set this blocks until a frame arrives; without it an empty queue returns at
        // once, so the caller can run the board instead.
        std::unique_lock<std::mutex> guard(m_lock);
        if (wait)
            m_ready.wait(guard, [&] { return !m_frames.empty(); });
        if (m_frames.empty())
            return std::nullopt;
        Frame frame = std::move(m_frames.front());
        m_frames.pop_front();
        return frame;
    }
    // True when EndOfInput has been pushed, either already or within limit; it waits on the same
    // condition variable that Push signals.
    bool WaitClosed(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_ready.wait_for(guard, limit, [&] { return m_closed; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Frame> m_frames;
    bool m_closed = false;
};

// An input stream buffer over a connected socket.
class SocketBuffer : public std::streambuf {
public:
    explicit SocketBuffer(int fd) : m_fd(fd) {}

protected:
    // Reads up to 64 KiB, retrying when a signal interrupts it; a closed peer (0 bytes) or any
    // other error becomes eof, which ends the frame reader.
    int_type underflow() override
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, m_buffer, sizeof m_buffer);
            if (got > 0) {
                setg(m_buffer, m_buffer, m_buffer + got);
                return traits_type::to_int_type(m_buffer[0]);
            }
            if (got < 0 && errno == EINTR)
                continue;
            return traits_type::eof();
        }
    }

private:
    int m_fd;
    char m_buffer[65536];
};

}  // namespace

int Serve(std::istream& in, std::ostream& out, std::ostream& err, const std::function<void()>& stopReading)
{
    auto inbox = std::make_shared<Inbox>();
    // The inbox is held by shared_ptr so that a detached reader still pushes into a live object
    // after Serve returns.
    std::thread reader([inbox, &in] {
        lsp::MessageReader frames(in);
        for (;;) {
            Frame frame = frames.Next();
            const bool end = frame.status == FrameStatus::EndOfInput;
            inbox->Push(std::move(frame));
            if (end)
                return;
        }
    });
    lsp::MessageWriter writer(out);
    Session session([&](const nlohmann::json& message) { return writer.Send(message); });
    bool inputEnded = false;
    while (!session.Ended()) {
        // The thread blocks only when the session is not running; otherwise an empty inbox means
        // kSlice more steps, so a pause or disconnect is seen about every millisecond of board
        // time.
        std::optional<Frame> frame = inbox->Pop(!session.Running());
        if (!frame) {
            session.Advance(kSlice);
            continue;
        }
        switch (frame->status) {
        case FrameStatus::Message: session.Receive(frame->body); break;
        case FrameStatus::BadHeader:
        // A malformed or oversized frame is reported on err and skipped; the session goes on.
        case FrameStatus::TooLarge: err << "zolt-dap: a message skipped: " << frame->problem << '\n'; break;
        case FrameStatus::EndOfInput: inputEnded = true; break;
        }
        // The end of input leaves the loop even when the session has not ended, and that counts as
        // a failed exit below.
        if (inputEnded)
            break;
    }
    if (stopReading)
        stopReading();
    // A reader blocked on a client that said goodbye but keeps its end open is left to the exit.
    if (inputEnded || inbox->WaitClosed(std::chrono::milliseconds(200)))
        reader.join();
    else
        reader.detach();
    // Exit 0 only when the session ended on its own, the input did not end first, and the output
    // stream is still good.
    return session.Ended() && !inputEnded && out ? cli::kExitOk : cli::kExitBadInput;
}

int DapCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const cli::Parsed line = cli::Parse(kProgram, args);
    if (line.error)
        return cli::Refuse(kProgram, *line.error, err);
    if (line.help || line.version)
        return cli::Answer(kProgram, line, out);
    if (!line.operands.empty())
        return cli::Refuse(kProgram, "unexpected operand '" + line.operands.front() + "'", err);
    if (!line.Has("port"))
        return Serve(in, out, err);
    if (line.Has("stdio"))
        return cli::Refuse(kProgram, "--stdio and --port cannot be used together", err);
    const std::string value = *line.Value("port");
    // Text with non-digits, no digits or more than 5 characters gives -1, and stoi never sees more
    // than 5 digits, so it cannot overflow; "65536" passes this check and is refused by the range
    // check below.
    const auto port = value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos
                          ? -1
                          : std::stoi(value);
    if (port < 0 || port > 65535)
        return cli::Refuse(kProgram, "--port needs a port number from 0 to 65535, not '" + value + "'", err);

    // Only this machine may connect: the adapter runs programs and reads files for its client.
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The listener is bound to the loopback address only.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reports below.
    address.sin_port = htons(std::uint16_t(port));
    const int yes = 1;
    // A failure at socket, setsockopt, bind or listen is reported with errno and gives exit 1; the
    // backlog is 1 because one client is served.
    if (!listener.valid() || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0) {
        err << "zolt-dap: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << '\n';
        return cli::kExitBadInput;
    }
    // The port is read back so that --port 0 prints the real number; endl flushes it so a waiting
    // client sees it before accept blocks.
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    out << "Listening on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    Descriptor client;
    // Accept is retried while a signal interrupts it.
    do
        client.Reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    while (!client.valid() && errno == EINTR);
    if (!client.valid()) {
        err << "zolt-dap: no client connected: " << std::strerror(errno) << '\n';
        return cli::kExitBadInput;
    }
    // The listener is closed once a client is connected, so no second client can connect.
    listener.Reset(-1);
    SocketBuffer input(client.get());
    std::istream socketIn(&input);
    // The client's socket carries both directions: input through SocketBuffer, output through this
    // buffer.
    cli::DescriptorBuffer output(client.get(), 65536);
    std::ostream socketOut(&output);
    // Shutting the socket down ends a reader still waiting on the client.
    return Serve(socketIn, socketOut, err, [&] { ::shutdown(client.get(), SHUT_RDWR); });
}

}  // namespace zolt::dap
