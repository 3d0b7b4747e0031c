// zolt-run as a teacher grades a class with it: several programs at once, expectations, the
// board's power-on, the stack left behind, the reports a script or a CI server reads, and bad
// programs that stay on their own row.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>

#include "command_fixture.h"
#include "hex_text.h"
#include "program_run.h"
#include "run_command.h"

namespace zolt::run {
namespace {

namespace fs = std::filesystem;
using fixture::Command;
using fixture::Lines;
using Json = nlohmann::json;

// Exercise: put $2A at $0300 and leave the stack as found.
const char kRight[] =
    "        .org $0400\n"
    "start:  lda #$2A\n"
    "        sta $0300\n"
    "        brk\n";
// Relies on A=0 at the start, and leaves five bytes on the stack.
const char kRelyOnA[] =
    "        .org $0400\n"
    "        clc\n"
    "        adc #$2A\n"
    "        sta $0300\n"
    "        pha\n        pha\n        pha\n        pha\n        pha\n"
    "        brk\n";
const char kForever[] =
    "        .org $0200\n"
    "loop:   inc $10\n"
    "        jmp loop\n";

std::vector<Json> JsonLines(const std::string& text)
{
    std::vector<Json> objects;
    for (const std::string& line : Lines(text))
        objects.push_back(Json::parse(line));
    return objects;
}

// The table's rows: every line after the header, without the count line.
std::vector<std::string> TableRows(const std::string& out)
{
    const auto lines = Lines(out);
    auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PROGRAM ", 0) == 0; });
    if (header == lines.end())
        return {};
    return {header + 1, lines.end() - 1};
}

TEST_F(Command, ExpectationsGradeEachProgramAndTheTableEndsTheOutput)
{
    const std::string right = File("right.s", kRight), wrong = File("wrong.s", kRelyOnA);
    const std::string exercise = File("exercise.txt", "# exercise 1\n0300=2A\n\nstack_left=0\n");
    ASSERT_EQ(Run({right, wrong, "--expect-file", exercise, "--expect", "stop=break"}), 5) << err;
    EXPECT_EQ(err, "");
    const auto rows = TableRows(out);
    ASSERT_EQ(rows.size(), 2u) << out;
    EXPECT_TRUE(std::regex_match(rows[0], std::regex(".*right\\.s +break +3  pass"))) << rows[0];
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(".*wrong\\.s +break +9  fail: expected stack_left=0, got stack_left=5")))
        << rows[1];
    EXPECT_EQ(Lines(out).back(), "1 passed, 1 failed");
    // Each program's summary, with the stack it left, before the table.
    EXPECT_NE(out.find("== " + wrong + "\nBreak instruction encountered\nStopped at 040B: " + wrong +
                       ":10\nSteps: 9 (0.18s on the board), 5 bytes left on the stack\n"),
              std::string::npos)
        << out;

    // Every program passing: status 0. One program with expectations is graded too.
    EXPECT_EQ(Run({right, "--expect", "0300=2a"}), 0) << out;
    EXPECT_EQ(Lines(out).back(), "1 passed, 0 failed");
    // Without expectations a program passes when it stops at a break.
    const std::string forever = File("forever.s", kForever);
    EXPECT_EQ(Run({right, forever, "--max-steps", "100"}), 5);
    EXPECT_TRUE(std::regex_match(TableRows(out).at(1), std::regex(".*limit +100  fail: expected stop=break, got stop=limit")))
        << out;
}

TEST_F(Command, ABadConditionIsOneErrorWithItsPlaceAndNothingRuns)
{
    const std::string program = File("p.s", kRight);
    const std::string file = File("exp.txt", "A=2A\n\n  0300=2G\nstop=halt # no such stop\n");
    EXPECT_EQ(Run({program, "--expect-file", file, "--expect", "X=1", "--expect", "1Q=1"}), 2);
    EXPECT_EQ(out, "");  // nothing ran
    const auto lines = Lines(err);
    ASSERT_EQ(lines.size(), 3u) << err;
    EXPECT_EQ(lines[0].rfind("zolt-run: --expect '1Q=1', column 1: unknown name '1Q'", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(file + ":3:8: error: '2G'", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(file + ":4:6: error: the stop is break", 0), 0u) << lines[2];

    // An expectations file that cannot be read is the whole call's: status 1.
    EXPECT_EQ(Run({program, "--expect-file", (dir / "none.txt").string()}), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("none.txt"), std::string::npos) << err;
}

TEST_F(Command, BadProgramsStayOnTheirOwnRows)
{
    const std::string right = File("right.s", kRight);
    const std::string syntax = File("syntax.s", "  lda #1\n  ldq #2\n");
    const std::string missing = (dir / "missing.s").string();
    const std::string folder = (dir / "folder.s").string();
    fs::create_directory(folder);
    const std::string pipe = (dir / "pipe.s").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string shortImage = File("SHORT.ZLT", std::string(0x0200, '\0') + "\xEA");  // NOP at $0200
    const std::string unreadable = File("locked.s", kRight);
    ::chmod(unreadable.c_str(), 0);
    const bool root = ::access(unreadable.c_str(), R_OK) == 0;  // root reads it all the same

    ::alarm(20);  // the pipe must not be opened, so never waits for a writer
    const int status = Run({syntax, missing, folder, pipe, shortImage, unreadable, right, "--expect", "0300=2A", "-j", "3"});
    ::alarm(0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(err, "");
    const auto rows = TableRows(out);
    ASSERT_EQ(rows.size(), 7u) << out;
    EXPECT_NE(rows[0].find(syntax + ":2:3: error: unknown instruction"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("missing.s: No such file"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("folder.s: Is a directory"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("pipe.s: Not a regular file"), std::string::npos) << rows[3];
    for (const int i : {0, 1, 2, 3})
        EXPECT_TRUE(std::regex_match(rows[std::size_t(i)], std::regex(".* error +-  .+"))) << rows[std::size_t(i)];
    EXPECT_NE(out.find("SHORT.ZLT: Complete file not read (513 of 65536 bytes"), std::string::npos) << out;
    if (!root) {
        EXPECT_NE(rows[5].find("Permission denied"), std::string::npos) << rows[5];
    }
    EXPECT_NE(rows[6].find("pass"), std::string::npos) << rows[6];
    EXPECT_EQ(Lines(out).back(), root ? "2 passed, 5 failed" : "1 passed, 6 failed");
}

TEST_F(Command, ResultsComeInTheOrderGivenWhateverTheJobs)
{
    // A long run first, short ones after: the short ones finish first, and are still printed after it.
    std::vector<std::string> args = {File("slow.s", kForever)};
    for (int i = 0; i < 40; ++i)
        args.push_back(File("p" + std::to_string(i) + ".s",
                            "  .org $0200\n  lda #" + std::to_string(i) + "\n  brk\n"));
    args.insert(args.end(), {"--json", "--max-steps", "300000"});
    for (const char* jobs : {"1", "2", "7", "1000"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> withJobs = args;
        withJobs.insert(withJobs.end(), {"-j", jobs});
        EXPECT_EQ(Run(withJobs), 5);
        const auto objects = JsonLines(out);
        ASSERT_EQ(objects.size(), 41u);
        EXPECT_EQ(objects[0]["stop"], "limit");
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(objects[std::size_t(i) + 1]["program"], args[std::size_t(i) + 1]);
            EXPECT_EQ(objects[std::size_t(i) + 1]["state"]["A"], Hex(unsigned(i), 2));
        }
    }
}

TEST_F(Command, ThousandsOfProgramsInOneCall)
{
    const std::string program = File("p.s", kRight);
    std::vector<std::string> args(3000, program);
    args.insert(args.end(), {"--expect", "0300=2A", "-j", "4"});
    ASSERT_EQ(Run(args), 0);
    EXPECT_EQ(Lines(out).back(), "3000 passed, 0 failed");
}

TEST_F(Command, JsonLinesGiveEveryField)
{
    const std::string right = File("right.s", kRight), syntax = File("syntax.s", "  nop\n  ldq #2\n");
    ASSERT_EQ(Run({"--json", right, syntax, "--expect", "A=2A", "--expect", "0300=01", "--dump", "02FF-0301",
                   "--trace-last", "2", "--power-on", "42"}),
              5);
    EXPECT_EQ(err, "");
    const auto objects = JsonLines(out);
    ASSERT_EQ(objects.size(), 2u) << out;
    const Json& ran = objects[0];
    EXPECT_EQ(ran["program"], right);
    EXPECT_EQ(ran["pass"], false);
    EXPECT_EQ(ran["stop"], "break");
    EXPECT_EQ(ran["steps"], 3);
    EXPECT_EQ(ran["start"], "0400");
    EXPECT_EQ(ran["state"]["PC"], "0406");
    EXPECT_EQ(ran["state"]["A"], "2A");
    EXPECT_EQ(ran["state"]["S"], "01FF");
    EXPECT_EQ(ran["state"]["flags"], "0000000");
    EXPECT_TRUE(ran["state"]["X"].is_string());
    EXPECT_EQ(ran["port_a"], "00");
    EXPECT_EQ(ran["stack_left"], 0);
    EXPECT_EQ(ran["seed"], 42);
    EXPECT_EQ(ran["expectations"],
              Json::parse(R"([{"expect":"A=2A","got":"A=2A","pass":true},{"expect":"0300=01","got":"0300=2A","pass":false}])"));
    EXPECT_EQ(ran["dump"], Json::parse(R"({"from":"02FF","to":"0301","bytes":["00","2A","00"]})"));
    ASSERT_EQ(ran["trace"].size(), 2u);
    EXPECT_NE(ran["trace"][1].get<std::string>().find("BRK"), std::string::npos);
    EXPECT_FALSE(ran.contains("error"));

    const Json& failed = objects[1];
    EXPECT_EQ(failed["stop"], "error");
    EXPECT_EQ(failed["pass"], false);
    EXPECT_EQ(failed["error"], Json::parse(R"({"file":")" + syntax +
                                           R"(","line":2,"column":3,"message":"unknown instruction 'LDQ'; did you mean 'LDA', 'LDX' or 'LDY'?"})"));
    EXPECT_TRUE(failed["state"].is_null());

    // A file that cannot be read: the error names the file, with no line or column.
    ASSERT_EQ(Run({"--json", (dir / "none.s").string()}), 5);
    const Json missing = Json::parse(out);
    EXPECT_EQ(missing["error"]["file"], (dir / "none.s").string());
    EXPECT_TRUE(missing["error"]["line"].is_null());
    EXPECT_FALSE(missing.contains("seed"));
}

TEST_F(Command, JUnitReportForTheCIServer)
{
    const std::string right = File("right.s", kRight), wrong = File("a&b.s", kRelyOnA);
    const std::string syntax = File("syntax.s", "  ldq #2\n");
    const std::string report = (dir / "report.xml").string();
    ASSERT_EQ(Run({right, wrong, syntax, "--expect", "0300=2A", "--expect", "stack_left=0", "--junit", report}), 5);
    std::ifstream file(report);
    const std::string xml((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(xml.find("<testsuite name=\"zolt-run\" tests=\"3\" failures=\"1\" errors=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testcase classname=\"zolt-run\" name=\"" + right + "\" time=\"0.06\">\n    <system-out>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("name=\"" + (dir / "a&amp;b.s").string() + "\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"expected stack_left=0, got stack_left=5\" type=\"expectation\">expected "
                       "stack_left=0, got stack_left=5\n</failure>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<error message=\"" + syntax + ":1:3: error: unknown instruction &apos;LDQ&apos;"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.substr(xml.size() - 27), "</testsuite>\n</testsuites>\n");

    // A report that cannot be written is the call's error, after the results are out.
    EXPECT_EQ(Run({right, "--junit", (dir / "no" / "such" / "dir.xml").string()}), 1);
    EXPECT_EQ(Lines(out).back(), "1 passed, 0 failed");
    EXPECT_NE(err.find("the JUnit report was not written"), std::string::npos) << err;

    // A report that would replace the teacher's conditions is refused before anything runs.
    const std::string conditions = File("conditions.txt", "0300=2A\n");
    EXPECT_EQ(Run({right, "--expect-file", conditions, "--junit", conditions}), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Lines(err).size(), 1u) << err;
    std::ifstream kept(conditions);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "0300=2A\n");
}

TEST_F(Command, PowerOnDrawsTheStartAsTheBoardDoes)
{
    const std::string relies = File("relies.s", kRelyOnA);
    // The fixed start: A=0, and the program looks right.
    EXPECT_EQ(Run({relies, "--expect", "0300=2A"}), 0);
    // At power-on A is drawn, and the same program fails as it would on the board.
    std::set<std::string> results;
    for (const char* seed : {"1", "2", "3"}) {
        EXPECT_EQ(Run({relies, "--expect", "0300=2A", "--power-on", seed, "--json"}), 5) << seed;
        results.insert(Json::parse(out)["state"].dump());
        // The same seed gives the same run.
        const std::string first = out;
        Run({relies, "--expect", "0300=2A", "--power-on", seed, "--json"});
        EXPECT_EQ(out, first);
    }
    EXPECT_EQ(results.size(), 3u);

    // The bytes a source does not write are as power-on leaves them: the ROM drawn, the rest 0.
    Run({relies, "--power-on", "5", "--dump", "F800-F80F", "--json"});
    const Json rom = Json::parse(out)["dump"]["bytes"];
    EXPECT_TRUE(std::any_of(rom.begin(), rom.end(), [](const Json& b) { return b != "00"; })) << rom;
    EXPECT_TRUE(std::none_of(rom.begin(), rom.end(), [](const Json& b) { return b == "FF"; })) << rom;
    // An image replaces all of memory, its ROM region included.
    const std::string image = File("P.ZLT", std::string(0x0200, '\0') + "\xEA" + std::string(0xFDFF, '\0'));
    Run({image, "--power-on", "5", "--dump", "F800-F80F", "--json"});
    EXPECT_EQ(Json::parse(out)["dump"]["bytes"], Json(std::vector<std::string>(16, "00")));

    // 'random' picks a seed and says it; that seed repeats the run.
    ASSERT_EQ(Run({relies, "--power-on", "random"}), 0);
    std::smatch seed;
    const std::string first = out;
    ASSERT_TRUE(std::regex_search(first, seed, std::regex("^Power-on seed (\\d+) \\(--power-on \\1 repeats this run\\)\n")))
        << first;
    ASSERT_EQ(Run({relies, "--power-on", seed[1].str()}), 0);
    EXPECT_EQ(out, first.substr(std::size_t(seed.length(0))));
}

TEST_F(Command, WhereARunStartsAndWhenItStartsOnNothing)
{
    // A source starts at its first instruction, past data before it.
    const std::string data = File("data.s", "  .org $0400\ntable: .byte 1, 2\nstart: lda table+1\n  brk\n");
    ASSERT_EQ(Run({data}), 0);
    EXPECT_EQ(Lines(out).at(3).rfind("PC=0406 A=02", 0), 0u) << out;
    EXPECT_EQ(Lines(out).size(), 4u) << out;  // nothing to say about the start

    // No instruction at all, or --start on a byte the source never wrote: one line says so.
    ASSERT_EQ(Run({File("empty.s", "; nothing yet\n")}), 0);
    EXPECT_EQ(Lines(out).at(4), "The run started at 0200, a byte the program never wrote");
    ASSERT_EQ(Run({data, "--start", "0500"}), 0);
    EXPECT_EQ(Lines(out).at(4), "The run started at 0500, a byte the program never wrote");
    // An image starts at 0200; on a 00 byte there the run is a break at once, and it says so.
    ASSERT_EQ(Run({File("ZERO.ZLT", std::string(0x10000, '\0'))}), 0);
    EXPECT_EQ(Lines(out).at(3), "The run started at 0200 on a 00 byte, a break instruction");
}

TEST_F(Command, DumpAndTheLastTraceLines)
{
    const std::string forever = File("forever.s", kForever);
    ASSERT_EQ(Run({forever, "--max-steps", "1001", "--trace-last", "3", "--dump", "0008-0021"}), 4);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 3u + 4u + 2u) << out;
    EXPECT_EQ(lines[0].rfind("    999     19.98s 0200  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("   1000     20.00s 0203  ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("   1001     20.02s 0200  ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Step limit of 1001 steps reached");
    EXPECT_EQ(lines[7], "0008  00 00 00 00 00 00 00 00 F5 00 00 00 00 00 00 00");  // 501 increments of $10
    EXPECT_EQ(lines[8], "0018  00 00 00 00 00 00 00 00 00 00");

    // --trace-last with --ports keeps the last port lines only.
    const std::string lights = File("lights.s", "  .org $0200\n  ldx #5\nl: stx PORT_A\n  dex\n  bne l\n  brk\n");
    ASSERT_EQ(Run({lights, "--ports", "--trace-last", "2"}), 0);
    EXPECT_NE(Lines(out).at(0).find("PA=02"), std::string::npos) << out;
    EXPECT_NE(Lines(out).at(1).find("PA=01"), std::string::npos) << out;
}

// New options on a bad command line: status 2, one line, nothing run.
TEST_F(Command, BadGradingOptions)
{
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"p.s", "-j", "0"}, "-j needs a number of programs to run at a time from 1 to 1024, not '0'"},
        {{"p.s", "-j1025"}, "not '1025'"},
        {{"p.s", "--jobs", "two"}, "not 'two'"},
        {{"p.s", "--power-on", "4294967296"}, "--power-on needs a decimal seed from 0 to 4294967295 or 'random'"},
        {{"p.s", "--power-on", "7", "--a", "01"}, "cannot be used with --a"},
        {{"p.s", "--dump", "0300"}, "--dump needs two hexadecimal addresses FROM-TO"},
        {{"p.s", "--dump", "0301-0300"}, "not '0301-0300'"},
        {{"p.s", "--trace-last", "0"}, "--trace-last needs a decimal number of lines from 1 up"},
        {{"a.s", "b.s", "--trace"}, "--trace with several programs or --json needs --trace-last N"},
        {{"a.s", "--json", "--ports"}, "--ports with several programs or --json needs --trace-last N"},
        {{"a.s", "--junit="}, "--junit needs a file name"},
        {{"a.s", "--json=1"}, "--json takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(out, "");
        ASSERT_EQ(Lines(err).size(), 1u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace zolt::run
