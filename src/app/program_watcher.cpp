#include "program_watcher.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 kMostRead = qint64(64) << 20;
}  // namespace

ProgramWatcher::ProgramWatcher(Loader load, QObject* parent) : QObject(parent), m_load(std::move(load))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &ProgramWatcher::Settled);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ProgramWatcher::Changed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ProgramWatcher::Changed);
}

void ProgramWatcher::Start(const QString& path)
{
    m_path = path;
    m_files = {path};
    Load();
}

void ProgramWatcher::Changed()
{
    // Each change starts the wait again: an editor's save is often several (truncate, write,
    // rename, a backup file in the same folder).
    m_settle.start();
}

void ProgramWatcher::Settled()
{
    WatchAgain();
    if (m_loading || QApplication::activeModalWidget()) {
        m_settle.start();  // look again once the box or window is gone
        return;
    }
    // The source itself gone (between an editor's delete and its write, or for good): nothing to
    // load until it is back, which the folder's watch reports.
    if (!QFileInfo::exists(m_path))
        return;
    if (Fingerprint() != m_loadedFingerprint)
        Load();
}

void ProgramWatcher::Load()
{
    // Taken before the load reads the files, so a save during the load is not missed.
    m_loadedFingerprint = Fingerprint();
    m_loading = true;
    const QStringList files = m_load(m_path);
    m_loading = false;
    const QStringList before = m_files;
    m_files = files.isEmpty() ? QStringList{m_path} : files;
    if (m_files != before)
        m_loadedFingerprint = Fingerprint();  // the included files' state as of now
    WatchAgain();
    emit Loaded();
}

void ProgramWatcher::WatchAgain()
{
    QStringList missing;
    for (const QString& file : m_files) {
        // An include in a folder that is not there yet is looked for again at the next change.
        const QString folder = QFileInfo(file).absolutePath();
        if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
            missing << folder;
        if (!m_watcher.files().contains(file) && QFileInfo::exists(file))
            missing << file;
    }
    missing.removeDuplicates();
    if (!missing.isEmpty())
        m_watcher.addPaths(missing);
}

QByteArray ProgramWatcher::Fingerprint() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& name : m_files) {
        const QFileInfo info(name);
        const qint64 stamp = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
        const qint64 size = info.exists() ? info.size() : -1;
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&stamp), sizeof stamp));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        QFile file(name);
        // Only a regular file is read, and only as much of it as a program can be: a device
        // or a pipe under the name would never end.
        if (info.isFile() && file.open(QIODevice::ReadOnly))
            hash.addData(file.read(kMostRead));
    }
    return hash.result();
}
