#include "memory_image.h"

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zolt {
namespace {

QString SystemReason(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// "Cannot open file "/x/PROG.ZLT": No such file or directory."
QString Failure(const char* action, const QString& path, QString reason)
{
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("Cannot %1 file \"%2\": %3")
        .arg(QLatin1StringView(action), path, reason);
}

}  // namespace

FileTransfer LoadMemoryImage(const QString& path, MemoryImage& memory)
{
    FileTransfer result;
    // QFile's own text for a folder is not the system's wording; say it the usual way.
    if (QFileInfo(path).isDir()) {
        result.error = Failure("open", path, SystemReason(EISDIR));
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = Failure("open", path, file.errorString());
        return result;
    }
    // A device or a pipe may hand over fewer bytes than asked, so read until the end of the
    // file or until memory is full.
    auto* const target = reinterpret_cast<char*>(memory.data());
    while (result.bytes < memory.size()) {
        const qint64 got = file.read(target + result.bytes, qint64(memory.size() - result.bytes));
        if (got < 0) {
            result.error = Failure("read", path, file.errorString());
            break;
        }
        if (got == 0)
            break;
        result.bytes += std::size_t(got);
    }
    return result;
}

FileTransfer SaveMemoryImage(const QString& path, const MemoryImage& memory)
{
    FileTransfer result;
    // The write-then-rename would put a regular file in the place of a folder or a device.
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile()) {
        result.error = Failure("create", path,
                               existing.isDir() ? SystemReason(EISDIR) : QStringLiteral("Not a regular file"));
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = Failure("create", path, file.errorString());
        return result;
    }
    const qint64 wrote = file.write(reinterpret_cast<const char*>(memory.data()), qint64(memory.size()));
    if (wrote < 0) {
        result.error = Failure("write", path, file.errorString());
        file.cancelWriting();
        return result;
    }
    if (std::size_t(wrote) < memory.size()) {
        // A short write is reported as such; the temporary file is dropped, not committed.
        result.bytes = std::size_t(wrote);
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = Failure("write", path, file.errorString());
        return result;
    }
    result.bytes = std::size_t(wrote);
    return result;
}

}  // namespace zolt
