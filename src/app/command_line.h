// The program's command line, `zolt-simulator [--watch] [FILE]`, read before any window or
// display exists.
//
// With no argument the simulator starts as usual; with one FILE it starts and then loads that
// memory image (a name ending in .ZLT) as File, Open does once a file was chosen, or assembles
// that source and loads its image the same way. --watch loads it again each time it is saved. --help and --version answer on
// standard output and end the program with status 0; an unknown option or more than one file is
// one line on standard error and status 2, and no window is made. Qt's own options (-platform,
// -style, ...) are not taken: the command line has exactly one reader, and Qt is configured
// through its environment variables instead.
//
//     const zolt::CommandLine command = zolt::ParseCommandLine(zolt::ArgumentsOf(argc, argv));
//     if (!command.startWindows)
//         return zolt::Answer(command);
//     ... windows.Commands.OpenFile(command.file) when command.file is not empty
#pragma once

#include <QString>
#include <QStringList>

namespace zolt {

inline constexpr int kExitBadCommandLine = 2;

struct CommandLine {
    bool startWindows = false;  // false: print the answer below and exit with exitStatus
    QString file;               // the program (an image or a source) to load at start-up, or empty
    bool watch = false;         // load the file again each time it is saved
    int exitStatus = 0;
    QString standardOutput;  // the help or the version, for --help and --version
    QString standardError;   // the one line that says what is wrong with the command line
};

// The arguments as the program received them, the program's own name first.
QStringList ArgumentsOf(int argc, char* argv[]);

CommandLine ParseCommandLine(const QStringList& arguments);

// Writes the answer of a command line that does not start the windows; returns its exit status.
int Answer(const CommandLine& command);

}  // namespace zolt
