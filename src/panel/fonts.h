// The window definitions name the faces of the original desktop ("MS Sans Serif"), which a Linux
// desktop lacks; its default stand-in is wider, and fixed-size captions and labels (the Help
// window's among them) would then lose their last lines. UseStandInFonts() maps that name to a
// narrow sans face of the same proportions where one is installed (Liberation Sans, from
// fonts-liberation2). Call it after the QApplication exists and before a window is created; the
// main window does so itself, and calls after the first change nothing.
#pragma once

namespace zolt {

void UseStandInFonts();

}  // namespace zolt
