// The grader's reports against names that a class's zip can hold (bytes that are not UTF-8,
// characters XML cannot hold, tabs, newlines, a terminal's escape sequences), read back by other
// programs: xmllint and junitparser for JUnit, the JSON parser, a terminal's view of the text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <regex>

#include "command_fixture.h"
#include "report_readers.h"

namespace zolt::run {
namespace {

using fixture::Command;
using fixture::Lines;
using Json = nlohmann::json;

const char kRight[] = "  .org $0400\n  lda #$2A\n  sta $0300\n  brk\n";
const char kWrong[] = "  .org $0400\n  lda #$13\n  sta $0300\n  brk\n";

// Each name with whether its program is the right one.
const std::pair<std::string, bool> kNames[] = {
    {"a\xff.s", true},
    {"a\xfe.s", false},
    {"tab\there.s", false},
    {"forged\n== ok.s\nok.s  break  3  pass\x1b[2K\x1b[1A.s", false},
    {"noncharacter\xef\xbf\xbe.s", false},
    {"surrogate\xed\xa0\x80.s", true},
    {"back\\x41slash.s", false},
    {"bell\x07\x7f\xc2\x9b.s", true},
};

TEST_F(Command, NoNameBreaksAReport)
{
    std::vector<std::string> args;
    for (const auto& [name, right] : kNames)
        args.push_back(File(name, right ? kRight : kWrong));
    const std::string junit = (dir / "report.xml").string();
    args.insert(args.end(), {"--expect", "0300=2A", "--junit", junit, "-j", "2"});
    ASSERT_EQ(Run(args), 5) << err;

    // The text: one line per row, every control character of a name escaped.
    for (const char c : out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    const auto lines = Lines(out);
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PROGRAM ", 0) == 0; });
    ASSERT_NE(header, lines.end());
    ASSERT_EQ(lines.end() - header, std::ptrdiff_t(std::size(kNames)) + 2) << out;
    EXPECT_EQ(lines.back(), "3 passed, 5 failed");
    EXPECT_NE(out.find("forged\\x0A== ok.s\\x0Aok.s  break  3  pass\\x1B[2K\\x1B[1A.s"), std::string::npos) << out;

    // JUnit: well-formed for xmllint, read by junitparser, every name decoding to its bytes.
    EXPECT_EQ(readers::Status("xmllint --noout " + readers::Quoted(junit)), 0);
    const Json read = readers::JUnit(junit);
    ASSERT_EQ(read["root"], "testsuites");
    const Json& cases = read["suites"][0]["cases"];
    ASSERT_EQ(cases.size(), std::size(kNames));
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        EXPECT_EQ(readers::Unescaped(cases[i]["name"]), args[i]) << cases[i]["name"];
        EXPECT_EQ(cases[i]["passed"], kNames[i].second) << i;
    }
    EXPECT_NE(read["suites"][0]["timestamp"].get<std::string>(), "");
    EXPECT_NE(read["suites"][0]["hostname"].get<std::string>(), "");

    // JSON: two different names stay different, and decode to their bytes.
    ASSERT_EQ(Run({args[0], args[1], "--expect", "0300=2A", "--json"}), 5);
    const auto objects = Lines(out);
    ASSERT_EQ(objects.size(), 2u);
    const Json first = Json::parse(objects[0]), second = Json::parse(objects[1]);
    EXPECT_NE(first["program"], second["program"]);
    EXPECT_EQ(readers::Unescaped(first["program"]), args[0]);
    EXPECT_EQ(readers::Unescaped(second["program"]), args[1]);
    EXPECT_EQ(first["pass"], true);
}

TEST_F(Command, JUnitCarriesWhatRepeatsARun)
{
    const std::string forever = File("forever.s", "  .org $0200\nl: inc $10\n  jmp l\n");
    const std::string image = File("SHORT.ZLT", std::string(0x0200, '\0') + "\xEA");
    const std::string junit = (dir / "report.xml").string();
    ASSERT_EQ(Run({forever, image, "--power-on", "77", "--trace-last", "2", "--max-steps", "50", "--junit", junit}), 5);
    const Json read = readers::JUnit(junit);
    const Json& cases = read["suites"][0]["cases"];
    const std::string loops = cases[0]["system_out"], shortImage = cases[1]["system_out"];
    EXPECT_NE(loops.find("Power-on seed 77"), std::string::npos) << loops;
    EXPECT_TRUE(std::regex_search(loops, std::regex("     50      1.00s 0203  4C 00 02  JMP \\$0200"))) << loops;
    EXPECT_NE(shortImage.find("Complete file not read (513 of 65536 bytes"), std::string::npos) << shortImage;
    EXPECT_DOUBLE_EQ(read["suites"][0]["time"].get<double>(), 1.04);  // 50 + 2 steps of the board
}

TEST_F(Command, JsonCarriesEveryAssemblerError)
{
    const std::string bad = File("bad.s", "  ldq #1\n  nop\n  lda #\n  stq $10\n");
    ASSERT_EQ(Run({bad, "--json"}), 5);
    const Json line = Json::parse(out);
    ASSERT_EQ(line["errors"].size(), 3u) << out;
    EXPECT_EQ(line["errors"][0], line["error"]);
    EXPECT_EQ(line["errors"][1]["line"], 3);
    EXPECT_EQ(line["errors"][2]["line"], 4);
}

TEST_F(Command, AReportOnStandardOutputIsRefused)
{
    const std::string right = File("right.s", kRight);
    EXPECT_EQ(Run({right, "--junit", "-"}), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("--junit - would mix the report into the text on standard output"), std::string::npos) << err;
    EXPECT_EQ(Run({right, "--json", "--junit", "-"}), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("--junit - would mix the report into the JSON Lines on standard output"), std::string::npos) << err;
}

}  // namespace
}  // namespace zolt::run
