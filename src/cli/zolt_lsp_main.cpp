// zolt-lsp: the language server of the ZOLT I board's assembly, for editors that speak the
// Language Server Protocol over standard input and output.
//
//     zolt-lsp            (the editor starts it; --stdio is accepted and means the same)
//
// Exit status 0 after the client's shutdown and exit, 1 when the input ends or exit comes
// without a shutdown, 2 for a bad command line.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "options.h"
#include "server.h"

namespace {

constexpr zolt::cli::Option kOptions[] = {
    {0, "stdio", "", "talk over standard input and output (the only way; accepted for clients that pass it)"},
};
constexpr zolt::cli::StatusMeaning kStatuses[] = {
    {zolt::cli::kExitOk, "the client sent shutdown, then exit"},
    {zolt::cli::kExitBadInput, "the client left (exit, or the end of its input) without shutdown"},
    {zolt::cli::kExitBadCommandLine, "a bad command line"},
};
constexpr zolt::cli::Program kProgram = {
    "zolt-lsp", "[--stdio]",
    "The language server of the ZOLT I board's assembly: an editor starts it and speaks the Language\n"
    "Server Protocol with it over standard input and output. It shows the assembler's errors as you\n"
    "type, the board's forms, opcodes and flags of an instruction on hover, and completes, finds and\n"
    "renames labels and constants.",
    kOptions, kStatuses};

}  // namespace

int main(int argc, char** argv)
{
    const zolt::cli::Parsed line = zolt::cli::Parse(kProgram, std::vector<std::string>(argv + 1, argv + argc));
    if (line.error)
        return zolt::cli::Refuse(kProgram, *line.error, std::cerr);
    if (line.help || line.version) {
        const int status = zolt::cli::Answer(kProgram, line, std::cout);
        std::cout.flush();
        return std::cout ? status : int(zolt::cli::kExitBadInput);
    }
    if (!line.operands.empty())
        return zolt::cli::Refuse(kProgram, "unexpected operand '" + line.operands.front() + "'", std::cerr);
    // A client that goes away makes the next write fail, which ends the server; without this the
    // broken pipe would kill it first.
    std::signal(SIGPIPE, SIG_IGN);
    // Unsynchronised streams buffer the input, so the server can tell what has already arrived.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    zolt::lsp::Server server(std::cout);
    return server.Run(std::cin);
}
