// Writing: the table of write cases through the library and through zolt-asm's outputs, then
// several outputs at once: refused when two are one file or one is the input, and all or none
// written when one of them fails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_write.h"
#include "write_cases.h"

namespace {

namespace fs = std::filesystem;
using write_cases::Contents;
using write_cases::Entries;
using write_cases::Put;

std::string Pattern()
{
    std::string bytes(65536, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    return bytes;
}

class WriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/zolt-write-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root = name;
        source = (root / "prog.asm").string();
        Put(source, " .org $0200\nSTART: LDA #$5A\n STA $0901\n BRK\n");
    }
    void TearDown() override
    {
        ::chmod(root.c_str(), 0755);
        fs::remove_all(root);
    }

    // zolt-asm with these arguments after the source: its standard error, or nothing when it was
    // killed by a signal.
    std::optional<std::string> RunAsm(const std::vector<std::string>& outputs) const
    {
        std::vector<std::string> args{ZOLT_ASM, source};
        for (const std::string& a : outputs)
            args.push_back(a);
        const int fd = ::memfd_create("stderr", MFD_CLOEXEC);  // for any user, in any folder
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string text(4096, '\0');
        text.resize(std::size_t(std::max<ssize_t>(0, ::pread(fd, text.data(), text.size(), 0))));
        ::close(fd);
        if (WIFSIGNALED(status))
            return std::nullopt;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    fs::path root;
    std::string source;
};

// The library's writer of the bytes (the pattern unless given): `add` puts them in the output set
// as a test gives them.
write_cases::Writer LibraryWriter(std::string name,
                                  std::function<void(zolt::OutputSet&, const std::string&, std::string_view)> add,
                                  std::string bytes = Pattern())
{
    write_cases::Writer writer;
    writer.name = std::move(name);
    writer.standardOutput = true;
    writer.bytes = std::move(bytes);
    writer.message = [](const std::string& action, const std::string& shown, const std::string& reason) {
        return "cannot " + action + " " + shown + ": " + reason;
    };
    writer.write = [bytes = writer.bytes, add](const std::string& path) -> std::optional<std::string> {
        zolt::OutputSet outputs;
        add(outputs, path, bytes);
        const zolt::FileError error = outputs.Commit();
        return error ? error.Message() : "";
    };
    return writer;
}

TEST_F(WriteTest, EveryCaseThroughTheLibrary)
{
    const auto add = [](zolt::OutputSet& outputs, const std::string& path, std::string_view bytes) {
        outputs.Add(path, bytes);
    };
    write_cases::RunWriteCases(LibraryWriter("library", add), root / "cases");
}

// The same cases for an output made as it is written, in pieces of several sizes: a rewrite in
// place holds them whole, every other write takes them one after the other.
TEST_F(WriteTest, EveryCaseThroughTheLibraryInPieces)
{
    const auto add = [](zolt::OutputSet& outputs, const std::string& path, std::string_view bytes) {
        outputs.Add(path, [bytes](const zolt::OutputSet::Sink& piece) {
            for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 3 + 1)
                piece(bytes.substr(at, size));
        });
    };
    write_cases::RunWriteCases(LibraryWriter("library, in pieces", add), root / "cases");
}

// An output that is 0 outside the ranges it names, as an image of a short program: the same
// bytes in every case, the zeros at its start, between its ranges and up to its end included; a
// new file holds its zeros as holes, without blocks on the disk.
TEST_F(WriteTest, EveryCaseThroughTheLibraryWithHoles)
{
    const std::vector<zolt::OutputSet::Range> nonZero{{0x1000, 0x2000}, {0x5000, 0x1000}};
    std::string bytes(65536, '\0');
    const std::string pattern = Pattern();
    for (const zolt::OutputSet::Range& r : nonZero)
        bytes.replace(r.offset, r.size, pattern, r.offset, r.size);
    const auto add = [nonZero](zolt::OutputSet& outputs, const std::string& path, std::string_view data) {
        outputs.Add(path, data, nonZero);
    };
    const write_cases::Writer writer = LibraryWriter("library, with holes", add, bytes);
    write_cases::RunWriteCases(writer, root / "cases");

    const fs::path fresh = root / "FRESH.ZLT";
    ASSERT_EQ(writer.write(fresh.string()), "");
    EXPECT_EQ(Contents(fresh), bytes);
    EXPECT_LT(write_cases::StatOf(fresh).st_blocks * 512, 65536) << "the zeros were written out";
}

TEST_F(WriteTest, EveryCaseThroughZoltAsm)
{
    write_cases::Writer writer;
    writer.name = "zolt-asm";
    writer.standardOutput = true;
    ASSERT_EQ(RunAsm({"-o", (root / "REFERENCE.ZLT").string()}), "");
    writer.bytes = Contents(root / "REFERENCE.ZLT");
    ASSERT_EQ(writer.bytes.size(), 65536u);
    writer.message = [](const std::string& action, const std::string& shown, const std::string& reason) {
        return "zolt-asm: cannot " + action + " " + shown + ": " + reason;
    };
    writer.write = [this](const std::string& path) { return RunAsm({"-o", path}); };
    write_cases::RunWriteCases(writer, root / "cases");
}

// The same lib call and tool run for writing an image and a listing together.
struct TwoOutputs {
    std::string name;
    // Writes image and listing; the error line (or the refusal), empty when both were written.
    std::function<std::string(const std::string& image, const std::string& listing)> write;
};

TEST_F(WriteTest, SeveralOutputsAreAllOrNone)
{
    const std::string image = Pattern();
    const TwoOutputs writers[] = {
        {"library",
         [&](const std::string& a, const std::string& b) {
             zolt::OutputSet outputs;
             outputs.AddInput(source);
             outputs.Add(a, image);
             outputs.Add(b, "listing\n");
             if (const std::string conflict = outputs.Conflict(); !conflict.empty())
                 return conflict;
             const zolt::FileError error = outputs.Commit();
             return error ? error.Message() : std::string();
         }},
        {"zolt-asm", [&](const std::string& a, const std::string& b) { return *RunAsm({"-o", a, "--listing", b}); }},
    };
    const std::string old = "old image";
    for (const TwoOutputs& w : writers) {
        const fs::path dir = root / w.name;
        fs::create_directories(dir);
        const std::string p = (dir / "P.ZLT").string();
        auto fresh = [&] {
            for (const auto& entry : fs::directory_iterator(dir))
                fs::remove_all(entry.path());
            Put(p, old);
        };
        struct Case {
            std::string what;
            std::function<void()> arrange;
            std::string image, listing;
            std::string error;  // found in the error line
            std::string entries;
        };
        const std::string d = dir.string();
        const Case cases[] = {
            {"the same name twice", [] {}, p, p, "'" + p + "' and '" + p + "' are the same file", "P.ZLT"},
            {"one file through a symlink", [&] { fs::create_symlink("P.ZLT", dir / "L"); }, p, d + "/L",
             "'" + p + "' and '" + d + "/L' are the same file", "L P.ZLT"},
            {"one file through a hard link", [&] { fs::create_hard_link(p, dir / "H"); }, d + "/H", p,
             "are the same file", "H P.ZLT"},
            {"one new name spelled twice", [] {}, d + "/N.ZLT", d + "/./N.ZLT", "are the same file", "P.ZLT"},
            {"an output that is the input", [] {}, p, source, "the output '" + source + "' is the input file",
             "P.ZLT"},
            {"the second cannot be made", [] {}, p, d + "/gone/x", "cannot create " + d + "/gone/x: No such file",
             "P.ZLT"},
            {"the second fails after the first is in place", [] {}, p, "/dev/full",
             "cannot write /dev/full: No space left on device", "P.ZLT"},
            {"a new first output taken back", [] {}, d + "/NEW.ZLT", "/dev/full", "No space left on device",
             "P.ZLT"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(w.name + ": " + c.what);
            fresh();
            c.arrange();
            const std::string error = w.write(c.image, c.listing);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(Contents(p), old);
            EXPECT_EQ(Entries(dir), c.entries);
        }
        SCOPED_TRACE(w.name + ": both written");
        fresh();
        EXPECT_EQ(w.write(p, d + "/P.HEX"), "");
        EXPECT_EQ(Contents(p).size(), 65536u);
        EXPECT_FALSE(Contents(d + "/P.HEX").empty());
        EXPECT_EQ(Entries(dir), "P.HEX P.ZLT");
    }
}

// A write killed between naming its complete copy and the rename (made deterministic here: the
// write in a child process kills it there) leaves the old file whole and the copy; the next
// write into the folder removes that copy, but not one whose writer still holds it.
TEST_F(WriteTest, ACopyLeftByAKilledWriteIsClearedByTheNext)
{
    const fs::path dir = root / "out";
    fs::create_directory(dir);
    Put(dir / "PROG.ZLT", "old");
    const pid_t child = ::fork();
    if (child == 0) {
        zolt::fault::beforeRename = [] { ::raise(SIGKILL); };
        const std::string bytes = "new";
        zolt::WriteFile((dir / "PROG.ZLT").string(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 3),
                        zolt::NotRegular::Refuse);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed at the rename";
    EXPECT_EQ(Contents(dir / "PROG.ZLT"), "old");
    const std::string left = Entries(dir);
    ASSERT_EQ(left.size(), std::string("PROG.ZLT .zlt-12345678").size()) << left;

    // Another write's copy, still being written: locked by its writer, and kept.
    const fs::path held = dir / ".zlt-Held0042";
    Put(held, "partial");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(::flock(holder, LOCK_EX), 0);
    const std::string other = "other";
    EXPECT_FALSE(zolt::WriteFile((dir / "OTHER.ZLT").string(),
                                 std::span(reinterpret_cast<const std::uint8_t*>(other.data()), other.size()),
                                 zolt::NotRegular::Refuse)
                     .error);
    EXPECT_EQ(Entries(dir), ".zlt-Held0042 OTHER.ZLT PROG.ZLT");
    ::close(holder);
}

}  // namespace
