// zolt-dap's figures, in one run: a continue to a breakpoint 10,000,000 steps away beside the
// runner's loop (zolt::run::Run, what zolt-run uses) taking the same steps, interleaved round by
// round, with the per-round ratio; a step answered (the stopped event and the stack trace that
// follows it); and the memory of the step history for 1,000,000 steps.
//
// The session is driven in process, as zolt-dap's loop drives it, without the framing: what is
// measured is the board, the breakpoints and the history, not a pipe.
//
//     make bench        (or: build-release/bench/dap_measure)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_load.h"
#include "program_run.h"
#include "runner.h"
#include "session.h"

namespace {

using Json = nlohmann::json;

double Seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Three nested count-downs (256 x 256 x COUNT) and a BRK at DONE: about 10,000,000 steps.
constexpr const char* kProgram = R"(        .org $0200
START:  LDA #77
        STA COUNT
OUTER:  LDY #0
MIDDLE: LDX #0
INNER:  DEX
        BNE INNER
        DEY
        BNE MIDDLE
        DEC COUNT
        BNE OUTER
DONE:   BRK
COUNT = $0010
)";
constexpr int kDoneLine = 12;
constexpr int kRounds = 5;

struct Client {
    std::vector<Json> received;
    zolt::dap::Session session{[this](const Json& message) {
        received.push_back(message);
        return true;
    }};
    int seq = 1;

    void Request(const std::string& command, Json arguments = Json::object())
    {
        session.Receive(
            Json{{"seq", seq++}, {"type", "request"}, {"command", command}, {"arguments", arguments}}.dump());
    }
    void RunToStop()
    {
        while (session.Running())
            session.Advance(20'000);
    }
    bool Stopped(const char* reason) const
    {
        for (const Json& m : received)
            if (m.value("event", "") == "stopped" && m["body"]["reason"] == reason)
                return true;
        return false;
    }
};

std::uint64_t BoardSteps(Client& c)
{
    c.received.clear();
    c.Request("variables", {{"variablesReference", 5}});
    return std::stoull(c.received.back()["body"]["variables"][0]["value"].get<std::string>());
}

}  // namespace

int main()
{
    const std::string path = (std::filesystem::temp_directory_path() / "dap_measure.s").string();
    std::ofstream(path) << kProgram;

    // The runner's side: the same program's memory from the same loader.
    const zolt::LoadedProgram program = zolt::LoadProgram(path);
    const auto done = program.map.Find("DONE");
    if (!program.ok() || !done) {
        std::fprintf(stderr, "dap_measure: %s does not assemble\n", path.c_str());
        return 1;
    }
    const zolt::run::RunSetup setup;

    std::vector<double> ratios, dapTimes, runTimes;
    std::uint64_t steps = 0;
    for (int round = 0; round < kRounds; ++round) {
        Client c;
        c.Request("initialize");
        c.Request("launch", {{"program", path}});
        c.Request("setBreakpoints",
                  {{"source", {{"path", path}}}, {"breakpoints", Json::array({{{"line", kDoneLine}}})}});
        const double dapStart = Seconds();
        c.Request("configurationDone");
        c.RunToStop();
        const double dapTime = Seconds() - dapStart;
        if (!c.Stopped("breakpoint")) {
            std::fprintf(stderr, "dap_measure: the breakpoint at DONE was not reached\n");
            return 1;
        }
        steps = BoardSteps(c);

        auto m = std::make_unique<zolt::MachineState>();
        zolt::run::SetUpMachine(*m, program, setup, zolt::run::StartOf(program, setup));
        const double runStart = Seconds();
        const zolt::run::RunResult result = zolt::run::Run(*m, steps);
        const double runTime = Seconds() - runStart;
        if (result.reason != zolt::run::StopReason::StepLimit || m->PC != done->value) {
            std::fprintf(stderr, "dap_measure: the runner did not stand at DONE after %llu steps\n",
                         static_cast<unsigned long long>(steps));
            return 1;
        }
        dapTimes.push_back(dapTime);
        runTimes.push_back(runTime);
        ratios.push_back(dapTime / runTime);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("continue to a breakpoint %llu steps away: zolt-dap %.1f ms, zolt::run::Run %.1f ms (best of %d)\n",
                static_cast<unsigned long long>(steps), *std::min_element(dapTimes.begin(), dapTimes.end()) * 1e3,
                *std::min_element(runTimes.begin(), runTimes.end()) * 1e3, kRounds);
    std::printf("  time ratio zolt-dap / zolt::run::Run per round: median %.2fx (min %.2fx, max %.2fx); target 2x\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back());

    // A step answered: next, its stopped event, then the stack trace the client asks for.
    Client c;
    c.Request("initialize");
    c.Request("launch", {{"program", path}, {"stopOnEntry", true}});
    c.Request("configurationDone");
    std::vector<double> latencies;
    for (int i = 0; i < 2000; ++i) {
        const double start = Seconds();
        c.received.clear();
        c.Request("next", {{"threadId", 1}, {"granularity", "instruction"}});
        c.RunToStop();
        c.Request("stackTrace", {{"threadId", 1}});
        latencies.push_back(Seconds() - start);
        if (!c.Stopped("step")) {
            std::fprintf(stderr, "dap_measure: a step did not stop\n");
            return 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "a step answered (stopped event and stack trace): median %.1f us, 99th percentile %.1f us; target 5 ms\n",
        latencies[latencies.size() / 2] * 1e6, latencies[latencies.size() * 99 / 100] * 1e6);

    std::printf("history of 1,000,000 steps: %.1f MB (%zu bytes)\n", double(c.session.HistoryBytes()) / 1e6,
                c.session.HistoryBytes());
    std::filesystem::remove(path);
    return ratios[ratios.size() / 2] <= 2.0 ? 0 : 2;
}
