// One tick of the run timer as the event loop delivers it: the instruction step, the twelve
// register labels and the eight lights, on the offscreen platform. Each tick is timed on its
// own, so the counters give the median and the worst tick, not only the mean.
//
//     QT_QPA_PLATFORM=offscreen ./build-release/bench/panel_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "port_loop.h"

namespace {

struct Windows {
    Windows() : form2(form1)
    {
        form1.show();
        timer = form1.Timer_Run();
        bench::LoadPortLoop(form1.Machine());
        timer->start();  // running, so the tick event below is the timer's own
    }

    // Delivers one tick exactly as the event loop does, without waiting 20 ms for it.
    void Tick()
    {
        QTimerEvent tick(timer->timerId());
        QCoreApplication::sendEvent(timer, &tick);
    }

    TForm1 form1;
    TForm2 form2;
    QTimer* timer;
};

double ThreadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Wall-clock ticks include whatever else the machine ran meanwhile; the thread's CPU time per
// tick is the tick's own work, so its worst case is reported as well.
void ReportTicks(benchmark::State& state, std::vector<double>& wall, std::vector<double>& cpu)
{
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_us"] = wall[wall.size() / 2];
    state.counters["p99_us"] = wall[wall.size() * 99 / 100];
    state.counters["p999_us"] = wall[wall.size() * 999 / 1000];
    state.counters["worst_us"] = wall.back();
    state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_us"] = cpu.back();
}

template <bool Paint>
void Tick(benchmark::State& state)
{
    Windows w;
    if (Paint)
        w.form2.show();             // the register window open as well: its labels repaint every tick
    for (int i = 0; i < 1000; ++i)  // warm up: first glyphs, first allocations
        w.Tick();
    std::vector<double> wall, cpu;
    wall.reserve(1 << 22);
    cpu.reserve(1 << 22);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMicros();
        w.Tick();
        if (Paint)
            QCoreApplication::processEvents();  // the repaint of the lights and labels that changed
        cpu.push_back(ThreadCpuMicros() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportTicks(state, wall, cpu);
}

void BM_Tick(benchmark::State& state) { Tick<false>(state); }
void BM_TickAndRepaint(benchmark::State& state) { Tick<true>(state); }

}  // namespace

BENCHMARK(BM_Tick)->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAndRepaint)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
