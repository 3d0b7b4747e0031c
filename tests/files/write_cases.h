// The write cases that every writer of the project passes: the file library, zolt-asm's outputs
// and the simulator's Save each run this one table through a Writer of their own. A write runs in
// a child process with a time limit (so a write that waits fails instead of hanging), as the
// ordinary user nobody where a case needs one, or with a file size limit that kills it half-way.
#pragma once

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_apart.h"

namespace write_cases {

namespace fs = std::filesystem;

struct Writer {
    std::string name;
    bool regularOnly = false;     // refuses what is not a regular file, as the simulator's Save
    bool standardOutput = false;  // takes "-" for standard output
    std::string bytes;            // what a write puts in the file
    // The writer's own line for an error, from the step, the name as shown and the reason.
    std::function<std::string(const std::string& action, const std::string& shown, const std::string& reason)>
        message;
    // Writes `bytes` to path in the calling process: the error line, empty when it succeeded, or
    // nothing when the write was killed.
    std::function<std::optional<std::string>(const std::string& path)> write;
};

// How a write is run apart.
struct Apart {
    bool asNobody = false;        // as the ordinary user nobody (needs root)
    rlim_t fileSizeLimit = 0;     // a limit that kills the write when reached (SIGXFSZ), or 0
    std::string standardOutput;   // a file that standard output goes to, or empty
};

// What one write did: nothing when it was killed or did not finish in 10 s, else its error line.
inline std::optional<std::string> RunApart(const Writer& writer, const std::string& path, const Apart& apart = {})
{
    // The child reports "R" and the error line; a child that was killed reports nothing.
    const std::optional<std::string> report = zolt::test::RunApart(
        [&]() -> std::string {
            if (!apart.standardOutput.empty()) {
                const int out = ::open(apart.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(out, STDOUT_FILENO);
                ::close(out);
            }
            if (apart.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            if (apart.fileSizeLimit) {
                const rlimit limit{apart.fileSizeLimit, apart.fileSizeLimit};
                std::signal(SIGXFSZ, SIG_DFL);
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const std::optional<std::string> outcome = writer.write(path);
            return outcome ? "R" + *outcome : std::string();
        },
        10);
    if (!report || report->empty())
        return std::nullopt;
    return report->substr(1);
}

inline std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

inline struct stat StatOf(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// The folder's names, hidden ones (temporary files) included, in order.
inline std::string Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : " ") + name;
    return all;
}

inline std::string Attribute(const fs::path& path, const char* name)
{
    char value[1024];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("none: ") + std::strerror(errno) : std::string(value, std::size_t(size));
}

inline mode_t Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs every case through the writer, each in a fresh folder under `root`.
inline void RunWriteCases(const Writer& w, const fs::path& root)
{
    const bool asRoot = ::geteuid() == 0;
    const std::string old = "old contents";
    int serial = 0;
    auto freshFolder = [&] {
        const fs::path dir = root / ("case" + std::to_string(++serial));
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    };

    {
        SCOPED_TRACE(w.name + ": a new file");
        const fs::path dir = freshFolder();
        EXPECT_EQ(RunApart(w, dir / "NEW.ZLT"), "");
        EXPECT_TRUE(Contents(dir / "NEW.ZLT") == w.bytes);
        EXPECT_EQ(StatOf(dir / "NEW.ZLT").st_mode & 07777, 0666 & ~Umask());
        EXPECT_EQ(Entries(dir), "NEW.ZLT");
    }
    for (const char* target : {"FILE", "NEW"}) {
        SCOPED_TRACE(w.name + ": through a symlink to " + target);
        const fs::path dir = freshFolder();
        Put(dir / "FILE", old);
        fs::create_symlink(target, dir / "LINK");
        EXPECT_EQ(RunApart(w, dir / "LINK"), "");
        EXPECT_TRUE(fs::is_symlink(dir / "LINK"));
        EXPECT_EQ(fs::read_symlink(dir / "LINK"), target);
        EXPECT_TRUE(Contents(dir / target) == w.bytes);
    }
    {
        SCOPED_TRACE(w.name + ": mode, owner and group kept");
        struct Mode {
            mode_t mode;
            uid_t owner;
            gid_t group;
        };
        for (const Mode m : {Mode{0600, 0, 0}, Mode{0444, 0, 0}, Mode{0640, 12345, 23456}, Mode{02750, 0, 4321}}) {
            if (!asRoot && (m.owner != 0 || m.group != 0 || m.mode == 0444))
                continue;  // another owner needs root to make; a read-only file root alone may write
            SCOPED_TRACE(testing::Message() << std::oct << m.mode << std::dec << " " << m.owner << ":" << m.group);
            const fs::path dir = freshFolder();
            const fs::path file = dir / "PROG.ZLT";
            Put(file, old);
            if (asRoot) {
                ASSERT_EQ(::chown(file.c_str(), m.owner, m.group), 0);
            }
            ASSERT_EQ(::chmod(file.c_str(), m.mode), 0);
            EXPECT_EQ(RunApart(w, file), "");
            EXPECT_TRUE(Contents(file) == w.bytes);
            const struct stat after = StatOf(file);
            EXPECT_EQ(after.st_mode & 07777, m.mode);
            if (asRoot) {
                EXPECT_EQ(after.st_uid, m.owner);
                EXPECT_EQ(after.st_gid, m.group);
            }
            EXPECT_EQ(Entries(dir), "PROG.ZLT");
        }
    }
    {
        SCOPED_TRACE(w.name + ": a hard link sees the new bytes");
        const fs::path dir = freshFolder();
        Put(dir / "PROG.ZLT", old);
        fs::create_hard_link(dir / "PROG.ZLT", dir / "OTHER.ZLT");
        const ino_t inode = StatOf(dir / "PROG.ZLT").st_ino;
        EXPECT_EQ(RunApart(w, dir / "PROG.ZLT"), "");
        EXPECT_TRUE(Contents(dir / "OTHER.ZLT") == w.bytes);
        EXPECT_EQ(StatOf(dir / "PROG.ZLT").st_ino, inode);
        EXPECT_EQ(StatOf(dir / "PROG.ZLT").st_nlink, 2u);
        EXPECT_EQ(Entries(dir), "OTHER.ZLT PROG.ZLT");
    }
    {
        SCOPED_TRACE(w.name + ": an ACL and an extended attribute kept, the mode not widened");
        const fs::path dir = freshFolder();
        const fs::path file = dir / "PROG.ZLT";
        Put(file, old);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        const std::string setfacl = "setfacl -m u:12345:rw,g::r " + file.string();
        ASSERT_EQ(std::system(setfacl.c_str()), 0) << "setfacl (Debian: acl) is needed";
        ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "keypad", 6, 0), 0) << std::strerror(errno);
        const std::string acl = Attribute(file, "system.posix_acl_access");
        const mode_t mode = StatOf(file).st_mode & 07777;  // 0660: the group bits show the ACL's mask
        EXPECT_EQ(RunApart(w, file), "");
        EXPECT_TRUE(Contents(file) == w.bytes);
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
        EXPECT_EQ(Attribute(file, "user.origin"), "keypad");
        EXPECT_EQ(StatOf(file).st_mode & 07777, mode);
        EXPECT_EQ(Entries(dir), "PROG.ZLT");

        // A folder's default ACL does not give a replaced file an ACL it did not have.
        ASSERT_EQ(std::system(("setfacl -d -m u:12345:rwx " + dir.string()).c_str()), 0);
        const fs::path plain = dir / "PLAIN.ZLT";
        Put(plain, old);
        ::removexattr(plain.c_str(), "system.posix_acl_access");
        ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
        EXPECT_EQ(RunApart(w, plain), "");
        EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "none: No data available");
        EXPECT_EQ(StatOf(plain).st_mode & 07777, 0640u);
    }
    if (asRoot) {
        SCOPED_TRACE(w.name + ": an ordinary user in a folder it may not write");
        const fs::path dir = freshFolder();
        for (fs::path up = dir.parent_path(); up != up.root_path(); up = up.parent_path())
            ::chmod(up.c_str(), StatOf(up).st_mode | 0555);  // the way there open to nobody
        ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        const fs::path mine = dir / "PROG.ZLT";  // root's file that anyone may write
        Put(mine, old);
        ASSERT_EQ(::chmod(mine.c_str(), 0666), 0);
        const fs::path readOnly = dir / "READONLY.ZLT";
        Put(readOnly, old);
        ASSERT_EQ(::chmod(readOnly.c_str(), 0644), 0);
        EXPECT_EQ(RunApart(w, mine, Apart{.asNobody = true, .fileSizeLimit = 0, .standardOutput = {}}), "");
        EXPECT_TRUE(Contents(mine) == w.bytes);
        EXPECT_EQ(StatOf(mine).st_uid, 0u);
        EXPECT_EQ(RunApart(w, readOnly, Apart{.asNobody = true, .fileSizeLimit = 0, .standardOutput = {}}),
                  w.message("create", readOnly.string(), "Permission denied"));
        EXPECT_EQ(Contents(readOnly), old);
        EXPECT_EQ(RunApart(w, dir / "NEW.ZLT", Apart{.asNobody = true, .fileSizeLimit = 0, .standardOutput = {}}),
                  w.message("create", (dir / "NEW.ZLT").string(), "Permission denied"));
        EXPECT_EQ(Entries(dir), "PROG.ZLT READONLY.ZLT");
        ::chmod(dir.c_str(), 0755);
    }
    if (asRoot) {
        // In a folder of its own an ordinary user's write is a copy put in place, linked in
        // through /proc where root would link it directly.
        SCOPED_TRACE(w.name + ": an ordinary user in a folder of its own");
        const fs::path dir = freshFolder();
        for (fs::path up = dir.parent_path(); up != up.root_path(); up = up.parent_path())
            ::chmod(up.c_str(), StatOf(up).st_mode | 0555);
        const fs::path file = dir / "PROG.ZLT";
        Put(file, old);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        const ino_t inode = StatOf(file).st_ino;
        EXPECT_EQ(RunApart(w, file, Apart{.asNobody = true, .fileSizeLimit = 0, .standardOutput = {}}), "");
        EXPECT_TRUE(Contents(file) == w.bytes);
        EXPECT_NE(StatOf(file).st_ino, inode);  // a new file in its place
        EXPECT_EQ(StatOf(file).st_mode & 07777, 0600u);
        EXPECT_EQ(RunApart(w, dir / "NEW.ZLT", Apart{.asNobody = true, .fileSizeLimit = 0, .standardOutput = {}}), "");
        EXPECT_TRUE(Contents(dir / "NEW.ZLT") == w.bytes);
        EXPECT_EQ(StatOf(dir / "NEW.ZLT").st_uid, 65534u);
        EXPECT_EQ(Entries(dir), "NEW.ZLT PROG.ZLT");
    }
    {
        SCOPED_TRACE(w.name + ": names of 254 and 255 bytes");
        const fs::path dir = freshFolder();
        for (const std::size_t length : {std::size_t(254), std::size_t(255)}) {
            const std::string name = std::string(length - 4, 'N') + ".ZLT";
            EXPECT_EQ(RunApart(w, dir / name), "");  // new
            Put(dir / name, old);
            EXPECT_EQ(RunApart(w, dir / name), "");  // over an old file
            EXPECT_TRUE(Contents(dir / name) == w.bytes);
            EXPECT_EQ(Entries(dir), name);
            fs::remove(dir / name);
        }
    }
    {
        SCOPED_TRACE(w.name + ": a name that is not UTF-8");
        const fs::path dir = freshFolder();
        EXPECT_EQ(RunApart(w, dir / "PROG\xFF.ZLT"), "");
        EXPECT_TRUE(Contents(dir / "PROG\xFF.ZLT") == w.bytes);
        EXPECT_EQ(RunApart(w, dir / "gone\xFF" / "X.ZLT"),
                  w.message("create", dir.string() + "/gone\uFFFD/X.ZLT", "No such file or directory"));
    }
    {
        SCOPED_TRACE(w.name + ": a failure to create leaves what was there");
        const fs::path dir = freshFolder();
        fs::create_directory(dir / "folder");
        EXPECT_EQ(RunApart(w, dir / "folder"), w.message("create", (dir / "folder").string(), "Is a directory"));
        EXPECT_EQ(RunApart(w, dir / "gone" / "X.ZLT"),
                  w.message("create", (dir / "gone/X.ZLT").string(), "No such file or directory"));
        ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
        if (w.regularOnly) {
            EXPECT_EQ(RunApart(w, dir / "PIPE"), w.message("create", (dir / "PIPE").string(), "Not a regular file"));
        }
        EXPECT_EQ(Entries(dir), "PIPE folder");
    }
    {
        SCOPED_TRACE(w.name + ": /dev/null");
        EXPECT_EQ(RunApart(w, "/dev/null"),
                  w.regularOnly ? w.message("create", "/dev/null", "Not a regular file") : "");
        EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
    }
    if (w.standardOutput) {
        SCOPED_TRACE(w.name + ": - is standard output");
        const fs::path dir = freshFolder();
        EXPECT_EQ(RunApart(w, "-", Apart{.asNobody = false, .fileSizeLimit = 0, .standardOutput = (dir / "out").string()}), "");
        EXPECT_TRUE(Contents(dir / "out") == w.bytes);
        EXPECT_EQ(Entries(dir), "out");
    }
    {
        SCOPED_TRACE(w.name + ": killed half-way");
        const fs::path dir = freshFolder();
        Put(dir / "PROG.ZLT", old);
        EXPECT_EQ(RunApart(w, dir / "PROG.ZLT", Apart{.asNobody = false, .fileSizeLimit = 1000, .standardOutput = {}}), std::nullopt);
        EXPECT_EQ(Contents(dir / "PROG.ZLT"), old);
        EXPECT_EQ(Entries(dir), "PROG.ZLT");  // no temporary file left
        EXPECT_EQ(RunApart(w, dir / "NEW.ZLT", Apart{.asNobody = false, .fileSizeLimit = 1000, .standardOutput = {}}), std::nullopt);
        EXPECT_EQ(Entries(dir), "PROG.ZLT");
    }
    {
        // In a mount namespace of this process's own, a filesystem of 100 KiB: over 64 KiB with
        // 36 KiB free the write succeeds (in place where a whole copy has no room); on a disk
        // with no room left the old file stays.
        SCOPED_TRACE(w.name + ": a full disk");
        const fs::path dir = freshFolder();
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=100k") != 0) {
            ADD_FAILURE() << "cannot mount a small filesystem: " << std::strerror(errno);
            return;
        }
        const fs::path file = dir / "PROG.ZLT";
        Put(file, std::string(w.bytes.size(), 'o'));
        EXPECT_EQ(RunApart(w, file), "");
        EXPECT_TRUE(Contents(file) == w.bytes);
        EXPECT_EQ(Entries(dir), "PROG.ZLT");
        fs::remove(file);
        Put(file, old);
        Put(dir / "FILLER", std::string(100 * 1024, 'f'));  // as much of it as there is room for
        EXPECT_EQ(RunApart(w, file), w.message("write", file.string(), "No space left on device"));
        EXPECT_EQ(Contents(file), old);
        EXPECT_EQ(RunApart(w, dir / "NEW.ZLT"),
                  w.message("write", (dir / "NEW.ZLT").string(), "No space left on device"));
        EXPECT_EQ(Entries(dir), "FILLER PROG.ZLT");
        ::umount(dir.c_str());
    }
}

}  // namespace write_cases
