#include "program_watcher.h"

#include <QApplication>
#include <QCryptographicHash>
#include <cerrno>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_name.h"
#include "file_read.h"

namespace {

constexpr std::size_t kMostRead = std::size_t(64) << 20;

// What changes a file's contents or replaces it, seen on the file itself (through its links)...
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// ... and on its folder, which also sees a new file renamed or written under the name.
constexpr std::uint32_t kFolderEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

}  // namespace

ProgramWatcher::ProgramWatcher(Loader load, QObject* parent) : QObject(parent), m_load(std::move(load))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &ProgramWatcher::Settled);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &ProgramWatcher::ReadEvents);
    }
}

ProgramWatcher::~ProgramWatcher()
{
    m_notifier.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void ProgramWatcher::Start(const std::string& path)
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

void ProgramWatcher::ReadEvents()
{
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto watch = m_watches.find(event->wd);
            if (event->mask & IN_IGNORED) {  // the file or folder is gone, and its watch with it
                if (watch != m_watches.end()) {
                    m_watches.erase(watch);
                    m_folderWatches.erase(event->wd);
                }
                changed = true;
                continue;
            }
            if (watch == m_watches.end())
                continue;
            // In a folder only the watched files' names count: a change beside them is no save.
            if (m_folderWatches.count(event->wd) && event->len > 0 && !watch->second.count(event->name))
                continue;
            changed = true;
        }
    }
    if (changed)
        Changed();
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
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0)
        return;
    if (Fingerprint() != m_loadedFingerprint)
        Load();
}

void ProgramWatcher::Load()
{
    // Taken before the load reads the files, so a save during the load is not missed.
    m_loadedFingerprint = Fingerprint();
    m_loading = true;
    const std::vector<std::string> files = m_load(m_path);
    m_loading = false;
    const std::vector<std::string> before = m_files;
    m_files = files.empty() ? std::vector<std::string>{m_path} : files;
    if (m_files != before)
        m_loadedFingerprint = Fingerprint();  // the included files' state as of now
    WatchAgain();
    emit Loaded();
}

void ProgramWatcher::WatchAgain()
{
    if (m_inotify < 0)
        return;
    // The watches of a file or folder are the kernel's per inode: adding one again for the same
    // file keeps its number, and a name that now leads to a new file gets a new watch. A watch of
    // a file that is no longer among the files ends.
    std::map<int, std::set<std::string>> watches;
    std::set<int> folders;
    for (const std::string& file : m_files) {
        // An include in a folder that is not there yet is looked for again at the next change.
        const int folder = ::inotify_add_watch(m_inotify, zolt::FolderOf(file).c_str(), kFolderEvents);
        if (folder >= 0) {
            watches[folder].insert(zolt::BaseName(file));
            folders.insert(folder);
        }
        const int watch = ::inotify_add_watch(m_inotify, file.c_str(), kFileEvents);
        if (watch >= 0 && !folders.count(watch))
            watches[watch];
    }
    for (const auto& [watch, names] : m_watches)
        if (!watches.count(watch))
            ::inotify_rm_watch(m_inotify, watch);
    m_watches = std::move(watches);
    m_folderWatches = std::move(folders);
}

QByteArray ProgramWatcher::Fingerprint() const
{
    // Contents alone, never times: a save that writes the same bytes, or a touch, is no change.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const auto add = [&hash](const auto& value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
    };
    for (const std::string& name : m_files) {
        struct stat info {};
        const bool exists = ::stat(name.c_str(), &info) == 0;
        // Whether it is there, and what kind of file it is: a file made, removed or replaced by a
        // folder or a pipe changes what the load finds.
        add(exists ? int(info.st_mode & S_IFMT) : -1);
        // Only a regular file is read, and only as much of it as a program can be, without
        // waiting: a device, a pipe or a file that would block is only its kind.
        if (exists && S_ISREG(info.st_mode)) {
            const zolt::TextRead read = zolt::ReadTextFile(name, zolt::Accept::RegularFile, kMostRead);
            add(read.error ? read.error.number + 1 : 0);
            add(read.text.size());  // so that the bytes of two files cannot run into each other
            hash.addData(QByteArrayView(read.text.data(), qsizetype(read.text.size())));
        }
    }
    return hash.result();
}
