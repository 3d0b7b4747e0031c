// How the desktop knows the program: the id of its desktop entry, which is also the name of its
// installed icon, and the embedded window icon. The id comes from the build, which names the
// installed files after it. The window icon is embedded only in the small sizes a window's frame
// and task bar show, each decoded once at start-up; the desktop takes larger ones from the
// installed icon theme.
//
//     QGuiApplication::setDesktopFileName(QString::fromLatin1(zolt::kDesktopFileName));
//     for (int size : zolt::kWindowIconSizes)
//         icon.addFile(QString::fromLatin1(zolt::kWindowIconPath).arg(size), QSize(size, size));
#pragma once

namespace zolt {

inline constexpr char kDesktopFileName[] = ZOLT_DESKTOP_ID;                 // share/applications/<id>.desktop
inline constexpr char kWindowIconPath[] = ":/icons/zolt-simulator-%1.png";  // %1: the size
inline constexpr int kWindowIconSizes[] = {16, 32, 48};

}  // namespace zolt
