// The memory image bytes: round trips, short and long files, and every failure leaving what was
// there before (memory after a failed open, the old file after a failed save); opens that must
// not wait; saves that keep the file what it was (links, owner, mode) and that succeed where the
// folder or the free space allows only a rewrite in place.
#include "memory_image.h"
#include "run_apart.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using zolt::test::RunApart;

using zolt::FileTransfer;
using zolt::kMemorySize;
using zolt::MemoryImage;

MemoryImage Pattern(std::uint8_t seed)
{
    MemoryImage memory;
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = std::uint8_t(i * 7 + (i >> 8) + seed);  // no two pages alike
    return memory;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray Bytes(const MemoryImage& memory)
{
    return QByteArray(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size()));
}

std::string Text(const QString& s) { return s.toStdString(); }

QByteArray Name(const QString& path) { return QFile::encodeName(path); }

struct stat StatOf(const QString& path)
{
    struct stat info{};
    ::lstat(Name(path).constData(), &info);
    return info;
}

// While alive, file access is checked as the ordinary user nobody, where the test runs as root:
// a change of the file-system user id gives up root's rights to read, write and chown anything.
// Where the test already runs as an ordinary user there is nothing to give up.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (::geteuid() == 0) {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody);
            m_dropped = true;
        }
    }
    ~AsOrdinaryUser()
    {
        if (m_dropped) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    static constexpr uid_t kNobody = 65534;

private:
    bool m_dropped = false;
};

// The folder's access as the ordinary user: false where root's rights could not be given up.
bool OrdinaryUserIsRefused(const QString& readOnlyFolder)
{
    AsOrdinaryUser user;
    return ::faccessat(AT_FDCWD, Name(readOnlyFolder).constData(), W_OK, AT_EACCESS) != 0;
}

class MemoryImageTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    // The folder's names, pipes and hidden temporary files included.
    std::string Entries() const
    {
        const auto filter = QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System;
        return Text(QDir(dir.path()).entryList(filter, QDir::Name).join(u' '));
    }

    QTemporaryDir dir;
};

TEST_F(MemoryImageTest, SaveThenLoadRestoresEveryByteOverALongerOldFile)
{
    const QString path = PathOf("PROG.ZLT");
    Write(path, QByteArray(70000, '\x5A'));
    const MemoryImage saved = Pattern(1);

    const FileTransfer save = zolt::SaveMemoryImage(path, saved);
    EXPECT_TRUE(save.complete()) << Text(save.error);
    EXPECT_EQ(save.bytes, kMemorySize);
    EXPECT_EQ(Contents(path), Bytes(saved));  // exactly 65,536 bytes: the old tail is gone
    EXPECT_EQ(Entries(), "PROG.ZLT");

    MemoryImage loaded = Pattern(2);
    const FileTransfer load = zolt::LoadMemoryImage(path, loaded);
    EXPECT_TRUE(load.complete()) << Text(load.error);
    EXPECT_EQ(load.bytes, kMemorySize);
    EXPECT_TRUE(loaded == saved);  // the ROM region $F800-$FFFF included
}

// A file of n bytes replaces the first min(n, 65,536) bytes and nothing else.
TEST_F(MemoryImageTest, LoadsTheStartOfMemoryFromShortAndLongFiles)
{
    struct Case { qsizetype fileSize; std::size_t loaded; };
    for (const Case c : {Case{0, 0}, Case{100, 100}, Case{65536, 65536}, Case{70000, 65536}}) {
        SCOPED_TRACE(c.fileSize);
        QByteArray file(c.fileSize, '\0');
        for (qsizetype i = 0; i < file.size(); ++i)
            file[i] = char(i % 251 + 1);
        const QString path = PathOf("SIZED.ZLT");
        Write(path, file);

        const MemoryImage before = Pattern(3);
        MemoryImage memory = before;
        const FileTransfer load = zolt::LoadMemoryImage(path, memory);

        EXPECT_FALSE(load.failed()) << Text(load.error);
        EXPECT_EQ(load.bytes, c.loaded);
        EXPECT_EQ(load.complete(), c.loaded == kMemorySize);
        EXPECT_EQ(Bytes(memory).left(qsizetype(c.loaded)), file.left(qsizetype(c.loaded)));
        EXPECT_EQ(Bytes(memory).mid(qsizetype(c.loaded)), Bytes(before).mid(qsizetype(c.loaded)));
    }
}

TEST_F(MemoryImageTest, FailedOpenOrReadNamesFileAndReasonAndLeavesMemoryUntouched)
{
    struct Case { QString path; QString error; };
    const QString missing = PathOf("MISSING.ZLT");
    const QString loop = PathOf("A.ZLT");
    ASSERT_EQ(::symlink("B.ZLT", Name(loop).constData()), 0);
    ASSERT_EQ(::symlink("A.ZLT", Name(PathOf("B.ZLT")).constData()), 0);
    const Case cases[] = {
        {loop, "Cannot open file \"" + loop + "\": Too many levels of symbolic links."},
        {missing, "Cannot open file \"" + missing + "\": No such file or directory."},
        {dir.path(), "Cannot open file \"" + dir.path() + "\": Is a directory."},
        // A device that opens but fails at the first read: address 0 of this process is unmapped.
        {"/proc/self/mem", "Cannot read file \"/proc/self/mem\": Input/output error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.path));
        const MemoryImage before = Pattern(4);
        MemoryImage memory = before;
        const FileTransfer load = zolt::LoadMemoryImage(c.path, memory);
        EXPECT_TRUE(load.failed());
        EXPECT_EQ(Text(load.error), Text(c.error));
        EXPECT_EQ(load.bytes, 0u);
        EXPECT_TRUE(memory == before);
    }
}

TEST_F(MemoryImageTest, FailedCreateLeavesNothingBehind)
{
    const QString missingFolder = PathOf("gone") + "/PROG.ZLT";
    const QString fifo = PathOf("PIPE.ZLT");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case { QString path; QString error; };
    const Case cases[] = {
        {missingFolder, "Cannot create file \"" + missingFolder + "\": No such file or directory."},
        {dir.path(), "Cannot create file \"" + dir.path() + "\": Is a directory."},
        {fifo, "Cannot create file \"" + fifo + "\": Not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.path));
        const FileTransfer save = zolt::SaveMemoryImage(c.path, Pattern(5));
        EXPECT_TRUE(save.failed());
        EXPECT_FALSE(save.complete());
        EXPECT_EQ(Text(save.error), Text(c.error));
        EXPECT_EQ(Entries(), "PIPE.ZLT");  // no temporary file left, the pipe kept
    }
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Opening a pipe or a device must neither wait nor read from it: each gets the error at once and
// memory stays as it was. Run apart with a time limit, so that an open that blocks fails the test.
TEST_F(MemoryImageTest, OpenRefusesPipesAndDevicesWithoutWaiting)
{
    const QString fifo = PathOf("PIPE.ZLT");
    ASSERT_EQ(::mkfifo(Name(fifo).constData(), 0600), 0);
    const QString linkToFifo = PathOf("LINK.ZLT");
    ASSERT_EQ(::symlink("PIPE.ZLT", Name(linkToFifo).constData()), 0);
    for (const QString& path : {fifo, linkToFifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(Text(path));
        const std::optional<std::string> outcome = RunApart([&path] {
            const MemoryImage before = Pattern(8);
            MemoryImage memory = before;
            const FileTransfer load = zolt::LoadMemoryImage(path, memory);
            return Text(load.error) + (memory == before && load.bytes == 0 ? "" : " (memory changed)");
        });
        ASSERT_TRUE(outcome.has_value()) << "the open was still waiting after 5 s";
        EXPECT_EQ(*outcome, Text("Cannot open file \"" + path + "\": Not a regular file."));
    }
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
}

TEST_F(MemoryImageTest, OpenFollowsASymlinkToAFile)
{
    const MemoryImage image = Pattern(9);
    Write(PathOf("PROG.ZLT"), Bytes(image));
    ASSERT_EQ(::symlink("PROG.ZLT", Name(PathOf("LINK.ZLT")).constData()), 0);
    MemoryImage memory = Pattern(10);
    const FileTransfer load = zolt::LoadMemoryImage(PathOf("LINK.ZLT"), memory);
    EXPECT_TRUE(load.complete()) << Text(load.error);
    EXPECT_TRUE(memory == image);
}

// A save writes into the file the name leads to: every other name of it (hard links) sees the new
// bytes, a symlink stays a symlink to it, a loop of symlinks is refused with nothing changed.
TEST_F(MemoryImageTest, SaveKeepsNamesAndLinks)
{
    const MemoryImage image = Pattern(11);
    const QString path = PathOf("PROG.ZLT");

    Write(path, "old program");
    const QString other = PathOf("OTHER.ZLT");
    ASSERT_EQ(::link(Name(path).constData(), Name(other).constData()), 0);
    const ino_t inode = StatOf(path).st_ino;
    FileTransfer save = zolt::SaveMemoryImage(path, image);
    EXPECT_TRUE(save.complete()) << Text(save.error);
    EXPECT_EQ(Contents(path), Bytes(image));
    EXPECT_EQ(Contents(other), Bytes(image));
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(StatOf(path).st_nlink, 2u);
    ASSERT_EQ(::unlink(Name(other).constData()), 0);

    // Through a symlink, and through one to a file not there yet.
    for (const char* target : {"PROG.ZLT", "NEW.ZLT"}) {
        SCOPED_TRACE(target);
        const QString link = PathOf("LINK.ZLT");
        ::unlink(Name(link).constData());
        ASSERT_EQ(::symlink(target, Name(link).constData()), 0);
        save = zolt::SaveMemoryImage(link, image);
        EXPECT_TRUE(save.complete()) << Text(save.error);
        EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
        EXPECT_EQ(QFile::symLinkTarget(link), PathOf(target));
        EXPECT_EQ(Contents(PathOf(target)), Bytes(image));
    }
    EXPECT_EQ(Entries(), "LINK.ZLT NEW.ZLT PROG.ZLT");

    const QString loop = PathOf("A.ZLT");
    ASSERT_EQ(::symlink("B.ZLT", Name(loop).constData()), 0);
    ASSERT_EQ(::symlink("A.ZLT", Name(PathOf("B.ZLT")).constData()), 0);
    save = zolt::SaveMemoryImage(loop, image);
    EXPECT_EQ(Text(save.error), Text("Cannot create file \"" + loop + "\": Too many levels of symbolic links."));
    EXPECT_EQ(QFile::symLinkTarget(loop), PathOf("B.ZLT"));
    EXPECT_EQ(QFile::symLinkTarget(PathOf("B.ZLT")), PathOf("A.ZLT"));
    EXPECT_EQ(Entries(), "A.ZLT B.ZLT LINK.ZLT NEW.ZLT PROG.ZLT");
}

// The saved file keeps the old one's owner, group and mode, a read-only one included (root may
// write it). Needs root, for the chown to another user.
TEST_F(MemoryImageTest, SaveKeepsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user; the ordinary user's cases are below";
    const QString path = PathOf("PROG.ZLT");
    struct Case { uid_t owner; gid_t group; mode_t mode; };
    for (const Case c : {Case{12345, 23456, 0640}, Case{0, 0, 0444}, Case{0, 4321, 0604}}) {
        SCOPED_TRACE(testing::Message() << c.owner << ":" << c.group << " " << std::oct << c.mode);
        Write(path, "old program");
        ASSERT_EQ(::chown(Name(path).constData(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(Name(path).constData(), c.mode), 0);
        const MemoryImage image = Pattern(std::uint8_t(c.mode));
        const FileTransfer save = zolt::SaveMemoryImage(path, image);
        EXPECT_TRUE(save.complete()) << Text(save.error);
        EXPECT_EQ(Contents(path), Bytes(image));
        const struct stat info = StatOf(path);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(Entries(), "PROG.ZLT");
        ASSERT_EQ(::chmod(Name(path).constData(), 0644), 0);
    }
}

// As an ordinary user: a writable file in a folder the user may not write, and a file of another
// owner that a new copy could not be given, are rewritten in place; a read-only file and a new
// file in that folder are refused with nothing changed.
TEST_F(MemoryImageTest, OrdinaryUserSavesInPlaceWhereNoCopyWouldDo)
{
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));  // 0777
    const QString locked = PathOf("locked");
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString inLocked = locked + "/PROG.ZLT";
    Write(inLocked, "old program");
    const QString foreign = PathOf("FOREIGN.ZLT");  // another owner's (root's, or the test user's)
    Write(foreign, "old program");
    const QString readOnly = PathOf("READONLY.ZLT");
    Write(readOnly, "old program");
    ASSERT_EQ(::chmod(Name(inLocked).constData(), 0666), 0);
    ASSERT_EQ(::chmod(Name(foreign).constData(), 0666), 0);
    ASSERT_EQ(::chmod(Name(readOnly).constData(), 0444), 0);
    ASSERT_EQ(::chmod(Name(locked).constData(), 0555), 0);
    if (!OrdinaryUserIsRefused(locked)) {
        ::chmod(Name(locked).constData(), 0755);
        GTEST_SKIP() << "running as root without the right to become an ordinary user for file access";
    }
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot)
        GTEST_SKIP() << "the other owner's file needs root to make; run as root for this case";

    const MemoryImage image = Pattern(12);
    const struct stat foreignBefore = StatOf(foreign);
    FileTransfer inFolder, ofOther, refused, created;
    {
        AsOrdinaryUser user;
        inFolder = zolt::SaveMemoryImage(inLocked, image);
        ofOther = zolt::SaveMemoryImage(foreign, image);
        refused = zolt::SaveMemoryImage(readOnly, image);
        created = zolt::SaveMemoryImage(locked + "/NEW.ZLT", image);
    }
    ::chmod(Name(locked).constData(), 0755);

    EXPECT_TRUE(inFolder.complete()) << Text(inFolder.error);
    EXPECT_EQ(Contents(inLocked), Bytes(image));
    EXPECT_EQ(Text(QDir(locked).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).join(' ')),
              "PROG.ZLT");

    EXPECT_TRUE(ofOther.complete()) << Text(ofOther.error);
    EXPECT_EQ(Contents(foreign), Bytes(image));
    const struct stat foreignAfter = StatOf(foreign);
    EXPECT_EQ(foreignAfter.st_ino, foreignBefore.st_ino);
    EXPECT_EQ(foreignAfter.st_uid, foreignBefore.st_uid);
    EXPECT_EQ(foreignAfter.st_gid, foreignBefore.st_gid);

    EXPECT_EQ(Text(refused.error), Text("Cannot create file \"" + readOnly + "\": Permission denied."));
    EXPECT_EQ(Contents(readOnly), QByteArray("old program"));
    EXPECT_EQ(Text(created.error),
              Text("Cannot create file \"" + locked + "/NEW.ZLT\": Permission denied."));
    EXPECT_EQ(Entries(), "FOREIGN.ZLT READONLY.ZLT locked");
}

// A name of up to 255 bytes saves, new or over an old file, with no temporary name too long.
TEST_F(MemoryImageTest, SaveUnderTheLongestName)
{
    const MemoryImage image = Pattern(13);
    for (const int length : {249, 255}) {
        SCOPED_TRACE(length);
        const QString name = QString(length - 4, u'N') + ".ZLT";
        const QString path = PathOf(name);
        for (const bool exists : {false, true}) {
            const FileTransfer save = zolt::SaveMemoryImage(path, exists ? image : Pattern(14));
            EXPECT_TRUE(save.complete()) << Text(save.error);
        }
        EXPECT_EQ(Contents(path), Bytes(image));
        EXPECT_EQ(Entries(), Text(name));
        QFile::remove(path);
    }
}

// On a filesystem of 100 KiB: over an image of 64 KiB with 36 KiB free the save succeeds in
// place; where even that has no room, the old file stays byte for byte and the reason is named.
// Runs in a child of its own mount namespace, where a small tmpfs can be mounted.
TEST_F(MemoryImageTest, SaveOnANearlyFullFilesystem)
{
    const QString small = PathOf("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const std::optional<std::string> outcome = RunApart([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", Name(small).constData(), "tmpfs", 0, "size=100k") != 0)
            return std::string("SKIP: cannot mount a small filesystem here: ") + std::strerror(errno);
        std::string failures;
        auto check = [&failures](bool ok, const std::string& what) {
            if (!ok)
                failures += what + "; ";
        };
        auto entries = [&small] {
            return Text(QDir(small).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name)
                            .join(' '));
        };
        const QString image = small + "/PROG.ZLT";
        const MemoryImage newImage = Pattern(15);
        Write(image, Bytes(Pattern(16)));  // 64 KiB used, 36 KiB free
        FileTransfer save = zolt::SaveMemoryImage(image, newImage);
        check(save.complete(), "the save over 64 KiB failed: " + Text(save.error));
        check(Contents(image) == Bytes(newImage), "the new bytes are not in the file");
        check(entries() == "PROG.ZLT", "left behind: " + entries());

        QFile::remove(image);
        Write(small + "/FILLER", QByteArray(60 * 1024, 'f'));  // 40 KiB free
        const QByteArray old(1000, 'o');
        Write(image, old);  // 36 KiB free: not enough for 64 KiB
        save = zolt::SaveMemoryImage(image, newImage);
        check(Text(save.error) == Text("Cannot write file \"" + image + "\": No space left on device."),
              "the error was: " + Text(save.error));
        check(Contents(image) == old, "the old file changed");
        save = zolt::SaveMemoryImage(small + "/NEW.ZLT", newImage);
        check(Text(save.error) == Text("Cannot write file \"" + small + "/NEW.ZLT\": No space left on device."),
              "the new file's error was: " + Text(save.error));
        check(entries() == "FILLER PROG.ZLT", "left behind: " + entries());
        return failures;
    }, 20);
    ASSERT_TRUE(outcome.has_value()) << "the saves did not finish in 20 s";
    if (outcome->rfind("SKIP: ", 0) == 0)
        GTEST_SKIP() << outcome->substr(6);
    EXPECT_EQ(*outcome, "");
}

// A file size limit cuts the write short even for root, as a full disk would.
TEST_F(MemoryImageTest, ShortWriteCommitsNothingAndKeepsTheOldFile)
{
    const QString path = PathOf("PROG.ZLT");
    Write(path, "old program");

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 1000;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const FileTransfer save = zolt::SaveMemoryImage(path, Pattern(7));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_LT(save.bytes, kMemorySize);
    EXPECT_EQ(Text(save.error), Text("Cannot write file \"" + path + "\": File too large."));
    EXPECT_EQ(Contents(path), QByteArray("old program"));
    EXPECT_EQ(Entries(), "PROG.ZLT");
}

}  // namespace
