// A few threads that work through a numbered list of jobs and hand each result back on the
// calling thread, in the order of the list, as soon as it and those before it are done: what
// lets a graded call print its first program's result while the rest still run. The calling
// thread is one of the workers: it takes a job whenever the next result it hands back is not
// ready, so that one job at a time needs no thread at all and no thread waits on another for
// each result.
//
//     zolt::run::RunInPool<Outcome>(paths.size(), 4,
//         [&](std::size_t i) { return Grade(paths[i]); },               // on any of the 4
//         [&](std::size_t i, const Outcome& o) { Print(o); });         // here, in order
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zolt::run {

// Runs run(i) for i from 0 to count - 1 on up to `jobs` threads, the calling one included (at
// least one; never more than there are jobs), and calls report(i, outcome) on the calling thread
// in order. An outcome lives on the heap from its job's end to its report and is let go at once,
// so that thousands of them never all live together and the list holds a pointer a job.
template <class Outcome>
void RunInPool(std::size_t count, std::size_t jobs, const std::function<Outcome(std::size_t)>& run,
               const std::function<void(std::size_t, const Outcome&)>& report)
{
    std::vector<std::unique_ptr<Outcome>> outcomes(count);
    std::mutex lock;
    std::condition_variable finished;
    std::size_t next = 0;         // the next job a worker takes, under lock
    std::size_t awaited = count;  // the outcome the calling thread sleeps for, under lock; count: none

    // Takes the next job and stores its outcome; false when none is left. Wakes the calling
    // thread only when this is the outcome it sleeps for.
    const auto runNext = [&] {
        std::size_t i;
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (next == count)
                return false;
            i = next++;
        }
        auto outcome = std::make_unique<Outcome>(run(i));
        const std::lock_guard<std::mutex> guard(lock);
        outcomes[i] = std::move(outcome);
        if (i == awaited)
            finished.notify_one();
        return true;
    };

    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(std::max<std::size_t>(jobs, 1), count);
    for (std::size_t w = 1; w < wanted; ++w) {
        try {
            helpers.emplace_back([&] {
                while (runNext()) {
                }
            });
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the ones started share the work
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        while (!outcomes[i]) {
            if (next < count) {
                guard.unlock();
                runNext();
                guard.lock();
            } else {
                awaited = i;
                finished.wait(guard, [&] { return outcomes[i] != nullptr; });
                awaited = count;
            }
        }
        const std::unique_ptr<Outcome> outcome = std::move(outcomes[i]);
        guard.unlock();
        report(i, *outcome);
    }
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace zolt::run
