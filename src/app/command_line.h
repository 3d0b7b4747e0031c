// The program's command line, `zolt-simulator [--watch] [--run] [FILE]`, read before any window
// or display exists.
//
// With no argument the simulator starts as usual; with one FILE it starts and then loads that
// memory image (a name ending in .ZLT) as File, Open does once a file was chosen, or assembles
// that source and loads its image the same way. --watch loads it again each time it is saved;
// --run starts the program after every load (FILE's, and any later Open or drop) as G, G does.
// --help and --version answer on standard output and end the program with status 0; an unknown
// option or more than one file is one line on standard error and status 2, and no window is
// made. Qt's own options (-platform, -style, ...) are not taken: the command line has exactly one
// reader, and Qt is configured through its environment variables instead. The options follow the
// tools' convention (options.h).
//
//     const zolt::CommandLine command = zolt::ParseCommandLine(zolt::ArgumentsOf(argc, argv));
//     if (!command.startWindows)
//         return zolt::Answer(command);
//     ... windows.Commands.OpenFile(command.file) when command.file is not empty
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "options.h"

namespace zolt {

struct CommandLine {
    bool startWindows = false;  // false: print the answer below and exit with exitStatus
    QString file;               // the program (an image or a source) to load at start-up, or empty
    std::string nativeFile;     // the same name as the bytes given, which need not be valid UTF-8
    bool watch = false;         // load the file again each time it is saved
    bool run = false;           // start the program after every load, as G, G does
    int exitStatus = cli::kExitOk;
    std::string standardOutput;  // the help or the version, for --help and --version
    std::string standardError;   // the one line that says what is wrong with the command line
};

// The words after the program's own name, as the program received them (bytes).
std::vector<std::string> ArgumentsOf(int argc, char* argv[]);

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Writes the answer of a command line that does not start the windows, every write checked;
// returns its exit status (1 when standard output cannot be written).
int Answer(const CommandLine& command);

}  // namespace zolt
