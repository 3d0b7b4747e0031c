// Every program that assembles, on the sources no budget used to bound: 100,000 lines that are
// each an error, and include bombs (each file including the next ten times). zolt-asm,
// zolt-run, its grading and zolt-lsp each end within seconds, with a peak resident memory within
// a small multiple of the source over what the program takes for a one-line source, and say
// what they left out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Framed(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A JSON string of text.
std::string Quoted(const std::string& text)
{
    std::string q = "\"";
    for (const char c : text) {
        if (c == '\n')
            q += "\\n";
        else if (c == '"' || c == '\\')
            q += std::string("\\") + c;
        else
            q += c;
    }
    return q + '"';
}

class Budgets : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // A sanitizer build's own keeping of freed blocks is turned off in the programs started,
        // so that what is counted is the program's.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("zolt_budgets_test." + std::to_string(::getpid()) + "." + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }

    // The session an editor has with zolt-lsp over one open file: initialize, open, shut down.
    fs::path LspSession(const std::string& name)
    {
        const std::string uri = "file://" + (dir / name).string();
        std::string session =
            Framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,)"
                   R"("capabilities":{}}})") +
            Framed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})") +
            Framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
                   R"(","languageId":"zolt","version":1,"text":)" + Quoted(Slurp(dir / name)) + "}}}") +
            Framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") + Framed(R"({"jsonrpc":"2.0","method":"exit"})");
        Write("session", session);
        return dir / "session";
    }

    // Each program on `name`: within the time, within `growthKiB` over its peak on a one-line
    // source, and with `expected` in what it printed.
    void EachProgram(const std::string& name, long growthKiB, const std::string& expected)
    {
        Write("one.s", " NOP\n");
        struct Program {
            const char* what;
            std::vector<std::string> args;  // the source's name last
            bool lsp;
        };
        const Program programs[] = {
            {"zolt-asm", {ZOLT_ASM, "-o", (dir / "out.zlt").string()}, false},
            {"zolt-run", {ZOLT_RUN}, false},
            {"the grader", {ZOLT_RUN, (dir / "one.s").string()}, false},
            {"zolt-lsp", {ZOLT_LSP}, true},
        };
        for (const Program& p : programs) {
            const auto run = [&](const std::string& source) {
                std::vector<std::string> args = p.args;
                if (!p.lsp)
                    args.push_back((dir / source).string());
                fs::remove(dir / "output");
                return zolt::test::RunChild(args, (dir / "output").string(), p.lsp ? LspSession(source).string() : "");
            };
            const zolt::test::ChildRun floor = run("one.s");
            const zolt::test::ChildRun o = run(name);
            const std::string out = Slurp(dir / "output");
            EXPECT_LT(o.seconds, 30.0) << p.what;
            EXPECT_LT(o.peakKiB - floor.peakKiB, growthKiB) << p.what << " peak " << o.peakKiB << " KiB, on one line "
                                                            << floor.peakKiB << " KiB";
            EXPECT_NE(out.find(expected), std::string::npos) << p.what << ":\n" << out.substr(0, 4000);
        }
    }
};

// 0.5 MB of source: zolt-lsp took 785 MB for it before the budget.
TEST_F(Budgets, AnErrorOnEveryLine)
{
    std::string source;
    for (int i = 0; i < 100000; ++i)
        source += " LDQ\n";
    Write("every.s", source);
    EachProgram("every.s", 16 * 1024, "99900 more errors from here on, not listed: an assembly lists its first 100");
}

// Each file includes the next ten times: nine files would assemble 10^8 lines (18 s and 532 MB
// before the budget); seventeen files of 2.7 KB would never end.
TEST_F(Budgets, IncludeBombs)
{
    for (const int files : {9, 17}) {
        const std::string prefix = files == 9 ? "f" : "g";
        for (int i = 0; i < files; ++i) {
            std::string text = "; file " + std::to_string(i) + ' ' + std::string(files == 9 ? 0 : 2600, '-') + '\n';
            if (i + 1 < files)
                for (int k = 0; k < 10; ++k)
                    text += " .include \"" + prefix + std::to_string(i + 1) + ".s\"\n";
            Write(prefix + std::to_string(i) + ".s", text);
        }
    }
    EachProgram("f0.s", 64 * 1024,
                "the includes bring in more than 4 MiB of text, a file counted each time it is included: ");
    // Past sixteen files deep the depth is refused first, at every inclusion of the sixteenth.
    EachProgram("g0.s", 64 * 1024, "more errors from here on, not listed: an assembly lists its first 100");
}

}  // namespace
