// zolt-lsp: the language server of the ZOLT I board's assembly, for editors that speak the
// Language Server Protocol over standard input and output. All of it is in the language server
// library; the standard streams here check every write.
#include <iostream>

#include "lsp_command.h"
#include "output.h"

int main(int argc, char** argv)
{
    zolt::cli::PrepareProtocolStreams();
    zolt::cli::StandardStreams io("zolt-lsp");
    return io.Finish(zolt::lsp::LspCommand({argv + 1, argv + argc}, std::cin, io.out, io.err));
}
