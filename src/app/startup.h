// The program's four windows, created in the order the start-up needs: the main window first,
// whose creation powers the machine on and resets the panel; then the register window, which
// fills its labels from that state; then the Help and About windows, hidden. The menu commands
// are connected last. The members' order is the creation order.
//
// The three other windows are owned by the main window's frame as transient windows, so closing
// the main window ends the program even while the Help window is open.
//
//     Windows windows;
//     windows.Form1.show();
#pragma once

#include <string>
#include <string_view>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "about.h"
#include "menu_commands.h"

// Whether the program can open a window at all. Without a display to connect to, Qt would abort
// with advice to reinstall; instead this prints one line saying what is missing on standard
// error and returns false, and main() ends with status 1. Reads QT_QPA_PLATFORM, so a platform
// that needs no display (offscreen) starts as before; Qt's own -platform option never reaches Qt,
// since the command line refuses it. Call before the QApplication is made.
bool CanOpenWindow();

// Around the making of the QApplication: a display that is named but cannot be reached (no
// server behind DISPLAY, a platform that does not exist) makes Qt report a fatal error and abort
// with a core dump. Between these two calls Qt's messages about its platform are held back; a
// fatal one becomes one line on standard error naming what was tried, and the program ends with
// status 1 at once. EndPlatformStart passes the held messages on, as Qt would have shown them.
void BeginPlatformStart();
void EndPlatformStart();

// The one line for a platform that could not be started, from what the environment asked for.
std::string PlatformFailureLine(std::string_view platform, std::string_view display, std::string_view waylandDisplay);

// The decision alone: `platform` is the platform asked for (QT_QPA_PLATFORM, possibly a
// ';'-separated list of choices), `display` and `waylandDisplay` the values of
// DISPLAY and WAYLAND_DISPLAY, each empty when not given.
bool DisplayAvailable(std::string_view platform, std::string_view display, std::string_view waylandDisplay);

// The application-wide settings of start-up: title, desktop entry, icon and stand-in fonts, and
// no settings file for Qt's own dialogs. Call once, after the QApplication exists and before
// the windows are created.
void SetUpApplication();

struct Windows {
    TForm1 Form1;
    TForm2 Form2{Form1};
    TForm_Help Form_Help{&Form1};
    TFormAbout FormAbout{&Form1};
    MenuCommands Commands{Form1, Form_Help, FormAbout};
};
