// zolt-lsp: the language server of the ZOLT I board's assembly, for editors that speak the
// Language Server Protocol over standard input and output.
//
//     zolt-lsp            (the editor starts it; --stdio is accepted and means the same)
//
// Exit status 0 after the client's shutdown and exit, 1 when the input ends or exit comes
// without a shutdown, 2 for a bad command line.
#include <csignal>
#include <iostream>
#include <string_view>

#include "server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: zolt-lsp [--stdio]\n"
    "\n"
    "The language server of the ZOLT I board's assembly: an editor starts it and speaks the\n"
    "Language Server Protocol with it over standard input and output. It shows the assembler's\n"
    "errors as you type, the board's forms, opcodes and flags of an instruction on hover, and\n"
    "completes, finds, and renames labels and constants.\n"
    "\n"
    "  --stdio     talk over standard input and output (the only way; accepted for clients that pass it)\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 after shutdown and exit, 1 when the client leaves without a shutdown, 2 a bad command line.\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage << std::flush;
            return std::cout ? 0 : 1;
        }
        if (arg == "--version") {
            std::cout << "zolt-lsp " ZOLT_VERSION "\n" << std::flush;
            return std::cout ? 0 : 1;
        }
        if (arg != "--stdio") {
            std::cerr << "zolt-lsp: unknown option '" << arg << "' (zolt-lsp --help shows the usage)\n";
            return 2;
        }
    }
    // A client that goes away makes the next write fail, which ends the server; without this the
    // broken pipe would kill it first.
    std::signal(SIGPIPE, SIG_IGN);
    // Unsynchronised streams buffer the input, so the server can tell what has already arrived.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    zolt::lsp::Server server(std::cout);
    return server.Run(std::cin);
}
