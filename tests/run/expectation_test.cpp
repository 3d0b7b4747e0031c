// The conditions a teacher writes: which texts are conditions and in what plain form, where a bad
// one goes wrong, and the check of each against a real run's end.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "expectation.h"
#include "runner.h"

namespace zolt::run {
namespace {

// A condition as a teacher writes it, paired with the text ExpectationText must give back once it
// is parsed.
struct Good {
    const char* text;
    const char* plain;  // ExpectationText
};

TEST(Expectation, ConditionsAndTheirPlainForm)
{
    // Parsing normalises: names and hex digits go upper case, a register byte gets two digits, S,
    // PC and addresses get four, a flag keeps one, a list loses its blanks, stop words go lower
    // case and offsets turn decimal. So "S=1FF" becomes "S=01FF" and "TABLE-$10" becomes
    // "TABLE-16". Q is neither a register, a flag nor hex, so it is a name and its value prints as
    // a byte: "Q=1" gives "Q=01".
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
        {"300=01", "0300=01"},  // one to four digits, as --start takes them
        {"20=28", "0020=28"},
        {"TOTAL=1c", "TOTAL=1C"},  // a source's label or constant, kept by name
        {"table+3=00", "table+3=00"},
        {"TABLE-$10=00", "TABLE-16=00"},
        {"Q=1", "Q=01"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseExpectation(c.text);
        // ASSERT returns from the whole test, so the first condition that fails to parse stops
        // every case after it; the parser's message is printed with it.
        ASSERT_TRUE(std::holds_alternative<Expectation>(parsed)) << std::get<ExpectationError>(parsed).message;
        EXPECT_EQ(ExpectationText(std::get<Expectation>(parsed)), c.plain);
    }
}

// A condition that must be refused, the 1-based column its error must name, and a phrase its
// message must contain.
struct BadCase {
    const char* text;
    std::size_t column;
    const char* says;
};

TEST(Expectation, ABadConditionSaysWhereAndWhy)
{
    // The column is where the fault starts. In "0300=01,,03" the name is columns 1-4, '=' is 5,
    // "01" is 6-7 and the first comma is 8, so the missing byte is at 9. With nothing left to
    // read, as in "A2A", the column is one past the end, 4. "TOTAL<=01" points at the '<=' itself,
    // column 6.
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
        {"10000=01", 1, "unknown name '10000'"},
        {"TOTAL+=01", 1, "unknown name 'TOTAL+'"},
        {"TOTAL*2=01", 1, "unknown name 'TOTAL*2'"},
        {"TOTAL<=01", 6, "'<=' compares only"},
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
        // The message is printed when the column is wrong, so the cause is visible as well.
        EXPECT_EQ(error.column, c.column) << error.message;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    }
}

// Text after '#', blank lines and lines of only blanks and tabs are skipped, and a CRLF ending is
// taken. Parsing goes on past a bad line.
TEST(Expectation, FileLinesSkipCommentsAndBlanksAndReportEveryBadLine)
{
    const ExpectationLines lines = ParseExpectationLines(
        "# exercise 3\n"
        "\n"
        "A=2A   # the answer\n"
        "   \t\n"
        "0300=XY\n"
        "stop=break\r\n"
        "1Q=1");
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
    // The nine bytes fill $0200-$0208, so a run that starts at $0200 and stops on the BRK ends
    // with PC at $0209.
    const std::uint8_t program[] = {0xA9, 0x2A, 0x8D, 0x00, 0x03, 0x48, 0x48, 0x38, 0x00};
    std::copy(std::begin(program), std::end(program), m->Memory.begin() + 0x0200);
    // The program never writes $0301, so "0300=2A,07" reads one byte the run wrote and one it left
    // alone.
    m->Memory[0x0301] = 0x07;
    // Port A is preset and never written, so PA reads back 81.
    m->Memory[PORT_A] = 0x81;
    // $FFFF and $0000 are set so that a two-byte list starting at FFFF shows the wrap to 0000.
    m->Memory[0xFFFF] = 0x11;
    m->Memory[0x0000] = 0x22;
    // The default start state has to begin at $0200 for the run to reach the program and end with
    // PC at $0209.
    ApplyStartState(*m, {});
    // LDA, STA, PHA, PHA, SEC and BRK make six steps, well inside the limit of 100.
    const RunResult result = zolt::run::Run(*m, 100);
    ASSERT_EQ(result.reason, StopReason::Break);
    ASSERT_EQ(result.stackLeft, 2);
    // RunEnd holds a raw pointer, so m must outlive end; it does, as both live until the test
    // returns.
    const RunEnd end{result, m.get()};

    // For a '<=' condition, got still shows the actual value with '=': "steps<=5" fails and
    // reports "steps=6".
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
        // Check only reads the end of the run, so the same RunEnd serves every case.
        const CheckedExpectation checked = Check(std::get<Expectation>(parsed), end);
        EXPECT_EQ(checked.pass, c.pass);
        EXPECT_EQ(checked.got, c.got);
    }
}

// A condition on a label is checked at the address the program gives the name, and says so by name.
TEST(Expectation, ANamedAddressIsCheckedWhereTheProgramPutsIt)
{
    // The machine is never run. Only its memory is read, and the RunResult is left default.
    auto m = std::make_unique<MachineState>();
    m->Memory[0x0300] = 0x1C;
    m->Memory[0x0302] = 0x05;
    const RunEnd end{RunResult{}, m.get()};
    // The lookup returns 32-bit values, so a name plus an offset can leave 0-FFFF. ResolveAddress
    // reports that rather than letting it wrap.
    const NameLookup lookup = [](const std::string& name) -> std::optional<std::int32_t> {
        if (name == "TOTAL")
            return 0x0300;
        if (name == "HIGH")
            return 0xFFFF;
        return std::nullopt;
    };
    // The errors come from the arithmetic: HIGH+1 is 65535+1 = 65536, and TOTAL-769 is 768-769 =
    // -1.
    const struct {
        const char* condition;
        const char* error;  // "" when it resolves
        bool pass;
        const char* got;
    } cases[] = {
        {"TOTAL=1C", "", true, "TOTAL=1C"},
        {"TOTAL+2=05", "", true, "TOTAL+2=05"},
        {"TOTAL=28", "", false, "TOTAL=1C"},
        {"TOTAL-1=00,1C", "", true, "TOTAL-1=00,1C"},
        {"TOTL=1C", "the program has no label 'TOTL'", false, ""},
        {"HIGH+1=00", "HIGH+1 is 65536, outside memory", false, ""},
        {"TOTAL-769=00", "TOTAL-769 is -1, outside memory", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        auto parsed = ParseExpectation(c.condition);
        ASSERT_TRUE(std::holds_alternative<Expectation>(parsed));
        Expectation& e = std::get<Expectation>(parsed);
        std::string error;
        // ResolveAddress must succeed exactly when no error is expected, and it fills error
        // otherwise.
        ASSERT_EQ(ResolveAddress(e, lookup, error), *c.error == 0) << error;
        EXPECT_EQ(error, c.error);
        // A condition that did not resolve has no address to check.
        if (*c.error)
            continue;
        const CheckedExpectation checked = Check(e, end);
        EXPECT_EQ(checked.pass, c.pass);
        EXPECT_EQ(checked.got, c.got);
    }
}

// 256 pushes take S round its page and back to $01FF: the count of bytes left says 0, which
// stack_left must not take for an empty stack.
TEST(Expectation, StackLeftFailsOnceTheStackWentRoundItsPage)
{
    auto m = std::make_unique<MachineState>();
    // FC is -4. Counted from $0206, just past the BNE at $0204, it branches back to the PHA at
    // $0202. X runs 0, FF, ..., 1, 0, so there are 256 pushes.
    const std::uint8_t program[] = {0xA2, 0x00, 0x48, 0xCA, 0xD0, 0xFC, 0x00};  // LDX #0; PHA; DEX; BNE; BRK
    std::copy(std::begin(program), std::end(program), m->Memory.begin() + 0x0200);
    ApplyStartState(*m, {});
    // The run takes 1 + 256×3 + 1 = 770 steps. The 256th PHA is step 3×256−1 = 767, the step the
    // message names.
    const RunResult result = zolt::run::Run(*m, 1000);
    // 256 pushes leave S where it began, so the count reads 0. The checks below must fail even
    // though 0 satisfies both conditions.
    ASSERT_EQ(result.stackLeft, 0);
    for (const char* condition : {"stack_left=0", "stack_left<=255"}) {
        SCOPED_TRACE(condition);
        const CheckedExpectation checked =
            Check(std::get<Expectation>(ParseExpectation(condition)), RunEnd{result, m.get()});
        EXPECT_FALSE(checked.pass);
        EXPECT_EQ(checked.got, "stack_left=unknown: the stack went round its page at step 767");
    }
}

// One to four hex digits are a plain address, even when they spell a word, as "ADD" does. Anything
// else must be a name not starting with a digit, with at most one + or − offset, in decimal or
// $hex, below 65536. Any other text gives nullopt.
TEST(Address, PlainAddressesAndNamesWithOffsets)
{
    const struct {
        const char* text;
        std::optional<AddressRef> address;
    } cases[] = {
        {"0300", AddressRef::At(0x0300)},
        {"$C", AddressRef::At(0x000C)},
        {"20", AddressRef::At(0x0020)},
        {"ffff", AddressRef::At(0xFFFF)},
        {"ADD", AddressRef::At(0x0ADD)},  // hexadecimal digits alone are an address
        {"ADD+0", AddressRef{"ADD", 0}},
        {"TABLE", AddressRef{"TABLE", 0}},
        {"TABLE+7", AddressRef{"TABLE", 7}},
        {"TABLE-1", AddressRef{"TABLE", -1}},
        {"TABLE+$10", AddressRef{"TABLE", 16}},
        {"_loop2", AddressRef{"_loop2", 0}},
        {"@local", AddressRef{"@local", 0}},
        {"", std::nullopt},
        {"10000", std::nullopt},
        {"$", std::nullopt},
        {"TABLE+", std::nullopt},
        {"TABLE+x", std::nullopt},
        {"TABLE+65536", std::nullopt},
        {"TABLE*2", std::nullopt},
        {"2TABLE", std::nullopt},
        {"TABLE+1+1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseAddress(c.text), c.address);
    }
}

// The split must leave two addresses that both parse, so "TABLE-1-TABLE+7" splits at its second
// dash. Two plain addresses are already known, so a reversed pair like "0307-0300" is refused
// here.
TEST(Address, ARangeSplitsAtTheDashThatLeavesTwoAddresses)
{
    using Range = std::pair<AddressRef, AddressRef>;
    const struct {
        const char* text;
        std::optional<Range> range;
    } cases[] = {
        {"0300-0307", Range{AddressRef::At(0x0300), AddressRef::At(0x0307)}},
        {"300-300", Range{AddressRef::At(0x0300), AddressRef::At(0x0300)}},
        {"TABLE-TABLE+7", Range{{"TABLE", 0}, {"TABLE", 7}}},
        {"TABLE-1-TABLE+7", Range{{"TABLE", -1}, {"TABLE", 7}}},
        {"TABLE-TABLE-1", Range{{"TABLE", 0}, {"TABLE", -1}}},  // checked once resolved
        {"TABLE-0310", Range{{"TABLE", 0}, AddressRef::At(0x0310)}},
        {"0307-0300", std::nullopt},
        {"0300", std::nullopt},
        {"0300-", std::nullopt},
        {"-0300", std::nullopt},
        {"TABLE+-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals needs AddressRef equality on both the name and the offset.
        EXPECT_EQ(ParseAddressRange(c.text), c.range);
    }
}

}  // namespace
}  // namespace zolt::run
