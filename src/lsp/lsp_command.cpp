/*
 * Runs the zolt-lsp command. It checks the command line against a program with a single option,
 * and answers help or version on out. Otherwise it hands out to a Server, which reads the client's
 * messages from in until it stops. The status that Run returns becomes the command's exit status.
 */
#include "lsp_command.h"

#include "options.h"
#include "server.h"

namespace zolt::lsp {
namespace {

constexpr cli::Option kOptions[] = {
    {0, "stdio", "", "talk over standard input and output (the only way; accepted for clients that pass it)"},
};
constexpr cli::StatusMeaning kStatuses[] = {
    {cli::kExitOk, "the client sent shutdown, then exit"},
    {cli::kExitBadInput, "the client left (exit, or the end of its input) without shutdown"},
    {cli::kExitBadCommandLine, "a bad command line"},
};
constexpr cli::Program kProgram = {
    "zolt-lsp", "[--stdio]",
    "The language server of the ZOLT I board's assembly: an editor starts it and speaks the Language\n"
    "Server Protocol with it over standard input and output. It shows the assembler's errors as you\n"
    "type, the board's forms, opcodes and flags of an instruction on hover, and completes, finds and\n"
    "renames labels and constants.",
    kOptions, kStatuses};

}  // namespace

int LspCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const cli::Parsed line = cli::Parse(kProgram, args);
    if (line.error)
        return cli::Refuse(kProgram, *line.error, err);
    if (line.help || line.version)
        return cli::Answer(kProgram, line, out);
    // The server only talks over the streams it is given, so any operand is refused rather than
    // taken as a file or a port.
    if (!line.operands.empty())
        return cli::Refuse(kProgram, "unexpected operand '" + line.operands.front() + "'", err);
    Server server(out);
    return server.Run(in);
}

}  // namespace zolt::lsp
