// The cost of saving a memory image: one save of 65,536 bytes over an existing file, in a folder
// on the disk the current folder is on (or $ZOLT_BENCH_DIR), fsync included, through the
// simulator's Save and through the file library directly. Report the median of the repetitions;
// bench/compare_save.sh runs two builds of this program turn about, so that a change to the save
// is compared with the code before it on the same disk at the same time.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "file_write.h"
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

// The file library's write of the same bytes, as zolt-asm's -o writes an image.
void BM_WriteFile(benchmark::State& state)
{
    QTemporaryDir dir(BenchFolder() + "/zolt-save-bench-XXXXXX");
    const std::string path = QFile::encodeName(dir.filePath("PROG.ZLT")).toStdString();
    const zolt::MemoryImage memory = Pattern();
    for (auto _ : state) {
        const zolt::WriteResult written = zolt::WriteFile(path, memory, zolt::NotRegular::WriteDirectly);
        if (written.error) {
            state.SkipWithError(written.error.Message().c_str());
            break;
        }
    }
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
