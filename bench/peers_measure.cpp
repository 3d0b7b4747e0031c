// Each tool beside the program of Debian's that a user would pick instead, doing the same work, in
// one run, turn about: zolt-run beside cc65's sim65 on a short program, the disassembler beside
// cc65's da65 on a 64 KiB image of code and on one of random bytes, and zolt-asm beside xa on a
// 500-line program.
//
// A round runs each of a pair kPerRound times, the two alternating (and the one that goes first
// alternating from round to round); its ratio is the one's summed time over the other's, and the
// figure is the median of the rounds' ratios, so that a burst of other work on a shared machine
// tilts one round, not the figure. Processor time is the child's user and system time (wait4);
// wall time from its start to its exit. Every command is printed as it is run.
//
// The files live in a folder under /var/tmp, on a disk, so that what a write to the disk costs
// is counted as a user pays it. Our tools are run as installed copies there (bench::InstalledCopy),
// as the peers are installed programs.
//
// Targets: zolt-run's processor time per process at most sim65's; the disassembler's processor
// time at most da65's on both images; zolt-asm's processor time at most xa's and its wall time
// within 1.1 times xa's. Prints every figure and fails when one is missed.
//
//     make bench        (or: build-release/bench/peers_measure [rounds])
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "measure.h"

namespace {

namespace fs = std::filesystem;
using bench::FileText;
using bench::Median;
using bench::WriteFile;

constexpr int kPerRound = 10;

std::string Command(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// A program as a student writes one, in the syntax xa and zolt-asm share: a header, constants,
// subroutines with comments, loops, a table; 50 blocks of 10 lines.
std::string FiveHundredLines()
{
    std::string s =
        "; generated for the measure, a program of subroutines and tables\n*= $0200\nPORT = $0901\nZP = "
        "$20\n";
    for (int i = 0; i < 48; ++i) {
        const std::string n = std::to_string(i);
        s += "; subroutine " + n + ", counts X down and shows it on the port\n";
        s += "S" + n + ":     LDX #" + std::to_string(i + 1) + "    ; how many\n";
        s += "L" + n + ":     TXA\n";
        s += "        STA PORT      ; the lights\n";
        s += "        ADC T" + n + "\n";
        s += "        STA ZP,X\n";
        s += "        DEX\n";
        s += "        BNE L" + n + "\n";
        s += "        JSR S" + std::to_string((i + 1) % 48) + "\n";
        s += "        RTS\n";
    }
    for (int i = 0; i < 48; ++i)
        s += "T" + std::to_string(i) + ":     .byte " + std::to_string(i) + ", " + std::to_string(2 * i) + "\n";
    return s;
}

struct Pair {
    std::string what;
    std::vector<std::string> ours, peer;
};

struct Figures {
    double cpuRatio, wallRatio;
    double oursCpu, peerCpu;  // median per process, seconds
};

// The rounds of one pair, or nothing when one of them failed.
std::optional<Figures> Measure(const Pair& pair, int rounds, const fs::path& log)
{
    std::vector<double> cpu, wall, oursCpu, peerCpu;
    for (int round = 0; round < rounds; ++round) {
        double cpuOurs = 0, cpuPeer = 0, wallOurs = 0, wallPeer = 0;
        for (int i = 0; i < 2 * kPerRound; ++i) {
            const bool ours = (i + round) % 2 == 0;
            fs::remove(log);
            const zolt::test::ChildRun run = zolt::test::RunChild(ours ? pair.ours : pair.peer, log.string());
            if (run.exitStatus != 0) {
                std::fprintf(stderr, "peers_measure: %s failed:\n%.2000s\n",
                             Command(ours ? pair.ours : pair.peer).c_str(), FileText(log).c_str());
                return std::nullopt;
            }
            (ours ? cpuOurs : cpuPeer) += run.cpu;
            (ours ? wallOurs : wallPeer) += run.seconds;
            (ours ? oursCpu : peerCpu).push_back(run.cpu);
        }
        cpu.push_back(cpuOurs / cpuPeer);
        wall.push_back(wallOurs / wallPeer);
    }
    return Figures{Median(cpu), Median(wall), Median(oursCpu), Median(peerCpu)};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char folder[] = "/var/tmp/peers_measure.XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("peers_measure: cannot make a folder in /var/tmp");
        return 1;
    }
    const fs::path dir = folder, log = dir / "log";
    const auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "peers_measure: %s\n%.2000s\n", what.c_str(), FileText(log).c_str());
        fs::remove_all(dir);
        return 1;
    };
    const auto path = [&](const char* name) { return (dir / name).string(); };
    const std::string zoltAsm = bench::InstalledCopy(ZOLT_ASM_PATH, dir),
                      zoltRun = bench::InstalledCopy(ZOLT_RUN_PATH, dir);
    if (zoltAsm.empty() || zoltRun.empty())
        return fail("cannot copy zolt-asm and zolt-run into " + dir.string());

    // The short program: count X to 100 on the port, then stop (BRK for the board, a return from
    // main for sim65's start-up code).
    const std::string loop = "        LDX #0\nLOOP:   INX\n        STX $0901\n        CPX #100\n        BNE LOOP\n";
    if (!WriteFile(path("short.s"), "        .org $0200\n" + loop + "        BRK\n") ||
        !WriteFile(path("short65.s"), "        .export _main\n_main:\n" + loop +
                                          "        LDA #0\n        TAX\n"
                                          "        RTS\n") ||
        !WriteFile(path("program.s"), FiveHundredLines()))
        return fail("cannot write the sources");
    const auto prepare = [&](const std::vector<std::string>& args) {
        fs::remove(log);
        return zolt::test::RunChild(args, log.string()).exitStatus == 0;
    };
    if (!prepare({zoltAsm, path("short.s"), "-o", path("SHORT.ZLT")}) ||
        !prepare({ZOLT_CL65, "-t", "sim6502", "-o", path("short.sim"), path("short65.s")}) ||
        !prepare({zoltAsm, path("program.s"), "-o", path("PROGRAM.ZLT")}) ||
        !prepare({ZOLT_XA, "-o", path("program.bin"), path("program.s")}))
        return fail("cannot prepare the programs");
    const std::string image = FileText(path("PROGRAM.ZLT")), xaBytes = FileText(path("program.bin"));
    if (xaBytes.empty() || image.compare(0x0200, xaBytes.size(), xaBytes) != 0)
        return fail("zolt-asm and xa gave different bytes for program.s");
    // The images to disassemble: the program's code over all of memory, and random bytes.
    std::string code;
    while (code.size() < 0x10000)
        code += xaBytes;
    code.resize(0x10000);
    std::string random(0x10000, '\0');
    std::mt19937 generator(6502);
    for (char& c : random)
        c = char(generator());
    if (!WriteFile(path("CODE.ZLT"), code) || !WriteFile(path("RANDOM.ZLT"), random))
        return fail("cannot write the images");

    const auto disassembly = [&](const char* image, const char* out) {
        return Pair{std::string("disassembling 64 KiB of ") + (image[0] == 'C' ? "code" : "random bytes"),
                    {zoltAsm, "--disassemble", path(image), "--from", "0000", "--to", "FFFF", "-o", path(out)},
                    {ZOLT_DA65, "--cpu", "6502", "--start-addr", "0", "-o", path(out), path(image)}};
    };
    const Pair pairs[] = {
        {"running a short program", {zoltRun, path("SHORT.ZLT")}, {ZOLT_SIM65, path("short.sim")}},
        disassembly("CODE.ZLT", "code.dis"),
        disassembly("RANDOM.ZLT", "random.dis"),
        {"assembling a 500-line program",
         {zoltAsm, path("program.s"), "-o", path("program.zlt")},
         {ZOLT_XA, "-o", path("program.bin"), path("program.s")}},
    };
    std::printf("Each tool beside its peer, %d rounds of %d runs each, turn about; medians of the rounds' ratios\n",
                rounds, kPerRound);
    bool met = true;
    for (const Pair& pair : pairs) {
        const std::optional<Figures> f = Measure(pair, rounds, log);
        if (!f)
            return fail(pair.what + ": a run failed");
        const bool assembling = pair.peer[0] == ZOLT_XA;
        const bool cpuMet = f->cpuRatio <= 1.0, wallMet = !assembling || f->wallRatio <= 1.1;
        met = met && cpuMet && wallMet;
        std::printf("%s:\n  %s\n  %s\n", pair.what.c_str(), Command(pair.ours).c_str(), Command(pair.peer).c_str());
        std::printf("  processor time %.2f ms against %.2f ms a process; ratio %.2f (at most 1.00): %s\n",
                    f->oursCpu * 1e3, f->peerCpu * 1e3, f->cpuRatio, cpuMet ? "met" : "NOT MET");
        if (assembling)
            std::printf("  wall time ratio %.2f (at most 1.10): %s\n", f->wallRatio, wallMet ? "met" : "NOT MET");
        else
            std::printf("  wall time ratio %.2f\n", f->wallRatio);
    }
    fs::remove_all(dir);
    return met ? 0 : 1;
}
