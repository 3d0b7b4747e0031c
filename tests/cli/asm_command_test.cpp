// zolt-asm's command, in process: exit statuses, the diagnostics' form, no output written or
// changed on error, the short and long images, '-' for the output stream. What needs the real
// standard streams (a full disk, a reader gone, a signal) is in programs_test.cpp.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm_command.h"

namespace {

namespace fs = std::filesystem;

// Reads the file in binary so image bytes such as 0x00 or 0x0A come back unchanged; a file that
// cannot be opened gives an empty string.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The status starts at -1 so an outcome that was never filled in cannot pass for success (0).
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Each line is searched on its own, so "^" and "$" anchor to one line of the stream, not the whole
// text. The syntax is POSIX extended, which is why the patterns escape a literal "$", "." or "(".
bool AnyLineMatches(const std::string& text, const std::string& pattern)
{
    const std::regex re(pattern, std::regex::extended);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, re))
            return true;
    return false;
}

// Each test in a folder of its own holding good.asm and bad.asm, as the working folder, since
// the messages name the files as the command line does.
class AsmCommand : public ::testing::Test {
protected:
    // The folder's name joins the process id and the test's name, so tests and concurrent runs
    // never share one. remove_all clears a folder left by an earlier run that stopped before
    // TearDown.
    void SetUp() override
    {
        m_home = fs::current_path();
        m_dir = fs::temp_directory_path() /
                ("zolt_asm_command." + std::to_string(getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        std::ofstream("good.asm") << " .org $0200\nLOOP: INC PORT_A\n JMP LOOP\n";
        std::ofstream("bad.asm") << " .org $0200\n BIT $10\n BNE FAR\n .org $0300\nFAR: LDA #$100\n";
    }
    // The working folder is restored before the removal, so later tests do not start inside a
    // folder that no longer exists.
    void TearDown() override
    {
        fs::current_path(m_home);
        fs::remove_all(m_dir);
    }

    // Calls the command in process; the two text streams collect what it would have printed, and
    // their text is copied out with the status.
    static Outcome Run(const std::vector<std::string>& args)
    {
        zolt::cli::TextString out, err;
        Outcome o;
        o.status = zolt::AsmCommand(args, out, err);
        o.out = out.text;
        o.err = err.text;
        return o;
    }
    // Runs, checks the status, and that the error stream matches the pattern in one of its lines
    // (an empty pattern: the error stream is empty).
    static Outcome Expect(int status, const std::string& pattern, const std::vector<std::string>& args)
    {
        // The error stream goes with a wrong status, so a failure shows why the command stopped.
        const Outcome o = Run(args);
        EXPECT_EQ(o.status, status) << o.err;
        if (pattern.empty())
            EXPECT_EQ(o.err, "");
        else
            EXPECT_TRUE(AnyLineMatches(o.err, pattern)) << "'" << o.err << "' does not match '" << pattern << "'";
        return o;
    }

private:
    fs::path m_home, m_dir;
};

TEST_F(AsmCommand, AssemblesEveryOutputAndTheListingToTheOutputStream)
{
    // One run writes the image, the listing and the keys file together.
    Expect(0, "", {"good.asm", "-o", "GOOD.ZLT", "--listing", "good.hex", "--keys", "good.keys"});
    const std::string image = Slurp("GOOD.ZLT");
    // The image is always the whole memory, 65,536 bytes, whatever the source fills.
    ASSERT_EQ(image.size(), 65536u);
    // EE 01 09 is INC $0901, the address is low byte first; 4C 00 02 is JMP $0200, the loop back
    // to LOOP.
    EXPECT_EQ(image.substr(0x200, 6), std::string("\xEE\x01\x09\x4C\x00\x02", 6));
    EXPECT_TRUE(AnyLineMatches(Slurp("good.hex"), "^0200: EE 01 09     ; LOOP   INC PORT_A$")) << Slurp("good.hex");
    EXPECT_TRUE(AnyLineMatches(Slurp("good.keys"), "^M 0 2 0 0 M$")) << Slurp("good.keys");
    // "-" as the listing's name sends it to the output stream and no file is written.
    const Outcome listing = Expect(0, "", {"good.asm", "--listing", "-"});
    EXPECT_TRUE(AnyLineMatches(listing.out, "^0203: 4C 00 02")) << listing.out;
}

TEST_F(AsmCommand, ASourceWithErrorsReportsThemAllAndWritesNothing)
{
    // A good image is written first, so a failed run that overwrote it would be seen by comparing
    // bytes.
    Expect(0, "", {"good.asm", "-o", "OLD.ZLT"});
    const std::string old = Slurp("OLD.ZLT");
    const Outcome o = Expect(1, "^bad.asm:2:2: error: the board has no BIT instruction$",
                             {"bad.asm", "-o", "OLD.ZLT", "--listing", "new.hex"});
    // Three errors; notes, which say how to mend one, follow on lines of their own.
    std::size_t errors = 0;
    // Each search starts one past the last hit. Note lines do not hold ": error: ", so only the
    // three errors are counted.
    for (std::size_t at = o.err.find(": error: "); at != std::string::npos; at = o.err.find(": error: ", at + 1))
        ++errors;
    EXPECT_EQ(errors, 3u) << o.err;
    EXPECT_TRUE(AnyLineMatches(o.err, "^bad.asm:3:6: error: the branch target \\$0300 is 254 bytes ahead")) << o.err;
    EXPECT_TRUE(AnyLineMatches(o.err, "^bad.asm:5:11: error: the value \\$0100 is too large for a byte$")) << o.err;
    EXPECT_EQ(Slurp("OLD.ZLT"), old) << "the image was changed by a failed assembly";
    EXPECT_FALSE(fs::exists("new.hex")) << "a listing was written by a failed assembly";
    // No file whose name starts ".zlt-" may be left in the folder after the failed run.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string().rfind(".zlt-", 0), 0u) << "a temporary file was left";
}

// Warnings: on the error stream with their name, status 0 and the image written; -Wno-NAME
// silences one, -Werror makes them errors (status 1, nothing written), an unknown name is a bad
// command line.
TEST_F(AsmCommand, WarningsAreReportedAndSilencedOrMadeErrorsByTheirNames)
{
    // STX $10 has no zero-page form on this board, so it is assembled in absolute form with a
    // warning.
    std::ofstream("warn.asm") << " .org $0200\n STX $10\n";
    Expect(0, "^warn.asm:2:2: warning: the board has no zero-page STX, .* \\[-Wabsolute-form]$",
           {"warn.asm", "-o", "WARN.ZLT", "--listing", "warn.hex"});
    // 8E is the opcode and 10 00 is the address $0010, low byte first.
    EXPECT_EQ(Slurp("WARN.ZLT").substr(0x200, 3), std::string("\x8E\x10\x00", 3));
    EXPECT_TRUE(AnyLineMatches(Slurp("warn.hex"), "^; warning: the board has no zero-page STX")) << Slurp("warn.hex");
    Expect(0, "", {"warn.asm", "-o", "QUIET.ZLT", "-Wno-absolute-form"});
    // With -Werror the warning becomes an error, its tag changes to [-Werror=absolute-form], and
    // the status is 1.
    Expect(1, "^warn.asm:2:2: error: .* \\[-Werror=absolute-form]$", {"warn.asm", "-o", "X.ZLT", "-Werror"});
    EXPECT_FALSE(fs::exists("X.ZLT")) << "an image was written with -Werror";
    // An unknown warning name is a command-line fault, status 2, and not a problem with the
    // source.
    Expect(2, "^zolt-asm: -Wno-bogus: unknown warning 'bogus'", {"warn.asm", "-o", "X.ZLT", "-Wno-bogus"});
}

// One refused command line: its arguments, the status it must end with and the pattern its message
// must match.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* pattern;  // an extended regular expression that a line of the error stream matches
};

// Files that cannot be read or written (1), and command lines that are wrong (2): one line each,
// and no image written.
const LineCase kRefused[] = {
    {"MissingSource", {"missing.asm", "-o", "X.ZLT"}, 1, "^zolt-asm: cannot open missing.asm: No such file or directory$"},
    {"SourceIsAFolder", {".", "-o", "X.ZLT"}, 1, "^zolt-asm: cannot open \\.: Is a directory$"},
    {"EndlessSource", {"/dev/zero", "-o", "X.ZLT"}, 1, "^zolt-asm: cannot read /dev/zero: larger than 64 MiB$"},
    {"OutputIsAFolder", {"good.asm", "-o", "folder"}, 1, "^zolt-asm: cannot create folder: Is a directory$"},
    {"OutputInAMissingFolder", {"good.asm", "-o", "nowhere/X.ZLT"}, 1,
     "^zolt-asm: cannot create nowhere/X.ZLT: No such file or directory$"},
    {"UnknownOption", {"good.asm", "-o", "X.ZLT", "--bogus"}, 2, "unknown option '--bogus'"},
    {"NoSource", {"-o", "X.ZLT"}, 2, "no source file"},
    {"NoOutput", {"good.asm"}, 2, "no output"},
    {"OutputWithoutValue", {"good.asm", "-o"}, 2, "-o needs a value"},
    {"TwoSources", {"good.asm", "other.asm", "-o", "X.ZLT"}, 2, "more than one input file"},
    {"OutputTwice", {"good.asm", "-o", "X.ZLT", "--output", "Y.ZLT"}, 2,
     "^zolt-asm: --output given twice\\. Try 'zolt-asm --help'\\.$"},
    {"TwoImages", {"--disassemble", "GOOD.ZLT", "other.ZLT", "--from", "0", "--to", "1"}, 2, "more than one input file"},
    {"OutputIsTheInput", {"good.asm", "-o", "good.asm"}, 2, "is the input file"},
    {"NoEnd", {"--disassemble", "GOOD.ZLT", "--from", "0200"}, 2, "needs --from ADDR and --to ADDR"},
    {"FromNotHex", {"--disassemble", "GOOD.ZLT", "--from", "G00", "--to", "0300"}, 2, "--from 'G00' is not a hexadecimal address"},
    {"ToTooLarge", {"--disassemble", "GOOD.ZLT", "--from", "0", "--to", "10000"}, 2, "--to '10000' is not a hexadecimal address"},
    {"ToBelowFrom", {"--disassemble", "GOOD.ZLT", "--from", "0300", "--to", "0200"}, 2, "--to is below --from"},
    {"RangeWithoutDisassemble", {"good.asm", "-o", "X.ZLT", "--from", "0200"}, 2, "belong to --disassemble"},
};

TEST_F(AsmCommand, RefusesWhatCannotBeReadWrittenOrMeant)
{
    // The folder gives OutputIsAFolder something to fail on.
    fs::create_directory("folder");
    // GOOD.ZLT exists, so the --disassemble cases are refused for their ranges and not for a
    // missing file.
    Expect(0, "", {"good.asm", "-o", "GOOD.ZLT"});
    for (const LineCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        const Outcome o = Expect(c.status, c.pattern, c.args);
        // Exactly one newline: each refusal is a single line of the error stream.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
        // Checked after each case, so the first case that writes an image is the one reported.
        EXPECT_FALSE(fs::exists("X.ZLT")) << "an image was written for a refused command line";
    }
    // --help prints to the output stream with status 0, and the usage comes first.
    const Outcome help = Expect(0, "", {"--help"});
    EXPECT_EQ(help.out.rfind("Usage: zolt-asm SOURCE -o IMAGE.ZLT", 0), 0u) << help.out;
}

TEST_F(AsmCommand, DisassemblesARangeThatAssemblesBackToTheSameImage)
{
    Expect(0, "", {"good.asm", "-o", "GOOD.ZLT"});
    // --from takes a leading "$" and --to does not need one; both are read as hexadecimal.
    const Outcome o = Expect(0, "", {"--disassemble", "GOOD.ZLT", "--from", "$0200", "--to", "0205"});
    EXPECT_TRUE(AnyLineMatches(o.out, "^L0200:  INC \\$0901       ; 0200: EE 01 09$")) << o.out;
    EXPECT_TRUE(AnyLineMatches(o.out, "^        JMP L0200       ; 0203: 4C 00 02$")) << o.out;
    // The disassembly is fed back as a source; its labels, such as L0200, must assemble to the
    // same 65,536 bytes.
    std::ofstream("back.asm") << o.out;
    Expect(0, "", {"back.asm", "-o", "BACK.ZLT"});
    EXPECT_EQ(Slurp("BACK.ZLT"), Slurp("GOOD.ZLT")) << "the disassembly does not assemble back to the same image";
}

TEST_F(AsmCommand, ShortAndLongImagesAreReadAsTheSimulatorReadsThemAndSaySo)
{
    Expect(0, "", {"good.asm", "-o", "GOOD.ZLT"});
    const std::string image = Slurp("GOOD.ZLT");
    // 515 bytes end at $0202, so INC at $0200..$0202 is whole and the file stops at $0203.
    std::ofstream("SHORT.ZLT", std::ios::binary) << image.substr(0, 515);
    std::ofstream("LONG.ZLT", std::ios::binary) << image << 'x';
    const Outcome shortImage = Expect(0, "SHORT.ZLT: Complete file not read \\(515 of 65536 bytes",
                                      {"--disassemble", "SHORT.ZLT", "--from", "0200", "--to", "0203"});
    EXPECT_TRUE(AnyLineMatches(shortImage.out, "INC \\$0901")) << shortImage.out;
    // $0203 lies past the short file's end and reads as 00, shown as BRK, as the simulator would
    // leave it.
    EXPECT_TRUE(AnyLineMatches(shortImage.out, "^        BRK             ; 0203: 00$")) << "past its end: " << shortImage.out;
    // One byte too many is reported on the error stream, but the first 65,536 bytes are still used
    // and the status is 0.
    Expect(0, "LONG.ZLT: longer than 65536 bytes", {"--disassemble", "LONG.ZLT", "--from", "0200", "--to", "0200"});
}

}  // namespace
