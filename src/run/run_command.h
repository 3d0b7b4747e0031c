// The zolt-run command: the board without a window, from the command line.
//
//     zolt-run PROGRAM [--start ADDR] [--max-steps N] [--trace | --ports]
//              [--a HH] [--x HH] [--y HH] [--flags NVBDIZC]
//
// PROGRAM is a memory image (a name ending in .ZLT, in any case) or an assembly source (any other
// name), assembled first. The run starts from the fixed state of StartState unless the options
// say otherwise, and prints a summary: why it stopped, the steps taken and the board time, the
// registers and flags and port A. --trace adds one line per step before it, --ports only the
// steps that change port A, with the lights drawn.
//
// The exit status (zolt::cli::ExitStatus) says how the run ended (0 break, 3 unimplemented opcode,
// 4 step limit), or why there was no run (1 a file that cannot be read or assembled, 2 a bad
// command line); 1 also when out fails (a trace that cannot be written ends the run). Errors are
// one line each on the error stream; so is the notice about an image shorter or longer than
// memory, which is loaded all the same.
//
//     int main(int argc, char** argv)
//     {
//         zolt::cli::StandardText io("zolt-run");
//         return io.Finish(zolt::run::RunCommand({argv + 1, argv + argc}, io.out, io.err));
//     }
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace zolt::run {

// args are the command-line words after the program name.
int RunCommand(const std::vector<std::string>& args, cli::TextOut& out, cli::TextOut& err);

}  // namespace zolt::run
