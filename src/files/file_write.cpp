#include "file_write.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "descriptor.h"
#include "file_name.h"
#include "transfer.h"

namespace zolt {
namespace {

constexpr std::string_view kStandardOutput = "standard output";
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Writes all of data (from the start of the file where `positioned`, else where the descriptor
// stands). Returns 0 or the system's error; `written` counts the bytes that went out.
int WriteAll(int fd, std::span<const std::uint8_t> data, std::size_t& written, bool positioned)
{
    const Transferred done =
        positioned ? WriteAllFromStart(fd, data.data(), data.size()) : zolt::WriteAll(fd, data.data(), data.size());
    written = done.bytes;
    return done.error;
}

// The file a name leads to, following symlinks in its last part as open() does, so that a write
// goes through a link into its target and keeps the link. A name that leads nowhere yet is a new
// file. Returns 0 or the system's error (ELOOP for a loop of links).
int FollowLinks(std::string& name)
{
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        if (hops == 40)  // the kernel's own limit for one name
            return ELOOP;
        std::array<char, PATH_MAX> link{};
        const ssize_t length = ::readlink(name.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (std::size_t(length) == link.size())
            return ENAMETOOLONG;
        const std::string target(link.data(), std::size_t(length));
        name = target.front() == '/' ? target : name.substr(0, name.rfind('/') + 1) + target;
    }
}

// A copy's short name: ".zlt-" and eight letters or digits.
constexpr std::string_view kCopyPrefix = ".zlt-";
constexpr std::size_t kCopySuffixLength = 8;
constexpr char kCopyLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A short name of its own in the target's folder, so that it fits the folder's name limit
// whatever the target's name is. Its letters come from the system's random bytes, one call and no
// generator state to set up and page in (a name already taken is tried again by the caller).
std::string ShortNameBeside(const std::string& file)
{
    unsigned char random[kCopySuffixLength];
    ::arc4random_buf(random, sizeof random);
    std::string suffix(kCopySuffixLength, '\0');
    for (std::size_t i = 0; i < suffix.size(); ++i)
        suffix[i] = kCopyLetters[random[i] % (sizeof kCopyLetters - 1)];
    return file.substr(0, file.rfind('/') + 1) + std::string(kCopyPrefix) + suffix;
}

bool IsCopyName(std::string_view name)
{
    return name.size() == kCopyPrefix.size() + kCopySuffixLength && name.substr(0, kCopyPrefix.size()) == kCopyPrefix &&
           name.find_first_not_of(kCopyLetters, kCopyPrefix.size()) == std::string_view::npos;
}

// A copy is locked (flock) by its writer from its making until it is in place or removed, so
// that a copy whose writer was killed between naming it and renaming it (the lock ends with the
// process) can be told from one still being written.
bool LockCopy(int fd) { return ::flock(fd, LOCK_EX) == 0; }

// Removes from the folder the copies that killed writes of this user left: the names of copies
// that are regular files of this user's and whose lock no writer holds. Others are left alone.
void ClearLeftCopies(const std::string& folder)
{
    DIR* const entries = ::opendir(folder.c_str());
    if (!entries)
        return;
    const int at = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsCopyName(entry->d_name))
            continue;
        Descriptor left(::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {
        }, named{};
        if (!left.valid() || ::fstat(left.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            ::flock(left.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was locked under that name, not one made since.
        if (::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino)
            ::unlinkat(at, entry->d_name, 0);
    }
    ::closedir(entries);
}

// A new empty file in the target's folder with the given mode (less the umask, or as the folder's
// default ACL has it), locked: without a name (O_TMPFILE) where the file system allows, so that a
// write killed half-way leaves nothing behind, else under a short name. Returns 0 or the system's
// error.
int CreateBeside(const std::string& file, mode_t mode, Descriptor& made, std::string& name)
{
    name.clear();
    ClearLeftCopies(FolderOf(file));
    made.Reset(::open(FolderOf(file).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (made.valid())
        return LockCopy(made.get()) ? 0 : errno;
    // A file system without O_TMPFILE answers EOPNOTSUPP (or EISDIR from older kernels); the
    // folder's own refusals (EACCES, ENOENT, ...) stand.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ShortNameBeside(file);
        made.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!made.valid() && errno != EEXIST)
            break;
        if (!made.valid())
            continue;
        if (!LockCopy(made.get()))
            break;
        // Another writer's clearing may have taken the name before the lock: then a new one.
        struct stat mine {
        }, named{};
        if (::fstat(made.get(), &mine) == 0 && ::lstat(name.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev)
            return 0;
    }
    const int error = errno;
    name.clear();
    return error;
}

// Gives a file made by O_TMPFILE the name `as`. Root may link it directly; anyone else through
// its entry in /proc. Returns 0 or the system's error (EEXIST when the name is taken).
int LinkIn(int fd, const std::string& as)
{
    if (::linkat(fd, "", AT_FDCWD, as.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, as.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The names of a file's extended attributes (its ACL among them), or the system's error. Most
// files have none or a few, which one call into a small buffer reads.
int AttributeNames(const std::string& file, std::vector<std::string>& names)
{
    names.clear();
    std::string list(256, '\0');
    for (;;) {
        const ssize_t got = ::listxattr(file.c_str(), list.data(), list.size());
        if (got < 0 && errno == ERANGE) {
            const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
            if (size < 0)
                return errno;
            list.resize(std::size_t(size) + 1);
            continue;  // and again, should it have grown in between
        }
        if (got < 0)
            return errno == ENOTSUP ? 0 : errno;
        for (std::size_t at = 0; at < std::size_t(got);) {
            const std::size_t end = list.find('\0', at);
            names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return 0;
    }
}

// Gives the copy every extended attribute of the file, its access ACL included, and no ACL where
// the file has none (the folder's default ACL gave the copy one). Returns 0 or the system's
// error, for an attribute the writer may not set: then the copy cannot stand in for the file.
int CopyAttributes(const std::string& file, int copy)
{
    std::vector<std::string> names;
    if (const int error = AttributeNames(file, names))
        return error;
    std::string value;
    for (const std::string& name : names) {
        for (;;) {
            const ssize_t size = ::getxattr(file.c_str(), name.c_str(), nullptr, 0);
            if (size < 0)
                return errno;
            value.resize(std::size_t(size));
            const ssize_t got = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
            if (got < 0 && errno == ERANGE)
                continue;
            if (got < 0)
                return errno;
            value.resize(std::size_t(got));
            break;
        }
        if (::fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    }
    if (std::find(names.begin(), names.end(), kAccessAcl) == names.end() &&
        ::fgetxattr(copy, kAccessAcl, nullptr, 0) >= 0 && ::fremovexattr(copy, kAccessAcl) != 0)
        return errno;
    return 0;
}

// The whole of a file from its start, for putting it back. Returns 0 or the system's error.
int ReadWhole(int fd, off_t size, std::string& into)
{
    into.resize(std::size_t(size));
    const Transferred got = ReadUpTo(fd, into.data(), into.size());
    into.resize(got.bytes);
    return got.error;
}

// Puts old bytes and the old length back into a file, as far as the device allows.
void PutBack(int fd, const std::string& old, off_t oldSize)
{
    std::size_t done = 0;
    WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(old.data()), old.size()), done, true);
    if (::ftruncate(fd, oldSize) == 0)
        ::fsync(fd);
}

}  // namespace

struct OutputSet::Output {
    enum class Kind {
        StandardOutput,  // "-"
        Direct,          // a terminal, a device, a pipe: opened and written
        New,             // no file yet: a complete copy linked in under the name
        Replace,         // a complete copy renamed over the file
        InPlace,         // the file itself rewritten
    };

    std::string path;  // as given
    std::span<const std::uint8_t> data;
    Kind kind = Kind::New;
    std::string file;  // where the links lead
    struct stat old {};
    Descriptor copy;       // the complete copy, for New and Replace
    std::string copyName;  // its name, or empty for a copy without a name (O_TMPFILE)
    bool keepOld = false;  // put back the old bytes should a later output fail
    std::string oldBytes;  // for putting them back
    std::size_t bytes = 0;
    bool committed = false;
    bool sync = false;       // the copy reaches the disk before its rename (the simulator's Save)
    OutputSet::Pieces make;  // where set, the bytes are made as they are written, not `data`
    bool sparse = false;     // only `nonZero` of data holds other bytes than 0
    std::vector<OutputSet::Range> nonZero;
    std::string made;  // ... or held whole here, for a rewrite in place

    // Writes all of the bytes to fd from where it stands, as they are held or as they are made;
    // `bytes` counts what went out. Returns 0 or the system's error.
    int WriteOut(int fd)
    {
        if (!make)
            return WriteAll(fd, data, bytes, false);
        bytes = 0;
        int error = 0;
        make([&](std::string_view piece) {
            std::size_t done = 0;
            if (error == 0)
                error = WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), done,
                                 false);
            bytes += done;
        });
        return error;
    }
    // Writes all of the bytes to a new empty file: only the ranges that hold other bytes than 0
    // where the output says which, the rest a hole up to the full length. Returns 0 or the
    // system's error.
    int WriteCopy(int fd)
    {
        if (!sparse)
            return WriteOut(fd);
        bytes = 0;
        for (const OutputSet::Range& range : nonZero)
            if (const int error = WriteAllAt(fd, data.data() + range.offset, range.size, off_t(range.offset)).error)
                return error;
        if (::ftruncate(fd, off_t(data.size())) != 0)
            return errno;
        bytes = data.size();
        return 0;
    }
    // Makes the bytes and holds them whole in `data`.
    void Hold()
    {
        if (!make)
            return;
        made.clear();
        make([&](std::string_view piece) { made += piece; });
        data = std::span(reinterpret_cast<const std::uint8_t*>(made.data()), made.size());
        make = nullptr;
    }

    FileError Fail(const char* action, int number)
    {
        return SystemError(action, kind == Kind::StandardOutput ? std::string(kStandardOutput) : path, number);
    }

    // Everything short of changing what the name leads to.
    FileError Prepare(NotRegular notRegular);
    // The copy in place of the file, or the file rewritten, or the bytes written out.
    FileError Commit();
    // Undoes a Commit, as far as the device allows; Direct and StandardOutput cannot be undone.
    void Undo();
    // Removes a copy that was never put in place.
    void Discard();

private:
    // A complete copy beside the file with all the file is: 0, or the system's error and the
    // step it stopped at ("create" or "write").
    int MakeCopy(mode_t mode, bool carryOwnership, const char*& action);
    FileError RewriteInPlace();
};

int OutputSet::Output::MakeCopy(mode_t mode, bool carryOwnership, const char*& action)
{
    action = "create";
    // Made with the old mode, so that no one may read it who could not read the file.
    if (const int error = CreateBeside(file, mode & 0777, copy, copyName))
        return error;
    if (carryOwnership) {
        struct stat made {};
        if (::fstat(copy.get(), &made) != 0)
            return errno;
        // A copy the writer may not give the old owner and group cannot stand in for the file.
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(copy.get(), old.st_uid, old.st_gid) != 0)
            return errno;
        if (::fchmod(copy.get(), old.st_mode & 07777) != 0)  // after the chown, which clears set-id bits
            return errno;
        if (const int error = CopyAttributes(file, copy.get()))
            return error;
    }
    action = "write";
    if (const int error = WriteCopy(copy.get()))
        return error;
    if (sync && ::fsync(copy.get()) != 0)
        return errno;
    return 0;
}

FileError OutputSet::Output::Prepare(NotRegular notRegular)
{
    if (kind == Kind::StandardOutput)
        return {};
    file = path;
    if (const int error = FollowLinks(file))
        return Fail("create", error);
    if (::stat(file.c_str(), &old) != 0) {
        if (errno != ENOENT)
            return Fail("create", errno);
        kind = Kind::New;
        const char* action = nullptr;
        if (const int error = MakeCopy(0666, false, action)) {
            Discard();
            return Fail(action, error);
        }
        return {};
    }
    if (S_ISDIR(old.st_mode))
        return Fail("create", EISDIR);
    if (!S_ISREG(old.st_mode)) {
        if (notRegular == NotRegular::Refuse)
            return OwnError("create", path, std::string(kNotARegularFile));
        kind = Kind::Direct;
        return {};
    }
    // A file the writer may not write stays as it is, as a plain rewrite would leave it.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return Fail("create", errno);

    // The rename keeps the file what it was only where it has no other names. A copy that fails
    // for any reason but a device error leaves the rewrite in place to try.
    kind = Kind::InPlace;
    if (old.st_nlink == 1) {
        const char* action = nullptr;
        const int error = MakeCopy(old.st_mode, true, action);
        if (error == 0) {
            kind = Kind::Replace;
            if (keepOld) {
                Descriptor reading(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                if (!reading.valid() || ReadWhole(reading.get(), old.st_size, oldBytes) != 0)
                    kind = Kind::InPlace;  // cannot be put back after a rename: the rewrite keeps it
            }
        } else if (error == EIO) {
            Discard();
            return Fail(action, error);
        }
    }
    if (kind == Kind::InPlace) {
        Discard();
        bytes = 0;  // the rewrite counts its own
    }
    return {};
}

FileError OutputSet::Output::Commit()
{
    switch (kind) {
    case Kind::StandardOutput:
        if (const int error = WriteOut(STDOUT_FILENO))
            return Fail("write", error);
        return {};
    case Kind::Direct: {
        Descriptor out(::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!out.valid())
            return Fail("create", errno);
        if (const int error = WriteOut(out.get()))
            return Fail("write", error);
        if (const int error = out.Close())
            return Fail("write", error);
        return {};
    }
    case Kind::New:
    case Kind::Replace: {
        if (copyName.empty()) {
            // A new file takes its name at once; an old one, or a name taken since, is replaced by
            // a rename from a short name of its own.
            if (kind == Kind::New) {
                const int error = LinkIn(copy.get(), file);
                if (error == 0) {
                    if (const int closeError = copy.Close()) {
                        ::unlink(file.c_str());
                        return Fail("write", closeError);
                    }
                    committed = true;
                    return {};
                }
                if (error != EEXIST)
                    return Fail("create", error);
            }
            for (int attempt = 0;; ++attempt) {
                copyName = ShortNameBeside(file);
                const int error = LinkIn(copy.get(), copyName);
                if (error == 0)
                    break;
                copyName.clear();
                if (error != EEXIST || attempt == 100)
                    return Fail("create", error);
            }
        }
        // The lock is held through a second descriptor until the rename is done, so that the
        // close's own error is seen first and another write's clearing leaves the copy alone; a
        // write killed before the rename leaves a copy that the next write to the folder clears.
        const Descriptor locked(::dup(copy.get()));
        if (const int error = copy.Close())
            return Fail("write", error);
        if (fault::beforeRename)
            fault::beforeRename();
        if (::rename(copyName.c_str(), file.c_str()) != 0)
            return Fail("create", errno);
        copyName.clear();
        committed = true;
        return {};
    }
    case Kind::InPlace: return RewriteInPlace();
    }
    return {};
}

// The rewrite of the existing file itself, for where a copy cannot be made or cannot carry what
// the file is. The room for every byte is reserved before anything is written, so the write
// cannot run out of space; should it fail all the same (a device error), or the final sync or
// close, the old bytes and length are put back as far as the device allows.
FileError OutputSet::Output::RewriteInPlace()
{
    Hold();
    // Never waits: if a pipe has taken the file's place since it was looked at, the open fails
    // or the check below refuses it.
    Descriptor out(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const bool readable = out.valid();
    if (!readable && errno == EACCES)
        out.Reset(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!out.valid())
        return Fail("create", errno);
    struct stat info {};
    if (::fstat(out.get(), &info) != 0)
        return Fail("create", errno);
    if (!S_ISREG(info.st_mode))
        return OwnError("create", path, std::string(kNotARegularFile));
    old = info;

    // What is kept to undo a failed write. A file the writer may write but not read cannot be
    // kept; its rewrite still cannot run out of room.
    oldBytes.clear();
    if (readable)
        if (const int error = ReadWhole(out.get(), info.st_size, oldBytes))
            return Fail("read", error);

    // A file system that cannot reserve (EOPNOTSUPP, or EINVAL from some) still takes the write.
    const int reserved = ::posix_fallocate(out.get(), 0, off_t(data.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        PutBack(out.get(), {}, info.st_size);  // the bytes were never touched; only the length
        return Fail("write", reserved);
    }
    int error = WriteAll(out.get(), data, bytes, true);
    if (error == 0 && ::fdatasync(out.get()) != 0)
        error = errno;
    if (error == 0 && ::ftruncate(out.get(), off_t(data.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (error != 0) {
        if (readable)
            PutBack(out.get(), oldBytes, info.st_size);
        return Fail("write", error);
    }
    if (const int closeError = out.Close()) {
        if (readable) {
            Descriptor again(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (again.valid())
                PutBack(again.get(), oldBytes, info.st_size);
        }
        return Fail("write", closeError);
    }
    committed = readable;  // only what was kept can be put back
    return {};
}

void OutputSet::Output::Undo()
{
    if (!committed)
        return;
    if (kind == Kind::New) {
        ::unlink(file.c_str());
    } else if (kind == Kind::Replace || kind == Kind::InPlace) {
        Descriptor out(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (out.valid())
            PutBack(out.get(), oldBytes, old.st_size);
    }
    committed = false;
}

void OutputSet::Output::Discard()
{
    copy.Reset(-1);
    if (!copyName.empty())
        ::unlink(copyName.c_str());
    copyName.clear();
}

OutputSet::OutputSet() = default;
OutputSet::~OutputSet()
{
    for (Output& output : m_outputs)
        output.Discard();
}

void OutputSet::Add(std::string path, std::string_view data)
{
    Output output;
    output.kind = path == "-" ? Output::Kind::StandardOutput : Output::Kind::New;
    output.path = std::move(path);
    output.data = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    m_outputs.push_back(std::move(output));
}

void OutputSet::Add(std::string path, std::string_view data, std::vector<Range> nonZero)
{
    Add(std::move(path), data);
    m_outputs.back().sparse = true;
    m_outputs.back().nonZero = std::move(nonZero);
}

void OutputSet::Add(std::string path, Pieces make)
{
    Add(std::move(path), std::string_view());
    m_outputs.back().make = std::move(make);
}

void OutputSet::AddInput(std::string path) { m_inputs.push_back(std::move(path)); }

namespace {

// What a name stands for: the file's device and inode where it is a regular file, else the name
// the links lead to with its folder's real name (two new outputs of one name are one file too).
// Devices, terminals and pipes take any number of outputs (two listings to /dev/null).
struct Identity {
    enum class Of { File, NewName, Other } of = Of::Other;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;

    bool Same(const Identity& other) const
    {
        if (of != other.of || of == Of::Other)
            return false;
        return of == Of::File ? device == other.device && inode == other.inode : name == other.name;
    }
};

Identity IdentityOf(const std::string& path)
{
    Identity identity;
    struct stat info {};
    if (path == "-" ? ::fstat(STDOUT_FILENO, &info) == 0 : ::stat(path.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            identity.of = Identity::Of::File;
            identity.device = info.st_dev;
            identity.inode = info.st_ino;
        }
        return identity;
    }
    std::string name = path;
    if (FollowLinks(name) != 0)
        return identity;
    identity.of = Identity::Of::NewName;
    identity.name = name;
    if (char* real = ::realpath(FolderOf(name).c_str(), nullptr)) {
        identity.name = std::string(real) + "/" + BaseName(name);
        std::free(real);
    }
    return identity;
}

}  // namespace

std::string OutputSet::Conflict() const
{
    std::vector<Identity> outputs;
    for (const Output& output : m_outputs)
        outputs.push_back(IdentityOf(output.path));
    auto shown = [](const std::string& path) {
        return path == "-" ? std::string(kStandardOutput) : "'" + ShownName(path) + "'";
    };
    for (std::size_t i = 0; i < m_outputs.size(); ++i) {
        for (const std::string& input : m_inputs) {
            const Identity in = IdentityOf(input);
            if (in.of == Identity::Of::File && in.Same(outputs[i]))
                return "the output " + shown(m_outputs[i].path) + " is the input file";
        }
        for (std::size_t j = 0; j < i; ++j) {
            // Standard output takes any number of outputs, one after the other.
            const bool bothStandardOutput = m_outputs[i].path == "-" && m_outputs[j].path == "-";
            if (outputs[i].Same(outputs[j]) && !bothStandardOutput)
                return shown(m_outputs[j].path) + " and " + shown(m_outputs[i].path) + " are the same file";
        }
    }
    return {};
}

std::vector<const std::string*> OutputSet::OutputsAt(const std::vector<std::string>& paths) const
{
    std::vector<const std::string*> found(paths.size(), nullptr);
    std::vector<std::pair<Identity, const std::string*>> outputs;
    for (const Output& output : m_outputs)
        if (output.path != "-")
            outputs.emplace_back(IdentityOf(output.path), &output.path);
    if (outputs.empty())
        return found;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Identity in = IdentityOf(paths[i]);
        for (const auto& [identity, path] : outputs)
            if (in.Same(identity))
                found[i] = path;
    }
    return found;
}

FileError OutputSet::Commit()
{
    // Only where there is more than one output can a later one fail after an earlier one is in
    // place; only then are old bytes kept to put back.
    const bool several = m_outputs.size() > 1;
    for (Output& output : m_outputs) {
        output.keepOld = several;
        if (FileError error = output.Prepare(NotRegular::WriteDirectly)) {
            for (Output& other : m_outputs)
                other.Discard();
            return error;
        }
    }
    // The rewrites in place first (the likeliest to fail), then the renames, then what cannot be
    // taken back.
    std::vector<Output*> order;
    for (const Output::Kind kind : {Output::Kind::InPlace, Output::Kind::New, Output::Kind::Replace,
                                    Output::Kind::Direct, Output::Kind::StandardOutput})
        for (Output& output : m_outputs)
            if (output.kind == kind)
                order.push_back(&output);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (FileError error = order[i]->Commit()) {
            for (std::size_t k = i; k-- > 0;)
                order[k]->Undo();
            for (Output& output : m_outputs)
                output.Discard();
            return error;
        }
    }
    return {};
}

WriteResult WriteFile(const std::string& path, std::span<const std::uint8_t> data, NotRegular notRegular)
{
    OutputSet::Output output;
    output.path = path;
    output.data = data;
    output.sync = true;
    WriteResult result;
    result.error = output.Prepare(notRegular);
    if (!result.error)
        result.error = output.Commit();
    output.Discard();
    result.bytes = output.bytes;
    return result;
}

}  // namespace zolt
