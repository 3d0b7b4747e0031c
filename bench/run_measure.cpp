// zolt-run without a trace against the bare instruction step, on the port loop, in one run.
//
// First the instruction step alone, in a loop like core_bench's, then the zolt-run program on an
// image of the same loop with a step limit that takes about as long, from its start to its exit
// (process start and image load included). Both are timed in CPU time, as core_bench reports its
// rate, so that other work on the machine does not tilt the comparison; each is the best of
// three. Prints both rates and their ratio, and fails when zolt-run reaches less than half the
// step's rate.
//
//     make bench        (or: build-release/bench/run_measure [PATH-TO-zolt-run])
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>

#include "port_loop.h"
#include "processor.h"

extern char** environ;

namespace {

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
constexpr double kSecondsPerMeasure = 2.0;
constexpr int kRepeats = 3;

// Instructions per second of the step alone, over about kSecondsPerMeasure.
double StepRate()
{
    auto m = std::make_unique<zolt::MachineState>();
    bench::LoadPortLoop(*m);
    m->S = zolt::kStackTop;
    std::uint64_t steps = 0;
    const double start = ThreadSeconds();
    double elapsed = 0;
    do {
        for (int i = 0; i < 1'000'000; ++i)
            if (zolt::ExecuteInstruction(*m) != zolt::StepOutcome::Executed)
                std::abort();  // the loop has no stop path
        steps += 1'000'000;
        elapsed = ThreadSeconds() - start;
    } while (elapsed < kSecondsPerMeasure);
    return double(steps) / elapsed;
}

// Runs zolt-run on the image with the step limit; returns its CPU time, or -1 on failure.
double TimeRunner(const char* runner, const std::string& image, std::uint64_t steps)
{
    const std::string limit = std::to_string(steps);
    const char* argv[] = {runner, image.c_str(), "--max-steps", limit.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, runner, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double elapsed = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // The port loop never stops by itself: the step limit must have ended the run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 4)
        return -1;
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* runner = argc > 1 ? argv[1] : ZOLT_RUN_PATH;

    char folder[] = "/tmp/run_measure.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string image = std::string(folder) + "/PORTLOOP.ZLT";
    {
        auto m = std::make_unique<zolt::MachineState>();
        bench::LoadPortLoop(*m);
        std::FILE* file = std::fopen(image.c_str(), "wb");
        const bool written = file && std::fwrite(m->Memory.data(), 1, m->Memory.size(), file) == m->Memory.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "run_measure: cannot write %s\n", image.c_str());
            std::remove(image.c_str());
            rmdir(folder);
            return 1;
        }
    }

    double step = 0;
    for (int i = 0; i < kRepeats; ++i)
        step = std::max(step, StepRate());
    const auto steps = std::uint64_t(step * kSecondsPerMeasure);
    double best = 0;
    for (int i = 0; i < kRepeats && best >= 0; ++i) {
        const double elapsed = TimeRunner(runner, image, steps);
        best = elapsed > 0 ? std::max(best, double(steps) / elapsed) : -1;
    }
    std::remove(image.c_str());
    rmdir(folder);
    if (best < 0) {
        std::fprintf(stderr, "run_measure: %s did not run the port loop to its step limit\n", runner);
        return 1;
    }

    const double ratio = best / step;
    std::printf("port loop, instruction step alone: %.1f million instructions per CPU second\n", step / 1e6);
    std::printf(
        "port loop, zolt-run without trace: %.1f million instructions per CPU second (%llu steps a run, start-up "
        "included)\n",
        best / 1e6, static_cast<unsigned long long>(steps));
    std::printf("zolt-run / step: %.2f (floor 0.50): %s\n", ratio, ratio >= 0.5 ? "met" : "NOT MET");
    return ratio >= 0.5 ? 0 : 1;
}
