// The memory image bytes: round trips, short and long files, and every failure leaving what was
// there before (memory after a failed open, the old file after a failed save).
#include "memory_image.h"

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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

class MemoryImageTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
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
    const Case cases[] = {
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

TEST_F(MemoryImageTest, SaveIntoUnwritableFolderKeepsTheOldFile)
{
    const QString path = PathOf("PROG.ZLT");
    Write(path, "old program");
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool bypassed = ::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0;
    if (bypassed) {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "running with the power to write into read-only folders (root); "
                        "the short-write test below covers a failed save for everyone";
    }
    const FileTransfer save = zolt::SaveMemoryImage(path, Pattern(6));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_TRUE(save.failed());
    EXPECT_TRUE(save.error.startsWith("Cannot create file \"" + path + "\": ")) << Text(save.error);
    EXPECT_EQ(Contents(path), QByteArray("old program"));
    EXPECT_EQ(Entries(), "PROG.ZLT");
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

    EXPECT_FALSE(save.complete());
    EXPECT_LT(save.bytes, kMemorySize);
    if (save.failed()) {
        EXPECT_TRUE(save.error.startsWith("Cannot write file \"" + path + "\": ")) << Text(save.error);
    }
    EXPECT_EQ(Contents(path), QByteArray("old program"));
    EXPECT_EQ(Entries(), "PROG.ZLT");
}

}  // namespace
