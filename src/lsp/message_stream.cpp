#include "message_stream.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <istream>
#include <ostream>

namespace zolt::lsp {
namespace {

std::size_t FindNoCase(std::string_view text, std::string_view word)
{
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
    return it == text.end() ? std::string_view::npos : std::size_t(it - text.begin());
}

std::string_view TrimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

MessageReader::MessageReader(std::istream& in, std::size_t maxBodyBytes) : m_in(in), m_maxBody(maxBodyBytes) {}

bool MessageReader::ReadLine(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* buf = m_in.rdbuf();
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            m_in.setstate(std::ios::eofbit);
            return false;
        }
        if (c == '\n')
            break;
        if (line.size() < kMaxHeaderLineBytes)
            line.push_back(char(c));
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

Frame MessageReader::Next()
{
    Frame frame;
    std::string line;
    bool tooLong = false;
    bool sawHeader = false, lengthKnown = false, lengthBad = false;
    std::size_t length = 0;
    std::string problem;
    // The header block ends at an empty line; blank lines before any header are noise between
    // messages and are passed over.
    for (;;) {
        if (!ReadLine(line, tooLong))
            return frame;
        if (line.empty() && !tooLong) {
            if (!sawHeader)
                continue;
            break;
        }
        sawHeader = true;
        if (tooLong) {
            problem = "a header line longer than " + std::to_string(kMaxHeaderLineBytes) + " bytes";
            lengthBad = true;
            continue;
        }
        // After a body shorter than its Content-Length said, the rest of it runs into the next
        // header on one line: the header is found where it starts, so the next message is read.
        const std::size_t header = FindNoCase(line, "Content-Length:");
        if (header == std::string::npos) {
            if (line.find(':') == std::string::npos)
                problem = "a header line without ':'";
            continue;  // Content-Type and anything else are not needed
        }
        const std::string_view value = TrimSpaces(std::string_view(line).substr(header + 15));
        std::size_t parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (value.empty() || error == std::errc::result_out_of_range) {
            // A number too long for size_t is certainly too large; read past as much as we can.
            lengthBad = true;
            problem = "a Content-Length that is no number: '" + std::string(value.substr(0, 40)) + "'";
            if (error == std::errc::result_out_of_range)
                problem = "a Content-Length too large to read";
        } else if (error != std::errc() || end != value.data() + value.size()) {
            lengthBad = true;
            problem = "a Content-Length that is no number: '" + std::string(value.substr(0, 40)) + "'";
        } else {
            length = parsed;
            lengthKnown = true;
        }
    }
    if (!lengthKnown || lengthBad) {
        frame.status = FrameStatus::BadHeader;
        frame.problem = problem.empty() ? "a header without Content-Length" : problem;
        return frame;
    }
    std::streambuf* buf = m_in.rdbuf();
    if (length > m_maxBody) {
        // Read past the body in pieces, so that the claim costs no memory.
        char scratch[16384];
        std::size_t left = length;
        while (left > 0) {
            const std::streamsize got = buf->sgetn(scratch, std::streamsize(std::min(left, sizeof scratch)));
            if (got <= 0) {
                m_in.setstate(std::ios::eofbit);
                return Frame{};
            }
            left -= std::size_t(got);
        }
        frame.status = FrameStatus::TooLarge;
        frame.problem = "a message of " + std::to_string(length) + " bytes, more than the " +
                        std::to_string(m_maxBody) + " this server reads";
        return frame;
    }
    // The body grows as its bytes arrive, so a length that the input never delivers costs nothing.
    char scratch[65536];
    frame.body.reserve(std::min(length, sizeof scratch));
    while (frame.body.size() < length) {
        const std::size_t want = std::min(length - frame.body.size(), sizeof scratch);
        const std::streamsize got = buf->sgetn(scratch, std::streamsize(want));
        if (got <= 0) {
            m_in.setstate(std::ios::eofbit);
            return Frame{};
        }
        frame.body.append(scratch, std::size_t(got));
    }
    frame.status = FrameStatus::Message;
    return frame;
}

bool MessageReader::Ready() const
{
    std::streambuf* buf = m_in.rdbuf();
    return buf && buf->in_avail() > 0;
}

bool WriteMessage(std::ostream& out, std::string_view body)
{
    out << "Content-Length: " << body.size() << "\r\n\r\n";
    out.write(body.data(), std::streamsize(body.size()));
    out.flush();
    return bool(out);
}

}  // namespace zolt::lsp
