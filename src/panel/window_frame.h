// Places a top-level window by its outer frame, as the windows' definitions give it: the frame's
// top-left corner and the frame's size, title bar and borders included.
//
// Qt sizes a window by its client area and learns the frame only once the window manager has
// framed the window, so the size is corrected then; a later resize by the user is left alone.
// Where nothing frames the window, the client area takes the whole size. A window whose
// definition fixes its size (minimum = maximum) keeps a fixed size.
//
//     zolt::PlaceWindow(*this, QPoint(191, 111), size());   // size() as set up from the .ui
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace zolt {

void PlaceWindow(QWidget& window, QPoint position, QSize outer);

}  // namespace zolt
