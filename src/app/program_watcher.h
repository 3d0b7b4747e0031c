// Loads a program file again each time it is saved: `zolt-simulator --watch FILE`.
//
// The watcher runs a load (the simulator's load of a saved file, which keeps the board as it was
// when the load fails and shows its boxes) at the start and again whenever what the file, or one
// of the files the last load read (the sources it included), holds changes on disk. Editors save
// in two ways and both are seen: rewriting the file in place changes the watched file; writing a
// new file and renaming it over the old name replaces the watched file, so the folders are
// watched too and each name is watched anew after every change.
//
// Names are bytes, as the command line gives them: a name that is not valid UTF-8 is watched and
// loaded as any other (the watch is the kernel's inotify on the names themselves). What a file
// holds is read as the file library reads, so a file that would block a read (/proc/kmsg) or
// never end (a pipe, a device) is never waited on.
//
// One save is one load: changes are gathered until the files have been quiet for a moment, and a
// load happens only when what the files hold (their contents, and whether each is there) differs
// from what the previous load read; a save of the same bytes, or a new time alone, loads nothing,
// so an error is not shown again and memory changed on the keypad stays. While a modal window is
// open (a message box, a dialog, the register window), or a load is still showing its box, the
// load waits until it closes, so a failed assembly shows its error once and a load never starts
// inside another command.
//
//     ProgramWatcher watcher([&](const std::string& path) { return windows.Commands.ReloadFile(path); });
//     watcher.Start(path);
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ProgramWatcher : public QObject {
    Q_OBJECT

public:
    // Loads the file at path and returns every file the load read, that file first.
    using Loader = std::function<std::vector<std::string>(const std::string& path)>;

    explicit ProgramWatcher(Loader load, QObject* parent = nullptr);
    ~ProgramWatcher() override;

    // Loads path now and watches it and the files that load read from then on.
    void Start(const std::string& path);

    // The files watched: those of the last load.
    const std::vector<std::string>& Files() const { return m_files; }

    // How long the files must be quiet after a change before they are loaded.
    static constexpr int kSettleMilliseconds = 100;

signals:
    // After every load, the first one included.
    void Loaded();

private:
    void Changed();
    void Settled();
    void Load();
    // Takes the kernel's news of changes; a change to a watched file or its folder's entry for
    // it starts the wait for the files to settle.
    void ReadEvents();
    // Watches every file of the last load and its folder again (a name replaced by a rename is
    // a new file, not yet watched).
    void WatchAgain();
    // What the files hold now: for each file, whether it is there, its kind and its contents.
    QByteArray Fingerprint() const;

    Loader m_load;
    std::string m_path;
    std::vector<std::string> m_files;
    QByteArray m_loadedFingerprint;
    int m_inotify = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // What each watch is of: for a folder, the names in it that are watched files; for a file,
    // nothing (every change to it counts).
    std::map<int, std::set<std::string>> m_watches;
    std::set<int> m_folderWatches;
    QTimer m_settle;
    bool m_loading = false;
};
