// Reading by name: what each kind of file gives under each choice of what is accepted, never
// waiting for a pipe's writer, and names that are not valid UTF-8 shown with U+FFFD.
#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "file_read.h"
#include "run_apart.h"

namespace {

namespace fs = std::filesystem;
using zolt::Accept;

class ReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/zolt-read-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Make(const std::string& name, const std::string& bytes) const
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

// Every kind of name under both choices: the error's step and reason, or the bytes read.
TEST_F(ReadTest, WhatEachKindOfFileGives)
{
    const std::string file = Make("FILE", "abc");
    ASSERT_EQ(::symlink("FILE", (dir / "LINK").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);  // no writer: must not wait
    ASSERT_EQ(::symlink("LOOP", (dir / "LOOP").c_str()), 0);
    struct Case {
        std::string path;
        Accept accept;
        std::string message;  // empty: read, giving `text`
        std::string text;
    };
    const std::string d = dir.string();
    const Case cases[] = {
        {file, Accept::RegularFile, "", "abc"},
        {d + "/LINK", Accept::RegularFile, "", "abc"},
        {d + "/PIPE", Accept::RegularFile, "cannot open " + d + "/PIPE: Not a regular file", ""},
        {d + "/PIPE", Accept::AnyButDirectory, "", ""},
        {"/dev/null", Accept::RegularFile, "cannot open /dev/null: Not a regular file", ""},
        {"/dev/null", Accept::AnyButDirectory, "", ""},
        {d, Accept::RegularFile, "cannot open " + d + ": Is a directory", ""},
        {d, Accept::AnyButDirectory, "cannot open " + d + ": Is a directory", ""},
        {d + "/MISSING", Accept::AnyButDirectory, "cannot open " + d + "/MISSING: No such file or directory", ""},
        {d + "/LOOP", Accept::RegularFile, "cannot open " + d + "/LOOP: Too many levels of symbolic links", ""},
        {d + "/FILE/x", Accept::RegularFile, "cannot open " + d + "/FILE/x: Not a directory", ""},
    };
    ::alarm(10);  // an open that waits ends the test here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.accept == Accept::RegularFile ? " (regular)" : " (any)"));
        const zolt::TextRead text = zolt::ReadTextFile(c.path, c.accept);
        EXPECT_EQ(text.error ? text.error.Message() : "", c.message);
        EXPECT_EQ(text.text, c.text);

        std::array<std::uint8_t, 4> buffer{9, 9, 9, 9};
        const zolt::FileRead start = zolt::ReadFileStart(c.path, buffer, c.accept);
        EXPECT_EQ(start.error ? start.error.Message() : "", c.message);
        EXPECT_EQ(start.bytes, c.text.size());
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(c.text.size())), c.text);
        EXPECT_EQ(buffer[3], 9);  // past what was read: as it was
    }
    ::alarm(0);
}

TEST_F(ReadTest, TheStartOfAFileAndWhetherItHadMore)
{
    const std::string path = Make("DATA", "0123456789");
    for (const std::size_t size : {std::size_t(4), std::size_t(10), std::size_t(12)}) {
        SCOPED_TRACE(size);
        std::string buffer(size, '-');
        const zolt::FileRead read =
            zolt::ReadFileStart(path, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), size), Accept::RegularFile);
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.bytes, std::min<std::size_t>(size, 10));
        EXPECT_EQ(read.longer, size < 10);
        EXPECT_EQ(buffer, std::string("0123456789--").substr(0, size));
    }
}

// Onto a buffer of zeros, only the blocks that hold a byte other than 0 are written, the last
// one short where the file ends; a file longer than the buffer says so.
TEST_F(ReadTest, OntoZerosOnlyTheBlocksWithBytesAreWritten)
{
    constexpr std::size_t block = zolt::kZeroBlock;
    std::string bytes(3 * block + 10, '\0');
    bytes[block] = 'a';              // block 1, first byte
    bytes[3 * block + 9] = 'b';      // block 3, the file's last byte
    const std::string path = Make("IMAGE", bytes);
    struct Case {
        std::size_t size;
        std::uint64_t copied;
        bool longer;
    };
    for (const Case c : {Case{5 * block, 0b1010, false}, Case{2 * block, 0b10, true}}) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> buffer(c.size, 7);  // not zero, to show what was left alone
        std::uint64_t copied = 99;
        const zolt::FileRead read = zolt::ReadFileOntoZeros(path, buffer, Accept::RegularFile, copied);
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.bytes, std::min(c.size, bytes.size()));
        EXPECT_EQ(read.longer, c.longer);
        EXPECT_EQ(copied, c.copied);
        for (std::size_t i = 0; i < c.size; ++i) {
            const bool written = (c.copied >> (i / block) & 1) != 0 && i < bytes.size();
            ASSERT_EQ(buffer[i], written ? std::uint8_t(bytes[i]) : 7) << "byte " << i;
        }
    }
    std::vector<std::uint8_t> buffer(block);
    std::uint64_t copied = 99;
    EXPECT_EQ(zolt::ReadFileOntoZeros((dir / "MISSING").string(), buffer, Accept::RegularFile, copied).error.Message(),
              "cannot open " + (dir / "MISSING").string() + ": No such file or directory");
    EXPECT_EQ(copied, 0u);
}

TEST_F(ReadTest, ATextLargerThanTheLimitIsRefusedWhole)
{
    const zolt::TextRead endless = zolt::ReadTextFile("/dev/zero", Accept::AnyButDirectory);
    EXPECT_EQ(endless.error.Message(), "cannot read /dev/zero: larger than 64 MiB");
    EXPECT_EQ(endless.text, "");
    const std::string path = Make("BIG", std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(zolt::ReadTextFile(path, Accept::RegularFile, 1 << 20).error.Message(),
              "cannot read " + path + ": larger than 1 MiB");
    EXPECT_EQ(zolt::ReadTextFile(path, Accept::RegularFile, (1 << 20) + 1).text.size(), std::size_t(1 << 20) + 1);
}

// A text whose size is not known beforehand (a pipe, a file of /proc) comes whole, however many
// reads it takes, and a regular file comes with its exact bytes whatever its size.
TEST_F(ReadTest, ATextComesWholeWithOrWithoutAKnownSize)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 300'000; ++i)
        bytes += "line " + std::to_string(i) + "\n";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t put = ::write(fds[1], bytes.data() + at, std::min<std::size_t>(5000, bytes.size() - at));
            if (put <= 0)
                break;
            at += std::size_t(put);
        }
        ::close(fds[1]);
    });
    const zolt::TextRead piped = zolt::ReadTextFile("/proc/self/fd/" + std::to_string(fds[0]), Accept::AnyButDirectory);
    char rest[4096];  // whatever the read left, so that the writer ends even when it failed
    while (::read(fds[0], rest, sizeof rest) > 0) {
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_FALSE(piped.error) << piped.error.Message();
    EXPECT_EQ(piped.text, bytes);

    const zolt::TextRead status = zolt::ReadTextFile("/proc/self/status", Accept::RegularFile);
    EXPECT_FALSE(status.error) << status.error.Message();
    EXPECT_NE(status.text.find("\nVmRSS:"), std::string::npos);  // all of it, though its size says 0

    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65'535), std::size_t(65'537)}) {
        const std::string text = bytes.substr(0, size);
        EXPECT_EQ(zolt::ReadTextFile(Make("SIZED", text), Accept::RegularFile).text, text) << size;
    }
}

TEST_F(ReadTest, ANameThatIsNotUtf8OpensAndIsShownWithReplacementCharacters)
{
    const std::string path = Make("PROG\xFF\xFE.ZLT", "xyz");
    EXPECT_EQ(zolt::ReadTextFile(path, Accept::RegularFile).text, "xyz");
    const zolt::TextRead missing = zolt::ReadTextFile(path + "\xC3", Accept::RegularFile);
    EXPECT_EQ(missing.error.path, path + "\xC3");  // the bytes as given
    EXPECT_EQ(missing.error.Message(),
              "cannot open " + dir.string() + "/PROG\uFFFD\uFFFD.ZLT\uFFFD: No such file or directory");
}

// /proc/kmsg claims to be a regular file, and a read of it waits for the kernel's next message.
// Through the library, a link to it and zolt-asm (named, and included): refused at once. Where
// the test cannot read it (not root, a container that hides it) there is nothing to wait on.
TEST_F(ReadTest, AFileThatClaimsToBeRegularButWouldWaitIsRefused)
{
    const std::string kmsg = "/proc/kmsg";
    struct stat info {};
    if (::stat(kmsg.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(kmsg.c_str(), R_OK) != 0)
        GTEST_SKIP() << kmsg << " cannot be read here";
    const std::string link = (dir / "LINK.ZLT").string();
    ASSERT_EQ(::symlink(kmsg.c_str(), link.c_str()), 0);
    const std::string refused = "cannot read " + link + ": " + std::string(zolt::kWouldWait);
    const std::optional<std::string> library = zolt::test::RunApart([&] {
        std::string out;
        std::array<std::uint8_t, 65536> memory{};
        for (const Accept accept : {Accept::RegularFile, Accept::AnyButDirectory}) {
            out += zolt::ReadFileStart(link, memory, accept).error.Message() + '\n';
            out += zolt::ReadTextFile(link, accept).error.Message() + '\n';
        }
        return out;
    });
    std::string four;
    for (int i = 0; i < 4; ++i)
        four += refused + '\n';
    EXPECT_EQ(library, four);

    const std::string source = Make("INC.S", " .org $0200\n .include \"" + link + "\"\n");
    for (const std::string& input : {link, source}) {
        const std::optional<std::string> said = zolt::test::RunApart([&] {
            const std::string log = (dir / "asm.log").string();
            const zolt::test::ChildRun run = zolt::test::RunChild({ZOLT_ASM, input, "-o", (dir / "OUT.ZLT").string()}, log);
            std::ifstream in(log);
            return std::to_string(run.exitStatus) + ' ' + std::string(std::istreambuf_iterator<char>(in), {});
        });
        ASSERT_TRUE(said) << "zolt-asm " << input << " waited";
        EXPECT_EQ(said->substr(0, 2), "1 ") << *said;
        EXPECT_NE(said->find(std::string(zolt::kWouldWait)), std::string::npos) << *said;
    }
}

TEST(ShownName, ValidUtf8StaysAndEveryBadByteIsReplaced)
{
    const struct {
        std::string name, shown;
    } cases[] = {
        {"plain.ZLT", "plain.ZLT"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC3", "\uFFFD"},                  // cut short at the end
        {"\xC0\xAF", "\uFFFD\uFFFD"},        // overlong '/'
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"a\x80" "b", "a\uFFFD" "b"},        // a lone continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(zolt::ShownName(c.name), c.shown) << c.name;
}

}  // namespace
