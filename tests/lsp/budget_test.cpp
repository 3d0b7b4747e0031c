// The server's budgets, with the inputs that used to break them: JSON nested far deeper than any
// message needs (in an id the reply would echo, in the params, in a notification) is answered
// with the protocol's error or dropped, and the server reads on; one didChange of thousands of
// ranged edits over a long document costs time linear in the work. Time and memory bounds are
// loose, for a loaded machine and the sanitizer build; the faults they catch cost ten times more.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "lsp_client.h"
#include "text_document.h"

namespace zolt::lsp::test {
namespace {

// A figure of /proc/self/status in KiB: VmRSS, resident memory now; VmHWM, its peak since the
// last ResetPeak.
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string Nested(int depth, const std::string& inner = "1")
{
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

const std::string kInit = Framed(Request(1, "initialize").dump());
const std::string kProbe = Framed(Request(7, "shutdown").dump()) + Framed(Notification("exit").dump());

struct DeepCase {
    const char* name;
    std::string body;  // sent between initialize and the probe
    bool answered;     // an error is answered (-32600), or nothing at all
    Json id;           // the id of that error
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

class DeepJson : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepJson, IsAnsweredOrDroppedAndTheServerReadsOn)
{
    const DeepCase& c = GetParam();
    ResetPeak();
    const long before = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const Conversation conversation = Converse(kInit + Framed(c.body) + kProbe);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(conversation.ResponseTo(7), nullptr) << "the message after the deep one was not read";
    EXPECT_EQ(conversation.status, 0);
    std::vector<Json> errors;
    for (const Json& m : conversation.messages)
        if (m.contains("error"))
            errors.push_back(m);
    if (c.answered) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["error"]["code"], -32600);
        EXPECT_EQ(errors[0]["id"], c.id);
        EXPECT_NE(errors[0]["error"]["message"].get<std::string>().find("deeper than 64 levels"), std::string::npos);
    } else {
        for (const Json& e : errors)
            EXPECT_NE(e["error"]["code"], -32600) << e;
    }
    EXPECT_LT(seconds, 10.0);
    EXPECT_LT(StatusKiB("VmHWM") - before, 64 * 1024) << "a 200 KB message costs a few megabytes at most";
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DeepJson,
    ::testing::Values(
        // What crashed the server's writer: a cancellation whose id is nested 100,000 deep.
        DeepCase{"CancelWithADeepId",
                 R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":)" + Nested(100000) + "}}", false, {}},
        DeepCase{"RequestWithDeepParams",
                 R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"x":)" + Nested(100000) + "}}", true, 5},
        DeepCase{"RequestWithADeepId", R"({"jsonrpc":"2.0","method":"shutdown","id":)" + Nested(100000) + "}", true, nullptr},
        DeepCase{"NotificationWithDeepParams",
                 R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":)" + Nested(100000) + "}", false, {}},
        DeepCase{"DeepArrayOfObjects", Nested(50000, R"({"a":[{"b":1}]})"), true, nullptr},
        // At the bound and just past it: 64 levels are a message, 65 are not.
        DeepCase{"SixtyFourLevelsAreAMessage",
                 R"({"jsonrpc":"2.0","id":6,"method":"workspace/x","params":)" + Nested(63) + "}", false, {}},
        DeepCase{"SixtyFiveLevelsAreNot",
                 R"({"jsonrpc":"2.0","id":6,"method":"workspace/x","params":)" + Nested(64) + "}", true, 6}),
    [](const auto& info) { return info.param.name; });

TEST(DeepJson, SixtyFourLevelsReachTheMethodTable)
{
    // Within the bound the request is dispatched as any other (an unknown method here).
    const Conversation c = Converse(
        kInit + Framed(R"({"jsonrpc":"2.0","id":6,"method":"workspace/x","params":)" + Nested(63) + "}") + kProbe);
    ASSERT_NE(c.ResponseTo(6), nullptr);
    EXPECT_EQ((*c.ResponseTo(6))["error"]["code"], -32601);
}

// ---- edits

// A document of `lines` lines of a replace-all's kind: from the third line on, each has the word
// to replace at column 13, and the source assembles without an error before and after.
constexpr int kWordColumn = 13;
std::string LongDocument(int lines)
{
    std::string text = "COUNT = 1\nTOTAL = 2\n";
    char line[64];
    for (int i = 2; i < lines; ++i) {
        std::snprintf(line, sizeof line, "L%05d:  lda COUNT ; line %05d\n", i, i);
        text += line;
    }
    return text;
}

TEST(Edits, FiveThousandRangedEditsInOneChangeCostTimeLinearInTheWork)
{
    constexpr int kLines = 20000, kEdits = 5000;
    const std::string uri = "file:///budget/long.s";
    std::ostringstream out;
    Server server(out);
    server.Receive(Request(1, "initialize").dump());
    server.Receive(Notification("textDocument/didOpen", OpenParams(uri, LongDocument(kLines))).dump());
    // What a replace-all of COUNT by TOTAL sends: one edit a line, from the last line up, as
    // editors order them; and then as many again from the top down.
    Json changes = Json::array();
    for (int i = 0; i < kEdits; ++i) {
        const int line = kLines - 1 - 4 * i, at = kWordColumn;
        changes.push_back({{"range", {{"start", {{"line", line}, {"character", at}}}, {"end", {{"line", line}, {"character", at + 5}}}}},
                           {"text", "TOTAL"}});
    }
    for (int i = 0; i < kEdits; ++i) {
        const int line = 4 * i + 2, at = kWordColumn;
        changes.push_back({{"range", {{"start", {{"line", line}, {"character", at}}}, {"end", {{"line", line}, {"character", at + 5}}}}},
                           {"text", "TOTAL\n"}});  // a line more each time, above the next
    }
    Json params = Json::object();
    params["textDocument"] = {{"uri", uri}, {"version", 2}};
    params["contentChanges"] = changes;
    const std::string body = Notification("textDocument/didChange", params).dump();
    ResetPeak();
    const long before = StatusKiB("VmRSS");
    double start = CpuSeconds();
    server.Receive(body);
    const double ranged = CpuSeconds() - start;
    EXPECT_LT(StatusKiB("VmHWM") - before, 256 * 1024);

    // The text is what the edits make: the last line, moved down by the inserted line ends, holds
    // the new name.
    out.str({});
    server.Receive(Request(2, "textDocument/hover", At(uri, kLines - 1 + kEdits, kWordColumn + 1)).dump());
    const std::vector<Json> answers = Decode(out.str());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0]["result"]["contents"]["value"].get<std::string>().find("**TOTAL** = `$02`"), std::string::npos)
        << answers[0];

    // The floor, measured beside it: a text of as many lines sent whole, which costs the same
    // reading, assembling and publishing and no edit at all. With each edit costing the whole
    // text the edits took a hundred times the floor.
    params["textDocument"]["version"] = 3;
    params["contentChanges"] = Json::array({{{"text", LongDocument(kLines + kEdits)}}});
    const std::string wholeBody = Notification("textDocument/didChange", params).dump();
    start = CpuSeconds();
    server.Receive(wholeBody);
    const double whole = CpuSeconds() - start;
    std::printf("%d ranged edits: %.3f s of processor time; the same text whole: %.3f s\n", 2 * kEdits, ranged, whole);
    EXPECT_LT(ranged, 3 * whole + 1.0) << "each edit must not cost the whole text";
}

// The gap buffer against the text rebuilt from scratch after every edit: random edits of
// random texts with every kind of line end and multi-byte characters, also ones that join a
// "\r" and a "\n" into one line end or split them.
TEST(Edits, AppliedInOneRunAsIfEachReindexedTheWholeText)
{
    std::mt19937 rng(20261217);
    const char* const pieces[] = {"a", "bc", "\n", "\r", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", " lda #1", ""};
    const auto randomText = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += pieces[rng() % std::size(pieces)];
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::string initial = randomText(int(rng() % 40));
        std::vector<std::string> texts;
        std::vector<TextChange> changes;
        TextDocument reference(initial);
        for (int i = 0, n = 1 + int(rng() % 12); i < n; ++i) {
            texts.push_back(randomText(int(rng() % 5)));
            const auto position = [&] { return Position{int(rng() % 9) - 1, int(rng() % 7)}; };
            TextChange change{std::pair{position(), position()}, {}};
            if (rng() % 15 == 0)
                change.range.reset();
            changes.push_back(change);
        }
        for (std::size_t i = 0; i < changes.size(); ++i) {
            changes[i].text = texts[i];
            // The reference: one change at a time, the text indexed afresh after each.
            if (changes[i].range) {
                std::string text = reference.text();
                std::size_t a = reference.OffsetOf(changes[i].range->first), b = reference.OffsetOf(changes[i].range->second);
                if (b < a)
                    std::swap(a, b);
                text.replace(a, b - a, texts[i]);
                reference.SetText(text);
            } else {
                reference.SetText(texts[i]);
            }
        }
        TextDocument document(initial);
        document.Apply(changes);
        ASSERT_EQ(document.text(), reference.text());
        ASSERT_EQ(document.lineCount(), reference.lineCount());
        for (int line = 0; line < reference.lineCount(); ++line)
            ASSERT_EQ(document.Line(line), reference.Line(line)) << line;
    }
}

}  // namespace
}  // namespace zolt::lsp::test
