// zolt-run grading a class in one call, in wall-clock time, in two figures:
//
// 1. 1,000 small sources with two expectations each, in one call, against a shell loop that
//    calls zolt-run once per source with the same expectations (floor: 5 times faster);
// 2. 200 programs of 1,000,000 steps each, -j 2 against -j 1 (floor: 1.7 times faster; needs
//    two cores that are not busy with other work).
//
// Each figure is the best of three runs of each side. Prints the times and the ratios and fails
// when a floor is not met or a run does not end as expected (status 0 for the first figure, every
// program passing; status 0 for the second, every run ending at its step limit as expected).
//
//     make bench        (or: build-release/bench/grading_measure [PATH-TO-zolt-run])
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRepeats = 3;

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs argv with standard output to /dev/null; the wall-clock seconds, or -1 when it could not
// run or exited with another status than `status`. cpu: its user and system seconds, children
// included, which tell a busy machine (wall well above CPU) from a slow program.
double Time(const std::vector<std::string>& args, int status, double& cpu)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double start = Now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int raw = 0;
    rusage usage{};
    if (wait4(pid, &raw, 0, &usage) != pid)
        return -1;
    const double elapsed = Now() - start;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != status) {
        std::fprintf(stderr, "grading_measure: %s ... exited with %d, not %d\n", args[0].c_str(),
                     WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, status);
        return -1;
    }
    return elapsed;
}

struct Timing {
    double wall = -1, cpu = 0;  // of the best run
};

Timing Best(const std::vector<std::string>& args, int status)
{
    Timing best;
    for (int i = 0; i < kRepeats; ++i) {
        double cpu = 0;
        const double t = Time(args, status, cpu);
        if (t < 0)
            return {};
        if (best.wall < 0 || t < best.wall)
            best = {t, cpu};
    }
    return best;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool Report(const char* what, Timing many, Timing one, double floor, const char* manyName, const char* oneName)
{
    if (many.wall < 0 || one.wall < 0) {
        std::printf("%s: a run failed\n", what);
        return false;
    }
    const double ratio = one.wall / many.wall;
    std::printf("%s: %s %.2fs (CPU %.2fs), %s %.2fs (CPU %.2fs): %.1fx (floor %.1fx): %s\n", what, oneName, one.wall,
                one.cpu, manyName, many.wall, many.cpu, ratio, floor, ratio >= floor ? "met" : "NOT MET");
    return ratio >= floor;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string runner = argc > 1 ? argv[1] : ZOLT_RUN_PATH;
    char folderName[] = "/tmp/grading_measure.XXXXXX";
    if (!mkdtemp(folderName))
        return 1;
    const fs::path folder = folderName;

    // 1. A class of 1,000 small programs: each counts its own number down in X, then puts $2A at $0300.
    std::vector<std::string> sources;
    for (int i = 0; i < 1000; ++i) {
        const fs::path path = folder / ("student" + std::to_string(i) + ".s");
        std::ofstream(path) << "        .org $0200\n"
                               "start:  ldx #"
                            << (i % 200 + 1)
                            << "\n"
                               "loop:   dex\n"
                               "        bne loop\n"
                               "        lda #$2A\n"
                               "        sta $0300\n"
                               "        brk\n";
        sources.push_back(path.string());
    }
    std::vector<std::string> oneCall = {runner};
    oneCall.insert(oneCall.end(), sources.begin(), sources.end());
    oneCall.insert(oneCall.end(), {"--expect", "0300=2A", "--expect", "stop=break"});
    const std::string loop = "for f in " + Quoted(folder.string()) + "/student*.s; do " + Quoted(runner) +
                             " \"$f\" --expect 0300=2A --expect stop=break || exit 1; done";
    const Timing inOneCall = Best(oneCall, 0);
    const Timing inALoop = Best({"sh", "-c", loop}, 0);
    const bool classMet = Report("1000 sources with expectations", inOneCall, inALoop, 5.0, "one call", "shell loop");

    // 2. 200 programs of exactly 1,000,000 steps: a loop that never stops, to the step limit.
    const fs::path spinner = folder / "spin.s";
    std::ofstream(spinner) << "        .org $0200\nloop:   inc $10\n        jmp loop\n";
    std::vector<std::string> jobs = {runner};
    jobs.insert(jobs.end(), 200, spinner.string());
    jobs.insert(jobs.end(), {"--max-steps", "1000000", "--expect", "stop=limit", "--expect", "steps=1000000"});
    std::vector<std::string> one = jobs, two = jobs;
    one.insert(one.end(), {"-j", "1"});
    two.insert(two.end(), {"-j", "2"});
    const Timing withOne = Best(one, 0);
    const Timing withTwo = Best(two, 0);
    const bool jobsMet = Report("200 programs of 1000000 steps", withTwo, withOne, 1.7, "-j 2", "-j 1");

    fs::remove_all(folder);
    return classMet && jobsMet ? 0 : 1;
}
