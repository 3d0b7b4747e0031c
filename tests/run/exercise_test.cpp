// zolt-run grading an exercise: cases with their own data, points and visibility, the faults one
// data set cannot catch, labels in conditions, a reference solution for random data, partial
// credit, the line that repeats a failure alone, and the file's mistakes by line and column.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "command_fixture.h"
#include "sum_programs.h"

namespace zolt::run {
namespace {

using fixture::Command;
using fixture::Lines;
using Json = nlohmann::json;

// The sum of the eight bytes at 0300-0307, in 0310, shown on port A.
const char kExercise[] =
    "# the sum of the eight bytes at 0300-0307, in 0310, shown on port A\n"
    "expect stop=break\n"
    "[case given data]\n"
    "points 2\n"
    "memory 0300 01 02 03 04 05 06 07 08\n"
    "expect 0310=24\n"
    "expect PA=24\n"
    "[case large bytes]\n"
    "points 3\n"
    "visibility hidden\n"
    "memory 0300 F0 F0 01 01 01 01 01 01\n"
    "expect 0310=E6\n"
    "[case random data]\n"
    "random 0300-0307 00-1F\n"
    "reference solution.s 0310\n";

const std::string kSolution = sums::Sum();
// Reserves its result byte, as a careful student does: the case's data never lands there.
const std::string kReserves = sums::Sum(true, "SUM", "        .org $0310\nSUM:    .byte 0\n");
const std::string kNoClc = sums::Sum(false);
using sums::kHardCoded;
// Puts its program on the case's data.
const char kOnTheData[] = "  .org $0300\n  lda #0\n  sta $0310\n  brk\n";

TEST_F(Command, AnExerciseCatchesWhatOneDataSetCannot)
{
    File("solution.s", kSolution);
    const std::string exercise = File("ex.txt", kExercise);
    const std::string reserves = File("reserves.s", kReserves), hard = File("hard.s", kHardCoded),
                      noClc = File("noclc.s", kNoClc), onData = File("ondata.s", kOnTheData);
    ASSERT_EQ(Run({"--exercise", exercise, reserves, hard, noClc, onData, "--seed", "99"}), 5) << err;
    EXPECT_EQ(err, "");
    const auto lines = Lines(out);
    const auto table = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PROGRAM ", 0) == 0; });
    ASSERT_NE(table, lines.end()) << out;
    ASSERT_EQ(lines.end() - table, 6) << out;
    EXPECT_TRUE(std::regex_match(table[1], std::regex(".*reserves\\.s +6/6  pass"))) << table[1];
    EXPECT_TRUE(std::regex_match(table[2], std::regex(".*hard\\.s +4/6  fail: case 2 large bytes: expected 0310=E6, got 0310=24")))
        << table[2];
    EXPECT_TRUE(std::regex_search(table[3], std::regex("noclc\\.s +4\\.5/6  fail: case 2 large bytes: expected 0310=E6, got 0310=E7"))) << table[3];
    EXPECT_TRUE(std::regex_search(table[4], std::regex("ondata\\.s +0/6  fail: case 1 given data: error: the case's data at 0300 falls on a byte the program wrote itself")))
        << table[4];
    EXPECT_EQ(lines.back(), "1 passed, 3 failed");

    // Each failure has the line that repeats it alone, and that line does.
    const std::string repeat = "zolt-run --exercise " + exercise + " --case 3 --seed 99 " + hard;
    EXPECT_NE(out.find("  repeat: " + repeat + "\n"), std::string::npos) << out;
    std::vector<std::string> words;
    std::istringstream split(repeat.substr(std::string("zolt-run ").size()));
    for (std::string word; split >> word;)
        words.push_back(word);
    ASSERT_EQ(Run(words), 5);
    EXPECT_NE(out.find("case 3 random data: 0.5/1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("case 1 "), std::string::npos) << out;

    // The same seed draws the same data; another seed other data.
    ASSERT_EQ(Run({"--exercise", exercise, reserves, "--seed", "99", "--json"}), 0);
    const Json a = Json::parse(out);
    EXPECT_EQ(a["score"], 6);
    EXPECT_EQ(a["cases"][2]["data_seed"], 99);
    EXPECT_EQ(a["cases"][1]["visibility"], "hidden");
    EXPECT_FALSE(a["cases"][0].contains("data_seed"));
}

TEST_F(Command, LabelsFillsAndRegistersInACase)
{
    const std::string exercise = File("ex.txt",
                                      "fill 0000-08FF 55\n"
                                      "[case result under its label]\n"
                                      "a 07\n"
                                      "start main\n"
                                      "expect SUM=07\n"
                                      "expect SUM+2=8D\n"
                                      "expect X=55\n"
                                      "[case missing label]\n"
                                      "expect TOTAL=00\n");
    // X is loaded from a byte the program never wrote: the fill's 55, not the power-on 00.
    const std::string program =
        File("p.s", "  .org $0400\nSUM: .byte 0\n  brk\nmain: sta SUM\n  ldx $0020\n  brk\n");
    ASSERT_EQ(Run({"--exercise", exercise, program}), 5) << err;
    EXPECT_NE(out.find("case 1 result under its label: 1/1 pass\n"), std::string::npos) << out;
    EXPECT_NE(out.find("case 2 missing label: 0/1\n  error: expect TOTAL=00: the program has no label 'TOTAL'\n"),
              std::string::npos)
        << out;
}

// One machine and one setup serve every case of every program on a worker: what a run wrote, in
// the program's own block or in one it never used, is gone before the next case and the next
// program, and a case's start and step limit are its own.
TEST_F(Command, EachCaseStartsFromTheProgramAlone)
{
    const std::string exercise = File("ex.txt",
                                      "[case elsewhere]\nstart other\nmax-steps 1\nexpect A=01\nexpect stop=limit\n"
                                      "[case one]\nexpect COUNT=01\nexpect 5000=01\nexpect stop=break\n"
                                      "[case two]\nexpect COUNT=01\nexpect 5000=01\nexpect stop=break\n");
    const std::string program =
        "  .org $0200\n  inc COUNT\n  inc $5000\n  brk\nother: lda #1\n  brk\nCOUNT: .byte 0\n";
    const std::string first = File("a.s", program), second = File("b.s", program);
    EXPECT_EQ(Run({"--exercise", exercise, first, second, "-j", "1"}), 0) << out;
}

TEST_F(Command, PartialCreditPerCondition)
{
    const std::string exercise = File("ex.txt", "[case three]\npoints 3\nexpect A=01\nexpect X=02\nexpect Y=03\n");
    const std::string program = File("p.s", "  lda #1\n  ldx #2\n  brk\n");
    ASSERT_EQ(Run({"--exercise", exercise, program, "--json"}), 5);
    const Json line = Json::parse(out);
    EXPECT_EQ(line["score"], 2);
    EXPECT_EQ(line["max_score"], 3);
    EXPECT_EQ(line["cases"][0]["score"], 2);
}

TEST_F(Command, MistakesInAnExerciseFile)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"[case]\n", "ex.txt:1:1: error: a case needs a name"},
        {"points two\n", "ex.txt:1:8: error: points are a number"},
        {"visibility secret\n", "ex.txt:1:12: error: the visibility is visible, hidden or after_due_date"},
        {"memory 0300 1G\n", "ex.txt:1:13: error: '1G' is not a hexadecimal byte"},
        {"random 0307-0300 00-1F\n", "ex.txt:1:8: error: '0307-0300' is not a range of addresses"},
        {"\n\nexpect 0310=2G\n", "ex.txt:3:13: error: '2G' is not a hexadecimal byte"},
        {"expect SUM+=1\n", "ex.txt:1:8: error:"},
        {"poke 0300 01\n", "ex.txt:1:1: error: unknown line 'poke'"},
    };
    const std::string program = File("p.s", "  brk\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string exercise = File("ex.txt", c.text);
        EXPECT_EQ(Run({"--exercise", exercise, program}), 2);
        EXPECT_EQ(out, "");
        ASSERT_EQ(Lines(err).size(), 1u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // A reference that does not assemble, or does not stop, is the call's error: nothing runs.
    File("bad.s", "  ldq #1\n");
    File("loops.s", "l: jmp l\n");
    for (const char* reference : {"bad.s", "loops.s"}) {
        const std::string exercise = File("ex.txt", std::string("[case c]\nmax-steps 100\nreference ") + reference + " 0310\n");
        EXPECT_EQ(Run({"--exercise", exercise, program}), 1) << reference;
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find("the reference"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace zolt::run
