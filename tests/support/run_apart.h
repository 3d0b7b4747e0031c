// A piece of test code run in a child process with a time limit, so that a call that blocks (a
// FIFO, a device) or is killed (a file-size limit) fails its test instead of hanging or ending it.
//
//     const std::optional<std::string> outcome = zolt::test::RunApart([] { return Save(); });
//     EXPECT_EQ(outcome, "");          // std::nullopt: it did not finish in time
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zolt::test {

// Runs `body` in a child process and returns what it returned, or nothing when it had not
// finished after `seconds` (the child is then killed): a call that blocks fails the test instead
// of hanging it.
inline std::optional<std::string> RunApart(const std::function<std::string()>& body, int seconds = 5)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string out = body();
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(channel[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string out;
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{channel[0], POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0) {
            finished = true;  // the child closed its end: done
            break;
        }
        out.append(buffer, std::size_t(n));
    }
    ::close(channel[0]);
    if (!finished)
        ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!finished)
        return std::nullopt;
    return out;
}

}  // namespace zolt::test
