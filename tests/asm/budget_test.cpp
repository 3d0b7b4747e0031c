// The assembler's budgets: the diagnostics it lists and the text includes may bring in. A source
// with an error on every line and an include bomb (each file including the next ten times) both
// end quickly in small memory, each with one line that says what was left out.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembler.h"
#include "run_apart.h"

namespace {

std::string Messages(const zolt::AssembleResult& r)
{
    std::string all;
    for (const zolt::Diagnostic& d : r.diagnostics)
        all += zolt::FormatDiagnostic(d) + '\n';
    return all;
}

std::string Repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// ---- diagnostics

struct ErrorCase {
    const char* name;
    std::string source;
    std::size_t listed;        // diagnostics kept, the closing line not counted
    std::size_t unlisted;      // those only counted
    std::string last;          // the last diagnostic as printed
};

// Pass 2's errors (an undefined label) come after all of pass 1's (an unknown mnemonic) are
// found, yet the list is the first hundred in source order; a clash still names the line that
// wrote its address first.
const ErrorCase kErrorCases[] = {
    {"ExactlyTheLimit", Repeat(" LDQ\n", 100), 100, 0, "b.s:100:2: error: unknown instruction 'LDQ'; did you mean 'LDA', 'LDX' or 'LDY'?"},
    {"OneMore", Repeat(" LDQ\n", 101), 100, 1,
     "b.s:101:2: error: 1 more error from here on, not listed: an assembly lists its first 100"},
    {"BothPassesInSourceOrder", Repeat(" LDA NOPE\n", 60) + Repeat(" LDQ\n", 200), 100, 160,
     "b.s:101:2: error: 160 more errors from here on, not listed: an assembly lists its first 100"},
    {"ClashesNameTheirFirstWriter", " .org $0200\n NOP\n" + Repeat(" .org $0200\n NOP\n", 150), 100, 50,
     "b.s:204:2: error: 50 more errors from here on, not listed: an assembly lists its first 100"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, TheFirstHundredInSourceOrderThenOneLineForTheRest)
{
    const ErrorCase& c = GetParam();
    const zolt::AssembleResult r = zolt::Assemble(c.source, "b.s");
    ASSERT_EQ(r.diagnostics.size(), c.listed + (c.unlisted > 0)) << Messages(r);
    EXPECT_EQ(r.unlisted, c.unlisted);
    EXPECT_EQ(r.found(), c.listed + c.unlisted);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics.back()), c.last);
    for (std::size_t i = 1; i < c.listed; ++i)
        EXPECT_LT(r.diagnostics[i - 1].line, r.diagnostics[i].line) << Messages(r);
}

INSTANTIATE_TEST_SUITE_P(Budget, Errors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Budget, ListedErrorsKeepTheirOwnTexts)
{
    const zolt::AssembleResult both = zolt::Assemble(kErrorCases[2].source, "b.s");
    ASSERT_EQ(both.diagnostics.size(), 101u);
    EXPECT_EQ(zolt::FormatDiagnostic(both.diagnostics[59]), "b.s:60:6: error: undefined label 'NOPE'");
    EXPECT_EQ(zolt::FormatDiagnostic(both.diagnostics[60]), "b.s:61:2: error: unknown instruction 'LDQ'; did you mean 'LDA', 'LDX' or 'LDY'?");
    const zolt::AssembleResult clashes = zolt::Assemble(kErrorCases[3].source, "b.s");
    ASSERT_EQ(clashes.diagnostics.size(), 101u);
    EXPECT_EQ(zolt::FormatDiagnostic(clashes.diagnostics[99]),
              "b.s:202:2: error: the address $0200 is already taken by line 2");
}

// The peak resident memory of the child the body runs in, over what it had when it started.
long GrowthKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return usage.ru_maxrss - resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// 100,000 lines that are each an error: time and memory bounded by the source, not by its errors
// (every error kept took about 25 MB here, and a language server holding them 785 MB).
TEST(Budget, AnErrorOnEveryLineCostsLittleMoreThanTheSource)
{
    const std::string source = Repeat(" LDQ\n", 100000);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> outcome = zolt::test::RunApart(
        [&] {
            long before = GrowthKiB();
            const zolt::AssembleResult r = zolt::Assemble(source, "every.s");
            const long grown = GrowthKiB() - before;
            return std::to_string(r.diagnostics.size()) + ' ' + std::to_string(r.unlisted) + ' ' +
                   std::to_string(grown);
        },
        60);
    ASSERT_TRUE(outcome) << "still assembling after 60 s";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t listed = 0, unlisted = 0;
    long grownKiB = 0;
    ASSERT_EQ(std::sscanf(outcome->c_str(), "%zu %zu %ld", &listed, &unlisted, &grownKiB), 3) << *outcome;
    EXPECT_EQ(listed, 101u);
    EXPECT_EQ(unlisted, 99900u);
    // The source is 0.5 MB; the sanitizers' own bookkeeping adds to what is counted.
    EXPECT_LT(grownKiB, 8 * 1024) << "KiB grown";
    EXPECT_LT(seconds, 20.0);
}

// An assembly run in a child of its own, with its messages, the memory it grew by and the
// seconds it took; nullopt when it was still running after 60 s.
struct Spent {
    std::string messages;
    long grownKiB;
    double seconds;
};
std::optional<Spent> AssembleApart(const std::function<zolt::AssembleResult()>& assemble)
{
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> outcome = zolt::test::RunApart(
        [&] {
            const long before = GrowthKiB();
            const zolt::AssembleResult r = assemble();
            return std::to_string(GrowthKiB() - before) + '\n' + Messages(r);
        },
        60);
    if (!outcome)
        return std::nullopt;
    const std::size_t newline = outcome->find('\n');
    return Spent{outcome->substr(newline + 1), std::stol(outcome->substr(0, newline)),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// ---- includes

// Files from memory; a file named fN.s includes fN+1.s ten times, up to the last, which holds
// `leaf`.
class Bomb final : public zolt::SourceReader {
public:
    Bomb(int files, std::size_t padding, std::string leaf = {})
        : m_files(files), m_padding(padding), m_leaf(std::move(leaf))
    {
    }
    std::optional<std::string> Read(const std::string& path, std::string& error) override
    {
        const int n = std::stoi(path.substr(1));
        if (n >= m_files) {
            error = "cannot open " + path;
            return std::nullopt;
        }
        return Text(n);
    }
    std::string Text(int n) const
    {
        std::string text = "; file " + std::to_string(n) + ' ' + std::string(m_padding, '-') + '\n';
        if (n + 1 < m_files)
            text += Repeat(" .include \"f" + std::to_string(n + 1) + ".s\"\n", 10);
        else
            text += m_leaf;
        return text;
    }

private:
    int m_files;
    std::size_t m_padding;
    std::string m_leaf;
};

struct BombCase {
    const char* name;
    int files;
    std::size_t padding;  // bytes of comment in each file
};

void PrintTo(const BombCase& c, std::ostream* os) { *os << c.name; }

class Includes : public ::testing::TestWithParam<BombCase> {};

// The bomb of 9 small files would assemble 10^8 lines (18 s and 532 MB before the budget), the
// bomb of 17 files of 2.7 KB would never end: both stop at the include that passes the budget,
// with one error naming its chain, and read no include after it.
TEST_P(Includes, TheBombStopsAtTheBudgetWithItsChain)
{
    const BombCase c = GetParam();
    Bomb bomb(c.files, c.padding);
    const std::optional<Spent> spent = AssembleApart([&] {
        zolt::AssembleOptions options;
        options.reader = &bomb;
        options.maxIncludeDepth = 32;
        return zolt::Assemble(bomb.Text(0), "f0.s", options);
    });
    ASSERT_TRUE(spent) << "still assembling after 60 s";
    const std::string expected = "error: the includes bring in more than 4 MiB of text, a file counted each time it "
                                 "is included: f0.s > f1.s > f2.s > ";
    ASSERT_NE(spent->messages.find(expected), std::string::npos) << spent->messages;
    EXPECT_EQ(spent->messages.find('\n'), spent->messages.size() - 1) << "one error only:\n" << spent->messages;
    EXPECT_LT(spent->seconds, 20.0);
    EXPECT_LT(spent->grownKiB, 64 * 1024) << "KiB grown";
}

INSTANTIATE_TEST_SUITE_P(Budget, Includes,
                         ::testing::Values(BombCase{"NineSmallFiles", 9, 0}, BombCase{"SeventeenFiles", 17, 2560}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bomb whose every leaf is wrong spends the hundred listed errors long before the budget: the
// error that ended the assembly is listed all the same, last, after the count of the rest.
TEST(Budget, TheBudgetsErrorIsListedAfterAHundredOthers)
{
    Bomb bomb(9, 0, " LDQ\n");
    zolt::AssembleOptions options;
    options.reader = &bomb;
    const zolt::AssembleResult r = zolt::Assemble(" .org $0200\n" + bomb.Text(0), "f0.s", options);
    ASSERT_EQ(r.diagnostics.size(), std::size_t(zolt::kDiagnosticLimit) + 2) << Messages(r);
    EXPECT_NE(r.diagnostics[zolt::kDiagnosticLimit].message.find("more errors from here on"), std::string::npos);
    EXPECT_NE(r.diagnostics.back().message.find("the includes bring in more than 4 MiB"), std::string::npos)
        << r.diagnostics.back().message;
    // The closing line's count leaves out the budget's error, listed on its own.
    const std::string& more = r.diagnostics[zolt::kDiagnosticLimit].message;
    EXPECT_EQ(std::stoul(more) + zolt::kDiagnosticLimit + 1, r.found()) << more;
}

// Under the budget a file may be included as often as wanted: each inclusion assembles again.
TEST(Budget, RepeatedIncludesUnderTheBudgetAllAssemble)
{
    Bomb bomb(3, 0, " NOP\n");
    zolt::AssembleOptions options;
    options.reader = &bomb;
    const zolt::AssembleResult r = zolt::Assemble(" .org $0200\n" + bomb.Text(0), "f0.s", options);
    ASSERT_TRUE(r.ok()) << Messages(r);
    EXPECT_EQ(r.assembled.count(), 100u);  // ten times ten NOPs
}

// ---- macros

// Ten macros, each using the one before it ten times: the last would expand into 10^10 lines.
// The expansions stop at the use that passes the budget, with one error naming the chain; where
// every line of the leaf is wrong, that error is listed after the hundred others.
TEST(Budget, TheMacroBombStopsAtTheBudgetWithItsChain)
{
    const std::string expected = "bomb.s:112:2: error: the macros' expansions bring in more than 1 MiB of text, each "
                                 "use of a macro counted: M9 > M8 > M7 > M6 > ";
    for (const std::string leaf : {" ; no bytes: only the budget ends it", " LDQ"}) {
        SCOPED_TRACE(leaf);
        std::string source = ".macro M0\n" + leaf + "\n.endmacro\n";
        for (int k = 1; k < 10; ++k)
            source += ".macro M" + std::to_string(k) + '\n' + Repeat(" M" + std::to_string(k - 1) + '\n', 10) +
                      ".endmacro\n";
        source += " M9\n";
        const std::optional<Spent> spent = AssembleApart([&] { return zolt::Assemble(source, "bomb.s"); });
        ASSERT_TRUE(spent) << "still assembling after 60 s";
        const std::string& messages = spent->messages;
        const std::size_t last = messages.rfind('\n', messages.size() - 2) + 1;
        EXPECT_EQ(messages.compare(leaf == " LDQ" ? last : 0, expected.size(), expected), 0) << messages;
        if (leaf != " LDQ") {
            EXPECT_EQ(messages.find('\n'), messages.size() - 1) << "one error only:\n" << messages;
        }
        EXPECT_LT(spent->seconds, 20.0);
        EXPECT_LT(spent->grownKiB, 64 * 1024) << "KiB grown";
    }
}

}  // namespace
