// The zolt-dap command: the board's debug adapter, from the command line.
//
//     zolt-dap [--stdio]          the Debug Adapter Protocol over standard input and output
//     zolt-dap --port N           over one TCP connection accepted on 127.0.0.1:N (0: any free
//                                 port, printed on standard output)
//
// Messages are read on a thread of their own, so that a pause or a disconnect reaches a board
// that is running; the session runs the board in slices between them. The exit status is 0
// after the client's disconnect, 1 when its input ended without one or the output failed, 2 for
// a bad command line.
//
//     int main(int argc, char** argv)
//     {
//         zolt::cli::StandardStreams io("zolt-dap");
//         return io.Finish(zolt::dap::DapCommand({argv + 1, argv + argc}, std::cin, io.out, io.err));
//     }
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace zolt::dap {

// args are the command-line words after the program name; in and out carry the protocol unless
// --port is given.
int DapCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// Serves one client over in and out until it disconnects or its input ends; the exit status.
// stopReading, if given, makes a read of in that waits return (a socket's shutdown).
int Serve(std::istream& in, std::ostream& out, std::ostream& err, const std::function<void()>& stopReading = {});

}  // namespace zolt::dap
