// zolt-run on an assembly source speaks the source's names: each trace and port line ends with
// the instruction's label and line, the summary says where the run stopped, and the faults a
// student meets (a forgotten RTS, an overwritten return address) are named where they happen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "run_command.h"

namespace zolt::run {
namespace {

using fixture::Command;
using fixture::FromReadme;
using fixture::Lines;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Counts down on the lights: 04, 02, 01, then a break. The same bytes as the image below.
const char kCountdown[] =
    "; counts down on the lights\n"  // 1
    "        .org $0200\n"            // 2
    "start:  lda #4\n"                // 3  0200
    "loop:   sta PORT_A\n"            // 4  0202
    "        lsr a\n"                 // 5  0205
    "        bne loop\n"              // 6  0206
    "        brk\n";                  // 7  0208
const std::vector<std::uint8_t> kCountdownBytes = {0xA9, 0x04, 0x8D, 0x01, 0x09, 0x4A, 0xD0, 0xFA, 0x00};

// SUM forgets its RTS and runs on into TABLE, whose first byte is no instruction.
const char kForgottenRts[] =
    "; the sum of TABLE in TOTAL\n"  // 1
    "TOTAL = $0300\n"                // 2
    "        .org $0200\n"           // 3
    "start:  jsr sum\n"              // 4  0200
    "        sta TOTAL\n"            // 5  0203
    "        brk\n"                  // 6  0206
    "sum:    lda TABLE\n"            // 7  0207
    "        clc\n"                  // 8  020A
    "        adc TABLE+1\n"          // 9  020B
    "        adc TABLE+2\n"          // 10 020E
    "        adc TABLE+3\n"          // 11 0211
    "TABLE:  .byte 1, 2, 3, 4\n";    // 12 0214

// TOTAL is in the stack page by mistake: storing the sum overwrites the low byte of the return
// address that JSR pushed, so RTS returns to $021C + 1, a byte the program never wrote.
const char kOverwrittenReturn[] =
    "TOTAL = $01FE\n"       // 1
    "        .org $0200\n"  // 2
    "start:  jsr sum\n"     // 3  0200
    "        brk\n"         // 4  0203
    "sum:    lda #$1C\n"    // 5  0204
    "        sta TOTAL\n"   // 6  0206
    "        rts\n";        // 7  0209

// The sum of TABLE in TOTAL, done right: 0A.
const char kSumTable[] =
    "TOTAL = $0300\n"              // 1
    "        .org $0200\n"         // 2
    "start:  jsr sum\n"            // 3  0200
    "        sta TOTAL\n"          // 4  0203
    "        brk\n"                // 5  0206
    "sum:    lda TABLE\n"          // 6  0207
    "        clc\n"                // 7  020A
    "        adc TABLE+1\n"        // 8  020B
    "        adc TABLE+2\n"        // 9  020E
    "        adc TABLE+3\n"        // 10 0211
    "        rts\n"                // 11 0214
    "TABLE:  .byte 1, 2, 3, 4\n";  // 12 0215

// A delay routine that ends in JMP instead of RTS: each of 245 calls leaves its two return bytes,
// 490 in all, and the stack goes round its page on the 128th call's second push.
const char kJmpInsteadOfRts[] =
    "        .org $0200\n"
    "start:  ldx #245\n"     // step 1
    "again:  jsr delay\n"    // step 25k - 23 for the k-th call
    "back:   dex\n"
    "        bne again\n"
    "        brk\n"
    "delay:  ldy #10\n"
    "wait:   dey\n"
    "        bne wait\n"
    "        jmp back\n";    // should be rts

TEST_F(Command, EachTraceLineOfASourceEndsWithItsLabelAndLine)
{
    const std::string source = File("count.s", kCountdown);
    ASSERT_EQ(Run({Image("COUNT.ZLT", kCountdownBytes), "--trace"}), 0);
    const std::vector<std::string> image = Lines(out);
    ASSERT_EQ(Run({source, "--trace"}), 0) << err;
    const std::vector<std::string> named = Lines(out);
    const std::vector<std::string> tags = {
        "start+0 " + source + ":3", "loop+0 " + source + ":4", "loop+3 " + source + ":5", "loop+4 " + source + ":6",
        "loop+0 " + source + ":4",  "loop+3 " + source + ":5", "loop+4 " + source + ":6", "loop+0 " + source + ":4",
        "loop+3 " + source + ":5",  "loop+4 " + source + ":6", "loop+6 " + source + ":7",
    };
    ASSERT_EQ(named.size(), image.size() + 1) << out;  // the summary's line of where it stopped
    // Each step's line is the image's line as it was, then the place: greps on either still work.
    for (std::size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(named[i], image[i] + "  " + tags[i]);
    EXPECT_EQ(named[tags.size()], image[tags.size()]);  // "Break instruction encountered"
    EXPECT_EQ(named[tags.size() + 1], "Stopped at 0208: loop+6, " + source + ":7");
    EXPECT_EQ(std::vector<std::string>(named.begin() + long(tags.size()) + 2, named.end()),
              std::vector<std::string>(image.begin() + long(tags.size()) + 1, image.end()));

    // The port lines, kept or streamed, name the instruction that changed the lights.
    ASSERT_EQ(Run({source, "--ports", "--trace-last", "1"}), 0) << err;
    EXPECT_EQ(Lines(out).at(0), "      8      0.16s PA=01 .......*  PC=0205 A=01 X=00 Y=00 S=01FF NVBDIZC=0000000  "
                                "loop+0 " + source + ":4");
}

// Where a run on a source stopped: the summary's second line, after the board's own text.
struct StopCase {
    const char* name;
    const char* source;
    std::vector<std::string> args;
    int status;
    const char* stop;   // the board's text, unchanged
    std::string place;  // FILE stands for the source's path
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopPlaces : public Command, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopPlaces, TheSummaryNamesWhereTheRunStopped)
{
    const StopCase& c = GetParam();
    const std::string source = File("prog.s", c.source);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), source);
    EXPECT_EQ(Run(args), c.status) << err;
    const auto lines = Lines(out);
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], c.stop);
    std::string place = c.place;
    if (const std::size_t at = place.find("FILE"); at != std::string::npos)
        place.replace(at, 4, source);
    EXPECT_EQ(lines[1], place);
    EXPECT_EQ(lines[2].rfind("Steps: ", 0), 0u) << lines[2];
}

const StopCase kStops[] = {
    {"ABreakOnItsLine", kCountdown, {}, 0, "Break instruction encountered", "Stopped at 0208: loop+6, FILE:7"},
    {"AForgottenRtsRunsIntoData", kForgottenRts, {}, 3, "instruction code at 0214 not implemented",
     "0214 is data: TABLE+0, FILE:12"},
    {"AnOverwrittenReturnAddress", kOverwrittenReturn, {}, 0, "Break instruction encountered",
     "Stopped at 021D, a byte the program never wrote"},
    {"AStepLimitNamesTheNextInstruction", kCountdown, {"--max-steps", "4"}, 4, "Step limit of 4 steps reached",
     "Stopped at 0202: loop+0, FILE:4"},
    {"ALineUnderNoLabel", "        .org $0200\n        nop\n        brk\n", {}, 0, "Break instruction encountered",
     "Stopped at 0201: FILE:3"},
};
INSTANTIATE_TEST_SUITE_P(Command, StopPlaces, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Command, TheTraceShowsWhereAReturnWentAstray)
{
    const std::string source = File("total.s", kOverwrittenReturn);
    ASSERT_EQ(Run({source, "--trace-last", "3"}), 0) << err;
    const auto lines = Lines(out);
    ASSERT_GE(lines.size(), 3u) << out;
    const auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    // The store into the stack page, the RTS that follows it, then a step on no line of the source.
    EXPECT_TRUE(endsWith(lines[0], " PA=00  sum+2 " + source + ":6")) << lines[0];
    EXPECT_NE(lines[1].find(" RTS "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("PC=021D"), std::string::npos) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], " PA=00  sum+5 " + source + ":7")) << lines[1];
    EXPECT_EQ(lines[2].rfind("      5      0.10s 021D  00        BRK ", 0), 0u) << lines[2];
    EXPECT_TRUE(endsWith(lines[2], " PA=00")) << "no place for a byte the source never wrote: " << lines[2];
}

TEST_F(Command, TheJsonLineSaysWhereASourceStopped)
{
    ASSERT_EQ(Run({File("sumtab.s", kForgottenRts), "--json"}), 5) << err;
    const Json line = Json::parse(out);
    EXPECT_EQ(line["stopped_at"], Json::parse(R"({"address": "0214", "label": "TABLE", "offset": 0,
        "file": ")" + (dir / "sumtab.s").string() + R"(", "line": 12, "column": 9, "data": true})"));
    ASSERT_EQ(Run({File("astray.s", kOverwrittenReturn), "--json"}), 0) << err;
    EXPECT_EQ(Json::parse(out)["stopped_at"], Json::parse(R"({"address": "021D", "label": null, "offset": null,
        "file": null, "line": null, "column": null, "data": null})"));
    // An image has no source: its line is as it always was.
    ASSERT_EQ(Run({Image("COUNT.ZLT", kCountdownBytes), "--json"}), 0) << err;
    EXPECT_FALSE(Json::parse(out).contains("stopped_at")) << out;
}

// The student's guide shows both as a student runs them, from the program's folder.
TEST_F(Command, TheGuidesExamplesRunAsWritten)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    File("sumtab.s", kForgottenRts);
    Run({"sumtab.s"});
    const std::string stopped = out;
    File("sumtab.s", kSumTable);
    std::vector<std::string> words;
    std::istringstream command(FromReadme("  zolt-run sumtab.s --dump", "  zolt-run sumtab.s --dump"));
    for (std::string word; command >> word;)
        words.push_back(word);
    const int status = Run(std::vector<std::string>(words.begin() + 1, words.end()));
    fs::current_path(before);

    EXPECT_EQ(stopped.substr(0, stopped.find("Steps: ")),
              FromReadme("  instruction code at 0214", "  0214 is data: TABLE+0, sumtab.s:12"));
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(out.find("0215  01 02 03 04\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  pass  TOTAL=0A\n"), std::string::npos) << out;
}

// Labels and constants stand wherever an address does, for each program by its own map.
struct NamedCase {
    const char* name;
    std::vector<std::string> args;  // after the program
    int status;
    std::vector<std::string> lines;  // that the output holds, in order
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class NamesInOptions : public Command, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(NamesInOptions, StandForTheirAddresses)
{
    const NamedCase& c = GetParam();
    const std::string source = File("sum.s", kSumTable);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), source);
    EXPECT_EQ(Run(args), c.status) << err;
    EXPECT_EQ(err, "");
    const auto lines = Lines(out);
    auto from = lines.begin();
    for (std::string expected : c.lines) {
        if (const std::size_t at = expected.find("FILE"); at != std::string::npos)
            expected.replace(at, 4, source);
        from = std::find(from, lines.end(), expected);
        EXPECT_NE(from, lines.end()) << "no line '" << expected << "' (in order) in\n" << out;
    }
}

const NamedCase kNamed[] = {
    {"ConditionsOnAConstantAndALabel",
     {"--expect", "TOTAL=0A", "--expect", "table+2=03,04", "--expect", "TOTAL=28"}, 5,
     {"  pass  TOTAL=0A", "  pass  table+2=03,04", "  FAIL  TOTAL=28 (got TOTAL=0A)"}},
    {"AShortHexadecimalAddress", {"--expect", "300=0A", "--expect", "$300=0A"}, 0,
     {"  pass  0300=0A", "  pass  0300=0A"}},
    {"DumpBetweenTwoNames", {"--dump", "TABLE-TABLE+3"}, 0, {"0215  01 02 03 04"}},
    {"DumpFromALabelToAnAddress", {"--dump", "TABLE-1-0216"}, 0, {"0214  60 01 02"}},
    {"StartAtALabel", {"--start", "sum", "--max-steps", "0"}, 4,
     {"Stopped at 0207: sum+0, FILE:6", "PC=0207 A=00 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=00 ........"}},
    {"StartAtALabelWithAnOffset", {"--start", "SUM+3", "--max-steps", "0"}, 4,
     {"PC=020A A=00 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=00 ........"}},
};
INSTANTIATE_TEST_SUITE_P(Command, NamesInOptions, ::testing::ValuesIn(kNamed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Command, ANameTheProgramLacksIsAClearError)
{
    const std::string source = File("sum.s", kSumTable);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{source, "--start", "LOPP"}, "zolt-run: --start LOPP: the program has no label 'LOPP'\n"},
        {{source, "--dump", "TABLE+3-TABLE"}, "zolt-run: --dump TABLE+3-TABLE: FROM is above TO (0218 above 0215)\n"},
        {{source, "--dump", "TABLE-TOTAL+65000"}, "zolt-run: --dump TABLE-TOTAL+65000: TOTAL+65000 is 65768, outside memory\n"},
        {{Image("SUM.ZLT", {0x00}), "--start", "LOOP"},
         "zolt-run: --start LOOP: names need an assembly source; a memory image has none\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.says);
    }
    // After the assembler's warnings, the error is still said.
    const std::string warned = File("sumtab.s", kForgottenRts);
    EXPECT_EQ(Run({warned, "--start", "LOPP"}), 2);
    EXPECT_NE(err.find(": warning: "), std::string::npos) << err;
    EXPECT_NE(err.find("zolt-run: --start LOPP: the program has no label 'LOPP'\n"), std::string::npos) << err;
    ASSERT_EQ(Run({warned, "--start", "LOPP", "--expect", "stop=break"}), 5);
    EXPECT_NE(out.find("\n--start LOPP: the program has no label 'LOPP'\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" -  --start LOPP: the program has no label 'LOPP'\n"), std::string::npos) << out;  // its row
    // Graded, each program answers for its own names: the one without TOTAL fails on its row.
    const std::string other = File("other.s", "        .org $0200\n        brk\n");
    ASSERT_EQ(Run({source, other, "--expect", "TOTAL=0A", "--json"}), 5) << err;
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(Json::parse(lines[0])["pass"], true) << lines[0];
    EXPECT_EQ(Json::parse(lines[1])["error"]["message"], "condition TOTAL=0A: the program has no label 'TOTAL'")
        << lines[1];
}

TEST_F(Command, AStackThatWentRoundItsPageIsSaidAndNotCounted)
{
    const std::string source = File("delay.s", kJmpInsteadOfRts);
    EXPECT_EQ(Run({source, "--expect", "stack_left=0"}), 5) << err;
    const auto lines = Lines(out);
    // 245 calls of 25 steps, the first LDX and the break.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Steps: 6127 (122.54s on the board), the stack went round its page at step 3177, so the "
                        "bytes left on it are unknown"),
              lines.end())
        << out;
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  FAIL  stack_left=0 (got stack_left=unknown: the stack went round its page at step 3177)"),
              lines.end())
        << out;

    ASSERT_EQ(Run({source, "--json"}), 0) << err;
    const Json line = Json::parse(out);
    EXPECT_EQ(line["stack_left"], nullptr);
    EXPECT_EQ(line["stack_wrap_step"], 3177);
    // Within its page the count stands, and no wrap is reported.
    ASSERT_EQ(Run({File("sum.s", kSumTable), "--json"}), 0) << err;
    EXPECT_EQ(Json::parse(out)["stack_left"], 0);
    EXPECT_FALSE(Json::parse(out).contains("stack_wrap_step"));
}

}  // namespace
}  // namespace zolt::run
