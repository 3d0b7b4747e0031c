// The language server's two figures, server side, in one run:
//
//   - the time from a one-character change of a 5,000-line source to its diagnostics written
//     (the change applied, the source assembled, the diagnostics turned into the protocol's
//     ranges and sent), the median of 400 changes that alternately break and mend one operand;
//   - resident memory after 1,000 and after 10,000 such edits (flat: the second no larger than
//     the first plus 1 MiB).
//
// Times are CPU time of this thread, so that other work on the machine does not tilt them. Prints
// the figures and fails when the median is over 20 ms or the memory grows.
//
//     build-release/bench/lsp_measure
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server.h"

namespace {

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts what the server writes and keeps none of it.
class CountingBuffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    int overflow(int c) override
    {
        ++bytes;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        bytes += std::size_t(n);
        return n;
    }
};

// A program of 5,000 lines: labels, loops, data, constants, comments, as students write them.
std::string Source()
{
    std::string text = "        .org $0200\n";
    int line = 1;
    for (int block = 0; line < 5000; ++block) {
        const std::string n = std::to_string(block);
        const std::string lines[] = {
            "L" + n + ":   ldx #$10          ; block " + n,
            "        lda #$01",
            "        sta PORT_A",
            "        dex",
            "        bne L" + n,
            "        jsr S" + n,
            "        jmp N" + n,
            "S" + n + ":   rts",
            "N" + n + ":   nop",
            "C" + n + " = $" + std::string(n.size() < 2 ? "0" : "") + std::to_string(block % 10) + "0",
        };
        for (const std::string& l : lines)
            if (line++ < 5000)
                text += l + "\n";
    }
    return text;
}

}  // namespace

int main()
{
    using Json = nlohmann::json;
    CountingBuffer sink;
    std::ostream out(&sink);
    zolt::lsp::Server server(out);
    const std::string uri = "file:///bench/prog.s";
    server.Receive(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}}.dump());
    server.Receive(
        Json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", uri}, {"languageId", "zolt"}, {"version", 1}, {"text", Source()}}}}}}
            .dump());
    // Line 2501 (from 0) is "L250:   ldx #$10": its "0" becomes "G" (an error) and back.
    int version = 1;
    auto change = [&](const char* text) {
        Json range = {{"start", {{"line", 2501}, {"character", 15}}}, {"end", {{"line", 2501}, {"character", 16}}}};
        Json params = Json::object();
        params["textDocument"] = {{"uri", uri}, {"version", ++version}};
        params["contentChanges"] = Json::array({Json{{"range", range}, {"text", text}}});
        return Json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}}.dump();
    };
    const std::string breaking = change("G"), mending = change("1");

    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        const std::size_t before = sink.bytes;
        const double start = ThreadSeconds();
        server.Receive(i % 2 ? mending : breaking);  // applies, assembles, publishes
        times.push_back(ThreadSeconds() - start);
        if (sink.bytes == before) {
            std::fprintf(stderr, "no diagnostics were published after change %d\n", i);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2] * 1000.0;
    std::printf(
        "diagnostics after a one-character change of a 5,000-line source: median %.2f ms, "
        "fastest %.2f ms, slowest %.2f ms (400 changes)\n",
        median, times.front() * 1000.0, times.back() * 1000.0);

    for (int i = 0; i < 600; ++i)
        server.Receive(i % 2 ? mending : breaking);
    const long after1000 = ResidentKiB();
    for (int i = 0; i < 9000; ++i)
        server.Receive(i % 2 ? mending : breaking);
    const long after10000 = ResidentKiB();
    std::printf("resident memory: %ld KiB after 1,000 edits, %ld KiB after 10,000 edits\n", after1000, after10000);

    bool ok = true;
    if (median > 20.0) {
        std::fprintf(stderr, "the median is over 20 ms\n");
        ok = false;
    }
    if (after10000 > after1000 + 1024) {
        std::fprintf(stderr, "memory grew by %ld KiB over 9,000 edits\n", after10000 - after1000);
        ok = false;
    }
    return ok ? 0 : 1;
}
