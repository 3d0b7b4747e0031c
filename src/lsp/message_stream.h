// The framing of the wire (wire.h): message bodies framed by a "Content-Length: N" header block,
// as the Language Server Protocol and the Debug Adapter Protocol send them over standard input
// and output. Bytes only: what a body holds is the caller's to read.
//
// The reader never trusts the header: a line or a body larger than its bound is skipped, not
// held, so a client that sends garbage or a wrong length costs bounded memory; a header block
// without a length is reported and the reader looks for the next one; the end of input is a
// status, not an error.
//
//     zolt::lsp::MessageReader reader(std::cin);
//     for (zolt::lsp::Frame frame = reader.Next(); frame.status != zolt::lsp::FrameStatus::EndOfInput;
//          frame = reader.Next())
//         if (frame.status == zolt::lsp::FrameStatus::Message) Handle(frame.body);
//     zolt::lsp::WriteMessage(std::cout, R"({"jsonrpc":"2.0","id":1,"result":null})");
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zolt::lsp {

// Larger bodies are read past and answered with an error: room for a 10 MB source with its
// escapes, several times over.
inline constexpr std::size_t kMaxBodyBytes = 64u << 20;
// A header line longer than this is no header of the protocol.
inline constexpr std::size_t kMaxHeaderLineBytes = 4096;

enum class FrameStatus {
    Message,     // body holds one message's bytes (not yet known to be JSON)
    BadHeader,   // a header block without a usable Content-Length: skipped
    TooLarge,    // a Content-Length above the reader's bound: the body was read past
    EndOfInput,  // the input ended (possibly inside a message, which is dropped)
};

struct Frame {
    FrameStatus status = FrameStatus::EndOfInput;
    std::string body;
    std::string problem;  // for BadHeader and TooLarge: what was wrong, for the log
};

class MessageReader {
public:
    explicit MessageReader(std::istream& in, std::size_t maxBodyBytes = kMaxBodyBytes);

    Frame Next();
    // Bytes of a further message are already waiting, so reading it will not block.
    bool Ready() const;

private:
    // One header line without its line end; false at the end of input. A line over the bound is
    // consumed to its end and returned as `tooLong`.
    bool ReadLine(std::string& line, bool& tooLong);

    std::istream& m_in;
    std::size_t m_maxBody;
};

// Writes one framed message and flushes; false when the output failed (the client went away).
bool WriteMessage(std::ostream& out, std::string_view body);

}  // namespace zolt::lsp
