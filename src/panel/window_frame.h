// Places a top-level window by its outer frame, as the windows' definitions give it: the frame's
// top-left corner and the frame's size, title bar and borders included.
//
// Qt sizes a window by its client area and learns the frame only once the window manager has
// framed the window, so the size is corrected then; a later resize by the user is left alone.
// Where nothing frames the window, the client area takes the whole size. A window whose
// definition fixes its size (minimum = maximum) keeps a fixed size.
//
// A window stays at its given position where all of it fits the available area of the screen
// there (the screen less its panels). Where it does not, at a large scale factor or on a small
// screen, it is moved by the least amount that brings all of it on screen, or, larger than the
// area, to the area's top-left corner, so that its title bar and its top-left part can be
// reached. The fit is checked again once the frame is known, and never after the user has
// moved the window.
//
//     zolt::PlaceWindow(*this, QPoint(191, 111), size());   // size() as set up from the .ui
//     zolt::PlaceWindowByClient(*this, QPoint(200, 108));    // a window given by its client size
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace zolt {

void PlaceWindow(QWidget& window, QPoint position, QSize outer);
// For a window whose definition gives the client area's size: the frame's top-left corner at
// position, and the client at the size it has.
void PlaceWindowByClient(QWidget& window, QPoint position);

// Where the frame's top-left corner goes so that the frame lies in `available`: its own place
// if it does, else moved by the least amount, else (larger than the area) the area's corner on
// that side.
QPoint FitOnScreen(QRect frame, QRect available);

}  // namespace zolt
