// The simulator's Save through the table of write cases that every writer of the project passes
// (tests/files/write_cases.h), with its own words and its refusal of what is not a regular file.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "memory_image.h"
#include "write_cases.h"

namespace {

TEST(SaveCases, EveryCaseThroughTheSimulatorsSave)
{
    char name[] = "/tmp/zolt-save-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path root = name;

    zolt::MemoryImage memory;
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = std::uint8_t(i * 7 + (i >> 8));
    write_cases::Writer writer;
    writer.name = "the simulator's Save";
    writer.regularOnly = true;
    writer.bytes.assign(reinterpret_cast<const char*>(memory.data()), memory.size());
    writer.message = [](const std::string& action, const std::string& shown, const std::string& reason) {
        return "Cannot " + action + " file \"" + shown + "\": " + reason + ".";
    };
    writer.write = [&memory](const std::string& path) -> std::optional<std::string> {
        return zolt::SaveMemoryImageAt(path, memory).error.toStdString();
    };
    write_cases::RunWriteCases(writer, root / "cases");
    std::filesystem::remove_all(root);
}

// A name from the command line that is not valid UTF-8 loads, and its error names it with U+FFFD.
TEST(SaveCases, ANameThatIsNotUtf8Loads)
{
    char name[] = "/tmp/zolt-load-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    zolt::MemoryImage saved{};
    saved[0x0200] = 0xA9;
    ASSERT_TRUE(zolt::SaveMemoryImageAt(dir + "/PROG\xFF.ZLT", saved).complete());
    zolt::MemoryImage loaded{};
    EXPECT_TRUE(zolt::LoadMemoryImageAt(dir + "/PROG\xFF.ZLT", loaded).complete());
    EXPECT_TRUE(loaded == saved);
    EXPECT_EQ(zolt::LoadMemoryImageAt(dir + "/GONE\xFF.ZLT", loaded).error.toStdString(),
              "Cannot open file \"" + dir + "/GONE\uFFFD.ZLT\": No such file or directory.");
    std::filesystem::remove_all(dir);
}

}  // namespace
