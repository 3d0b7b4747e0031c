// The fixture of the zolt-run command tests: a fresh folder per test, files written into it,
// and the command called in-process with its two streams caught.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace zolt::run::fixture {

namespace fs = std::filesystem;

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The lines of README.TXT from the one that starts with `first` to the one that starts with
// `last`, both included, without the two spaces of indent.
inline std::string FromReadme(const std::string& first, const std::string& last)
{
    std::istringstream in(ReadAll(ZOLT_README));
    std::string text, line;
    bool inside = false;
    while (std::getline(in, line)) {
        inside = inside || line.rfind(first, 0) == 0;
        if (!inside)
            continue;
        text += (line.rfind("  ", 0) == 0 ? line.substr(2) : line) + "\n";
        if (line.rfind(last, 0) == 0)
            return text;
    }
    ADD_FAILURE() << "README.TXT has no lines from '" << first << "' to '" << last << "'";
    return {};
}

class Command : public ::testing::Test {
protected:
    fs::path dir;
    std::string out, err;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two builds' runs of this test on one machine apart.
        std::string name = "zolt_run_test." + std::to_string(getpid()) + "." + info->test_suite_name() + "." +
                           info->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised cases have slashes in their names
        dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file of exactly these bytes.
    std::string File(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // An image of `size` bytes with the program at `at`.
    std::string Image(const std::string& name, const std::vector<std::uint8_t>& program, std::uint16_t at = 0x0200,
                      std::size_t size = 0x10000)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < program.size() && at + i < size; ++i)
            bytes[at + i] = char(program[i]);
        return File(name, bytes);
    }

    int Run(std::vector<std::string> args)
    {
        cli::TextString o, e;
        const int status = RunCommand(args, o, e);
        out = std::move(o.text), err = std::move(e.text);
        return status;
    }
};

}  // namespace zolt::run::fixture
