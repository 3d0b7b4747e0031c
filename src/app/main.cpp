// Program entry: the application's settings, the four windows in their order, the event loop
// until the main window closes.
#include <QApplication>

#include "startup.h"

int main(int argc, char* argv[])
{
    if (!CanOpenWindow(argc, argv))
        return 1;
    QApplication app(argc, argv);
    SetUpApplication();
    Windows windows;
    windows.Form1.show();
    return app.exec();
}
