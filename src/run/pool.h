// A few threads that work through a numbered list of jobs and hand each result back on the
// calling thread, in the order of the list, as soon as it and those before it are done: what
// lets a graded call print its first program's result while the rest still run.
//
//     zolt::run::RunInPool<Outcome>(paths.size(), 4,
//         [&](std::size_t i) { return Grade(paths[i]); },               // on a worker
//         [&](std::size_t i, const Outcome& o) { Print(o); });         // here, in order
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zolt::run {

// Runs run(i) for i from 0 to count - 1 on up to `jobs` threads (at least one; never more than
// there are jobs) and calls report(i, outcome) on the calling thread in order. A reported outcome
// is let go at once, so that thousands of them never all live together.
template <class Outcome>
void RunInPool(std::size_t count, std::size_t jobs, const std::function<Outcome(std::size_t)>& run,
               const std::function<void(std::size_t, const Outcome&)>& report)
{
    std::vector<std::optional<Outcome>> outcomes(count);
    std::mutex lock;
    std::condition_variable finished;
    std::size_t next = 0;  // the next job a worker takes, under lock

    const auto work = [&] {
        while (true) {
            std::size_t i;
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (next == count)
                    return;
                i = next++;
            }
            Outcome outcome = run(i);
            const std::lock_guard<std::mutex> guard(lock);
            outcomes[i] = std::move(outcome);
            finished.notify_all();
        }
    };

    std::vector<std::thread> workers;
    const std::size_t wanted = std::min(std::max<std::size_t>(jobs, 1), count);
    for (std::size_t w = 0; w < wanted; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the ones started share the work
        }
    }
    if (workers.empty())
        work();  // not even one thread: run them all here, in order

    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [&] { return outcomes[i].has_value(); });
        const Outcome outcome = std::move(*outcomes[i]);
        outcomes[i].reset();
        guard.unlock();
        report(i, outcome);
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace zolt::run
