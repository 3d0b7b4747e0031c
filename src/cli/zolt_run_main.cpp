// zolt-run: runs a ZOLT I program without the window. All of it is in the runner library; the
// standard streams here check every write, so that a full disk or a closed pipe ends the run.
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "output.h"
#include "run_command.h"

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // A graded call makes and frees blocks of 64 KiB for every program (its memory, its
    // machine). By default glibc hands the freed top of each thread's heap back to the system
    // after a program and faults it in again for the next, which costs more than the run itself.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    zolt::cli::StandardStreams io("zolt-run");
    return io.Finish(zolt::run::RunCommand({argv + 1, argv + argc}, io.out, io.err));
}
