// The conditions a teacher writes: which texts are conditions and in what plain form, where a bad
// one goes wrong, and the check of each against a real run's end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expectation.h"
#include "runner.h"

namespace zolt::run {
namespace {

struct Good {
    const char* text;
    const char* plain;  // ExpectationText
};

TEST(Expectation, ConditionsAndTheirPlainForm)
{
    const Good cases[] = {
        {"A=2A", "A=2A"},
        {"a=$2a", "A=2A"},
        {"X=0", "X=00"},
        {"y = ff", "Y=FF"},
        {"S=1FF", "S=01FF"},
        {"pc=215", "PC=0215"},
        {"C=1", "C=1"},
        {"z=0", "Z=0"},
        {"B=0", "B=0"},
        {"PA=2A", "PA=2A"},
        {"0300=2A", "0300=2A"},
        {"0300=01, 02,03", "0300=01,02,03"},
        {"$C=1", "000C=01"},  // after '$' an address may be short, and C is then no flag
        {"FFFF=01,02", "FFFF=01,02"},
        {"stop=break", "stop=break"},
        {"STOP=Unimplemented", "stop=unimplemented"},
        {"stop=limit", "stop=limit"},
        {"steps<=500", "steps<=500"},
        {"steps=12", "steps=12"},
        {"stack_left=0", "stack_left=0"},
        {"stack_left<=2", "stack_left<=2"},
        {"  A=01  ", "A=01"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseExpectation(c.text);
        ASSERT_TRUE(std::holds_alternative<Expectation>(parsed)) << std::get<ExpectationError>(parsed).message;
        EXPECT_EQ(ExpectationText(std::get<Expectation>(parsed)), c.plain);
    }
}

struct BadCase {
    const char* text;
    std::size_t column;
    const char* says;
};

TEST(Expectation, ABadConditionSaysWhereAndWhy)
{
    const BadCase cases[] = {
        {"", 1, "empty condition"},
        {"A2A", 4, "needs '=' or '<='"},
        {"=2A", 1, "a name is missing"},
        {"A=", 3, "a value is missing"},
        {"A=2G", 3, "'2G' is not a hexadecimal byte"},
        {"A=100", 3, "not a hexadecimal byte"},
        {"PC=10000", 4, "not a hexadecimal address"},
        {"S=0200", 3, "stack page"},
        {"C=2", 3, "a flag is 0 or 1"},
        {"Q=1", 1, "unknown name 'Q'"},
        {"300=01", 1, "unknown name '300'"},  // four digits without '$', so A=.. is never memory
        {"0300=01,,03", 9, "a byte is missing"},
        {"0300=01,2G3", 9, "'2G3' is not a hexadecimal byte"},
        {"stop=halt", 6, "break, unimplemented or limit"},
        {"steps<=lots", 8, "not a decimal number"},
        {"steps=-1", 7, "not a decimal number"},
        {"stack_left=256", 12, "at most 255"},
        {"A<=10", 2, "'<=' compares only steps and stack_left"},
        {"0300<=10", 5, "'<=' compares only"},
        {"   A=2G", 6, "not a hexadecimal byte"},  // the column counts the blanks before it
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseExpectation(c.text);
        ASSERT_TRUE(std::holds_alternative<ExpectationError>(parsed));
        const auto& error = std::get<ExpectationError>(parsed);
        EXPECT_EQ(error.column, c.column) << error.message;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    }
}

TEST(Expectation, FileLinesSkipCommentsAndBlanksAndReportEveryBadLine)
{
    const ExpectationLines lines = ParseExpectationLines(
        "# exercise 3\n"
        "\n"
        "A=2A   # the answer\n"
        "   \t\n"
        "0300=XY\n"
        "stop=break\r\n"
        "Q=1");
    ASSERT_EQ(lines.expectations.size(), 2u);
    EXPECT_EQ(ExpectationText(lines.expectations[0]), "A=2A");
    EXPECT_EQ(ExpectationText(lines.expectations[1]), "stop=break");
    ASSERT_EQ(lines.errors.size(), 2u);
    EXPECT_EQ(lines.errors[0].line, 5);
    EXPECT_EQ(lines.errors[0].error.column, 6u);
    EXPECT_EQ(lines.errors[1].line, 7);
    EXPECT_EQ(lines.errors[1].error.column, 1u);
}

// $0200 LDA #$2A, STA $0300, PHA, PHA, SEC, BRK: A=2A at $0300, two bytes on the stack, carry set.
TEST(Expectation, ChecksReadTheRunsEnd)
{
    auto m = std::make_unique<MachineState>();
    const std::uint8_t program[] = {0xA9, 0x2A, 0x8D, 0x00, 0x03, 0x48, 0x48, 0x38, 0x00};
    std::copy(std::begin(program), std::end(program), m->Memory.begin() + 0x0200);
    m->Memory[0x0301] = 0x07;
    m->Memory[PORT_A] = 0x81;
    m->Memory[0xFFFF] = 0x11;
    m->Memory[0x0000] = 0x22;
    ApplyStartState(*m, {});
    const RunResult result = zolt::run::Run(*m, 100);
    ASSERT_EQ(result.reason, StopReason::Break);
    ASSERT_EQ(result.stackLeft, 2);
    const RunEnd end{result, m.get()};

    const struct {
        const char* condition;
        bool pass;
        const char* got;
    } cases[] = {
        {"A=2A", true, "A=2A"},
        {"A=2B", false, "A=2A"},
        {"X=00", true, "X=00"},
        {"S=01FF", true, "S=01FF"},  // after the break's panel reset
        {"PC=0209", true, "PC=0209"},
        {"C=1", true, "C=1"},
        {"Z=1", false, "Z=0"},
        {"PA=81", true, "PA=81"},
        {"0300=2A,07", true, "0300=2A,07"},
        {"0300=2A,08", false, "0300=2A,07"},
        {"FFFF=11,22", true, "FFFF=11,22"},  // consecutive bytes wrap past FFFF to 0000
        {"stop=break", true, "stop=break"},
        {"stop=limit", false, "stop=break"},
        {"steps<=6", true, "steps=6"},
        {"steps<=5", false, "steps=6"},
        {"steps=6", true, "steps=6"},
        {"stack_left=0", false, "stack_left=2"},
        {"stack_left<=2", true, "stack_left=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const auto parsed = ParseExpectation(c.condition);
        ASSERT_TRUE(std::holds_alternative<Expectation>(parsed));
        const CheckedExpectation checked = Check(std::get<Expectation>(parsed), end);
        EXPECT_EQ(checked.pass, c.pass);
        EXPECT_EQ(checked.got, c.got);
    }
}

}  // namespace
}  // namespace zolt::run
