#include "memory_image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "file_read.h"
#include "read_up_to.h"

namespace zolt {
namespace {

QString SystemReason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

// "Cannot open file "/x/PROG.ZLT": No such file or directory."
QString Failure(const char* action, const QString& path, QString reason)
{
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("Cannot %1 file \"%2\": %3").arg(QLatin1StringView(action), path, reason);
}

QString Failure(const char* action, const QString& path, int errorNumber)
{
    return Failure(action, path, SystemReason(errorNumber));
}

const QString kNotARegularFile = QStringLiteral("Not a regular file");

// The reason to refuse something that exists but is not a regular file, or an empty string.
QString NotAFileReason(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return {};
    return S_ISDIR(info.st_mode) ? SystemReason(EISDIR) : kNotARegularFile;
}

// A file descriptor closed when it goes out of scope, unless Close() was called to see the
// close's own error.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // 0, or the system's error.
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

// Writes all of memory at the start of the file, through partial writes and interruptions.
// Returns 0 or the system's error; `written` counts the bytes that went out.
int WriteAll(int fd, const MemoryImage& memory, std::size_t& written)
{
    written = 0;
    while (written < memory.size()) {
        const ssize_t n = ::pwrite(fd, memory.data() + written, memory.size() - written, off_t(written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;  // no progress and no reason given: the device is full
        written += std::size_t(n);
    }
    return 0;
}

// The file a name leads to, following symlinks in its last part as open() does, so that a save
// writes through a link into its target and keeps the link. A name that leads nowhere yet is a
// new file. Returns 0 or the system's error (ELOOP for a loop of links).
int FollowLinks(QByteArray& name)
{
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        if (hops == 40)  // the kernel's own limit for one name
            return ELOOP;
        std::array<char, PATH_MAX> link{};
        const ssize_t length = ::readlink(name.constData(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (std::size_t(length) == link.size())
            return ENAMETOOLONG;
        const QByteArray target(link.data(), length);
        name = target.startsWith('/') ? target : name.left(name.lastIndexOf('/') + 1) + target;
    }
}

// A new empty file in the target's folder, under a short name of its own so that it fits the
// folder's name limit whatever the target's name is. Its permissions are those a new file gets
// there (0666 less the umask, or the folder's default ACL). Returns 0 or the system's error.
int CreateBeside(const QByteArray& target, QByteArray& name, Descriptor& file)
{
    static std::mt19937 generator{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray suffix(8, '\0');
        for (char& c : suffix)
            c = kLetters[pick(generator)];
        name = folder + ".zlt-" + suffix;
        file.Reset(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.valid())
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// How far a save got: 0 or the system's error, at which step, and the bytes that went out.
struct Attempt {
    int error = 0;
    const char* action = "create";
    std::size_t bytes = 0;
};

// The first choice: a complete new copy beside the target, given the old file's owner, group and
// mode, then renamed over it, so that a failure at any step leaves the old file as it was.
// `old` is null for a new file. The copy is removed again on any failure.
Attempt WriteBesideAndRename(const QByteArray& target, const struct stat* old, const MemoryImage& memory)
{
    Descriptor file;
    QByteArray name;
    if (const int error = CreateBeside(target, name, file))
        return {error, "create"};
    auto fail = [&name](int error, const char* action, std::size_t bytes = 0) {
        ::unlink(name.constData());
        return Attempt{error, action, bytes};
    };
    if (old) {
        // A copy the saver may not give the old owner and group cannot stand in for the file.
        struct stat made {};
        if (::fstat(file.get(), &made) != 0)
            return fail(errno, "create");
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(file.get(), old->st_uid, old->st_gid) != 0)
            return fail(errno, "create");
        if (::fchmod(file.get(), old->st_mode & 07777) != 0)
            return fail(errno, "create");
    }
    std::size_t written = 0;
    if (const int error = WriteAll(file.get(), memory, written))
        return fail(error, "write", written);
    if (::fsync(file.get()) != 0)
        return fail(errno, "write", written);
    if (const int error = file.Close())
        return fail(error, "write", written);
    if (::rename(name.constData(), target.constData()) != 0)
        return fail(errno, "create", written);
    return {0, "write", written};
}

// Puts back what RewriteInPlace changed, as far as the device allows: the first bytes it kept
// and the old length.
void PutBack(int fd, const std::vector<std::uint8_t>& oldStart, off_t oldSize)
{
    std::size_t done = 0;
    while (done < oldStart.size()) {
        const ssize_t n = ::pwrite(fd, oldStart.data() + done, oldStart.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    if (::ftruncate(fd, oldSize) == 0)
        ::fsync(fd);
}

// The rewrite of the existing file itself, for where a new copy cannot be made or cannot carry
// what the file is: a folder the saver may not write, too little room for a second copy, a file
// owned by someone else, or one with other names (hard links) that must all see the new bytes.
// The room for all 65,536 bytes is reserved before anything is written, so the write cannot run
// out of space; should it fail all the same (a device error), the old start and length are put
// back as far as the device allows.
Attempt RewriteInPlace(const QByteArray& target, const MemoryImage& memory)
{
    // Never waits: if a pipe has taken the file's place since it was looked at, the open fails
    // or the check below refuses it.
    Descriptor file(::open(target.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const bool readable = file.valid();
    if (!readable && errno == EACCES)
        file.Reset(::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return {errno, "create"};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return {errno, "create"};
    if (!S_ISREG(info.st_mode))
        return {EINVAL, "create"};  // not reached in practice: the caller checked the name

    // What is kept to undo a failed write. A file the saver may write but not read cannot be
    // kept; its rewrite still cannot run out of room.
    std::vector<std::uint8_t> oldStart;
    if (readable) {
        oldStart.resize(std::size_t(std::min<off_t>(info.st_size, off_t(memory.size()))));
        const ReadOutcome got = ReadUpTo(file.get(), oldStart.data(), oldStart.size());  // from the start
        if (got.error != 0)
            return {got.error, "read"};
        oldStart.resize(got.bytes);
    }

    // A filesystem that cannot reserve (EOPNOTSUPP, or EINVAL from some) still takes the write.
    const int reserved = ::posix_fallocate(file.get(), 0, off_t(memory.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        PutBack(file.get(), {}, info.st_size);  // the bytes were never touched; only the length
        return {reserved, "write"};
    }
    std::size_t written = 0;
    int error = WriteAll(file.get(), memory, written);
    if (error == 0 && ::fdatasync(file.get()) != 0)
        error = errno;
    if (error == 0 && ::ftruncate(file.get(), off_t(memory.size())) != 0)
        error = errno;
    if (error != 0) {
        if (readable)
            PutBack(file.get(), oldStart, info.st_size);
        return {error, "write", written};
    }
    if (::fsync(file.get()) != 0)
        return {errno, "write", written};
    if (const int closeError = file.Close())
        return {closeError, "write", written};
    return {0, "write", written};
}

}  // namespace

QString FileErrorText(const FileError& error, const QString& path)
{
    return Failure(error.action, path, QString::fromLocal8Bit(error.reason));
}

FileTransfer LoadMemoryImage(const QString& path, MemoryImage& memory)
{
    // Only a regular file is opened: opening a pipe waits for a writer that may never come, and
    // opening a device can do things of its own. Symlinks are followed.
    const FileRead read = ReadFileStart(QFile::encodeName(path).toStdString(), memory, Accept::RegularFile);
    FileTransfer result;
    result.bytes = read.bytes;
    if (read.error)
        result.error = FileErrorText(read.error, path);
    return result;
}

FileTransfer SaveMemoryImage(const QString& path, const MemoryImage& memory)
{
    FileTransfer result;
    auto finish = [&](const Attempt& attempt) {
        result.bytes = attempt.bytes;
        if (attempt.error != 0)
            result.error = Failure(attempt.action, path, attempt.error);
        return result;
    };

    QByteArray target = QFile::encodeName(path);
    if (const int error = FollowLinks(target))
        return finish({error, "create"});
    struct stat old {};
    if (::stat(target.constData(), &old) != 0) {
        if (errno != ENOENT)
            return finish({errno, "create"});
        return finish(WriteBesideAndRename(target, nullptr, memory));  // a new file
    }
    if (const QString reason = NotAFileReason(old); !reason.isEmpty()) {
        result.error = Failure("create", path, reason);
        return result;
    }
    // A file the saver may not write stays as it is, as the plain rewrite would leave it.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return finish({errno, "create"});

    // The rename keeps the file what it was only where it has no other names; a failure of the
    // copy other than a device error leaves the rewrite in place to try.
    if (old.st_nlink == 1) {
        const Attempt renamed = WriteBesideAndRename(target, &old, memory);
        if (renamed.error == 0 || renamed.error == EIO)
            return finish(renamed);
    }
    return finish(RewriteInPlace(target, memory));
}

}  // namespace zolt
