// zolt-asm's speed: source lines assembled per second, on a generated source that fills nearly
// all of memory with the kinds of line a student writes (labels, comments, every operand form,
// forward and backward references, data). The floor is 2,000,000 lines a second.
#include <string>

#include <benchmark/benchmark.h>

#include "assembler.h"

namespace {

constexpr double kFloorLinesPerSecond = 2000000;

struct Generated {
    std::string text;
    long lines = 0;
};

// Blocks of 11 lines and 23 bytes each, from $0200 on.
Generated GeneratedSource(int blocks)
{
    Generated g;
    g.text = "; generated for the benchmark\nZP = $20\n        .org $0200\n";
    g.lines = 3;
    for (int i = 0; i < blocks; ++i) {
        const std::string n = std::to_string(i);
        g.text += "; block " + n +
                  "\n"
                  "B" +
                  n + ":    LDA #<T" + n +
                  "        ; the table's low byte\n"
                  "        STA ZP,X\n"
                  "        LDX T" +
                  n +
                  ",Y\n"
                  "L" +
                  n +
                  ":    DEX\n"
                  "        BNE L" +
                  n +
                  "          ; back\n"
                  "        INC PORT_A\n"
                  "        cmp #'A'\n"
                  "        BEQ B" +
                  n +
                  "\n"
                  "        JMP T" +
                  n +
                  "+3      ; over the table\n"
                  "T" +
                  n + ":    .byte 1, %10, $FF\n";
        g.lines += 11;
    }
    return g;
}

void BM_Assemble(benchmark::State& state)
{
    const Generated source = GeneratedSource(2800);
    for (auto _ : state) {
        zolt::AssembleResult result = zolt::Assemble(source.text, "generated.asm");
        if (!result.ok()) {
            state.SkipWithError(zolt::FormatDiagnostic(result.diagnostics.front()).c_str());
            return;
        }
        benchmark::DoNotOptimize(result.image.data());
    }
    state.counters["lines"] = double(source.lines);
    state.counters["lines_per_s"] =
        benchmark::Counter(double(source.lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["floor_lines_per_s"] = kFloorLinesPerSecond;
}
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond)->UseRealTime();  // lines per second of the wall clock

// The same source with its listing and keying sheet, as `--listing` and `--keys` make them.
void BM_AssembleWithListing(benchmark::State& state)
{
    const Generated source = GeneratedSource(2800);
    for (auto _ : state) {
        zolt::AssembleResult result = zolt::Assemble(source.text, "generated.asm");
        std::string listing = zolt::Listing(result);
        std::string keys = zolt::KeyingSheet(result);
        benchmark::DoNotOptimize(listing.data());
        benchmark::DoNotOptimize(keys.data());
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(double(source.lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AssembleWithListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
