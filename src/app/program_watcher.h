// Loads a program file again each time it is saved: `zolt-simulator --watch FILE`.
//
// The watcher runs a load (File, Open's load of a file, which resets the panel and shows its
// boxes) at the start and again whenever the file or one of the files the last load read (the
// sources it included) changes on disk. Editors save in two ways and both are seen: rewriting
// the file in place changes the watched file; writing a new file and renaming it over the old
// name replaces the watched file, so the folders are watched too and each name is watched anew
// after every change.
//
// One save is one load: changes are gathered until the files have been quiet for a moment,
// and a load happens only when what the files hold (their size, time and contents) differs from
// what the previous load read. While a modal window is open (a message box, a dialog, the
// register window), or a load is still showing its box, the load waits until it closes, so a
// failed assembly shows its error once and a load never starts inside another command.
//
//     ProgramWatcher watcher([&](const QString& path) { return windows.Commands.OpenFile(path); });
//     watcher.Start(path);
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class ProgramWatcher : public QObject {
    Q_OBJECT

public:
    // Loads the file at path and returns every file the load read, that file first.
    using Loader = std::function<QStringList(const QString& path)>;

    explicit ProgramWatcher(Loader load, QObject* parent = nullptr);

    // Loads path now and watches it and the files that load read from then on.
    void Start(const QString& path);

    // The files watched: those of the last load.
    QStringList Files() const { return m_files; }

    // How long the files must be quiet after a change before they are loaded.
    static constexpr int kSettleMilliseconds = 100;

signals:
    // After every load, the first one included.
    void Loaded();

private:
    void Changed();
    void Settled();
    void Load();
    // Watches every file of the last load and its folder again (a name replaced by a rename is
    // no longer watched).
    void WatchAgain();
    // What the files hold now: a file's size, modification time and contents, for each file.
    QByteArray Fingerprint() const;

    Loader m_load;
    QString m_path;
    QStringList m_files;
    QByteArray m_loadedFingerprint;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    bool m_loading = false;
};
