// A program run to its end as a student runs it, for the tests and benchmarks that compare whole
// processes: its output and errors go to a file, and what it cost comes back with its status.
//
//     const zolt::test::ChildRun run = zolt::test::RunChild({"/usr/bin/xa", "-o", "x.bin", "x.s"}, "x.log");
//     if (run.exitStatus == 0) ... run.seconds, run.peakKiB
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zolt::test {

struct ChildRun {
    int exitStatus = -1;  // -1: it could not start, or a signal ended it
    double seconds = 0;   // wall clock, from its start to its exit
    double cpu = 0;       // its user and system time
    long peakKiB = 0;     // its peak resident memory, as /usr/bin/time -v reports it
};

// Runs args[0] (a path) with the arguments after it; standard output and error are appended to
// the file `log`, and standard input is read from the file `input` when one is named.
inline ChildRun RunChild(const std::vector<std::string>& args, const std::string& log, const std::string& input = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    ChildRun run;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

}  // namespace zolt::test
