// The application's two message boxes, shared by every window of the simulator.
//
// Both are modal and carry the application title as caption and a single OK button; they return
// when the user closes them. While one is open the event loop goes on, so a running program keeps
// running behind it. A caller that stops a run stops it before it shows the box.
//
//     zolt::ShowPlainMessage(this, "Break instruction encountered");
//     zolt::ShowErrorBox(this, zolt::InvalidIntegerMessage("$0.."));   // adds the full stop
#pragma once

#include <QString>

class QWidget;

namespace zolt {

// The caption of every message box. Not taken from QGuiApplication::applicationDisplayName,
// which Qt would append to every window title.
inline constexpr char kApplicationTitle[] = "ZOLT 6502 microprocessor emulator";

// A message of the program's own: no icon.
void ShowPlainMessage(QWidget* parent, const QString& text);

// An error raised while a handler ran: error icon, the text with a full stop added unless it
// already ends in one.
void ShowErrorBox(QWidget* parent, const QString& text);

}  // namespace zolt
