// The debug adapter's library: the way back over random programs of every opcode, the
// expressions of conditions and watches, and the session fed framed conversations from fixed
// seeds with their bytes mutated (under the sanitizer build, the check that nothing a client
// sends reads or writes out of bounds or hangs the adapter).
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "board.h"
#include "dap_command.h"
#include "history.h"
#include "machine_state.h"
#include "message_stream.h"
#include "program_load.h"
#include "session.h"
#include "watch.h"

namespace zolt::dap {
namespace {

using Json = nlohmann::json;

// Random memory runs every opcode, the stop paths included; undoing every step gives back the
// machine it started from, byte for byte, and each undone step the state before it, also after
// going back part of the way and forward again, with copies far apart and close together.
TEST(History, UndoRestoresEveryStepOfRandomPrograms)
{
    // The same 40 programs run under the default interval and under 7.
    for (const std::size_t interval : {History::kDefaultInterval, std::size_t(7)}) {
        // Reseeding inside the interval loop gives both intervals identical programs.
        std::mt19937 rng(2026);
        for (int program = 0; program < 40; ++program) {
            auto m = std::make_unique<MachineState>();
            for (auto& byte : m->Memory)
                byte = std::uint8_t(rng());
            m->PC = std::uint16_t(rng());
            // S is kept inside page one; X, Y and the other flags stay as the new state sets them.
            m->S = std::uint16_t(kStackPageFirst + std::uint8_t(rng()));
            m->A = std::uint8_t(rng());
            m->C = std::uint8_t(rng() & 1);
            const auto start = std::make_unique<MachineState>(*m);
            // 200 recorded steps stay under the 250 the history is built to keep, so undoing can
            // reach the very start.
            History history(250, interval);
            std::vector<std::unique_ptr<MachineState>> before;
            for (int step = 0; step < 200; ++step) {
                // before[k] is the state before step k, taken and recorded before StepBoard runs
                // it.
                before.push_back(std::make_unique<MachineState>(*m));
                history.Record(*m);
                StepBoard(*m);
            }
            // Undoes from the newest recorded step down to step last, checking after each undo
            // that the machine matches the copy taken before that step.
            const auto undoTo = [&](int last) {
                for (int step = int(history.size()) - 1; step >= last; --step) {
                    ASSERT_TRUE(history.Undo(*m));
                    ASSERT_EQ(std::memcmp(m.get(), before[std::size_t(step)].get(), sizeof(MachineState)), 0)
                        << "interval " << interval << ", program " << program << ", step " << step;
                }
            };
            undoTo(80);
            // Stepping forward again from step 80 must retrace the first run state for state while
            // recording, so the final undo walks back through 140 steps.
            for (int step = 80; step < 140; ++step) {
                ASSERT_EQ(std::memcmp(m.get(), before[std::size_t(step)].get(), sizeof(MachineState)), 0);
                history.Record(*m);
                StepBoard(*m);
            }
            undoTo(0);
            // With everything undone, nothing is left, and the machine equals the copy taken
            // before the first step.
            EXPECT_FALSE(history.Undo(*m));
            EXPECT_EQ(std::memcmp(m.get(), start.get(), sizeof(MachineState)), 0);
        }
    }
}

TEST(History, KeepsOnlyTheNewestStepsInItsFixedMemory)
{
    for (const std::size_t interval : {History::kDefaultInterval, std::size_t(3)}) {
        MachineState m;
        // A two-instruction loop: INX, then JMP back to it, so recorded steps alternate between
        // the two.
        m.Memory[0x0200] = 0xE8;  // INX
        m.Memory[0x0201] = 0x4C;  // JMP $0200
        m.Memory[0x0202] = 0x00;
        m.Memory[0x0203] = 0x02;
        m.PC = 0x0200;
        History history(10, interval);
        // The size is read before anything is recorded; equality after 1000 records shows the
        // history does not grow.
        const std::size_t bytes = history.bytes();
        for (int i = 0; i < 1000; ++i) {
            history.Record(m);
            StepBoard(m);
        }
        // Of 1000 recorded steps, only the newest 10 remain.
        EXPECT_EQ(history.size(), 10u);
        EXPECT_EQ(history.bytes(), bytes);
        // X wraps once: 500 - 256 = 244 = $F4.
        EXPECT_EQ(m.X, 0xF4);  // 500 INX
        while (history.Undo(m)) {
        }
        // The newest 10 steps are five INX and five JMP, so undoing them all takes X from $F4 to
        // $EF.
        EXPECT_EQ(m.X, 0xEF);  // five INX taken back
    }
}

TEST(History, AccessesOfNameWhatTheInstructionTouches)
{
    MachineState m;
    m.S = 0x0100;
    m.X = 0x05;
    m.PC = 0x0200;
    // Writes the bytes at $0200 and asks AccessesOf about them, with PC, S and X left as set above
    // for every case.
    const auto at = [&](std::initializer_list<std::uint8_t> bytes) {
        std::size_t i = 0x0200;
        for (const std::uint8_t b : bytes)
            m.Memory[i++] = b;
        return AccessesOf(m);
    };
    MemoryAccess a = at({0x20, 0x00, 0x03});  // JSR $0300 at S=$0100: pushes at $0100 and, round the page, $01FF
    ASSERT_EQ(a.writes, 2);
    EXPECT_EQ(a.written[0], 0x01FF);
    EXPECT_EQ(a.written[1], 0x0100);
    // $FE + X = $FE + 5 = $103, kept to $03 within page zero.
    a = at({0x95, 0xFE});  // STA $FE,X wraps in page zero
    ASSERT_EQ(a.writes, 1);
    EXPECT_EQ(a.written[0], 0x0003);
    a = at({0xEE, 0x01, 0x09});  // INC $0901 reads and writes
    EXPECT_EQ(a.reads, 1);
    EXPECT_EQ(a.writes, 1);
    a = at({0x4C, 0x01, 0x09});  // JMP touches no data
    EXPECT_EQ(a.reads + a.writes, 0);
}

struct WatchCase {
    const char* text;
    std::int64_t value;
    const char* error;  // a part of the message, or "" for none
};

// Makes gtest print a case by its expression text in failure messages.
void PrintTo(const WatchCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class Watch : public testing::TestWithParam<WatchCase> {};

TEST_P(Watch, Evaluates)
{
    // START is $0200 and the two-byte LDA puts LOOP at $0202, where PC is set below, so both '*'
    // and 'PC = LOOP' see $0202.
    const LoadedProgram program =
        LoadProgramText("TOTAL = $0300\n .org $0200\nSTART: LDA #1\nLOOP: BNE LOOP\n", "w.s");
    ASSERT_TRUE(program.ok());
    const SourceMap& map = program.map;
    MachineState m;
    m.A = 0x1C;
    m.X = 3;
    m.S = 0x01FD;
    m.PC = 0x0202;
    m.C = 1;
    m.Memory[0x0300] = 28;
    m.Memory[0x0303] = 7;
    const WatchResult r = EvaluateWatch(GetParam().text, m, map);
    // A non-empty error part means the case must fail with a message containing it; the value is
    // then not checked.
    if (*GetParam().error) {
        EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
    } else {
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.value, GetParam().value);
    }
}

// Worked cases: [TOTAL] reads $0300, which holds 28, and [TOTAL+X] reads $0303, which holds 7.
// [TOTAL+[TOTAL]-25] is $0300 + 28 - 25 = $0303, also 7. <TOTAL and >TOTAL take the low byte $00
// and the high byte $03. '=' compares like '==', and names match regardless of case.
INSTANTIATE_TEST_SUITE_P(Expressions, Watch, testing::Values(
    WatchCase{"A", 0x1C, ""},
    WatchCase{"x + 1", 4, ""},
    WatchCase{"S", 0x01FD, ""},
    WatchCase{"*", 0x0202, ""},
    WatchCase{"PC = LOOP", 1, ""},
    WatchCase{"[TOTAL]", 28, ""},
    WatchCase{"[TOTAL] = 28", 1, ""},
    WatchCase{"[total] = 28", 1, ""},
    WatchCase{"[TOTAL] == 29", 0, ""},
    WatchCase{"[TOTAL+X] != 7", 0, ""},
    WatchCase{"[TOTAL+[TOTAL]-25]", 7, ""},
    WatchCase{"A >= $1C", 1, ""},
    WatchCase{"A > $1C", 0, ""},
    WatchCase{"A <> 0", 1, ""},
    WatchCase{"X < 4", 1, ""},
    WatchCase{"<TOTAL = 0", 1, ""},
    WatchCase{">TOTAL", 3, ""},
    WatchCase{"C", 1, ""},
    WatchCase{"PORT_A", 0x0901, ""},
    WatchCase{"NOSUCH", 0, "unknown name 'NOSUCH'"},
    WatchCase{"[TOTAL", 0, "'[' without its ']'"},
    WatchCase{"TOTAL]", 0, "']' without its '['"},
    WatchCase{"[$10000]", 0, "outside memory"},
    WatchCase{"A +", 0, "expected"}));

TEST(Watch, LogMessagesFillTheirBraces)
{
    const SourceMap map;
    MachineState m;
    m.X = 3;
    m.Memory[0x10] = 0xAB;
    // Each {expression} becomes its value as $ and two hex digits, '{{' and '}}' stand for literal
    // braces, and an expression's error appears in angle brackets in its place.
    EXPECT_EQ(FormatLogMessage("X={X} byte {[$10]} {{literal}} {NOPE}", m, map),
              "X=$03 byte $AB {literal} <unknown name 'NOPE'>");
}

// A conversation of framed messages through Serve(): what comes out is framed JSON, every request
// has one response, and the adapter ends.
std::vector<Json> Converse(const std::string& input, int& status)
{
    // Serve consumes the whole input and returns the adapter's exit status. What it wrote is then
    // split into frames again, each of which must be a complete message whose body parses as JSON.
    std::istringstream in(input);
    std::ostringstream out, err;
    status = Serve(in, out, err);
    std::istringstream written(out.str());
    lsp::MessageReader reader(written);
    std::vector<Json> messages;
    for (lsp::Frame f = reader.Next(); f.status != lsp::FrameStatus::EndOfInput; f = reader.Next()) {
        EXPECT_EQ(f.status, lsp::FrameStatus::Message);
        messages.push_back(Json::parse(f.body));
    }
    return messages;
}

std::string Frame(const Json& message)
{
    // dump() gives the body as a std::string, so its size is the byte count the header announces.
    const std::string body = message.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Json Request(int seq, const std::string& command, Json arguments = Json::object())
{
    return {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}};
}

TEST(Session, BadInputGetsErrorResponsesAndTheSessionGoesOn)
{
    // Between two good requests come a body that is not JSON, a header whose length is not a
    // number, an array instead of an object, an unknown command, a launch with a number for its
    // program, and a stack trace with nothing launched.
    std::string input = Frame(Request(1, "initialize")) + "Content-Length: 5\r\n\r\n{nope" +
                        "Content-Length: x\r\n\r\n" + Frame(Json::array({1, 2})) + Frame(Request(2, "frobnicate")) +
                        Frame(Request(3, "launch", {{"program", 42}})) + Frame(Request(4, "stackTrace")) +
                        Frame(Request(5, "disconnect"));
    int status = -1;
    const std::vector<Json> messages = Converse(input, status);
    EXPECT_EQ(status, 0);
    std::map<int, Json> responses;
    int unparsed = 0;
    for (const Json& m : messages)
        if (m["type"] == "response") {
            // Responses to messages whose seq could not be read carry request_seq 0, so they are
            // counted apart.
            if (m["request_seq"] == 0)
                ++unparsed;
            else
                responses[m["request_seq"].get<int>()] = m;
        }
    EXPECT_EQ(unparsed, 2);  // the body that is no JSON, and the array
    EXPECT_TRUE(responses[1]["success"].get<bool>());
    EXPECT_EQ(responses[2]["message"], "zolt-dap does not know the request 'frobnicate'");
    EXPECT_FALSE(responses[3]["success"].get<bool>());
    EXPECT_FALSE(responses[4]["success"].get<bool>());
    EXPECT_TRUE(responses[5]["success"].get<bool>());
}

TEST(Session, InputThatEndsWithoutDisconnectEndsTheAdapterWithOne)
{
    int status = -1;
    // The second frame announces 100 bytes but the input ends after six, with no disconnect read,
    // and the adapter must return 1.
    Converse(Frame(Request(1, "initialize")) + "Content-Length: 100\r\n\r\n{\"seq\"", status);
    EXPECT_EQ(status, 1);
}

// Random conversations over a looping program from fixed seeds, their bytes mutated: the adapter
// always ends (the input ends), and everything it wrote is framed JSON.
TEST(Session, MutatedConversationsNeverCrashOrHang)
{
    const std::string program = testing::TempDir() + "/fuzz.s";
    {
        // The ofstream is a temporary, so the file is complete and closed before any launch reads
        // it.
        std::ofstream(program) << " .org $0200\nSTART: LDX #3\nLOOP: DEX\n STA $0901\n BNE LOOP\n JSR START\n BRK\n";
    }
    static const char* const kCommands[] = {"threads", "stackTrace", "scopes", "continue", "next", "stepIn",
                                            "stepOut", "stepBack", "reverseContinue", "pause", "evaluate",
                                            "readMemory", "disassemble", "setBreakpoints", "setDataBreakpoints",
                                            "variables", "goto", "restart", "writeMemory", "setVariable"};
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(23);
    for (int round = 0; round < 60; ++round) {
        std::string input = Frame(Request(1, "initialize")) +
                            Frame(Request(2, "launch", {{"program", program}, {"stopOnEntry", rng() % 2 == 0}})) +
                            Frame(Request(3, "configurationDone"));
        const int count = int(rng() % 20);
        for (int i = 0; i < count; ++i) {
            // One argument object serves every command, each taking the fields it reads; random
            // lines, counts, offsets and references vary what the adapter is asked.
            Json args = {{"threadId", 1},
                         {"source", {{"path", program}}},
                         {"breakpoints", Json::array({{{"line", int(rng() % 9)}, {"condition", "X = 1"}},
                                                      {{"dataId", "0901"}}})},
                         {"expression", rng() % 2 ? "[LOOP+X]" : "A ="},
                         {"memoryReference", "0x01F0"},
                         {"count", int(rng() % 40)},
                         {"instructionCount", int(rng() % 10)},
                         {"instructionOffset", -int(rng() % 5)},
                         {"variablesReference", int(rng() % 7)},
                         {"name", "A"},
                         {"value", "5"},
                         {"data", "AQID"},
                         {"targetId", 0x0202},
                         {"granularity", rng() % 2 ? "instruction" : "line"}};
            input += Frame(Request(4 + i, kCommands[rng() % std::size(kCommands)], args));
        }
        input += Frame(Request(100, "disconnect"));
        if (round % 2) {
            // Odd rounds get one to eight edits: overwrite a byte, erase up to 29 bytes, or
            // duplicate up to 29 bytes in place.
            const int edits = 1 + int(rng() % 8);
            // The empty check keeps rng() % input.size() from dividing by zero once erasures have
            // removed everything.
            for (int e = 0; e < edits && !input.empty(); ++e) {
                const std::size_t at = rng() % input.size();
                switch (rng() % 3) {
                case 0: input[at] = char(rng()); break;
                case 1: input.erase(at, rng() % 30); break;
                default: input.insert(at, input.substr(at, rng() % 30)); break;
                }
            }
        }
        int status = -1;
        Converse(input, status);
        // Only unmutated rounds are certain to reach the disconnect, so only they check the exit
        // status.
        if (round % 2 == 0) {
            EXPECT_EQ(status, 0) << "round " << round;  // unmutated: the disconnect was read
        }
        // Stops at the first round with a failure so one fault does not repeat sixty times.
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace zolt::dap
