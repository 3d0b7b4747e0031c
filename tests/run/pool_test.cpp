// The pool that grades a class: every job run once on at most the threads asked for, and every
// outcome handed back on the calling thread in the order of the list, whatever order the jobs end in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pool.h"

namespace zolt::run {
namespace {

TEST(Pool, EveryJobOnceAndEveryOutcomeInOrderOnTheCallingThread)
{
    const struct {
        std::size_t count, jobs;
    } shapes[] = {{0, 4}, {1, 1}, {1, 8}, {40, 1}, {40, 3}, {5, 64}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.count) + " jobs on " + std::to_string(shape.jobs));
        std::vector<std::atomic<int>> runs(shape.count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::vector<std::size_t> order;
        const std::thread::id caller = std::this_thread::get_id();
        bool reportedElsewhere = false;
        RunInPool<std::size_t>(
            shape.count, shape.jobs,
            [&](std::size_t i) {
                ++runs[i];
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    threads.insert(std::this_thread::get_id());
                }
                // The first jobs end last, so that later outcomes wait for those before them.
                if (i < 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(4 * (3 - i)));
                return i * 10;
            },
            [&](std::size_t i, const std::size_t& outcome) {
                reportedElsewhere = reportedElsewhere || std::this_thread::get_id() != caller;
                EXPECT_EQ(outcome, i * 10);
                order.push_back(i);
            });
        for (std::size_t i = 0; i < shape.count; ++i)
            EXPECT_EQ(runs[i], 1) << "job " << i;
        std::vector<std::size_t> listed(shape.count);
        for (std::size_t i = 0; i < shape.count; ++i)
            listed[i] = i;
        EXPECT_EQ(order, listed);
        EXPECT_FALSE(reportedElsewhere);
        EXPECT_LE(threads.size(), shape.jobs);
        if (shape.jobs == 1 && shape.count > 0) {  // one job at a time: the calling thread alone
            EXPECT_EQ(threads, std::set<std::thread::id>{caller});
        }
    }
}

}  // namespace
}  // namespace zolt::run
