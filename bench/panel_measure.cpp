// Measured runs of the front panel in a real window (run it under an X server, e.g. Xvfb):
//
//   panel_measure cadence        G 0200 G on a counting loop; the time from the second G to the
//                                end of the 250th instruction, against the 5.00 s of 250 ticks
//   panel_measure cpu [s] [n]    the panel's processor share while it runs a program (from half a
//                                second after the G that starts it), beside the floor: a bare Qt
//                                window with eight lamps on a 20 ms timer that follow a byte
//                                counting as the program's port does. n rounds (default 7), each
//                                one process of either over s seconds (default 4), turn about; the
//                                figure is the median of the rounds' ratios, at most 1.2. Every
//                                measured process runs on the processor the measure started on
//                                (printed). Also the panel's share with the machine stopped.
//
// `make bench` runs both under xvfb-run; `cpu` starts itself again for each measured process
// (`panel_measure share panel|floor|stopped s`, which prints one share).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "measure.h"
#include "port_loop.h"

namespace {

using bench::Median;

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

// One lamp of the floor: a circle filled red or black, repainted when its colour changes.
class FloorLamp : public QWidget {
public:
    using QWidget::QWidget;
    void SetLit(bool lit)
    {
        if (lit == m_lit)
            return;
        m_lit = lit;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(m_lit ? Qt::red : Qt::black);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    bool m_lit = false;
};

// The processor share of this process over `seconds` once `start` has run, in per cent of one core.
double ShareOver(int seconds)
{
    const double start = CpuSeconds();
    Wait(seconds * 1000);
    return (CpuSeconds() - start) / seconds * 100;
}

// The floor: the main window's size, eight lamps where the panel has them, and a 20 ms timer whose
// byte goes up once every six ticks, as the port loop's STX does (six instructions a turn).
int Floor(int seconds)
{
    QWidget window;
    window.resize(507, 410);
    auto* ports = new QWidget(&window);
    ports->setGeometry(8, 32, 57, 307);
    std::vector<FloorLamp*> lamps;
    for (int i = 0; i < 8; ++i) {
        lamps.push_back(new FloorLamp(ports));
        lamps.back()->setGeometry(32, 16 + 24 * i, 20, 20);
    }
    window.show();
    QTimer timer;
    timer.setInterval(20);
    unsigned ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const unsigned byte = ++ticks / 6;
        for (int i = 0; i < 8; ++i)
            lamps[std::size_t(i)]->SetLit((byte >> i & 1) != 0);
    });
    Wait(500);
    timer.start();
    std::printf("%.4f\n", ShareOver(seconds));
    return 0;
}

// One measured process of the panel, running the port loop or stopped.
int Panel(bool running, int seconds)
{
    TForm1 form1;
    TForm2 form2(form1);
    form1.show();
    bench::LoadPortLoop(form1.Machine());
    Wait(500);
    if (running)
        Press(form1, QStringLiteral("G0200G"));
    Wait(500);  // the keys' own repaints (their pressed looks, the display blanked) are no part of the run
    std::printf("%.4f\n", ShareOver(seconds));
    return 0;
}

// This program again, measuring one share; NaN when it failed.
double Child(const char* self, const char* what, int seconds)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nan("");
    const std::string count = std::to_string(seconds);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::execl(self, self, "share", what, count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nan("");
    return std::atof(out.c_str());
}

// Pins this process, and so every measured process it starts, to the processor it runs on now;
// -1 when it cannot. The processors of a machine may differ much in speed (here by half again,
// and which ones changes over minutes); a share of about one per cent is mostly the cost of 50
// wake-ups a second, and a process woken on a slower processor than its peer would carry that
// difference into the ratio.
int PinToThisProcessor()
{
    const int cpu = ::sched_getcpu();
    return cpu >= 0 && bench::PinTo(cpu) ? cpu : -1;
}

int Compare(const char* self, int seconds, int rounds)
{
    const int cpu = PinToThisProcessor();
    std::vector<double> ratios, panel, floor;
    for (int round = 0; round < rounds; ++round) {
        const bool panelFirst = round % 2 == 0;
        const double first = Child(self, panelFirst ? "panel" : "floor", seconds);
        const double second = Child(self, panelFirst ? "floor" : "panel", seconds);
        const double p = panelFirst ? first : second, f = panelFirst ? second : first;
        if (std::isnan(p) || std::isnan(f) || f <= 0) {
            std::fprintf(stderr, "panel_measure: a measured process failed\n");
            return 1;
        }
        panel.push_back(p), floor.push_back(f), ratios.push_back(p / f);
    }
    const double stopped = Child(self, "stopped", seconds);
    const double ratio = Median(ratios);
    const double load = bench::LoadAverage();
    std::printf(
        "cpu: running, the panel %.2f %% of one core against %.2f %% for the floor (a bare window with eight "
        "lamps on a 20 ms timer), medians of %d rounds of %d s turn about; ratio %.2f (rounds %.2f to %.2f; "
        "at most 1.20): %s\n",
        Median(panel), Median(floor), rounds, seconds, ratio, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), ratio <= 1.2 ? "met" : "NOT MET");
    if (cpu >= 0)
        std::printf("cpu: every measured process on processor %d; load %.2f\n", cpu, load);
    else
        std::printf("cpu: the measured processes not pinned to one processor; load %.2f\n", load);
    std::printf("cpu: stopped, the panel %.2f %% over %d s\n", stopped, seconds);
    return ratio <= 1.2 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "share" && argc > 3) {
        const int seconds = std::atoi(argv[3]);
        if (std::strcmp(argv[2], "floor") == 0)
            return Floor(seconds);
        return Panel(std::strcmp(argv[2], "panel") == 0, seconds);
    }
    if (mode == "cpu")
        return Compare(argv[0], argc > 2 ? std::atoi(argv[2]) : 4, argc > 3 ? std::atoi(argv[3]) : 7);

    TForm1 form1;
    TForm2 form2(form1);
    form1.show();
    bench::LoadPortLoop(form1.Machine());  // started from the keypad below, at $0200
    QTimer* timer = form1.Timer_Run();
    Wait(500);  // let the window map and paint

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
