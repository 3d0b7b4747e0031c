// Start-up figures of the real program in a real X server: the time from starting the process to
// the first painted main window (its maroon display panel seen on the screen), and the resident
// memory of the program at rest a few seconds later. Given a FLOOR program too (startup_floor, a
// bare Qt window of the same size and controls), the two are started by turns in the same run,
// so that both see the same machine, and the ratios of their medians are printed. Given a FILE,
// each turn also starts the program with that memory image on its command line, as a file manager
// starts it (it loads the file before its first paint), reported apart.
//
//     xvfb-run -a -s "-screen 0 1024x768x24" ./build-release/bench/startup_measure PROGRAM [runs [FLOOR [FILE]]]
// with PROGRAM the built ./build-release/src/app/zolt-simulator; `make bench` runs it.
#include "measure.h"
#include <QDir>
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

using bench::Median;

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

// The processor time the process has used so far, all its threads, from the scheduler's own
// nanosecond count: less disturbed by other work on the machine than the wall clock.
double CpuMs(qint64 pid)
{
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

struct Figures {
    std::vector<double> startMs;
    std::vector<double> cpuMs;
    std::vector<double> residentMB;
};

double Worst(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// One start of `program`: false when it failed to start or never painted.
bool MeasureOnce(QScreen& screen, const QString& program, const QStringList& arguments, Figures& figures)
{
    if (DisplayPainted(screen)) {
        std::fprintf(stderr, "the screen shows a display panel before the program started\n");
        return false;
    }
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    while (!DisplayPainted(screen)) {
        if (clock.elapsed() > 10000)
            return false;
        QThread::usleep(500);
    }
    figures.startMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    figures.cpuMs.push_back(CpuMs(process.processId()));
    QThread::sleep(2);  // at rest
    figures.residentMB.push_back(double(ResidentKiB(process.processId())) / 1024.0);
    process.kill();
    process.waitForFinished();
    QThread::msleep(200);  // the window is gone from the screen
    return true;
}

void Print(const char* name, const Figures& f)
{
    std::printf(
        "%s: start to first painted window over %zu runs: median %.0f ms, worst %.0f ms "
        "(processor time by then: median %.0f ms); resident memory at rest: median %.1f MB, "
        "worst %.1f MB\n",
        name, f.startMs.size(), Median(f.startMs), Worst(f.startMs), Median(f.cpuMs), Median(f.residentMB),
        Worst(f.residentMB));
}

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_measure PROGRAM [runs [FLOOR [FILE]]]\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    const QString floor = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString file = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    QScreen& screen = *QGuiApplication::primaryScreen();

    Figures measured, floorMeasured, withFile;
    for (int run = 0; run < runs; ++run) {
        if (!MeasureOnce(screen, program, {}, measured))
            return 2;
        if (!floor.isEmpty() && !MeasureOnce(screen, floor, {}, floorMeasured))
            return 2;
        if (!file.isEmpty() && !MeasureOnce(screen, program, {file}, withFile))
            return 2;
    }
    Print("program", measured);
    if (!file.isEmpty())
        Print("program with a file on its command line (at most 300 ms)", withFile);
    if (floor.isEmpty())
        return 0;
    Print("floor", floorMeasured);
    std::printf(
        "program / floor, medians of the same run: start-up %.2f x (at most 1.2), "
        "processor time %.2f x, resident memory %.2f x (at most 1.1)\n",
        Median(measured.startMs) / Median(floorMeasured.startMs), Median(measured.cpuMs) / Median(floorMeasured.cpuMs),
        Median(measured.residentMB) / Median(floorMeasured.residentMB));
    return 0;
}
