// The zolt-lsp command: the language server of the board's assembly, over the given streams.
//
//     zolt-lsp            (the editor starts it; --stdio is accepted and means the same)
//
// The exit status (zolt::cli::ExitStatus): 0 after the client's shutdown and exit, 1 when the
// input ends or exit comes without a shutdown (or when `out` fails), 2 for a bad command line.
//
//     int main(int argc, char** argv)
//     {
//         zolt::cli::StandardStreams io("zolt-lsp");
//         std::signal(SIGPIPE, SIG_IGN);          // a client gone is a failed write, not a signal
//         std::ios::sync_with_stdio(false);       // buffered input: the server sees what has arrived
//         return io.Finish(zolt::lsp::LspCommand({argv + 1, argv + argc}, std::cin, io.out, io.err));
//     }
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zolt::lsp {

// args are the command-line words after the program name.
int LspCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace zolt::lsp
