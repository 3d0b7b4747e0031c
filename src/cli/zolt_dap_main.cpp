// zolt-dap: the debug adapter of the ZOLT I board, for editors that speak the Debug Adapter
// Protocol (over standard input and output, or one TCP connection on 127.0.0.1).
#include <iostream>

#include "dap_command.h"
#include "output.h"

int main(int argc, char** argv)
{
    zolt::cli::PrepareProtocolStreams();
    zolt::cli::StandardStreams io("zolt-dap");
    return io.Finish(zolt::dap::DapCommand({argv + 1, argv + argc}, std::cin, io.out, io.err));
}
