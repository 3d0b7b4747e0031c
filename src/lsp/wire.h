// The wire of a JSON protocol over a pair of byte streams, as the Language Server Protocol and
// the Debug Adapter Protocol both speak it: each message framed by a "Content-Length: N" header
// block (message_stream.h), read in batches, parsed with a bound on its depth, written framed.
// It knows nothing of what a message means: a protocol's server takes each batch, answers
// through a MessageWriter, and turns what could not be read into its own protocol's error.
//
//     zolt::lsp::BatchReader reader(std::cin);
//     zolt::lsp::MessageWriter writer(out);             // out: a checked stream
//     std::vector<zolt::lsp::Incoming> batch;
//     while (!writer.failed() && reader.ReadBatch(batch))
//         for (const zolt::lsp::Incoming& in : batch)
//             if (in.kind == zolt::lsp::IncomingKind::Message)
//                 Handle(in.message);                   // a JSON value of bounded depth
//             else
//                 Refuse(in);                           // in.problem says what was wrong
//     writer.Send({{"seq", 1}, {"type", "event"}, {"event", "initialized"}});
//
// Budgets: a body is at most kMaxBodyBytes (larger ones are read past, never held), and no value
// in it is nested deeper than kMaxJsonDepth arrays and objects. A deeper message is not built:
// its values up to the bound are kept (so that its id can still be answered), the deeper ones
// left out, and nothing downstream (a copy, a comparison, the writer) recurses further than the
// bound on what a client sent.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "message_stream.h"

namespace zolt::lsp {

// Arrays and objects nested within one another in a message, at most. The deepest message of
// either protocol nests about ten.
inline constexpr int kMaxJsonDepth = 64;

enum class IncomingKind {
    Message,    // message: the whole message
    NotJson,    // the body is not JSON
    TooDeep,    // message: the values within the depth bound; deepMember: where the bound was met
    TooLarge,   // the body was larger than the reader takes, and was read past
    BadHeader,  // the header block had no usable Content-Length
};

struct Incoming {
    IncomingKind kind = IncomingKind::Message;
    nlohmann::json message;
    std::string deepMember;  // TooDeep: the top-level member ("params", "id") holding the deep value
    std::string problem;     // everything but Message: what was wrong, in a few words
};

// One message body parsed as JSON with the depth bound.
Incoming ParseMessage(std::string_view body, int maxDepth = kMaxJsonDepth);

// Reads framed messages from a stream, as batches of what has already arrived.
class BatchReader {
public:
    explicit BatchReader(std::istream& in, std::size_t maxBodyBytes = kMaxBodyBytes);

    // The next batch: waits for one message, then takes every further one that has already
    // arrived, up to maxBatch. False, with the batch empty, once the input has ended.
    bool ReadBatch(std::vector<Incoming>& batch, std::size_t maxBatch = 1000);

private:
    MessageReader m_reader;
    bool m_ended = false;
};

// Writes framed messages; after a failed write (the client went away) it writes nothing more.
class MessageWriter {
public:
    explicit MessageWriter(std::ostream& out) : m_out(out) {}

    bool Send(const nlohmann::json& message);
    bool failed() const { return m_failed; }

private:
    std::ostream& m_out;
    bool m_failed = false;
};

// JSON as text. Bytes that are not UTF-8 (a document's, quoted in an answer) are written as
// U+FFFD instead of failing the whole message.
std::string JsonText(const nlohmann::json& value);

}  // namespace zolt::lsp
