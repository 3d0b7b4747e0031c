// zolt-dap's figures, in one run: a continue to a breakpoint 10,000,000 steps away beside the
// runner's loop (zolt::run::Run, what zolt-run uses) taking the same steps, interleaved round by
// round, with the per-round ratio; a step answered (the stopped event and the stack trace that
// follows it), forward and back; and the memory of the step history for 1,000,000 steps.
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

// Three nested count-downs (256 x 256 x COUNT) and a BRK at DONE: about 10,000,000 steps. The
// storing one has a store in the innermost loop, every third step: the debugger looks at each
// instruction that writes memory on its own, to note the byte it writes.
std::string Program(bool storing)
{
    return std::string(
               "        .org $0200\n"
               "START:  LDA #") +
           (storing ? "51" : "77") +
           "\n"
           "        STA COUNT\n"
           "OUTER:  LDY #0\n"
           "MIDDLE: LDX #0\n" +
           (storing ? "INNER:  STX $20\n        DEX\n" : "INNER:  DEX\n") +
           "        BNE INNER\n"
           "        DEY\n"
           "        BNE MIDDLE\n"
           "        DEC COUNT\n"
           "        BNE OUTER\n"
           "DONE:   BRK\n"
           "COUNT = $0010\n";
}
constexpr int kDoneLine = 12;
constexpr int kStoringDoneLine = 13;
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

// The time of each of `count` step requests (`command` by instruction) with the stack trace
// that follows its stopped event; empty when one did not stop.
std::vector<double> StepTimes(Client& c, const char* command, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double start = Seconds();
        c.received.clear();
        c.Request(command, {{"threadId", 1}, {"granularity", "instruction"}});
        c.RunToStop();
        c.Request("stackTrace", {{"threadId", 1}});
        times.push_back(Seconds() - start);
        if (!c.Stopped("step")) {
            std::fprintf(stderr, "dap_measure: a %s did not stop\n", command);
            return {};
        }
    }
    return times;
}

// A continue to the breakpoint on doneLine (DONE) beside zolt::run::Run taking as many steps,
// round by round; prints the figures and gives the median ratio, or a negative number on a fault.
double ContinueRatio(const std::string& path, const std::string& text, int doneLine, const char* what)
{
    std::ofstream(path) << text;
    // The runner's side: the same program's memory from the same loader.
    const zolt::LoadedProgram program = zolt::LoadProgram(path);
    const auto done = program.map.Find("DONE");
    if (!program.ok() || !done) {
        std::fprintf(stderr, "dap_measure: %s does not assemble\n", path.c_str());
        return -1;
    }
    const zolt::run::RunSetup setup;

    std::vector<double> ratios, dapTimes, runTimes;
    std::uint64_t steps = 0;
    for (int round = 0; round < kRounds; ++round) {
        Client c;
        c.Request("initialize");
        c.Request("launch", {{"program", path}});
        c.Request("setBreakpoints",
                  {{"source", {{"path", path}}}, {"breakpoints", Json::array({{{"line", doneLine}}})}});
        const double dapStart = Seconds();
        c.Request("configurationDone");
        c.RunToStop();
        const double dapTime = Seconds() - dapStart;
        if (!c.Stopped("breakpoint")) {
            std::fprintf(stderr, "dap_measure: the breakpoint at DONE was not reached\n");
            return -1;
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
            return -1;
        }
        dapTimes.push_back(dapTime);
        runTimes.push_back(runTime);
        ratios.push_back(dapTime / runTime);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("continue to a breakpoint %llu steps away, %s: zolt-dap %.1f ms, zolt::run::Run %.1f ms (best of %d)\n",
                static_cast<unsigned long long>(steps), what, *std::min_element(dapTimes.begin(), dapTimes.end()) * 1e3,
                *std::min_element(runTimes.begin(), runTimes.end()) * 1e3, kRounds);
    std::printf("  time ratio zolt-dap / zolt::run::Run per round: median %.2fx (min %.2fx, max %.2fx); target 2x\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main()
{
    const std::string path = (std::filesystem::temp_directory_path() / "dap_measure.s").string();
    const double storing = ContinueRatio(path, Program(true), kStoringDoneLine, "a store every third step");
    const double ratio = ContinueRatio(path, Program(false), kDoneLine, "loads and branches");
    if (storing < 0 || ratio < 0)
        return 1;

    // A step answered: next, its stopped event, then the stack trace the client asks for.
    Client c;
    c.Request("initialize");
    c.Request("launch", {{"program", path}, {"stopOnEntry", true}});
    c.Request("configurationDone");
    std::vector<double> latencies = StepTimes(c, "next", 2000);
    if (latencies.empty())
        return 1;
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "a step answered (stopped event and stack trace): median %.1f us, 99th percentile %.1f us; target 5 ms\n",
        latencies[latencies.size() / 2] * 1e6, latencies[latencies.size() * 99 / 100] * 1e6);

    // A step back answered, after the continue to DONE: the first replays up to a copy's interval
    // of steps, the rest undo the records that replay kept.
    Client back;
    back.Request("initialize");
    back.Request("launch", {{"program", path}});
    back.Request("setBreakpoints",
                 {{"source", {{"path", path}}}, {"breakpoints", Json::array({{{"line", kDoneLine}}})}});
    back.Request("configurationDone");
    back.RunToStop();
    const std::vector<double> backs = StepTimes(back, "stepBack", 200);
    if (backs.empty())
        return 1;
    std::printf("a step back answered after the continue: first %.1f us, slowest %.1f us; target 5 ms\n",
                backs.front() * 1e6, *std::max_element(backs.begin(), backs.end()) * 1e6);

    std::printf("history of 1,000,000 steps: %.1f MB (%zu bytes)\n", double(c.session.HistoryBytes()) / 1e6,
                c.session.HistoryBytes());
    std::filesystem::remove(path);
    return ratio <= 2.0 && storing <= 2.0 ? 0 : 2;
}
