// The run loop that zolt-run and the grader use, zolt::run::Run without an observer, against the
// floor of bench/floor_interpreter.h (a minimal switch interpreter with every register in a local
// variable) on the program mix of bench/mix_program.h, side by side in one run.
//
// Each round runs the mix once on each, from the same memory, in turn (the one that goes first
// alternates), timed in the thread's CPU time so that other work on the machine does not tilt a
// round; the figure is the median of the rounds' ratios. Both must end on the same registers,
// memory and step count, or the comparison means nothing. Fails when Run reaches less than 0.8 of
// the floor's speed.
//
//     make bench        (or: build-release/bench/run_speed [ROUNDS])
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "floor_interpreter.h"
#include "mix_program.h"
#include "runner.h"

namespace {

constexpr double kFloor = 0.8;
constexpr std::uint8_t kBlocks = 100;  // about 16 million instructions a run

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timed {
    double seconds = 0;
    std::uint64_t steps = 0;
};

Timed TimeRun(zolt::MachineState& m)
{
    bench::LoadMix(m.Memory.data(), kBlocks);
    zolt::run::StartState start;
    start.PC = bench::kMixStart;
    zolt::run::ApplyStartState(m, start);
    const double begin = ThreadSeconds();
    const zolt::run::RunResult result = zolt::run::Run(m, std::numeric_limits<std::uint64_t>::max());
    const double seconds = ThreadSeconds() - begin;
    if (result.reason != zolt::run::StopReason::Break || result.stopAddress != bench::kMixExit)
        return {};
    return {seconds, result.steps};
}

Timed TimeFloor(std::uint8_t* memory, bench::FloorResult& end)
{
    bench::LoadMix(memory, kBlocks);
    const double begin = ThreadSeconds();
    end = bench::FloorRun(memory, bench::kMixStart, std::numeric_limits<std::uint64_t>::max());
    return {ThreadSeconds() - begin, end.steps};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    auto machine = std::make_unique<zolt::MachineState>();
    auto floorMemory = std::make_unique<zolt::MemoryImage>();
    std::vector<double> ratios;
    double runRate = 0, floorRate = 0;
    for (int round = 0; round < rounds; ++round) {
        Timed run, floor;
        bench::FloorResult end;
        if (round % 2 == 0) {
            run = TimeRun(*machine);
            floor = TimeFloor(floorMemory->data(), end);
        } else {
            floor = TimeFloor(floorMemory->data(), end);
            run = TimeRun(*machine);
        }
        const zolt::MachineState& m = *machine;
        const bool same = run.steps != 0 && run.steps == floor.steps && m.Memory == *floorMemory && m.PC == end.pc &&
                          m.A == end.a && m.X == end.x && m.Y == end.y && m.N == end.n && m.Z == end.z && m.C == end.c;
        if (!same) {
            std::fprintf(stderr, "run_speed: the run loop and the floor did not end on the same machine\n");
            return 1;
        }
        ratios.push_back(floor.seconds / run.seconds);
        runRate = std::max(runRate, double(run.steps) / run.seconds);
        floorRate = std::max(floorRate, double(floor.steps) / floor.seconds);
    }
    const double ratio = Median(ratios);
    std::printf("program mix, zolt::run::Run: %.0f million instructions per CPU second (best round)\n", runRate / 1e6);
    std::printf("program mix, minimal switch interpreter: %.0f million instructions per CPU second (best round)\n",
                floorRate / 1e6);
    std::printf("Run / minimal interpreter: %.2f, median of %d interleaved rounds (floor %.2f): %s\n", ratio, rounds,
                kFloor, ratio >= kFloor ? "met" : "NOT MET");
    return ratio >= kFloor ? 0 : 1;
}
