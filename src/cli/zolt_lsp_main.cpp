// zolt-lsp: the language server of the ZOLT I board's assembly, for editors that speak the
// Language Server Protocol over standard input and output. All of it is in the language server
// library; the standard streams here check every write.
#include <csignal>
#include <iostream>

#include "lsp_command.h"
#include "output.h"

int main(int argc, char** argv)
{
    zolt::cli::StandardStreams io("zolt-lsp");
    // A client that goes away makes the next write fail, which ends the server; without this the
    // broken pipe would kill it first.
    std::signal(SIGPIPE, SIG_IGN);
    // Unsynchronised streams buffer the input, so the server can tell what has already arrived.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    return io.Finish(zolt::lsp::LspCommand({argv + 1, argv + argc}, std::cin, io.out, io.err));
}
