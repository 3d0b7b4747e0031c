// The zolt-run command as a student or a teacher's script meets it: files, options, the trace,
// the summary and the exit status. Most cases call the command in-process; the last runs the
// built program, for the statuses a shell sees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "run_command.h"

namespace zolt::run {
namespace {

namespace fs = std::filesystem;
using fixture::Command;
using fixture::Lines;

// Counts down on the lights: 04, 02, 01, then a break.
const std::vector<std::uint8_t> kCountdown = {
    0xA9, 0x04,        // $0200 LDA #$04
    0x8D, 0x01, 0x09,  // $0202 STA $0901
    0x4A,              // $0205 LSR A
    0xD0, 0xFA,        // $0206 BNE $0202
    0x00,              // $0208 BRK
};

const char kCountdownSource[] =
    "; counts down on the lights\n"
    "        .org $0200\n"
    "start:  lda #4\n"
    "loop:   sta PORT_A\n"
    "        lsr a\n"
    "        bne loop\n"
    "        brk\n";

TEST_F(Command, TraceOfASmallProgram)
{
    const std::string image = Image("COUNT.ZLT", kCountdown);
    ASSERT_EQ(Run({image, "--trace"}), 0);
    EXPECT_EQ(err, "");
    const std::vector<std::string> expected = {
        "      1      0.02s 0200  A9 04     LDA #$04     PC=0202 A=04 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=00",
        "      2      0.04s 0202  8D 01 09  STA $0901    PC=0205 A=04 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=04",
        "      3      0.06s 0205  4A        LSR A        PC=0206 A=02 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=04",
        "      4      0.08s 0206  D0 FA     BNE $0202    PC=0202 A=02 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=04",
        "      5      0.10s 0202  8D 01 09  STA $0901    PC=0205 A=02 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=02",
        "      6      0.12s 0205  4A        LSR A        PC=0206 A=01 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=02",
        "      7      0.14s 0206  D0 FA     BNE $0202    PC=0202 A=01 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=02",
        "      8      0.16s 0202  8D 01 09  STA $0901    PC=0205 A=01 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=01",
        "      9      0.18s 0205  4A        LSR A        PC=0206 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01",
        "     10      0.20s 0206  D0 FA     BNE $0202    PC=0208 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01",
        "     11      0.22s 0208  00        BRK          PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01",
        "Break instruction encountered",
        "Steps: 11 (0.22s on the board), 0 bytes left on the stack",
        "PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01 .......*",
    };
    EXPECT_EQ(Lines(out), expected);
}

TEST_F(Command, PortsShowOnlyTheStepsThatChangeTheLights)
{
    const std::vector<std::string> expected = {
        "      2      0.04s PA=04 .....*..  PC=0205 A=04 X=00 Y=00 S=01FF NVBDIZC=0000000",
        "      5      0.10s PA=02 ......*.  PC=0205 A=02 X=00 Y=00 S=01FF NVBDIZC=0000000",
        "      8      0.16s PA=01 .......*  PC=0205 A=01 X=00 Y=00 S=01FF NVBDIZC=0000000",
        "Break instruction encountered",
        "Steps: 11 (0.22s on the board), 0 bytes left on the stack",
        "PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01 .......*",
    };
    ASSERT_EQ(Run({Image("COUNT.ZLT", kCountdown), "--ports"}), 0);
    EXPECT_EQ(Lines(out), expected);

    // The same program as an assembly source runs the same, and names its lines (see
    // source_names_test.cpp): each line here is a prefix of the source's.
    const std::string source = File("count.s", kCountdownSource);
    ASSERT_EQ(Run({"--ports", source}), 0) << err;
    EXPECT_EQ(err, "");
    std::vector<std::string> named = Lines(out);
    ASSERT_EQ(named.size(), expected.size() + 1) << out;
    EXPECT_EQ(named[4], "Stopped at 0208: loop+6, " + source + ":7");
    named.erase(named.begin() + 4);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(named[i].substr(0, expected[i].size()), expected[i]);
}

TEST_F(Command, SummaryAloneWithoutATrace)
{
    ASSERT_EQ(Run({Image("count.zlt", kCountdown)}), 0);  // the extension in any case
    EXPECT_EQ(Lines(out), (std::vector<std::string>{"Break instruction encountered", "Steps: 11 (0.22s on the board), 0 bytes left on the stack",
                                                    "PC=0209 A=00 X=00 Y=00 S=01FF NVBDIZC=0000011 PA=01 .......*"}));
}

TEST_F(Command, ExitStatusSaysWhyTheRunStopped)
{
    EXPECT_EQ(Run({Image("BRK.ZLT", kCountdown)}), 0);
    EXPECT_EQ(Run({Image("FF.ZLT", {0xEA, 0xFF})}), 3);  // $0200 NOP, $0201 not an instruction
    EXPECT_EQ(Lines(out).at(0), "instruction code at 0201 not implemented");
    EXPECT_EQ(Run({Image("LOOP.ZLT", {0x4C, 0x00, 0x02}), "--max-steps", "1000"}), 4);  // JMP $0200
    EXPECT_EQ(Lines(out).at(0), "Step limit of 1000 steps reached");
    EXPECT_EQ(Lines(out).at(1), "Steps: 1000 (20.00s on the board), 0 bytes left on the stack");
    // One step is "1 step"; the largest limit there is, 2^64 - 1, is taken.
    EXPECT_EQ(Run({Image("LOOP.ZLT", {0x4C, 0x00, 0x02}), "--max-steps", "1"}), 4);
    EXPECT_EQ(Lines(out).at(0), "Step limit of 1 step reached");
    EXPECT_EQ(Run({Image("BRK.ZLT", kCountdown), "--max-steps=18446744073709551615"}), 0) << err;
    // The default limit is a million steps.
    EXPECT_EQ(Run({Image("LOOP.ZLT", {0x4C, 0x00, 0x02})}), 4);
    EXPECT_EQ(Lines(out).at(1), "Steps: 1000000 (20000.00s on the board), 0 bytes left on the stack");
}

TEST_F(Command, StartStateFromTheOptions)
{
    const std::string image = Image("P.ZLT", {});
    ASSERT_EQ(Run({image, "--max-steps", "0"}), 4);
    EXPECT_EQ(Lines(out).at(2), "PC=0200 A=00 X=00 Y=00 S=01FF NVBDIZC=0000000 PA=00 ........");

    ASSERT_EQ(Run({image, "--start=$0300", "--a", "7f", "--x=$80", "--y", "1", "--flags", "1011001", "--max-steps=0"}),
              4);
    EXPECT_EQ(Lines(out).at(2), "PC=0300 A=7F X=80 Y=01 S=01FF NVBDIZC=1011001 PA=00 ........");
    EXPECT_EQ(err, "");

    // The start registers reach the program: $0300 STX $0901, BRK.
    ASSERT_EQ(Run({Image("X.ZLT", {0x8E, 0x01, 0x09, 0x00}, 0x0300), "--start", "300", "--x", "81"}), 0);
    EXPECT_EQ(Lines(out).at(2), "PC=0304 A=00 X=81 Y=00 S=01FF NVBDIZC=0000000 PA=81 *......*");
}

TEST_F(Command, HelpOnStandardOutputRunsNothing)
{
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_EQ(out.rfind("Usage: zolt-run PROGRAM [--start ADDR] [--max-steps N] [--trace | --ports]", 0), 0u) << out;
    EXPECT_NE(out.find("Exit status: 0 break, 3 unimplemented opcode, 4 step limit"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    // A program name that looks like an option follows "--".
    const std::string image = Image("-P.ZLT", kCountdown);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const int status = Run({"--", "-P.ZLT"});
    fs::current_path(before);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(Lines(out).at(0), "Break instruction encountered");
}

// A bad command line: status 2, one line naming the problem, nothing run or read.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class BadCommandLines : public Command, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadCommandLines, OneClearLineAndStatusTwo)
{
    const BadLine& c = GetParam();
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(out, "");
    const auto lines = Lines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0].rfind("zolt-run: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
}

// The program named does not exist: the command line is checked before any file.
const BadLine kBadLines[] = {
    {"NoProgram", {}, "no program given"},
    {"OnlyAnOption", {"--trace"}, "no program given"},
    {"UnknownOption", {"P.ZLT", "--bogus"}, "unknown option '--bogus'"},
    {"UnknownShortOption", {"P.ZLT", "-x"}, "unknown option '-x'"},
    {"StartWithoutValue", {"P.ZLT", "--start"}, "--start needs a value"},
    {"StartTooLarge", {"P.ZLT", "--start", "10000"}, "--start needs a hexadecimal address from 0000 to FFFF or a source's label, not '10000'"},
    {"StartNotHex", {"P.ZLT", "--start", "02G0"}, "not '02G0'"},
    {"StartOnlyDollar", {"P.ZLT", "--start=$"}, "not '$'"},
    {"StartEmpty", {"P.ZLT", "--start="}, "not ''"},
    {"MaxStepsNegative", {"P.ZLT", "--max-steps", "-5"},
     "--max-steps needs a decimal number of steps up to 18446744073709551615, not '-5'"},
    {"MaxStepsOnePastTwoToThe64", {"P.ZLT", "--max-steps", "18446744073709551616"}, "not '18446744073709551616'"},
    {"StartTwice", {"P.ZLT", "--start", "0200", "--start=0300"}, "--start given twice"},
    {"MaxStepsNotDecimal", {"P.ZLT", "--max-steps", "1e6"}, "not '1e6'"},
    {"MaxStepsTooLarge", {"P.ZLT", "--max-steps", "99999999999999999999"}, "not '99999999999999999999'"},
    {"ByteTooLarge", {"P.ZLT", "--a", "100"}, "--a needs a hexadecimal byte from 00 to FF, not '100'"},
    {"ByteNotHex", {"P.ZLT", "--y", "zz"}, "--y needs a hexadecimal byte"},
    {"FlagsTooShort", {"P.ZLT", "--flags", "000000"}, "--flags needs seven 0/1 digits in the order NVBDIZC, not '000000'"},
    {"FlagsNotBinary", {"P.ZLT", "--flags", "0000002"}, "not '0000002'"},
    {"TraceAndPorts", {"P.ZLT", "--trace", "--ports"}, "--trace and --ports cannot be used together"},
    {"TraceWithValue", {"P.ZLT", "--trace=1"}, "--trace takes no value"},
};
INSTANTIATE_TEST_SUITE_P(Command, BadCommandLines, ::testing::ValuesIn(kBadLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Command, FilesThatCannotBeReadOrAssembled)
{
    // Missing image, missing source, a folder: one line naming the file, status 1, nothing run.
    for (const std::string& path : {(dir / "NOPE.ZLT").string(), (dir / "nope.s").string(), dir.string() + "/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Run({path}), 1);
        EXPECT_EQ(out, "");
        ASSERT_EQ(Lines(err).size(), 1u) << err;
        EXPECT_NE(err.find(path), std::string::npos) << err;
    }
    fs::create_directory(dir / "FOLDER.ZLT");
    EXPECT_EQ(Run({(dir / "FOLDER.ZLT").string()}), 1);
    EXPECT_EQ(Lines(err).size(), 1u) << err;
    EXPECT_EQ(out, "");

    // A source with two errors: both reported with their lines, nothing run.
    const std::string source = File("bad.s", "  lda #1\n  ldq #2\n  nop\n  lda ($10),y\n");
    EXPECT_EQ(Run({source}), 1);
    EXPECT_EQ(out, "");
    const auto lines = Lines(err);
    ASSERT_EQ(lines.size(), 2u) << err;
    EXPECT_EQ(lines[0].rfind(source + ":2:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(source + ":4:", 0), 0u) << lines[1];
}

TEST_F(Command, ShortAndLongImagesLoadAndSaySo)
{
    // Only the first $209 bytes: the program itself, the rest of memory 0.
    EXPECT_EQ(Run({Image("SHORT.ZLT", kCountdown, 0x0200, 0x0209)}), 0);
    ASSERT_EQ(Lines(err).size(), 1u) << err;
    EXPECT_NE(err.find("SHORT.ZLT: Complete file not read (521 of 65536 bytes"), std::string::npos) << err;
    EXPECT_EQ(Lines(out).at(1), "Steps: 11 (0.22s on the board), 0 bytes left on the stack");

    // An empty image: all of memory 0, so a break at once.
    EXPECT_EQ(Run({File("EMPTY.ZLT", "")}), 0);
    EXPECT_NE(err.find("Complete file not read (0 of 65536 bytes"), std::string::npos) << err;
    EXPECT_EQ(Lines(out).at(1), "Steps: 1 (0.02s on the board), 0 bytes left on the stack");

    // Ten bytes too many: the first 65,536 load; the extra ones are not memory.
    std::string longer(0x10000 + 10, '\xFF');
    for (std::size_t i = 0; i < 0x10000; ++i)
        longer[i] = 0;
    longer[0x0200] = char(0xEA);  // NOP, then the break at $0201
    EXPECT_EQ(Run({File("LONG.ZLT", longer)}), 0);
    ASSERT_EQ(Lines(err).size(), 1u) << err;
    EXPECT_NE(err.find("LONG.ZLT: longer than 65536 bytes"), std::string::npos) << err;
    EXPECT_EQ(Lines(out).at(1), "Steps: 2 (0.04s on the board), 0 bytes left on the stack");

    // Exactly 65,536 bytes: nothing to say.
    EXPECT_EQ(Run({Image("FULL.ZLT", kCountdown)}), 0);
    EXPECT_EQ(err, "");
}

TEST_F(Command, ANamedPipeWithNoWriterReadsAsEmptyInsteadOfWaiting)
{
    // A pipe nobody writes to: the open and the read must not wait for a writer that never comes.
    const std::string pipe = (dir / "PIPE.ZLT").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ::alarm(10);  // a hang ends the test here instead of never
    EXPECT_EQ(Run({pipe}), 0);
    ::alarm(0);
    EXPECT_NE(err.find("Complete file not read (0 of 65536 bytes"), std::string::npos) << err;
    EXPECT_EQ(Lines(out).at(1), "Steps: 1 (0.02s on the board), 0 bytes left on the stack");
}

// The built program, as a shell runs it: its exit status and where its text goes.
TEST_F(Command, TheProgramExitsWithTheCommandsStatus)
{
    const std::string brk = Image("BRK.ZLT", kCountdown);
    const std::string ff = Image("FF.ZLT", {0xFF});
    const std::string loop = Image("LOOP.ZLT", {0x4C, 0x00, 0x02});
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {brk, 0},
        {"'" + (dir / "missing.ZLT").string() + "'", 1},
        {brk + " --bogus", 2},
        {ff, 3},
        {loop + " --max-steps 50", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = std::string(ZOLT_RUN) + " " + c.args + " >" + (dir / "out").string() + " 2>" +
                                    (dir / "err").string();
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
    }
    // The last run: the summary on standard output, nothing on standard error.
    std::ifstream outFile(dir / "out"), errFile(dir / "err");
    const std::string summary((std::istreambuf_iterator<char>(outFile)), {});
    const std::string errors((std::istreambuf_iterator<char>(errFile)), {});
    EXPECT_EQ(Lines(summary).at(0), "Step limit of 50 steps reached");
    EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace zolt::run
