// zolt-asm as a student runs it, beside the two 6502 assemblers Debian packages, xa and ca65
// (with ld65 to link the object into a flat binary), and its peak memory on two large sources.
//
// Time: one generated source of 25,000 instructions (every kind of operand, labels used before and
// after they are defined, comments) is assembled by the three in turns, in the same run, so that
// all see the same machine; each time is the whole process, from its start to its exit, and the
// medians are compared. Sources and outputs live on /dev/shm, where writing (and zolt-asm's fsync
// of its safe write) costs nothing, so that the figures are of the assembling. All three must give
// the same bytes, or the comparison would be of different work. The source's first line gives the
// start address in each one's form (`*= $0200` for xa and zolt-asm, `.org $0200` for ca65).
//
// Memory: zolt-asm's peak resident memory, as `/usr/bin/time -v` reports it (the child's
// getrusage), for a 63 MiB source of comments and for one of 1,000,000 labels.
//
// Targets: zolt-asm's median processor time no slower than xa's and below ca65 + ld65's; at most twice the
// source plus 16 MiB for the comments; at most 150 bytes a label. Prints every figure and fails
// when one is missed.
//
//     make bench        (or: build-release/bench/asm_measure [runs])
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "speed_source.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCommentBytes = std::size_t(63) << 20;
constexpr int kLabels = 1'000'000;

// The program's run, its log file emptied first so that it holds this run's words alone.
zolt::test::ChildRun Spawn(const std::vector<std::string>& args, const fs::path& log)
{
    fs::remove(log);
    return zolt::test::RunChild(args, log.string());
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
}

// This process's peak resident memory so far (VmHWM of /proc/self/status), in KiB.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    long kib = 0;
    while (status >> word)
        if (word == "VmHWM:" && status >> kib)
            break;
    return kib;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Times {
    std::vector<double> wall, cpu;
    long peakKiB = 0;
    void Add(double w, double c, long kib)
    {
        wall.push_back(w), cpu.push_back(c);
        peakKiB = std::max(peakKiB, kib);
    }
};

void Print(const char* name, const Times& t)
{
    std::printf("  %-12s median %6.1f ms (processor %6.1f ms), peak resident %6.1f MiB\n", name, Median(t.wall) * 1e3,
                Median(t.cpu) * 1e3, double(t.peakKiB) / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    char folder[] = "/dev/shm/asm_measure.XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("asm_measure: cannot make a folder on /dev/shm");
        return 1;
    }
    const fs::path dir = folder;
    const fs::path log = dir / "log";
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "asm_measure: %s:\n%.2000s\n", what, FileText(log).c_str());
        fs::remove_all(dir);
        return 1;
    };
    const fs::path source = dir / "speed.s", source65 = dir / "speed65.s", config = dir / "flat.cfg";
    if (!WriteFile(source, zolt::bench::SpeedSource("*= $0200")) ||
        !WriteFile(source65, zolt::bench::SpeedSource("        .org $0200")) ||
        !WriteFile(config,
                   "MEMORY { ALL: start = $0000, size = $10000, file = %O; }\n"
                   "SEGMENTS { CODE: load = ALL, type = rw; }\n"))
        return fail("cannot write the sources");
    const std::vector<std::string> zolt = {ZOLT_ASM_PATH, source.string(), "-o", (dir / "zolt.zlt").string()};
    const std::vector<std::string> xa = {ZOLT_XA, "-o", (dir / "xa.bin").string(), source.string()};
    const std::vector<std::string> ca65 = {ZOLT_CA65, "-o", (dir / "ca65.o").string(), source65.string()};
    const std::vector<std::string> ld65 = {
        ZOLT_LD65, "-C", config.string(), "-o", (dir / "ca65.bin").string(), (dir / "ca65.o").string()};

    Times zoltTimes, xaTimes, ccTimes;
    for (int run = 0; run < runs; ++run) {
        const zolt::test::ChildRun z = Spawn(zolt, log);
        if (z.exitStatus != 0)
            return fail("zolt-asm failed");
        zoltTimes.Add(z.seconds, z.cpu, z.peakKiB);
        const zolt::test::ChildRun x = Spawn(xa, log);
        if (x.exitStatus != 0)
            return fail("xa failed");
        xaTimes.Add(x.seconds, x.cpu, x.peakKiB);
        const zolt::test::ChildRun c = Spawn(ca65, log);
        if (c.exitStatus != 0)
            return fail("ca65 failed");
        const zolt::test::ChildRun l = Spawn(ld65, log);
        if (l.exitStatus != 0)
            return fail("ld65 failed");
        ccTimes.Add(c.seconds + l.seconds, c.cpu + l.cpu, std::max(c.peakKiB, l.peakKiB));
    }
    const std::string image = FileText(dir / "zolt.zlt"), xaBytes = FileText(dir / "xa.bin");
    if (image.size() != 0x10000 || xaBytes.empty() || image.compare(0x0200, xaBytes.size(), xaBytes) != 0 ||
        FileText(dir / "ca65.bin") != xaBytes) {
        std::fprintf(stderr, "asm_measure: the three assemblers gave different bytes\n");
        fs::remove_all(dir);
        return 1;
    }

    std::printf(
        "25,000 instructions (%zu bytes of source, %zu bytes of code), whole process, %d runs in turns\n"
        "(no peak below this measure's own, %.1f MiB, can show):\n",
        FileText(source).size(), xaBytes.size(), runs, double(PeakKiB()) / 1024);
    Print("zolt-asm", zoltTimes);
    Print("xa", xaTimes);
    Print("ca65 + ld65", ccTimes);
    // Judged on the processor time, which other work on a shared machine tilts far less than the
    // wall clock; both are printed.
    const double z = Median(zoltTimes.cpu), x = Median(xaTimes.cpu), c = Median(ccTimes.cpu);
    const bool asFastAsXa = z <= x, fasterThanCa65 = z < c;
    std::printf(
        "  processor time, zolt-asm / xa: %.2f (at most 1.00): %s; zolt-asm / (ca65 + ld65): %.2f (below "
        "1.00): %s\n",
        z / x, asFastAsXa ? "met" : "NOT MET", z / c, fasterThanCa65 ? "met" : "NOT MET");
    std::printf("  wall clock, zolt-asm / xa: %.2f; zolt-asm / (ca65 + ld65): %.2f\n",
                Median(zoltTimes.wall) / Median(xaTimes.wall), Median(zoltTimes.wall) / Median(ccTimes.wall));

    // Memory: a source of nothing but comments, then one of labels (on lines of their own, all at
    // one address, so that 1,000,000 of them fit).
    const fs::path comments = dir / "comments.s", labels = dir / "labels.s";
    // Both are written a line at a time: a child started with posix_spawn reports, as its peak,
    // at least the peak of this process (it starts out in this process's memory), so this process
    // never holds them whole.
    {
        std::ofstream out(comments, std::ios::binary);
        std::size_t size = 0;
        const auto put = [&](const std::string& text) {
            out << text;
            size += text.size();
        };
        put("        .org $0200\n");
        const std::string line = "; a comment line that says nothing at all, as long as many a student writes\n";
        while (size + line.size() <= kCommentBytes)
            put(line);
        put(std::string(kCommentBytes - size - 1, ';') + '\n');
        if (!out.flush())
            return fail("cannot write the source of comments");
    }
    {
        std::ofstream out(labels, std::ios::binary);
        out << "        .org $0200\n";
        for (int i = 0; i < kLabels; ++i)
            out << 'L' << i << ":\n";
        out << "        RTS\n";
        if (!out.flush())
            return fail("cannot write the source of labels");
    }
    const std::size_t labelBytes = fs::file_size(labels);
    const zolt::test::ChildRun onComments =
        Spawn({ZOLT_ASM_PATH, comments.string(), "-o", (dir / "c.zlt").string()}, log);
    if (onComments.exitStatus != 0)
        return fail("zolt-asm failed on the source of comments");
    const zolt::test::ChildRun onLabels = Spawn({ZOLT_ASM_PATH, labels.string(), "-o", (dir / "l.zlt").string()}, log);
    if (onLabels.exitStatus != 0)
        return fail("zolt-asm failed on the source of labels");
    fs::remove_all(dir);

    const double commentMiB = double(onComments.peakKiB) / 1024, sourceMiB = double(kCommentBytes) / (1 << 20);
    const double limitMiB = 2 * sourceMiB + 16;
    const double perLabel = double(onLabels.peakKiB) * 1024 / kLabels;
    std::printf("peak resident memory of zolt-asm:\n");
    std::printf("  %.0f MiB of comments: %.1f MiB (at most %.0f MiB, twice the source and 16 MiB): %s\n", sourceMiB,
                commentMiB, limitMiB, commentMiB <= limitMiB ? "met" : "NOT MET");
    std::printf("  %d labels (%.1f MiB of source): %.1f MiB, %.0f bytes a label (at most 150): %s\n", kLabels,
                double(labelBytes) / (1 << 20), double(onLabels.peakKiB) / 1024, perLabel,
                perLabel <= 150 ? "met" : "NOT MET");
    return asFastAsXa && fasterThanCa65 && commentMiB <= limitMiB && perLabel <= 150 ? 0 : 1;
}
