// Program entry: the command line first, before any window or display is needed; then the
// application's settings, the four windows in their order, the file named on the command line
// (and its watch), and the event loop until the main window closes.
#include <QApplication>

#include "command_line.h"
#include "program_watcher.h"
#include "startup.h"

int main(int argc, char* argv[])
{
    const zolt::CommandLine command = zolt::ParseCommandLine(zolt::ArgumentsOf(argc, argv));
    if (!command.startWindows)
        return zolt::Answer(command);

    // Qt sees the program's name alone: the command line has been read, and Qt is not to find
    // options of its own in a file's name.
    int qtArgc = 1;
    if (!CanOpenWindow())
        return 1;
    BeginPlatformStart();
    QApplication app(qtArgc, argv);
    EndPlatformStart();
    SetUpApplication();
    Windows windows;
    windows.Form1.show();
    windows.Commands.SetRunAfterLoad(command.run);
    // The file is loaded before the student can press anything.
    ProgramWatcher watcher([&](const std::string& path) { return windows.Commands.ReloadFile(path); });
    if (command.watch)
        watcher.Start(command.nativeFile);  // the name's own bytes, as below
    else if (!command.nativeFile.empty())
        windows.Commands.OpenFile(command.nativeFile);  // the name's own bytes, UTF-8 or not
    return app.exec();
}
