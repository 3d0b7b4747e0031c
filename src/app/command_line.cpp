/*
 * Reads the simulator's command line through the shared option parser into a CommandLine. The
 * result is either an answer to print with an exit status, or the file, watch and run settings for
 * starting the windows. ParseCommandLine checks in order: the parser's error, then help and
 * version, then its own rules on operands and --watch. Answer writes the non-starting case.
 */
#include "command_line.h"

#include <algorithm>

#include "output.h"

namespace zolt {

namespace {

constexpr cli::Option kOptions[] = {
    {'w', "watch", "", "load FILE again each time it, or a file it includes, is saved"},
    {'r', "run", "", "run the program after every load, as G, G on the keypad does"},
};
constexpr cli::StatusMeaning kStatuses[] = {
    {cli::kExitOk, "the main window was closed"},
    {cli::kExitBadInput, "no window can be opened, or standard output cannot be written"},
    {cli::kExitBadCommandLine, "a bad command line"},
};
constexpr cli::Program kProgram = {
    "zolt-simulator",
    "[options] [FILE]",
    "Simulator of the ZOLT I single-board 6502 training computer.\n"
    "With FILE, a memory image (.ZLT), it starts and loads that file as File, Open does;\n"
    "any other FILE is an assembly source, assembled and its image loaded the same way.",
    kOptions,
    kStatuses,
};

}  // namespace

// min(argc, 1) skips the program's name only when there is one: argc 0 gives an empty list, argc 3
// the two words after the name.
std::vector<std::string> ArgumentsOf(int argc, char* argv[]) { return {argv + std::min(argc, 1), argv + argc}; }

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine command;
    const cli::Parsed line = cli::Parse(kProgram, arguments);
    const auto refuse = [&](const std::string& problem) {
        command.exitStatus = cli::kExitBadCommandLine;
        command.standardError = cli::ErrorLine(kProgram, problem);
        return command;
    };
    if (line.error)
        return refuse(*line.error);
    // Help wins when both are asked for; startWindows stays false and exitStatus stays kExitOk, so
    // main prints this and exits with 0.
    if (line.help || line.version) {
        command.standardOutput = line.help ? cli::HelpText(kProgram) : cli::VersionText(kProgram);
        return command;
    }
    if (line.operands.size() > 1)
        return refuse("one file at most, but " + std::to_string(line.operands.size()) + " were given");
    if (!line.operands.empty() && line.operands.front().empty())
        return refuse("the file name is empty");
    if (line.Has("watch") && line.operands.empty())
        return refuse("--watch needs a FILE");
    command.startWindows = true;
    // nativeFile keeps the given bytes for opening the file, while file is their local 8-bit
    // decoding.
    if (!line.operands.empty()) {
        command.nativeFile = line.operands.front();
        command.file = QString::fromLocal8Bit(line.operands.front());
    }
    command.watch = line.Has("watch");
    command.run = line.Has("run");
    return command;
}

int Answer(const CommandLine& command)
{
    cli::StandardStreams io(kProgram.name);
    io.out << command.standardOutput;
    io.err << command.standardError;
    return io.Finish(command.exitStatus);
}

}  // namespace zolt
