// The server's wire and lifecycle, through its own loop over framed messages: a frame that is
// broken in any of the ways a client or a pipe can break it is answered or skipped and the next
// message is still read; the lifecycle answers each request as the protocol prescribes.
#include <algorithm>

#include <gtest/gtest.h>

#include "lsp_client.h"

namespace zolt::lsp::test {
namespace {

// Framed as initialize with id 1, because any request sent ahead of it is refused with -32002 (see
// RequestBeforeInitialize below); most conversations here start with it.
const std::string kInitialize = Framed(Request(1, "initialize", {{"capabilities", Json::object()}}).dump());
// Shutdown gets id 99 so that its answer never collides with the ids the tests check; exit after
// an answered shutdown makes Run return 0.
const std::string kShutdownExit = Framed(Request(99, "shutdown").dump()) + Framed(Notification("exit").dump());
// A request whose answer shows that the server read on after the broken frame.
const std::string kProbe = Framed(Request(7, "shutdown").dump());

// A frame as a sloppy client writes it: the header's name in lower case, lines ended by '\n'.
std::string BareFrame(const std::string& body) { return "content-length: " + std::to_string(body.size()) + "\n\n" + body; }

// One way of breaking the wire, run by the Framing test between a good initialize and the probe.
struct FramingCase {
    const char* name;
    std::string broken;  // sent between initialize and the probe
    int errorCode;       // the error answered with id null, or 0 for none
};

// googletest finds PrintTo by argument-dependent lookup, so it must sit in the same namespace as
// FramingCase.
void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }  // not its bytes, in a test's name
class Framing : public ::testing::TestWithParam<FramingCase> {};

// The probe is a shutdown, so its null result plus the exit that follows must give status 0 even
// after a broken frame. Errors for frames whose id could not be read come back with id null, and
// those are collected to compare with the case's code.
TEST_P(Framing, BrokenFrameIsAnsweredOrSkippedAndTheNextMessageIsRead)
{
    const FramingCase& c = GetParam();
    const Conversation conversation = Converse(kInitialize + c.broken + kProbe + Framed(Notification("exit").dump()));
    // ASSERT rather than EXPECT because the next line dereferences the pointer.
    ASSERT_NE(conversation.ResponseTo(7), nullptr) << "the message after the broken one was not read";
    EXPECT_EQ((*conversation.ResponseTo(7))["result"], nullptr);
    EXPECT_EQ(conversation.status, 0);
    std::vector<int> nullIdErrors;
    // Only null-id answers are gathered; the probe and initialize carry real ids and are left out.
    for (const Json& m : conversation.messages)
        if (m.contains("id") && m["id"].is_null())
            nullIdErrors.push_back(m["error"]["code"].get<int>());
    // A case with code 0 must produce no null-id answer; any other case must produce exactly one,
    // with that code.
    if (c.errorCode == 0)
        EXPECT_TRUE(nullIdErrors.empty());
    else
        EXPECT_EQ(nullIdErrors, std::vector<int>{c.errorCode});
}

// The lambda names each instance after its case, so a failure reads as Frames/Framing.NotJson and
// not by index.
INSTANTIATE_TEST_SUITE_P(
    Frames, Framing,
    ::testing::Values(
        FramingCase{"NotJson", Framed("{\"jsonrpc\": \"2.0\", \"id\": 3,"), -32700},
        FramingCase{"NotAnObject", Framed("[1, 2, 3]"), -32600},
        FramingCase{"IdOfWrongType", Framed(R"({"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"})"), -32600},
        FramingCase{"NoContentLength", "Content-Type: application/json\r\n\r\n", -32700},
        FramingCase{"LengthNotANumber", "Content-Length: twelve\r\n\r\n", -32700},
        FramingCase{"LengthTooLongForAnyNumber", "Content-Length: 99999999999999999999999999\r\n\r\n", -32700},
        FramingCase{"HeaderLineOverItsBound", std::string(10000, 'x') + "\r\n\r\n", -32700},
        // The body is shorter than its length says: the rest runs into the next header.
        FramingCase{"LengthShorterThanBody", "Content-Length: 5\r\n\r\n{\"jsonrpc\":\"2.0\"}", -32700},
        FramingCase{"LowerCaseHeaderAndBareNewlines", BareFrame(R"({"jsonrpc":"2.0","method":"$/progress"})"), 0},
        FramingCase{"NotificationOfUnknownMethod", Framed(Notification("$/somethingNew").dump()), 0}),
    [](const auto& info) { return info.param.name; });

// A reader bounded at 1000 bytes meets a 5000-byte body: it reports TooLarge with no body, yet
// still consumes all 5000 bytes, so the following "{}" frame starts exactly where it should.
TEST(Framing, BodyOverTheBoundIsReadPastWithoutKeepingIt)
{
    const std::string body(5000, ' ');
    std::istringstream in("Content-Length: 5000\r\n\r\n" + body + Framed("{}"));
    MessageReader reader(in, 1000);
    const Frame big = reader.Next();
    EXPECT_EQ(big.status, FrameStatus::TooLarge);
    EXPECT_TRUE(big.body.empty());
    const Frame next = reader.Next();
    EXPECT_EQ(next.status, FrameStatus::Message);
    EXPECT_EQ(next.body, "{}");
}

// Three cuts: inside the header name, a body 100 bytes long with fewer bytes left, and a length of
// 10^12 with two bytes behind it. Each ends the input without shutdown, so status is 1, while
// initialize is still answered.
TEST(Framing, InputEndingInsideAMessageEndsTheServer)
{
    for (const std::string& cut : {std::string("Content-Len"), std::string("Content-Length: 100\r\n\r\n{\"jsonrpc\""),
                                   std::string("Content-Length: 1000000000000\r\n\r\n{}")}) {
        SCOPED_TRACE(cut);
        const Conversation c = Converse(kInitialize + cut);
        EXPECT_EQ(c.status, 1) << "the input ended without shutdown";
        ASSERT_NE(c.ResponseTo(1), nullptr);
    }
}

// Only the presence of each provider key is checked, not its value.
TEST(Lifecycle, InitializeAnswersTheServersCapabilities)
{
    const Conversation c = Converse(kInitialize + kShutdownExit);
    const Json& result = (*c.ResponseTo(1))["result"];
    EXPECT_EQ(result["serverInfo"]["name"], "zolt-lsp");
    const Json& caps = result["capabilities"];
    EXPECT_EQ(caps["textDocumentSync"]["change"], 2) << "incremental sync";
    for (const char* provider : {"hoverProvider", "completionProvider", "definitionProvider", "referencesProvider",
                                 "renameProvider", "documentSymbolProvider"})
        EXPECT_TRUE(caps.contains(provider)) << provider;
}

// One lifecycle scenario: the messages sent, whose answer to check, and the exit status expected.
struct LifecycleCase {
    const char* name;
    std::vector<Json> messages;  // after nothing: initialize is among them where wanted
    int id;                      // the request whose answer is checked
    int errorCode;               // 0: a result
    int status;                  // the exit status
};

void PrintTo(const LifecycleCase& c, std::ostream* out) { *out << c.name; }
class Lifecycle : public ::testing::TestWithParam<LifecycleCase> {};

// A case with errorCode 0 needs a result member in the answer; otherwise the error code must
// match.
TEST_P(Lifecycle, AnswersAndExitStatus)
{
    const LifecycleCase& c = GetParam();
    const Conversation conversation = Converse(Frames(c.messages));
    EXPECT_EQ(conversation.status, c.status);
    const Json* response = conversation.ResponseTo(c.id);
    ASSERT_NE(response, nullptr);
    if (c.errorCode == 0)
        EXPECT_TRUE(response->contains("result")) << *response;
    else
        EXPECT_EQ((*response)["error"]["code"], c.errorCode) << *response;
}

// kInit has empty params, since Request's default is an empty object.
const Json kInit = Request(1, "initialize");
const Json kExit = Notification("exit");

// Worked cases: a hover before initialize gets -32002, and the exit with no shutdown gives 1. A
// didOpen sent before initialize is dropped, so the later hover names an unknown document and gets
// -32602. After shutdown a hover gets -32600 but status is 0. ExitWithoutShutdown checks id 1,
// because reading stops at exit. A cancel that follows its request in the same input turns the
// answer into -32800.
INSTANTIATE_TEST_SUITE_P(
    Requests, Lifecycle,
    ::testing::Values(
        LifecycleCase{"RequestBeforeInitialize", {Request(2, "textDocument/hover"), kInit, kExit}, 2, -32002, 1},
        LifecycleCase{"NotificationBeforeInitializeIsDropped",
                      {Notification("textDocument/didOpen", OpenParams("file:///a.s", "  nop\n")), kInit,
                       Request(2, "textDocument/hover", At("file:///a.s", 0, 3)), kExit},
                      2, -32602, 1},
        LifecycleCase{"SecondInitialize", {kInit, Request(2, "initialize"), kExit}, 2, -32600, 1},
        LifecycleCase{"UnknownMethod", {kInit, Request(2, "workspace/somethingNew"), kExit}, 2, -32601, 1},
        LifecycleCase{"RequestAfterShutdown",
                      {kInit, Request(2, "shutdown"), Request(3, "textDocument/hover"), kExit}, 3, -32600, 0},
        LifecycleCase{"ShutdownThenExit", {kInit, Request(2, "shutdown"), kExit}, 2, 0, 0},
        LifecycleCase{"ExitWithoutShutdown", {kInit, kExit, Request(2, "shutdown")}, 1, 0, 1},
        LifecycleCase{"EndOfInputWithoutExit", {kInit, Request(2, "shutdown")}, 2, 0, 0},
        LifecycleCase{"ParamsOfWrongShape",
                      {kInit, Notification("textDocument/didOpen", OpenParams("file:///a.s", "  nop\n")),
                       Request(2, "textDocument/hover", {{"textDocument", {{"uri", "file:///a.s"}}}, {"position", "top"}}), kExit},
                      2, -32602, 1},
        LifecycleCase{"CancelledInTheSameBatch",
                      {kInit, Notification("textDocument/didOpen", OpenParams("file:///a.s", "  nop\n")),
                       Request(2, "textDocument/hover", At("file:///a.s", 0, 3)),
                       Notification("$/cancelRequest", {{"id", 2}}), kExit},
                      2, -32800, 1},
        LifecycleCase{"CancelOfAnUnknownRequestIsIgnored",
                      {kInit, Notification("$/cancelRequest", {{"id", 42}}), Request(2, "shutdown"), kExit}, 2, 0, 0}),
    [](const auto& info) { return info.param.name; });

// 10u << 20 is 10485760, so the loop stops at the first line that takes the source to that size;
// one bad instruction then goes last.
TEST(Framing, TenMegabyteDocumentIsAssembledAndAnswered)
{
    std::string source;
    for (int i = 0; source.size() < (10u << 20); ++i)
        source += "C" + std::to_string(i) + " = $1F  ; a constant of a large source, no bytes\n";
    source += "  lda #$1FF\n";
    // Every line ends in '\n', so with n newlines the lines are numbered 0 to n-1 and the lda line
    // is n-1.
    const int lastLine = int(std::count(source.begin(), source.end(), '\n')) - 1;
    // Character 3 falls inside "lda", which starts after two spaces.
    const Conversation c = Converse(Frames({kInit, Notification("textDocument/didOpen", OpenParams("file:///big.s", source)),
                                            Request(2, "textDocument/hover", At("file:///big.s", lastLine, 3)), kExit}));
    ASSERT_NE(c.ResponseTo(2), nullptr);
    // The hover text for the mnemonic names it in bold.
    EXPECT_NE((*c.ResponseTo(2))["result"]["contents"]["value"].get<std::string>().find("**LDA**"), std::string::npos);
    const std::vector<Json> published = c.Notifications("textDocument/publishDiagnostics");
    // One publish for the one open, holding only the diagnostic of the last line; the constants
    // add none.
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    EXPECT_EQ(published[0]["diagnostics"][0]["range"]["start"]["line"], lastLine);
}

// The shutdown after exit is never read, so it has no answer.
TEST(Lifecycle, ExitStopsReadingAtOnce)
{
    const Conversation c = Converse(Frames({kInit, kExit, Request(2, "shutdown")}));
    EXPECT_EQ(c.ResponseTo(2), nullptr);
}

}  // namespace
}  // namespace zolt::lsp::test
