#include "memory_image.h"

#include <QFile>

#include <algorithm>

#include "file_write.h"
#include "program_load.h"

namespace zolt {
namespace {

// The save and the load, with the name the messages show.
FileTransfer Load(const std::string& nativePath, const QString& shown, MemoryImage& memory)
{
    // Only a regular file is opened: opening a pipe waits for a writer that may never come, and
    // opening a device can do things of its own. Symlinks are followed.
    LoadOptions options;
    options.kind = ProgramKind::Image;
    return TakeImage(LoadProgram(nativePath, options), shown, memory);
}

FileTransfer Save(const std::string& nativePath, const QString& shown, const MemoryImage& memory)
{
    // A pipe or a device in the file's place is refused, not written.
    const WriteResult written = WriteFile(nativePath, memory, NotRegular::Refuse);
    FileTransfer result;
    result.bytes = written.bytes;
    if (written.error)
        result.error = FileErrorText(written.error, shown);
    return result;
}

QString Shown(const std::string& nativePath) { return QString::fromStdString(ShownName(nativePath)); }

}  // namespace

QString FileErrorText(const FileError& error, const QString& path)
{
    QString reason = QString::fromLocal8Bit(error.reason);
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("Cannot %1 file \"%2\": %3").arg(QLatin1StringView(error.action), path, reason);
}

FileTransfer TakeImage(const LoadedProgram& image, const QString& shown, MemoryImage& memory)
{
    std::copy_n(image.memory->begin(), image.bytesRead, memory.begin());
    FileTransfer result;
    result.bytes = image.bytesRead;
    if (image.error)
        result.error = FileErrorText(image.error, shown);
    return result;
}

FileTransfer LoadMemoryImage(const QString& path, MemoryImage& memory)
{
    return Load(QFile::encodeName(path).toStdString(), path, memory);
}

FileTransfer SaveMemoryImage(const QString& path, const MemoryImage& memory)
{
    return Save(QFile::encodeName(path).toStdString(), path, memory);
}

FileTransfer LoadMemoryImageAt(const std::string& nativePath, MemoryImage& memory)
{
    return Load(nativePath, Shown(nativePath), memory);
}

FileTransfer SaveMemoryImageAt(const std::string& nativePath, const MemoryImage& memory)
{
    return Save(nativePath, Shown(nativePath), memory);
}

}  // namespace zolt
