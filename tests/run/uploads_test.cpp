// What a class's uploads hold besides sources: binary files and empty ones, includes that reach
// out of the student's folder or into another student's program, and a grader that runs short of
// file descriptors. Each is one clear line on its own row, or the grader's own error.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "command_fixture.h"

namespace zolt::run {
namespace {

namespace fs = std::filesystem;
using fixture::Command;
using fixture::Lines;
using Json = nlohmann::json;

// A right program: it stores 2A at 0300, which is what every run below checks with --expect
// 0300=2A.
const char kRight[] = "  .org $0400\n  lda #$2A\n  sta $0300\n  brk\n";

TEST_F(Command, WhatIsNotASourceIsOneLineOnItsRow)
{
    std::string photo = "\xFF\xD8\xFF\xE0";
    // Seven is odd, so i * 7 + 3 taken as a byte cycles through all 256 values, zero among them,
    // over a file of about 300000 bytes.
    for (int i = 0; i < 300000; ++i)
        photo += char(i * 7 + 3);
    std::string utf16 = "\xFF\xFE";
    // Each character of the right program is followed by a zero byte, so the text is still there
    // but zero bytes run all through it.
    for (const char c : std::string(kRight))
        utf16 += std::string(1, c) + '\0';
    // One upload: its file name, its bytes, and the words its error message must contain.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } uploads[] = {
        {"photo.s", photo, "photo.s: not an assembly source: binary data"},
        {"utf16.s", utf16, "utf16.s: not an assembly source: binary data"},
        {"docx.s", std::string("PK\x03\x04", 4) + std::string(2000, 'x'), "docx.s: not an assembly source: binary data"},
        {"nul.s", std::string("  lda #1\n\0  brk\n", 16), "nul.s: not an assembly source: binary data"},
        {"empty.s", "", "empty.s: an empty file, not a program"},
    };
    // The arguments are the paths that File wrote the uploads to, in the order of the table, so
    // the output rows line up with it.
    std::vector<std::string> args;
    for (const auto& u : uploads)
        args.push_back(File(u.name, u.bytes));
    // A byte outside UTF-8 inside a comment, after which the right program follows; this file must
    // not be taken for binary data.
    const std::string latin1 = File("latin1.s", "; r\xE9sultat dans $0300\n" + std::string(kRight));
    args.push_back(latin1);
    args.insert(args.end(), {"--expect", "0300=2A", "--json"});
    // Five uploads are rejected and one passes, and the status the test expects is that count of
    // failures, 5.
    ASSERT_EQ(Run(args), 5);
    const auto lines = Lines(out);
    // With --json there is one JSON row for each file in argument order and no summary row, so the
    // last row is the Latin-1 file.
    ASSERT_EQ(lines.size(), std::size(uploads) + 1);
    for (std::size_t i = 0; i < std::size(uploads); ++i) {
        const Json line = Json::parse(lines[i]);
        EXPECT_NE(line["error"]["message"].get<std::string>().find(uploads[i].says), std::string::npos) << line;
        // The rejection is the row's own error, with an empty list of assembler errors beside it.
        EXPECT_EQ(line["errors"].size(), 0u);
    }
    EXPECT_EQ(Json::parse(lines.back())["pass"], true);  // a comment in Latin-1 is still a source
}

TEST_F(Command, AnIncludeReadsOnlyInsideTheStudentsFolder)
{
    fs::create_directories(dir / "class");
    fs::create_directories(dir / "teacher");
    fs::create_directories(dir / "shared");
    File("teacher/answer.inc", "  ; SECRET ANSWER\n  lda #$2A\n");
    File("shared/board.inc", "RESULT = $0300\n");
    File("class/mine.inc", "  sta RESULT\n");
    const std::string anna = File("class/anna.s", kRight);
    const std::string own = File("class/own.s", "  .include \"../shared/board.inc\"\n  lda #$2A\n  .include \"mine.inc\"\n  brk\n");
    const std::string up = File("class/up.s", "  .include \"../teacher/answer.inc\"\n  sta $0300\n  brk\n");
    const std::string absolute = File("class/abs.s", "  .include \"/etc/passwd\"\n  brk\n");
    const std::string copy = File("class/copy.s", "  .include \"anna.s\"\n");
    // The same file under a second name, so the check cannot rest on comparing names.
    fs::create_hard_link(anna, dir / "class" / "anna.inc");  // another name of a graded program
    const std::string hard = File("class/hard.s", "  .include \"anna.inc\"\n");
    // A link inside the student's folder whose target lies in the teacher's folder.
    fs::create_symlink(dir / "teacher" / "answer.inc", dir / "class" / "link.inc");
    const std::string link = File("class/link.s", "  .include \"link.inc\"\n  sta $0300\n  brk\n");
    const std::string junit = (dir / "report.xml").string();
    // own.s reaches ../shared, which is allowed because it is named with --include-dir; of the
    // seven programs only anna and own pass.
    ASSERT_EQ(Run({anna, own, up, absolute, copy, hard, link, "--expect", "0300=2A", "--include-dir", (dir / "shared").string(),
                   "--junit", junit}),
              5)
        << err;
    std::ifstream file(junit);
    const std::string report((std::istreambuf_iterator<char>(file)), {});
    // Neither the output nor the JUnit report may show a hidden file's text or its name.
    for (const char* words : {"SECRET", "answer.inc", "passwd", "root:"}) {
        EXPECT_EQ(out.find(words), std::string::npos) << words << "\n" << out;
        EXPECT_EQ(report.find(words), std::string::npos) << words;
    }
    // Column 12 is the opening quote: two spaces, the eight letters of .include and one space come
    // before it.
    EXPECT_NE(out.find(up + ":1:12: error: an include reads only files in the program's own folder"), std::string::npos) << out;
    EXPECT_NE(out.find(absolute + ":1:12: error: an include reads only files"), std::string::npos) << out;
    EXPECT_NE(out.find(copy + ":1:12: error: an include may not read another program being graded"), std::string::npos) << out;
    EXPECT_NE(out.find(hard + ":1:12: error: an include may not read another program being graded"), std::string::npos) << out;
    EXPECT_NE(out.find(link + ":1:12: error: an include reads only files"), std::string::npos) << out;
    EXPECT_EQ(Lines(out).back(), "2 passed, 5 failed");

    // Outside grading, one program as a student runs it reads its includes as the assembler does.
    EXPECT_EQ(Run({up}), 0) << err;
}

TEST_F(Command, AGraderShortOfFileDescriptorsFailsItselfNotTheStudents)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks open files, and fail without a descriptor";
#endif
    const std::string right = File("right.s", kRight);
    // Twenty copies of one right program, graded one job at a time.
    std::vector<std::string> args(20, right);
    args.insert(args.end(), {"--expect", "0300=2A", "-j", "1"});
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // A low limit, and every descriptor under it taken: the next open fails with EMFILE.
    rlimit low = old;
    // The limit is capped at 256, so filling every free descriptor below takes at most that many
    // dup calls.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Nothing but the command runs while the descriptors are gone.
    std::vector<int> taken;
    // dup succeeds until the process holds every descriptor below the limit.
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    cli::TextString o, e;
    const int status = RunCommand(args, o, e);
    // The descriptors and the old limit come back before any check, so the test framework can open
    // files again.
    for (const int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    out = std::move(o.text), err = std::move(e.text);
    // Status 1 is the grader's own failure, neither a pass nor a count of failed programs.
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("zolt-run: the grader ran short of a resource, so no result of this call stands: "), std::string::npos)
        << err;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
    // No summary line is printed, so no student receives a result from this run.
    EXPECT_EQ(out.find("passed,"), std::string::npos) << out;
}

}  // namespace
}  // namespace zolt::run
