// Instructions per second of the instruction step on a small port-A counting loop, one call a
// step and in the batched loop that keeps the registers in local variables.
//
//     make bench        (an optimised build in build-release, then runs this)
#include <benchmark/benchmark.h>

#include <memory>

#include "port_loop.h"
#include "processor.h"

namespace {

void BM_ExecuteInstruction(benchmark::State& state)
{
    auto owned = std::make_unique<zolt::MachineState>();
    zolt::MachineState& m = *owned;
    bench::LoadPortLoop(m);
    m.S = zolt::kStackTop;

    for (auto _ : state) {
        // Eight steps per iteration keep the harness's own loop out of the figure.
        for (int i = 0; i < 8; ++i)
            benchmark::DoNotOptimize(zolt::ExecuteInstruction(m));
    }
    if (m.Memory[zolt::PORT_A] == 0 && m.PC == 0)
        state.SkipWithError("the loop did not run");
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_ExecuteInstruction)->MinTime(2.0);

void BM_ExecuteInstructions(benchmark::State& state)
{
    auto owned = std::make_unique<zolt::MachineState>();
    zolt::MachineState& m = *owned;
    bench::LoadPortLoop(m);
    m.S = zolt::kStackTop;

    constexpr std::uint64_t kBatch = 4096;
    for (auto _ : state) {
        const zolt::InstructionRun run = zolt::ExecuteInstructions(m, kBatch);
        if (run.outcome != zolt::StepOutcome::Executed)
            state.SkipWithError("the loop has no stop path");
        benchmark::DoNotOptimize(m.PC);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ExecuteInstructions)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
