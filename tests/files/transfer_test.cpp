// The read and write loops over calls that move a few bytes at a time, are interrupted, move
// nothing or fail: a read ends at a call that moves nothing, a write reports it as ENOSPC (a
// device that takes nothing would otherwise be tried for ever), and both go on after EINTR.
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transfer.h"

namespace {

// Answers each call with the next of the given results (a count of bytes, or -errno).
struct Script {
    std::vector<long> answers;
    std::size_t calls = 0;
    ssize_t operator()(std::size_t)
    {
        const long answer = calls < answers.size() ? answers[calls] : 0;
        ++calls;
        if (answer < 0) {
            errno = int(-answer);
            return -1;
        }
        return ssize_t(answer);
    }
};

TEST(Transfer, ZeroBytesEndAReadAndFailAWrite)
{
    struct Case {
        std::vector<long> answers;
        bool zeroEnds;
        std::size_t bytes;
        int error;
        std::size_t calls;
    };
    const Case cases[] = {
        {{3, -EINTR, 4, 3}, true, 10, 0, 4},    // partial reads and an interruption: all of it
        {{3, 0}, true, 3, 0, 2},                // the end of the file
        {{3, 0}, false, 3, ENOSPC, 2},          // a write that takes nothing: no endless loop
        {{-EINTR, -EINTR, 10}, false, 10, 0, 3},
        {{5, -EIO}, false, 5, EIO, 2},          // the system's error, after what went out
        {{-EAGAIN}, true, 0, EAGAIN, 1},
    };
    for (const Case& c : cases) {
        Script script{c.answers};
        const zolt::Transferred t = zolt::detail::TransferAll(10, c.zeroEnds, std::ref(script));
        EXPECT_EQ(t.bytes, c.bytes);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(script.calls, c.calls);
    }
}

}  // namespace
