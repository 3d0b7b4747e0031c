// The window definitions name the faces of the original desktop ("MS Sans Serif"), which a Linux
// desktop lacks; its default stand-in is wider, and the fixed-size labels of the Help window would
// then lose their last lines. UseStandInFonts() maps that name to a narrow sans face of the same
// proportions where one is installed (Liberation Sans, from fonts-liberation2). Call it once,
// after the QApplication exists and before the first window is created.
#pragma once

namespace zolt {

void UseStandInFonts();

}  // namespace zolt
