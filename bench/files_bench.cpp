// The cost of saving a memory image: one save of 65,536 bytes over an existing file, in a folder
// on the disk the build lives on (or $ZOLT_BENCH_DIR), fsync included. Report the median of the
// repetitions; bench/compare_save.sh runs two builds of this program turn about so that a change
// to the save is compared with the code before it on the same disk at the same time.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "memory_image.h"

namespace {

QString BenchFolder()
{
    const char* given = std::getenv("ZOLT_BENCH_DIR");
    return given ? QString::fromLocal8Bit(given) : QDir::currentPath();
}

zolt::MemoryImage Pattern()
{
    zolt::MemoryImage memory;
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = std::uint8_t(i * 7 + (i >> 8));
    return memory;
}

// File, Save over the file saved the time before, as a student saves again and again.
void BM_SaveMemoryImage(benchmark::State& state)
{
    QTemporaryDir dir(BenchFolder() + "/zolt-save-bench-XXXXXX");
    const QString path = dir.filePath("PROG.ZLT");
    const zolt::MemoryImage memory = Pattern();
    if (zolt::SaveMemoryImage(path, memory).failed()) {
        state.SkipWithError("the first save failed");
        return;
    }
    for (auto _ : state) {
        const zolt::FileTransfer saved = zolt::SaveMemoryImage(path, memory);
        if (!saved.complete()) {
            state.SkipWithError(saved.error.toStdString().c_str());
            break;
        }
    }
}
BENCHMARK(BM_SaveMemoryImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
