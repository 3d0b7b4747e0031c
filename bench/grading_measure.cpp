// zolt-run grading a class in one call, in wall-clock time, in four figures:
//
// 1. 1,000 small sources with two expectations each, in one call, against a shell loop that
//    calls zolt-run once per source with the same expectations (floor: 5 times faster);
// 2. 200 programs of 1,000,000 steps each, -j 2 against -j 1 (floor: 1.7 times faster; needs
//    two cores that are not busy with other work, see below);
// 3. an exercise of 5 cases over 1,000 sources in one call, against the 5 calls a teacher makes
//    without exercises: one per data set, each over a folder of the sources with that set's data
//    assembled in (floor: 5 times faster);
// 4. the same exercise, its programs looping longer, -j 2 against -j 1 (floor: 1.7 times faster).
//    Each program runs about 100,000 steps a case, so that the runs, which the pool shares out,
//    outweigh what a call does once (start, read the exercise, look at each file, print).
//
// The processors of a virtual machine need not run at one speed (here some take 1.6 times as long
// as others on the same loop, one process alone on each): -j 2 on a fast and a slow one cannot be
// twice -j 1 on a fast one, however well the grader shares out its work. So the two -j figures
// run both sides on the same two processors, the two that run a short call of the grader fastest,
// and the times of all of them are printed.
//
// Each figure is the median of five runs of each side, the two sides interleaved, and is printed
// with the machine's load average beside it: on a shared machine a figure read at a load above
// its count of cores says more about the neighbours than about the grader. Prints the times and
// the ratios and fails when a floor is not met or a run does not end as expected.
//
//     make bench        (or: build-release/bench/grading_measure [PATH-TO-zolt-run])
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRepeats = 5;
constexpr int kGraded = -1;  // the status of a graded call whatever its verdict: 0 or 5

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs argv with standard output to /dev/null; the wall-clock seconds, or -1 when it could not
// run or exited with another status than `status` (kGraded: 0 or 5). cpu: its user and system
// seconds, children included, which tell a busy machine (wall well above CPU) from a slow program.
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
    const bool graded = status == kGraded && WIFEXITED(raw) && (WEXITSTATUS(raw) == 0 || WEXITSTATUS(raw) == 5);
    if (!graded && (!WIFEXITED(raw) || WEXITSTATUS(raw) != status)) {
        std::fprintf(stderr, "grading_measure: %s ... exited with %d, not %d\n", args[0].c_str(),
                     WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, status);
        return -1;
    }
    return elapsed;
}

struct Timing {
    double wall = -1, cpu = 0;  // the medians of the runs
};

// Each side run kRepeats times, the two interleaved (a, b, a, b, ...), so that a change in the
// machine's load falls on both; the median of each.
std::pair<Timing, Timing> MedianOfBoth(const std::vector<std::vector<std::string>>& a,
                                       const std::vector<std::vector<std::string>>& b, int statusA, int statusB)
{
    std::vector<double> wallA, cpuA, wallB, cpuB;
    const auto side = [](const std::vector<std::vector<std::string>>& calls, int status, std::vector<double>& walls,
                         std::vector<double>& cpus) {
        double wall = 0, cpu = 0;
        for (const auto& args : calls) {
            double c = 0;
            const double t = Time(args, status, c);
            if (t < 0)
                return false;
            wall += t, cpu += c;
        }
        walls.push_back(wall);
        cpus.push_back(cpu);
        return true;
    };
    for (int i = 0; i < kRepeats; ++i)
        if (!side(a, statusA, wallA, cpuA) || !side(b, statusB, wallB, cpuB))
            return {};
    return {{bench::Median(wallA), bench::Median(cpuA)}, {bench::Median(wallB), bench::Median(cpuB)}};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool Report(const char* what, Timing many, Timing one, double floor, const char* manyName, const char* oneName)
{
    if (many.wall < 0 || one.wall < 0) {
        std::printf("%s: a run failed\n", what);
        return false;
    }
    const double ratio = one.wall / many.wall;
    std::printf("%s: %s %.2fs (CPU %.2fs), %s %.2fs (CPU %.2fs): %.1fx (floor %.1fx): %s (load %.1f on %ld cores)\n",
                what, oneName, one.wall, one.cpu, manyName, many.wall, many.cpu, ratio, floor,
                ratio >= floor ? "met" : "NOT MET", bench::LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    return ratio >= floor;
}

// Seconds for `probe` (a short call of the grader) on processor `cpu` alone, the least of three;
// -1 when it cannot run there. A loop of arithmetic does not tell the processors apart here, a
// run of the emulator does.
double ProbeSeconds(int cpu, const std::vector<std::string>& probe)
{
    if (!bench::PinTo(cpu))
        return -1;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double cpuSeconds = 0;
        const double t = Time(probe, 0, cpuSeconds);
        if (t < 0)
            return -1;
        best = std::min(best, t);
    }
    return best;
}

// Pins this process, and so the calls it starts, to the two fastest processors it may use, and
// prints each one's time on the probe. `all` is left as the set to go back to. False when fewer
// than two processors are allowed.
bool PinToTwoFastest(const std::vector<std::string>& probe, cpu_set_t& all)
{
    if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2)
        return false;
    std::vector<std::pair<double, int>> speeds;
    std::printf("processors, seconds on the probe:");
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            speeds.emplace_back(ProbeSeconds(cpu, probe), cpu);
            std::printf(" %d: %.3f", cpu, speeds.back().first);
        }
    std::erase_if(speeds, [](const auto& speed) { return speed.first < 0; });
    std::sort(speeds.begin(), speeds.end());
    if (speeds.size() < 2) {
        sched_setaffinity(0, sizeof all, &all);
        return false;
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(speeds[0].second, &two);
    CPU_SET(speeds[1].second, &two);
    std::printf("; -j figures on %d and %d\n", speeds[0].second, speeds[1].second);
    return sched_setaffinity(0, sizeof two, &two) == 0;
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
    const auto [inOneCall, inALoop] = MedianOfBoth({oneCall}, {{"sh", "-c", loop}}, 0, 0);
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
    std::vector<std::string> probe = {runner, spinner.string(), "--max-steps", "20000000", "--expect", "stop=limit"};
    cpu_set_t all;
    const bool pinned = PinToTwoFastest(probe, all);
    const auto [withOne, withTwo] = MedianOfBoth({one}, {two}, 0, 0);
    if (pinned)
        sched_setaffinity(0, sizeof all, &all);
    const bool jobsMet = Report("200 programs of 1000000 steps", withTwo, withOne, 1.7, "-j 2", "-j 1");

    // 3. An exercise of five cases: the eight bytes at 0300-0307 summed into 0310, each case its
    //    own bytes. Half the class adds with a CLC before each add, half only before the first.
    const std::vector<std::vector<int>> data = {{1, 2, 3, 4, 5, 6, 7, 8},
                                                {0xF0, 0xF0, 1, 1, 1, 1, 1, 1},
                                                {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80},
                                                {0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1},
                                                {9, 9, 9, 9, 9, 9, 9, 9}};
    const auto hex = [](int value) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", value & 0xFF);
        return std::string(text);
    };
    const auto sumProgram = [](int i, int loops) {
        std::string text = "        .org $0200\nstart:  ldy #" + std::to_string(loops) +
                           "\nwait:   ldx #200\nspin:   dex\n"
                           "        bne spin\n        dey\n        bne wait\n        lda $0300\n";
        for (int k = 1; k < 8; ++k)
            text += std::string(i % 2 == 0 || k == 1 ? "        clc\n" : "") + "        adc $030" + std::to_string(k) +
                    "\n";
        return text + "        sta $0310\n        brk\n";
    };
    const auto exerciseFigure = [&](const std::string& name, int loops, std::string& exercise,
                                    std::vector<std::string>& programs) {
        const fs::path classFolder = folder / name;
        fs::create_directories(classFolder);
        std::ofstream file(classFolder / "exercise.txt");
        file << "expect stop=break\n";
        for (std::size_t c = 0; c < data.size(); ++c) {
            int sum = 0;
            file << "[case set " << c + 1 << "]\nmemory 0300";
            for (const int byte : data[c])
                file << ' ' << hex(byte), sum += byte;
            file << "\nexpect 0310=" << hex(sum) << '\n';
        }
        exercise = (classFolder / "exercise.txt").string();
        for (int i = 0; i < 1000; ++i) {
            const fs::path path = classFolder / ("student" + std::to_string(i) + ".s");
            std::ofstream(path) << sumProgram(i, loops);
            programs.push_back(path.string());
        }
    };
    std::string exercise;
    std::vector<std::string> programs;
    exerciseFigure("exercise", 1, exercise, programs);
    std::vector<std::string> exerciseCall = {runner, "--exercise", exercise};
    exerciseCall.insert(exerciseCall.end(), programs.begin(), programs.end());
    // Without exercises: a folder per data set, each source with the set's bytes assembled in.
    std::vector<std::vector<std::string>> perSet;
    for (std::size_t c = 0; c < data.size(); ++c) {
        const fs::path setFolder = folder / ("set" + std::to_string(c + 1));
        fs::create_directories(setFolder);
        std::string bytes;
        int sum = 0;
        for (const int byte : data[c])
            bytes += (bytes.empty() ? "$" : ", $") + hex(byte), sum += byte;
        std::vector<std::string> call = {runner};
        for (int i = 0; i < 1000; ++i) {
            const fs::path path = setFolder / ("student" + std::to_string(i) + ".s");
            std::ofstream(path) << sumProgram(i, 1) << "        .org $0300\n        .byte " << bytes << '\n';
            call.push_back(path.string());
        }
        call.insert(call.end(), {"--expect", "0310=" + hex(sum), "--expect", "stop=break"});
        perSet.push_back(std::move(call));
    }
    const auto [exerciseOne, fiveCalls] = MedianOfBoth({exerciseCall}, perSet, 5, kGraded);
    const bool exerciseMet =
        Report("an exercise of 5 cases over 1000 sources", exerciseOne, fiveCalls, 5.0, "one call", "5 calls");

    // 4. The same exercise with programs that loop longer, -j 2 against -j 1.
    std::string longExercise;
    std::vector<std::string> longPrograms;
    exerciseFigure("long", 250, longExercise, longPrograms);
    std::vector<std::string> longCall = {runner, "--exercise", longExercise};
    longCall.insert(longCall.end(), longPrograms.begin(), longPrograms.end());
    std::vector<std::string> longOne = longCall, longTwo = longCall;
    longOne.insert(longOne.end(), {"-j", "1"});
    longTwo.insert(longTwo.end(), {"-j", "2"});
    const bool pinnedAgain = PinToTwoFastest(probe, all);
    const auto [exerciseJ1, exerciseJ2] = MedianOfBoth({longOne}, {longTwo}, 5, 5);
    if (pinnedAgain)
        sched_setaffinity(0, sizeof all, &all);
    const bool exerciseJobsMet =
        Report("the exercise over 1000 longer sources", exerciseJ2, exerciseJ1, 1.7, "-j 2", "-j 1");

    fs::remove_all(folder);
    return classMet && jobsMet && exerciseMet && exerciseJobsMet ? 0 : 1;
}
