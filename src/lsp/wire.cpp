#include "wire.h"

#include <istream>
#include <ostream>

namespace zolt::lsp {

using Json = nlohmann::json;

Incoming ParseMessage(std::string_view body, int maxDepth)
{
    Incoming incoming;
    bool tooDeep = false;
    std::string lastTopKey;
    // The parser itself keeps its nesting on the heap; the callback refuses every array or object
    // that would open beyond the bound, so nothing deeper is ever built.
    const Json::parser_callback_t bound = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !tooDeep)
            lastTopKey = parsed.is_string() ? parsed.get<std::string>() : std::string();
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= maxDepth) {
            if (!tooDeep)
                incoming.deepMember = depth > 0 ? lastTopKey : std::string();
            tooDeep = true;
            return false;
        }
        return true;
    };
    incoming.message = Json::parse(body.begin(), body.end(), bound, false);
    if (incoming.message.is_discarded()) {
        incoming.kind = IncomingKind::NotJson;
        incoming.message = nullptr;
        incoming.deepMember.clear();
        incoming.problem = "the message is not valid JSON";
    } else if (tooDeep) {
        incoming.kind = IncomingKind::TooDeep;
        incoming.problem = "the message nests arrays and objects deeper than " + std::to_string(maxDepth) + " levels";
    }
    return incoming;
}

BatchReader::BatchReader(std::istream& in, std::size_t maxBodyBytes) : m_reader(in, maxBodyBytes) {}

bool BatchReader::ReadBatch(std::vector<Incoming>& batch, std::size_t maxBatch)
{
    batch.clear();
    // Everything that has already arrived is one batch; the first read may wait.
    while (!m_ended && batch.size() < maxBatch && (batch.empty() || m_reader.Ready())) {
        Frame frame = m_reader.Next();
        switch (frame.status) {
        case FrameStatus::EndOfInput: m_ended = true; break;
        case FrameStatus::Message: batch.push_back(ParseMessage(frame.body)); break;
        case FrameStatus::TooLarge: batch.push_back({IncomingKind::TooLarge, nullptr, {}, frame.problem}); break;
        case FrameStatus::BadHeader: batch.push_back({IncomingKind::BadHeader, nullptr, {}, frame.problem}); break;
        }
    }
    return !batch.empty();
}

bool MessageWriter::Send(const Json& message)
{
    if (!m_failed && !WriteMessage(m_out, JsonText(message)))
        m_failed = true;
    return !m_failed;
}

std::string JsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace zolt::lsp
