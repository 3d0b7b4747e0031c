// What the measuring programs share: the median of a set of figures, a whole file read or
// written at once, a program copied as an installer would leave it, the load, and a pin to one
// processor.
//
//     const double ratio = bench::Median(ratios);
//     if (!bench::WriteFile(dir / "a.s", source)) ...;   const std::string bytes = bench::FileText(path);
//     const std::string tool = bench::InstalledCopy(ZOLT_ASM_PATH, dir);
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The middle value (the upper of the two middle ones for an even count).
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline bool WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
}

// A copy of the program at `from` in `dir` (same name), written with plain writes as a package's
// installer writes a file, then synced and dropped from the page cache, so that its first run
// reads it from the disk as after a restart. A process that starts a program pays for every page
// of it that it maps, and what a page costs depends on how the file sits in the cache: lld writes
// its output through a mapping, which leaves the file cached a page at a time, and a process
// mapping that file costs ~0.3 ms more on the virtual machines these figures were taken on. The
// peers are installed programs; ours are measured as installed too. Empty when it cannot be made.
inline std::string InstalledCopy(const std::filesystem::path& from, const std::filesystem::path& dir)
{
    const std::filesystem::path to = dir / from.filename();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 18);
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) != 0;)
        ok = n > 0 && ::write(out, buffer.data(), size_t(n)) == n;
    ok = ok && ::fdatasync(out) == 0 && ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    if (in >= 0)
        ::close(in);
    return ok ? to.string() : std::string();
}

// The one-minute load average, or -1 where the system does not tell it.
inline double LoadAverage()
{
    double load = -1;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// Pins this process, and the processes it starts from then on, to processor `cpu`; false when it
// may not run there.
inline bool PinTo(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace bench
