// The zolt-asm command: the assembler and disassembler of the ZOLT I board, from the command line.
//
//     zolt-asm SOURCE -o IMAGE.ZLT [--listing FILE] [--keys FILE]
//     zolt-asm --disassemble IMAGE.ZLT --from ADDR --to ADDR [-o FILE]
//
// The exit status (zolt::cli::ExitStatus): 0 when everything was written (warnings, as
// FILE:LINE:COLUMN: warning: text, do not change it unless -Werror makes them errors), 1 for a
// file that cannot be read, assembled or written (every error of the source on the error stream as
// FILE:LINE:COLUMN: error: text, and no output file written or changed), 2 for a bad command
// line. An output named "-" goes to `out`, after every file is in place; 1 also when `out` fails.
// It writes through TextOut, not streams, so that a start of zolt-asm builds no locale.
//
//     int main(int argc, char** argv)
//     {
//         zolt::cli::StandardText io("zolt-asm");
//         return io.Finish(zolt::AsmCommand({argv + 1, argv + argc}, io.out, io.err));
//     }
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace zolt {

// args are the command-line words after the program name.
int AsmCommand(const std::vector<std::string>& args, cli::TextOut& out, cli::TextOut& err);

}  // namespace zolt
