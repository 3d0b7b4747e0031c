// The option parser against a small table of its own: the forms a value is given in, where the
// options end, repeats, and the one line that names what was typed; then the help's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace zolt::cli {
namespace {

// A short letter of 0 means the option has only a long name, and an empty value name makes it a
// flag that takes no value. Repeat::Yes lets --expect be given more than once. Parse and HelpText
// also know -h/--help and -v/--version, which are not in this table.
constexpr Option kOptions[] = {
    {'o', "output", "FILE", "where it goes"},
    {0, "trace", "", "say every step"},
    {'j', "jobs", "N", "how many at once"},
    {0, "expect", "CHECK", "a check\non two lines", Repeat::Yes},
};
// The help's last line lists these statuses in this order, with their numbers: "0 done, 2 a bad
// command line".
constexpr StatusMeaning kStatuses[] = {{kExitOk, "done"}, {kExitBadCommandLine, "a bad command line"}};
// A usage line starting with a space continues the line before it, under the same indent. A line
// without one starts again with the tool's name, as HelpLaysOutTheTable expects.
constexpr Program kTool = {"tool", "INPUT [options]\n --more\n--other FORM", "Does things.", kOptions, kStatuses};

struct Case {
    const char* name;
    std::vector<std::string> args;
    // A non-null error is compared whole, and operands and given are not checked for that case.
    const char* error;  // nullptr: parses
    std::vector<std::string> operands;
    // Flags have an empty value, and repeats keep their order and duplicates.
    std::vector<std::pair<std::string, std::string>> given;  // long name, value
};
// Without this, gtest would print a parameter of this type as a dump of its raw bytes in failure
// messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }  // not its bytes, in a test's name

const Case kCases[] = {
    {"ValueApart", {"in", "--output", "x"}, nullptr, {"in"}, {{"output", "x"}}},
    {"ValueAfterEquals", {"--output=x", "in"}, nullptr, {"in"}, {{"output", "x"}}},
    {"EmptyValueAfterEquals", {"--output="}, nullptr, {}, {{"output", ""}}},
    {"ValueWithAnEquals", {"--output=a=b"}, nullptr, {}, {{"output", "a=b"}}},
    {"ShortValueApart", {"-o", "x"}, nullptr, {}, {{"output", "x"}}},
    {"ShortValueAttached", {"-j4"}, nullptr, {}, {{"jobs", "4"}}},
    {"ValueThatLooksLikeAnOption", {"-o", "--trace"}, nullptr, {}, {{"output", "--trace"}}},
    {"DashAloneAndEmptyAreOperands", {"-", ""}, nullptr, {"-", ""}, {}},
    {"DoubleDashEndsOptions", {"--trace", "--", "--output", "-x"}, nullptr, {"--output", "-x"}, {{"trace", ""}}},
    {"RepeatsKeptInOrder", {"--expect", "a", "--expect=b", "--expect", "a"}, nullptr, {},
     {{"expect", "a"}, {"expect", "b"}, {"expect", "a"}}},
    {"HelpAndVersionEverywhere", {"-h", "--version"}, nullptr, {}, {{"help", ""}, {"version", ""}}},
    {"Unknown", {"--bogus"}, "unknown option '--bogus'", {}, {}},
    {"UnknownWithValue", {"--bogus=3"}, "unknown option '--bogus'", {}, {}},
    {"UnknownShort", {"-x"}, "unknown option '-x'", {}, {}},
    {"AFileNameWithOneDash", {"-dash.ZLT"}, "unknown option '-dash.ZLT'", {}, {}},
    {"FlagWithLettersAfterIt", {"-hx"}, "unknown option '-hx'", {}, {}},
    {"PrefixIsNotAnAbbreviation", {"--out", "x"}, "unknown option '--out'", {}, {}},
    {"MissingValue", {"in", "--output"}, "--output needs a value (FILE)", {}, {}},
    {"MissingShortValue", {"-o"}, "-o needs a value (FILE)", {}, {}},
    {"FlagGivenAValue", {"--trace=yes"}, "--trace takes no value", {}, {}},
    {"TwiceTheSameWay", {"--trace", "--trace"}, "--trace given twice", {}, {}},
    {"TwiceUnderBothNames", {"--output", "a", "-o", "b"}, "-o given twice", {}, {}},
    {"HelpTwice", {"--help", "-h"}, "-h given twice", {}, {}},
};

class Parsing : public ::testing::TestWithParam<Case> {};

TEST_P(Parsing, GivesTheOptionsOrOneProblem)
{
    const Case& c = GetParam();
    const Parsed line = Parse(kTool, c.args);
    if (c.error) {
        // When an error is expected, nothing else about the parse is compared.
        ASSERT_TRUE(line.error);
        EXPECT_EQ(*line.error, c.error);
        return;
    }
    // The streamed message is evaluated only when the assertion fails, which is exactly when error
    // is set, so the dereference has a value.
    ASSERT_FALSE(line.error) << *line.error;
    EXPECT_EQ(line.operands, c.operands);
    // The list is turned into pairs so that one vector comparison checks both order and count. For
    // example, RepeatsKeptInOrder expects a, b, a.
    std::vector<std::pair<std::string, std::string>> given;
    for (const Parsed::Given& g : line.given)
        given.emplace_back(g.longName, g.value);
    EXPECT_EQ(given, c.given);
}

// The case names become the test names, so each must be unique and may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Options, Parsing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Options, LookUpByLongName)
{
    const Parsed line = Parse(kTool, {"-o", "x", "--expect", "a", "--expect", "b", "-h"});
    // Value gives a single option's value, or std::nullopt when it was not given. Values gives
    // every value of a repeatable option in the order given.
    EXPECT_EQ(line.Value("output"), "x");
    EXPECT_EQ(line.Value("jobs"), std::nullopt);
    EXPECT_EQ(line.Values("expect"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(line.Has("output"));
    EXPECT_FALSE(line.Has("trace"));
    EXPECT_TRUE(line.help);
    EXPECT_FALSE(line.version);
}

TEST(Options, ErrorLineEndsWithTheHint)
{
    EXPECT_EQ(ErrorLine(kTool, "unknown option '-x'"), "tool: unknown option '-x'. Try 'tool --help'.\n");
    // The message already ends with a period, and the hint follows it without a second one.
    EXPECT_EQ(ErrorLine(kTool, "one file at most."), "tool: one file at most. Try 'tool --help'.\n");
}

TEST(Options, HelpLaysOutTheTable)
{
    // Descriptions start two spaces past the widest entry: "      --expect CHECK" is 20
    // characters, so they start at column 22. A line break in a description continues at that same
    // column. Options with no short letter are padded by six spaces, so all long names line up.
    EXPECT_EQ(HelpText(kTool),
              "Usage: tool INPUT [options]\n"
              "            --more\n"
              "       tool --other FORM\n"
              "\n"
              "Does things.\n"
              "\n"
              "Options:\n"
              "  -o, --output FILE   where it goes\n"
              "      --trace         say every step\n"
              "  -j, --jobs N        how many at once\n"
              "      --expect CHECK  a check\n"
              "                      on two lines\n"
              "  -h, --help          this help\n"
              "  -v, --version       the version\n"
              "\n"
              "Exit status: 0 done, 2 a bad command line.\n");
}

}  // namespace
}  // namespace zolt::cli
