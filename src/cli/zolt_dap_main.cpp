// zolt-dap: the debug adapter of the ZOLT I board, for editors that speak the Debug Adapter
// Protocol (over standard input and output, or one TCP connection on 127.0.0.1).
#include <csignal>
#include <iostream>

#include "dap_command.h"
#include "output.h"

int main(int argc, char** argv)
{
    // A client that goes away makes the next write fail, which ends the adapter; without this the
    // broken pipe would kill it first.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    zolt::cli::StandardStreams io("zolt-dap");
    return io.Finish(zolt::dap::DapCommand({argv + 1, argv + argc}, std::cin, io.out, io.err));
}
