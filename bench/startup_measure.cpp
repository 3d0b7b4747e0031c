// Start-up figures of the real program in a real X server: the time from starting the process to
// the first painted main window (its maroon display panel seen on the screen), and the resident
// memory of the program at rest a few seconds later. With FILE, every run also starts the program
// with that memory image on its command line, as a file manager starts it, which loads it before
// its first paint; the two kinds of start alternate and are reported apart.
//
//     xvfb-run -a -s "-screen 0 1024x768x24" ./build-release/bench/startup_measure PROGRAM [runs [FILE]]
// with PROGRAM the built ./build-release/src/app/zolt-simulator; `make bench` runs it.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The display panel is maroon; look for it in a column through the main window's left part.
bool DisplayPainted(QScreen& screen)
{
    const QImage column = screen.grabWindow(0, 280, 100, 1, 200).toImage();
    for (int y = 0; y < column.height(); ++y)
        if (column.pixelColor(0, y) == QColor(128, 0, 0))
            return true;
    return false;
}

long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_measure PROGRAM [runs [FILE]]\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    // Without a file, and with FILE when it is given: the two starts alternate, so that both
    // figures come from the same run under the same load.
    std::vector<QStringList> ways{QStringList{}};
    if (argc > 3)
        ways.push_back(QStringList{QString::fromLocal8Bit(argv[3])});
    QScreen& screen = *QGuiApplication::primaryScreen();

    std::vector<std::vector<double>> startMs(ways.size());
    long worstRss = 0;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < ways.size(); ++i) {
            const std::size_t way = (i + std::size_t(run)) % ways.size();
            if (DisplayPainted(screen)) {
                std::fprintf(stderr, "the screen shows a display panel before the program started\n");
                return 2;
            }
            QProcess process;
            QElapsedTimer clock;
            clock.start();
            process.start(program, ways[way]);
            if (!process.waitForStarted(5000))
                return 2;
            while (!DisplayPainted(screen)) {
                if (clock.elapsed() > 10000)
                    return 2;
                QThread::usleep(500);
            }
            startMs[way].push_back(double(clock.nsecsElapsed()) / 1e6);
            QThread::sleep(2);  // at rest
            worstRss = std::max(worstRss, ResidentKiB(process.processId()));
            process.kill();
            process.waitForFinished();
            QThread::msleep(200);  // the window is gone from the screen
        }
    }
    for (std::size_t way = 0; way < ways.size(); ++way) {
        std::vector<double>& ms = startMs[way];
        std::sort(ms.begin(), ms.end());
        std::printf("start to first painted main window%s over %d runs: median %.0f ms, worst %.0f ms\n",
                    ways[way].isEmpty() ? "" : " with a file on the command line", runs, ms[ms.size() / 2],
                    ms.back());
    }
    std::printf("resident memory at rest: worst %.1f MB\n", double(worstRss) / 1024.0);
    return 0;
}
