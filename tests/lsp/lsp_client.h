// A test client of the language server: frames messages as an editor does, runs the server over
// string streams, and reads back what it sent.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "message_stream.h"
#include "server.h"

namespace zolt::lsp::test {

using Json = nlohmann::json;

inline std::string Framed(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline Json Request(int id, const std::string& method, Json params = Json::object())
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

inline Json Notification(const std::string& method, Json params = Json::object())
{
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Every message the server wrote, decoded; a frame that is not JSON fails the test.
inline std::vector<Json> Decode(const std::string& output)
{
    std::istringstream in(output);
    MessageReader reader(in);
    std::vector<Json> messages;
    for (Frame f = reader.Next(); f.status != FrameStatus::EndOfInput; f = reader.Next())
        messages.push_back(Json::parse(f.body));
    return messages;
}

// The whole conversation through Run(): the exit status and the server's messages.
struct Conversation {
    int status = -1;
    std::vector<Json> messages;

    const Json* ResponseTo(int id) const
    {
        for (const Json& m : messages)
            if (m.contains("id") && m["id"] == id)
                return &m;
        return nullptr;
    }
    std::vector<Json> Notifications(const std::string& method) const
    {
        std::vector<Json> found;
        for (const Json& m : messages)
            if (m.value("method", "") == method)
                found.push_back(m["params"]);
        return found;
    }
};

inline Conversation Converse(const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    Server server(out);
    Conversation c;
    c.status = server.Run(in);
    c.messages = Decode(out.str());
    return c;
}

inline std::string Frames(const std::vector<Json>& messages)
{
    std::string input;
    for (const Json& m : messages)
        input += Framed(m.dump(-1, ' ', false, Json::error_handler_t::replace));
    return input;
}

inline Json OpenParams(const std::string& uri, const std::string& text, int version = 1)
{
    return {{"textDocument", {{"uri", uri}, {"languageId", "zolt"}, {"version", version}, {"text", text}}}};
}

inline Json At(const std::string& uri, int line, int character)
{
    return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

}  // namespace zolt::lsp::test
