// The tools' text output without iostreams: what it writes must be what a std::ostream in the
// "C" locale writes, byte for byte, and a descriptor that takes nothing must say so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "options.h"
#include "output.h"

namespace zolt::cli {
namespace {

// One line of every kind a report writes, through both outputs.
template <class Out>
void WriteMixed(Out& out)
{
    const std::string name = "prog.s";
    out << "case " << std::size_t(3) << ' ' << name << ": " << std::string_view("1/2") << '\n';
    out << std::numeric_limits<std::int64_t>::min() << ' ' << std::numeric_limits<std::uint64_t>::max() << ' '
        << -1 << ' ' << 0 << ' ' << std::uint16_t(65535) << ' ' << std::int32_t(-2147483647 - 1) << '\n';
}

TEST(TextOut, WritesWhatAnOstreamWrites)
{
    std::ostringstream stream;
    TextString text;
    WriteMixed(stream);
    WriteMixed(text);
    EXPECT_EQ(text.text, stream.str());
}

TEST(TextOut, ADescriptorThatTakesNothingFailsTheOutputAndTheFinish)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    {
        DescriptorText out(full, 16, false), err(pipeEnds[1], 64, true);
        out << "fits the buffer";
        EXPECT_TRUE(out);
        out << " and then runs past it";  // written out at once, and refused
        EXPECT_FALSE(out);
        EXPECT_EQ(out.Writer().Error(), ENOSPC);
        EXPECT_EQ(FinishOutputs("tool", out.Writer(), err.Writer(), kExitOk), kExitBadInput);
    }
    ::close(pipeEnds[1]);
    char said[200] = {};
    const ssize_t got = ::read(pipeEnds[0], said, sizeof said - 1);
    ::close(pipeEnds[0]);
    ::close(full);
    ASSERT_GT(got, 0);
    EXPECT_STREQ(said, "tool: cannot write standard output: No space left on device\n");
}

}  // namespace
}  // namespace zolt::cli
