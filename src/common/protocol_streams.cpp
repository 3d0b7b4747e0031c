// Kept apart from output.cpp: <iostream> sets up the standard streams, and with them the C++
// library's locale, in every program that links the file that includes it.
#include <csignal>
#include <iostream>

#include "output.h"

namespace zolt::cli {

void PrepareProtocolStreams()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
}

}  // namespace zolt::cli
