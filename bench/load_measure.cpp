// The source map's cost, on the 25,000-instruction benchmark source (speed_source.h): the bytes
// it holds, beside what the listing's records of the same lines hold (AssembleResult::lines, the
// heavy form), and the processor time of a load with the map beside one without it, in turns in
// one run.
//
// Targets: at most 32 bytes a line that put bytes, all of the map counted (records, indexes,
// names, file names); a load with the map at most 1.25 times a load without. Prints every figure
// and fails when one is missed.
//
//     make bench        (or: build-release/bench/load_measure [runs])
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "program_load.h"
#include "speed_source.h"

namespace {

constexpr double kMostBytesPerLine = 32;
constexpr double kMostTimeRatio = 1.25;

template <typename T>
std::size_t Heap(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}
std::size_t Heap(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

// What the listing's records of the lines hold, by the same count as SourceMap::MemoryBytes().
std::size_t ListingBytes(const zolt::AssembleResult& r)
{
    std::size_t bytes = Heap(r.lines);
    for (const zolt::SourceLine& line : r.lines)
        bytes += Heap(line.bytes) + Heap(line.label) + Heap(line.statement) + Heap(line.comment);
    return bytes;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// This process's processor time: a shared machine's other work tilts it far less than the wall
// clock.
double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double SecondsOf(const std::string& source, bool keepMap)
{
    zolt::LoadOptions options;
    options.keepMap = keepMap;
    const double start = ProcessorSeconds();
    const zolt::LoadedProgram program = zolt::LoadProgramText(source, "speed.s", options);
    const double end = ProcessorSeconds();
    if (!program.ok())
        std::exit(1);
    return end - start;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const std::string source = zolt::bench::SpeedSource("*= $0200");

    const zolt::LoadedProgram program = zolt::LoadProgramText(source, "speed.s");
    if (!program.ok()) {
        std::fprintf(stderr, "load_measure: the benchmark source does not assemble\n");
        return 1;
    }
    const zolt::SourceMap& map = program.map;
    std::size_t lines = 0;  // lines that put bytes: one record each
    for (std::uint32_t a = 0; a < zolt::kMemorySize; ++a)
        if (const auto at = map.At(std::uint16_t(a)); at && at->lineAddress == a)
            ++lines;
    const std::size_t mapBytes = map.MemoryBytes();
    const double perLine = double(mapBytes) / double(lines);

    zolt::AssembleOptions heavy;
    heavy.keepSymbols = false;
    const zolt::AssembleResult listed = zolt::Assemble(source, "speed.s", heavy);
    const std::size_t listingBytes = ListingBytes(listed);

    // In turns, each round's ratio on its own, so that a slow moment tilts one round only.
    std::vector<double> with, without, ratios;
    for (int run = 0; run < runs; ++run) {
        with.push_back(SecondsOf(source, true));
        without.push_back(SecondsOf(source, false));
        ratios.push_back(with.back() / without.back());
    }
    const double ratio = Median(ratios);

    const bool small = perLine <= kMostBytesPerLine, cheap = ratio <= kMostTimeRatio;
    std::printf("The source map of 25,000 instructions (%zu lines that put bytes, %zu names):\n", lines,
                map.Symbols().size());
    std::printf(
        "  %zu bytes, %.1f bytes a line (at most %.0f): %s; the listing's records of the same lines: %zu "
        "bytes (map / listing %.2f)\n",
        mapBytes, perLine, kMostBytesPerLine, small ? "met" : "NOT MET", listingBytes,
        double(mapBytes) / double(listingBytes));
    std::printf(
        "  load with the map %.2f ms, without %.2f ms (processor time, medians of %d in turns); the median "
        "round's ratio %.2f (at most %.2f): %s\n",
        Median(with) * 1e3, Median(without) * 1e3, runs, ratio, kMostTimeRatio, cheap ? "met" : "NOT MET");
    return small && cheap ? 0 : 1;
}
