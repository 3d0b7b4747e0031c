// Instructions per second of the instruction step on a small port-A counting loop.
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

}  // namespace

BENCHMARK_MAIN();
