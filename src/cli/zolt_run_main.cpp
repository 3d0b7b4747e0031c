// zolt-run: runs a ZOLT I program without the window. All of it is in the runner library; the
// standard outputs here check every write, so that a full disk or a closed pipe ends the run.
#include "output.h"
#include "run_command.h"

int main(int argc, char** argv)
{
    zolt::cli::StandardText io("zolt-run");
    return io.Finish(zolt::run::RunCommand({argv + 1, argv + argc}, io.out, io.err));
}
