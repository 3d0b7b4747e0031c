// zolt-lsp's command, in process: its command line, and a conversation over string streams
// ending in each of its exit statuses.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp_command.h"

namespace {

// Wraps a body in the header the server reads: "Content-Length:", the body's size in bytes, a
// blank line, then the body. A 10-byte body gets "Content-Length: 10\r\n\r\n" before it.
std::string Framed(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One command line, with `input` fed as standard input and the status and both streams that are
// expected back.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;  // the start of the output stream
    std::string err;  // all of the error stream
};

const std::string kInitialize = Framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
const std::string kShutdown = Framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
// A notification with no id, so the server sends no reply to it.
const std::string kExit = Framed(R"({"jsonrpc":"2.0","method":"exit"})");

// Status 0 is help or a clean shutdown followed by exit, 2 is a bad command line, and 1 is input
// that ends before any shutdown request.
const Case kCases[] = {
    {"Help", {"--help"}, "", 0, "Usage: zolt-lsp [--stdio]\n", ""},
    {"UnknownOption", {"--tcp"}, "", 2, "", "zolt-lsp: unknown option '--tcp'. Try 'zolt-lsp --help'.\n"},
    {"Operand", {"prog.s"}, "", 2, "", "zolt-lsp: unexpected operand 'prog.s'. Try 'zolt-lsp --help'.\n"},
    {"ShutdownThenExit", {"--stdio"}, kInitialize + kShutdown + kExit, 0, "Content-Length: ", ""},
    {"InputEndsWithoutShutdown", {}, kInitialize, 1, "Content-Length: ", ""},
};

TEST(LspCommand, AnswersItsCommandLineAndServesTheStreams)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::ostringstream out, err;
        EXPECT_EQ(zolt::lsp::LspCommand(c.args, in, out, err), c.status);
        // Only a prefix of the output is checked, because the bodies of the server's replies are
        // not fixed here.
        EXPECT_EQ(out.str().substr(0, c.out.size()), c.out);
        // An empty prefix matches any output, so an empty expectation is checked against the whole
        // stream.
        if (c.out.empty()) {
            EXPECT_EQ(out.str(), "");
        }
        EXPECT_EQ(err.str(), c.err);
    }
}

}  // namespace
