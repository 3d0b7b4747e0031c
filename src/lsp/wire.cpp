#include "wire.h"

#include <istream>
#include <ostream>

namespace zolt::lsp {

using Json = nlohmann::json;

namespace {

// Builds the value of a message as nlohmann's own parser does, in one pass and without recursion,
// but opens no array or object beyond the depth bound: such a value, and all within it, is
// skipped (an element left out of its array, a member out of its object).
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BoundedBuilder(Json& root, int maxDepth) : m_root(root), m_maxDepth(maxDepth) {}

    bool null() { return Value(nullptr); }
    bool boolean(bool value) { return Value(value); }
    bool number_integer(number_integer_t value) { return Value(value); }
    bool number_unsigned(number_unsigned_t value) { return Value(value); }
    bool number_float(number_float_t value, const string_t&) { return Value(value); }
    bool string(string_t& value) { return Value(std::move(value)); }
    bool binary(binary_t& value) { return Value(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(string_t& key)
    {
        if (m_skipping == 0) {
            m_key = std::move(key);
            if (m_open.size() == 1)
                m_topKey = m_key;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool tooDeep = false;
    std::string deepMember;

private:
    // Puts a value where the parse stands: the root, the next element, or the member just named.
    Json* Place(Json&& value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& member = parent[m_key];
        member = std::move(value);
        return &member;
    }
    bool Value(Json&& value)
    {
        if (m_skipping == 0)
            Place(std::move(value));
        return true;
    }
    bool Open(Json&& container)
    {
        if (m_skipping > 0) {
            ++m_skipping;
        } else if (int(m_open.size()) >= m_maxDepth) {
            if (!tooDeep)
                deepMember = m_open.empty() ? std::string() : m_topKey;
            tooDeep = true;
            m_skipping = 1;
        } else {
            m_open.push_back(Place(std::move(container)));
        }
        return true;
    }
    bool Close()
    {
        if (m_skipping > 0)
            --m_skipping;
        else
            m_open.pop_back();
        return true;
    }

    Json& m_root;
    const int m_maxDepth;
    std::vector<Json*> m_open;   // the arrays and objects being filled, outermost first
    std::size_t m_skipping = 0;  // depth within a skipped value
    string_t m_key, m_topKey;
};

}  // namespace

Incoming ParseMessage(std::string_view body, int maxDepth)
{
    Incoming incoming;
    BoundedBuilder builder(incoming.message, maxDepth);
    if (!Json::sax_parse(body.begin(), body.end(), &builder)) {
        incoming.kind = IncomingKind::NotJson;
        incoming.message = nullptr;
        incoming.problem = "the message is not valid JSON";
    } else if (builder.tooDeep) {
        incoming.kind = IncomingKind::TooDeep;
        incoming.deepMember = builder.deepMember;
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
