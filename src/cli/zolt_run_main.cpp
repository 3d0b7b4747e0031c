// zolt-run: runs a ZOLT I program without the window. All of it is in the runner library.
#include <iostream>

#include "run_command.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);  // the trace can be a million lines
    const int status = zolt::run::RunCommand({argv + 1, argv + argc}, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
