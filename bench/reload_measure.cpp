// The time from an editor's save of a source to the simulator having loaded it again, with
// --watch: the real windows (offscreen), the real watcher and the sample light chaser's source.
// Each save changes the source; half of them rename a new file over it, half rewrite it in place.
//
//   reload_measure [saves]     (default 40; `make bench` runs it offscreen)
//
// Prints the median and the slowest time of each kind of save; the figure to meet is a reload
// within 1 s of the save.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "program_watcher.h"
#include "startup.h"

namespace {

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int saves = argc > 1 ? std::atoi(argv[1]) : 40;
    if (saves < 2) {
        std::fprintf(stderr, "usage: reload_measure [saves >= 2]\n");
        return 2;
    }
    QApplication app(argc, argv);
    SetUpApplication();
    QFile sample(QStringLiteral(ZOLT_SAMPLE_SOURCE));
    if (!sample.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "reload_measure: cannot read %s\n", ZOLT_SAMPLE_SOURCE);
        return 1;
    }
    const QByteArray source = sample.readAll();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chaser.asm"));
    if (!Write(path, source))
        return 1;

    Windows windows;
    windows.Form1.show();
    ProgramWatcher watcher([&](const std::string& p) { return windows.Commands.OpenFile(p); });
    int loads = 0;
    QElapsedTimer sinceSave;
    double loadedAfter = -1;
    QObject::connect(&watcher, &ProgramWatcher::Loaded, [&] {
        ++loads;
        loadedAfter = double(sinceSave.nsecsElapsed()) / 1e6;
    });
    watcher.Start(QFile::encodeName(path).toStdString());

    std::vector<double> renamed, rewritten;
    for (int i = 0; i < saves; ++i) {
        Wait(300);  // saves apart, as a student's are
        const QByteArray text = source + "; save " + QByteArray::number(i) + "\n";
        const bool byRename = i % 2 == 0;
        const int before = loads;
        if (byRename) {
            const QString temporary = path + QStringLiteral(".new");
            if (!Write(temporary, text) ||
                std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
                return 1;
        } else if (!Write(path, text)) {
            return 1;
        }
        sinceSave.start();
        QElapsedTimer limit;
        limit.start();
        while (loads == before && limit.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (loads == before) {
            std::printf("save %d (%s) was not loaded within 5 s\n", i, byRename ? "rename" : "rewrite");
            return 1;
        }
        (byRename ? renamed : rewritten).push_back(loadedAfter);
    }
    const double slowest = std::max(*std::max_element(renamed.begin(), renamed.end()),
                                    *std::max_element(rewritten.begin(), rewritten.end()));
    std::printf("reload after a save (%d saves of the chaser source, offscreen):\n", saves);
    std::printf("  renamed over: median %.1f ms, slowest %.1f ms\n", Median(renamed),
                *std::max_element(renamed.begin(), renamed.end()));
    std::printf("  rewritten:    median %.1f ms, slowest %.1f ms\n", Median(rewritten),
                *std::max_element(rewritten.begin(), rewritten.end()));
    std::printf("  within 1 s: %s (slowest %.1f ms)\n", slowest < 1000 ? "yes" : "NO", slowest);
    return slowest < 1000 ? 0 : 1;
}
