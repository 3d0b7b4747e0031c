// The three built programs under one command-line convention: the same command lines give the
// same answers (a table of command lines for each program), every write to standard output is
// checked (a full disk, a reader that went away, with SIGPIPE at its default and ignored), and
// the simulator without a reachable display ends in one line instead of an abort.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Program { Asm, Run, Simulator };
const char* PathOf(Program p) { return p == Program::Asm ? ZOLT_ASM : p == Program::Run ? ZOLT_RUN : ZOLT_SIMULATOR; }
std::string NameOf(Program p) { return p == Program::Asm ? "zolt-asm" : p == Program::Run ? "zolt-run" : "zolt-simulator"; }
constexpr Program kPrograms[] = {Program::Asm, Program::Run, Program::Simulator};

enum class Stdout { File, Full, ClosedPipe };

struct Outcome {
    int status = -1;  // the exit status, or -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of its own for each test, with the fixtures the command lines name.
class Programs : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "zolt_programs_test." + std::to_string(getpid()) + "." + info->name();
        for (char& c : name)
            c = c == '/' ? '_' : c;
        dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "brk.s") << " .org $0200\n lda #1\n brk\n";
        std::ofstream(dir / "loop.s") << " .org $0200\nloop: inc PORT_A\n jmp loop\n";
        std::ofstream(dir / "-p.s") << " .org $0200\n brk\n";
        std::string image(0x10000, '\0');
        image[0x0200] = char(0xEA);  // NOP, then a break
        std::ofstream(dir / "IMG.ZLT", std::ios::binary) << image;
        std::ofstream(dir / "-P.ZLT", std::ios::binary) << image;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program in the test's folder with no display in its environment (plus `env`),
    // standard output where asked, and SIGPIPE at its default or ignored; stops it after 20 s.
    Outcome Start(Program program, const std::vector<std::string>& args, Stdout where = Stdout::File,
                  bool ignoreSigpipe = false, const std::vector<std::pair<std::string, std::string>>& env = {},
                  bool stderrFull = false)
    {
        const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
        int pipeEnds[2] = {-1, -1};
        if (where == Stdout::ClosedPipe) {
            EXPECT_EQ(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);  // the reader is gone before the program writes anything
        }
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(dir.c_str()) != 0)
                ::_exit(120);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                ::unsetenv(name);
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
            const int out = where == Stdout::ClosedPipe ? pipeEnds[1]
                            : where == Stdout::Full     ? ::open("/dev/full", O_WRONLY)
                                                        : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = stderrFull ? ::open("/dev/full", O_WRONLY)
                                       : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(PathOf(program))};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pipeEnds[1] >= 0)
            ::close(pipeEnds[1]);
        Outcome outcome;
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(child, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &raw, 0);
                outcome.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(raw))
            outcome.status = WEXITSTATUS(raw);
        else if (WIFSIGNALED(raw))
            outcome.signal = WTERMSIG(raw);
        outcome.out = where == Stdout::File ? Slurp(outPath) : "";
        outcome.err = stderrFull ? "" : Slurp(errPath);
        return outcome;
    }
};

// --- One convention --------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output; {P} is the program's name
    std::string err;  // all of standard error; {P} is the program's name
};

std::string Fill(std::string text, const std::string& program)
{
    for (std::size_t at; (at = text.find("{P}")) != std::string::npos;)
        text.replace(at, 3, program);
    return text;
}

// The same command line gives the same answer from every program.
const LineCase kEveryProgram[] = {
    {"Help", {"--help"}, 0, "Usage: {P} ", ""},
    {"ShortHelp", {"-h"}, 0, "Usage: {P} ", ""},
    {"Version", {"--version"}, 0, "{P} " ZOLT_VERSION "\n", ""},
    {"ShortVersion", {"-v"}, 0, "{P} " ZOLT_VERSION "\n", ""},
    {"UnknownOption", {"--bogus"}, 2, "", "{P}: unknown option '--bogus'. Try '{P} --help'.\n"},
    {"UnknownOptionWithValue", {"--bogus=1"}, 2, "", "{P}: unknown option '--bogus'. Try '{P} --help'.\n"},
    {"FileNameWithOneDash", {"-dash.ZLT"}, 2, "", "{P}: unknown option '-dash.ZLT'. Try '{P} --help'.\n"},
    {"QtsOwnOption", {"-platform", "offscreen"}, 2, "", "{P}: unknown option '-platform'. Try '{P} --help'.\n"},
    {"FlagWithAValue", {"--help=yes"}, 2, "", "{P}: --help takes no value. Try '{P} --help'.\n"},
    {"FlagTwice", {"--version", "-v"}, 2, "", "{P}: -v given twice. Try '{P} --help'.\n"},
};

struct ProgramCase {
    Program program;
    LineCase line;
};

// The same rules where the programs' options differ.
const ProgramCase kEachProgram[] = {
    {Program::Asm, {"MissingValue", {"brk.s", "-o"}, 2, "", "{P}: -o needs a value (FILE). Try '{P} --help'.\n"}},
    {Program::Run, {"MissingValue", {"brk.s", "--start"}, 2, "", "{P}: --start needs a value (ADDR). Try '{P} --help'.\n"}},
    {Program::Asm, {"ValueTwice", {"brk.s", "-o", "A.ZLT", "--output", "B.ZLT"}, 2, "",
                    "{P}: --output given twice. Try '{P} --help'.\n"}},
    {Program::Run, {"ValueTwice", {"brk.s", "--start", "0200", "--start=0300"}, 2, "",
                    "{P}: --start given twice. Try '{P} --help'.\n"}},
    {Program::Simulator, {"FlagTwice", {"-w", "--watch", "IMG.ZLT"}, 2, "", "{P}: --watch given twice. Try '{P} --help'.\n"}},
    {Program::Run, {"RepeatableOption", {"brk.s", "--expect", "A=01", "--expect=stop=break"}, 0, "== brk.s\n", ""}},
    {Program::Asm, {"ValueAfterEquals", {"--disassemble=IMG.ZLT", "--from=0200", "--to=0200"}, 0, "; Disassembled from $0200 to $0200.\n", ""}},
    {Program::Asm, {"ValueApart", {"--disassemble", "IMG.ZLT", "--from", "0200", "--to", "0200"}, 0, "; Disassembled from $0200 to $0200.\n", ""}},
    {Program::Run, {"ValueAfterEquals", {"IMG.ZLT", "--max-steps=1"}, 4, "Step limit of 1 step reached\n", ""}},
    {Program::Run, {"ValueApart", {"IMG.ZLT", "--max-steps", "1"}, 4, "Step limit of 1 step reached\n", ""}},
    {Program::Run, {"LargestStepLimit", {"IMG.ZLT", "--max-steps", "18446744073709551615"}, 0,
                    "Break instruction encountered\n", ""}},
    {Program::Asm, {"DoubleDashEndsOptions", {"-o", "-", "--", "-p.s"}, 0, "", ""}},
    {Program::Run, {"DoubleDashEndsOptions", {"--", "-P.ZLT"}, 0, "Break instruction encountered\n", ""}},
    // After "--", --help is a file's name: the simulator goes on to open a window, and has no display.
    {Program::Simulator, {"DoubleDashEndsOptions", {"--", "--help"}, 1, "",
                          "{P}: cannot open a window: no display (set DISPLAY, or start it from a desktop)\n"}},
};

void ExpectLine(const Outcome& got, const LineCase& c, const std::string& program)
{
    EXPECT_FALSE(got.timedOut);
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.out.substr(0, Fill(c.out, program).size()), Fill(c.out, program)) << got.out;
    if (c.out.empty() && c.status != 0) {
        EXPECT_EQ(got.out, "");
    }
    EXPECT_EQ(got.err, Fill(c.err, program));
}

TEST_F(Programs, EveryProgramAnswersTheSameCommandLinesTheSameWay)
{
    for (const Program program : kPrograms)
        for (const LineCase& c : kEveryProgram) {
            SCOPED_TRACE(NameOf(program) + " " + c.name);
            ExpectLine(Start(program, c.args), c, NameOf(program));
        }
}

TEST_F(Programs, TheSameRulesWhereTheOptionsDiffer)
{
    for (const ProgramCase& c : kEachProgram) {
        SCOPED_TRACE(NameOf(c.program) + " " + c.line.name);
        ExpectLine(Start(c.program, c.line.args), c.line, NameOf(c.program));
    }
}

// A memory image that is not 65,536 bytes loads with the same notice, word for word, in each tool.
TEST_F(Programs, ShortAndLongImagesAreNoticedInOneWording)
{
    std::ofstream(dir / "SHORT.ZLT", std::ios::binary) << std::string(515, '\0');
    std::ofstream(dir / "LONG.ZLT", std::ios::binary) << std::string(0x10000 + 1, '\0');
    const std::pair<std::string, std::string> images[] = {
        {"SHORT.ZLT", "SHORT.ZLT: Complete file not read (515 of 65536 bytes; the rest of memory is 0)\n"},
        {"LONG.ZLT",  "LONG.ZLT: longer than 65536 bytes; only the first 65536 are memory\n"},
    };
    for (const auto& [image, notice] : images) {
        SCOPED_TRACE(image);
        const Outcome disassembled = Start(Program::Asm, {"--disassemble", image, "--from", "0200", "--to", "0200"});
        EXPECT_EQ(disassembled.status, 0);
        EXPECT_EQ(disassembled.err, "zolt-asm: " + notice);
        const Outcome run = Start(Program::Run, {image});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "zolt-run: " + notice);
    }
}

// --- Every write checked ---------------------------------------------------------------------

struct OutputCase {
    Program program;
    const char* name;
    std::vector<std::string> args;
};

// Each program's kinds of output: the help, the version and what it is for.
const OutputCase kOutputs[] = {
    {Program::Asm, "help", {"--help"}},
    {Program::Asm, "version", {"--version"}},
    {Program::Asm, "disassembly", {"--disassemble", "IMG.ZLT", "--from", "0000", "--to", "FFFF"}},
    {Program::Asm, "listing", {"brk.s", "--listing", "-"}},
    {Program::Run, "help", {"--help"}},
    {Program::Run, "version", {"--version"}},
    {Program::Run, "summary", {"brk.s"}},
    // A hundred million trace lines: only a run that stops at the first failed write ends in time.
    {Program::Run, "trace", {"loop.s", "--trace", "--max-steps", "100000000"}},
    {Program::Run, "ports", {"loop.s", "--ports", "--max-steps", "100000000"}},
    {Program::Simulator, "help", {"--help"}},
    {Program::Simulator, "version", {"--version"}},
};

TEST_F(Programs, AFullDiskIsOneLineAndStatusOne)
{
    for (const OutputCase& c : kOutputs) {
        SCOPED_TRACE(NameOf(c.program) + " " + c.name);
        const Outcome got = Start(c.program, c.args, Stdout::Full);
        EXPECT_FALSE(got.timedOut);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, NameOf(c.program) + ": cannot write standard output: No space left on device\n");
    }
}

TEST_F(Programs, AReaderThatWentAwayEndsTheProgramAtOnceAndQuietly)
{
    for (const bool ignored : {false, true})
        for (const OutputCase& c : kOutputs) {
            SCOPED_TRACE(NameOf(c.program) + " " + c.name + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE default"));
            const Outcome got = Start(c.program, c.args, Stdout::ClosedPipe, ignored);
            EXPECT_FALSE(got.timedOut);
            EXPECT_EQ(got.err, "");
            if (ignored) {
                EXPECT_EQ(got.status, 1);
            } else {
                EXPECT_EQ(got.signal, SIGPIPE);  // as any program in a pipeline ends
            }
        }
}

TEST_F(Programs, AFailedWriteToStandardErrorIsStatusOne)
{
    for (const Program program : kPrograms) {
        SCOPED_TRACE(NameOf(program));
        EXPECT_EQ(Start(program, {"--bogus"}, Stdout::File, false, {}, true).status, 1);
    }
    // The run's own messages: a source with an error.
    std::ofstream(dir / "bad.s") << " ldq #1\n";
    EXPECT_EQ(Start(Program::Run, {"bad.s"}, Stdout::File, false, {}, true).status, 1);
}

// --- No window to be had ---------------------------------------------------------------------

TEST_F(Programs, ADisplayThatCannotBeReachedIsOneLineAndStatusOne)
{
    ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4242")) << "a display server runs at :4242";
    const struct {
        std::vector<std::pair<std::string, std::string>> env;
        std::string err;
    } cases[] = {
        {{{"DISPLAY", ":4242"}}, "zolt-simulator: cannot open a window: no display server answers at DISPLAY=:4242\n"},
        {{{"DISPLAY", ":4242"}, {"QT_QPA_PLATFORM", "xcb"}},
         "zolt-simulator: cannot open a window: no display server answers at DISPLAY=:4242\n"},
        {{{"QT_QPA_PLATFORM", "bogus"}},
         "zolt-simulator: cannot open a window: the platform 'bogus' (QT_QPA_PLATFORM) cannot be started\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome got = Start(Program::Simulator, {"IMG.ZLT"}, Stdout::File, false, c.env);
        EXPECT_EQ(got.signal, 0) << "no abort, no core dump";
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out, "");
    }
}

}  // namespace
