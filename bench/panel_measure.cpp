// Measured runs of the front panel in a real window (run it under an X server, e.g. Xvfb):
//
//   panel_measure cadence   G 0200 G on a counting loop; the time from the second G to the end of
//                       the 250th instruction, against the 5.00 s of 250 ticks of 20 ms
//   panel_measure cpu [s]   the process's CPU time over s seconds (default 10) of a running program,
//                       then over as long with the machine stopped, as a share of one core
//
// `make bench` runs both under xvfb-run.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "Unit1.h"
#include "Unit2.h"
#include "port_loop.h"

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Press(TForm1& form1, const QString& keys)
{
    for (const QChar k : keys) {
        const QString name = k == 'G' ? QStringLiteral("btn_G") : QStringLiteral("btn_") + k;
        form1.findChild<QPushButton*>(name)->click();
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool cadence = argc > 1 && std::strcmp(argv[1], "cadence") == 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    TForm1 form1;
    TForm2 form2(form1);
    form1.show();
    bench::LoadPortLoop(form1.Machine());  // started from the keypad below, at $0200
    QTimer* timer = form1.Timer_Run();
    Wait(500);  // let the window map and paint

    if (cadence) {
        constexpr int kInstructions = 250;
        int ticks = 0;
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QEventLoop done;
        QObject::connect(timer, &QTimer::timeout, &done, [&] {
            if (++ticks == kInstructions) {
                lastTick = clock.nsecsElapsed();
                done.quit();
            }
        });
        Press(form1, QStringLiteral("G0200"));
        clock.start();
        Press(form1, QStringLiteral("G"));
        done.exec();
        const double elapsed = double(lastTick) / 1e9;
        std::printf("cadence: %d instructions in %.4f s (expected 5.0000 s, off by %+.3f %%)\n", kInstructions, elapsed,
                    (elapsed - 5.0) / 5.0 * 100);
        return std::abs(elapsed - 5.0) <= 0.05 ? 0 : 1;
    }

    Press(form1, QStringLiteral("G0200G"));
    double start = CpuSeconds();
    Wait(seconds * 1000);
    const double running = (CpuSeconds() - start) / seconds * 100;
    form1.ResetMicro();
    Wait(500);
    start = CpuSeconds();
    Wait(seconds * 1000);
    const double stopped = (CpuSeconds() - start) / seconds * 100;
    std::printf("cpu: running %.2f %% of one core over %d s, stopped %.2f %% over %d s\n", running, seconds, stopped,
                seconds);
    return running <= 2.0 ? 0 : 1;
}
