// The server fed from a fixed seed: conversations of random but well-formed messages (random
// edits and positions, in and past the text), and the same conversations with their bytes
// mutated (flipped, cut, repeated, lengths rewritten). Whatever arrives, everything the server
// wrote is framed JSON, and it ends with 0 exactly when it answered a shutdown. Under the
// sanitizer build this is the check that the reader and the answers never read or write out of
// bounds.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "lsp_client.h"

namespace zolt::lsp::test {
namespace {

const std::string kUri = "file:///fuzz/prog.s";

const char* const kPieces[] = {"start:", "  lda #$1F", "  sta PORT_A", "@loop:", "  bne @loop", "  jmp start",
                               "COUNT = 5", "  .byte \"\xC3\xA9\xF0\x9F\x98\x80\", 1", "  .org $0200", "; note",
                               "  ldx #COUNT+1", "  rts", "  asl A", "  lda $10,X", "\t", "  .word start, $FFFF",
                               "x equ 3", "  inc", "  lda #'a'"};

std::string RandomSource(std::mt19937& rng)
{
    std::string text;
    const int lines = int(rng() % 30);
    for (int i = 0; i < lines; ++i) {
        text += kPieces[rng() % std::size(kPieces)];
        text += rng() % 8 ? "\n" : "\r\n";
    }
    return text;
}

Json RandomPosition(std::mt19937& rng)
{
    // Mostly inside the text, sometimes far past it or negative.
    const int line = rng() % 10 ? int(rng() % 35) : int(rng()) ;
    const int character = rng() % 10 ? int(rng() % 20) : int(rng());
    return {{"line", line}, {"character", character}};
}

std::vector<Json> RandomConversation(std::mt19937& rng)
{
    std::vector<Json> messages{Request(1, "initialize", {{"capabilities", Json::object()}}),
                               Notification("initialized"),
                               Notification("textDocument/didOpen", OpenParams(kUri, RandomSource(rng)))};
    static const char* const kAsks[] = {"textDocument/hover",      "textDocument/completion",
                                        "textDocument/definition", "textDocument/references",
                                        "textDocument/rename",     "textDocument/prepareRename",
                                        "textDocument/documentSymbol"};
    const int count = int(rng() % 25);
    for (int i = 0; i < count; ++i) {
        if (rng() % 3 == 0) {
            Json change = Json::object();
            change["text"] = RandomSource(rng).substr(0, rng() % 40);
            if (rng() % 4)
                change["range"] = {{"start", RandomPosition(rng)}, {"end", RandomPosition(rng)}};
            Json params = Json::object();
            params["textDocument"] = {{"uri", kUri}, {"version", i + 2}};
            params["contentChanges"] = Json::array({change});
            messages.push_back(Notification("textDocument/didChange", params));
            continue;
        }
        Json params = {{"textDocument", {{"uri", kUri}}}, {"position", RandomPosition(rng)}};
        params["newName"] = rng() % 2 ? "renamed" : "@again";
        params["context"] = {{"includeDeclaration", rng() % 2 == 0}};
        messages.push_back(Request(10 + i, kAsks[rng() % std::size(kAsks)], params));
        if (rng() % 10 == 0)
            messages.push_back(Notification("$/cancelRequest", {{"id", 10 + int(rng() % (i + 1))}}));
    }
    if (rng() % 2)
        messages.push_back(Notification("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}}));
    messages.push_back(Request(999, "shutdown"));
    messages.push_back(Notification("exit"));
    return messages;
}

void Mutate(std::string& bytes, std::mt19937& rng)
{
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 6) {
        case 0: bytes[at] = char(rng()); break;
        case 1: bytes.erase(at, 1 + rng() % 16); break;
        case 2: bytes.insert(at, bytes.substr(rng() % bytes.size(), rng() % 64)); break;
        case 3: bytes.resize(at); break;
        case 4: {  // rewrite a Content-Length
            const std::size_t header = bytes.find("Content-Length: ", at);
            if (header != std::string::npos)
                bytes.insert(header + 16, std::to_string(rng() % 100000));
            break;
        }
        case 5: bytes.insert(at, 1, "{}[]\":,\\\r\n"[rng() % 10]); break;
        }
    }
}

// The ids of the shutdown requests among the messages that arrived whole.
std::vector<Json> ShutdownIds(const std::string& input)
{
    std::vector<Json> ids;
    std::istringstream in(input);
    MessageReader reader(in);
    for (Frame f = reader.Next(); f.status != FrameStatus::EndOfInput; f = reader.Next()) {
        const Json m = Json::parse(f.body, nullptr, false);
        if (f.status == FrameStatus::Message && m.is_object() && m.value("method", Json()) == "shutdown" &&
            m.contains("id"))
            ids.push_back(m["id"]);
    }
    return ids;
}

// Everything written is framed JSON, and the status says whether the server was shut down: 0
// exactly when it answered one of the shutdown requests that arrived whole with its null result.
void ExpectCleanEnd(const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    Server server(out);
    const int status = server.Run(in);
    const std::vector<Json> shutdowns = ShutdownIds(input);
    bool shutDown = false;
    std::istringstream written(out.str());
    MessageReader reader(written);
    for (Frame f = reader.Next(); f.status != FrameStatus::EndOfInput; f = reader.Next()) {
        ASSERT_EQ(f.status, FrameStatus::Message);
        const Json m = Json::parse(f.body, nullptr, false);
        ASSERT_FALSE(m.is_discarded()) << f.body;
        if (m.contains("result") && m["result"].is_null() && m.contains("id") &&
            std::find(shutdowns.begin(), shutdowns.end(), m["id"]) != shutdowns.end())
            shutDown = true;
    }
    EXPECT_EQ(status, shutDown ? 0 : 1);
}

TEST(Fuzz, WellFormedConversationsWithRandomEditsAndPositions)
{
    std::mt19937 rng(20261217);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const Conversation c = Converse(Frames(RandomConversation(rng)));
        EXPECT_EQ(c.status, 0);
        ASSERT_NE(c.ResponseTo(999), nullptr) << "every message was read and shutdown answered";
        for (const Json& m : c.messages) {
            if (m.contains("error")) {
                EXPECT_NE(m["error"]["code"], -32603) << "an internal error: " << m;
            }
        }
    }
}

TEST(Fuzz, MutatedConversationsEndCleanly)
{
    std::mt19937 rng(1);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = Frames(RandomConversation(rng));
        Mutate(bytes, rng);
        ExpectCleanEnd(bytes);
        if (HasFatalFailure())
            return;
    }
}

TEST(Fuzz, RandomBytesEndCleanly)
{
    std::mt19937 rng(2);
    for (int round = 0; round < 1500; ++round) {
        std::string bytes(rng() % 400, '\0');
        for (char& b : bytes)
            b = rng() % 4 ? "Content-Length: 12\r\n{}"[rng() % 23] : char(rng());
        ExpectCleanEnd(bytes);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
}  // namespace zolt::lsp::test
