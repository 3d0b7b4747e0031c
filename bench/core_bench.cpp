// Instructions per second of the instruction step on a small port-A counting loop.
//
//     make bench        (an optimised build in build-release, then runs this)
#include <benchmark/benchmark.h>

#include <memory>

#include "processor.h"

namespace {

void BM_ExecuteInstruction(benchmark::State& state)
{
    auto owned = std::make_unique<zolt::MachineState>();
    zolt::MachineState& m = *owned;
    const std::uint8_t program[] = {
        0xA2, 0x00,        // $0200 LDX #$00
        0xE8,              // $0202 INX
        0x8E, 0x01, 0x09,  // $0203 STX $0901
        0x8A,              // $0206 TXA
        0x69, 0x01,        // $0207 ADC #$01
        0xC9, 0x80,        // $0209 CMP #$80
        0xD0, 0xF5,        // $020B BNE $0202
        0x4C, 0x00, 0x02,  // $020D JMP $0200
    };
    std::copy(std::begin(program), std::end(program), m.Memory.begin() + 0x0200);
    m.S = zolt::kStackTop;
    m.PC = 0x0200;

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
