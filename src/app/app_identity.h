// How the desktop knows the program: the id of its desktop entry, which is also the name of its
// installed icon, and the embedded window icon. The id comes from the build, which names the
// installed files after it.
//
//     QGuiApplication::setDesktopFileName(QString::fromLatin1(zolt::kDesktopFileName));
//     QApplication::setWindowIcon(QIcon(QString::fromLatin1(zolt::kApplicationIconPath)));
#pragma once

namespace zolt {

inline constexpr char kDesktopFileName[] = ZOLT_DESKTOP_ID;  // share/applications/<id>.desktop
inline constexpr char kApplicationIconPath[] = ":/icons/zolt-simulator.png";  // 256 x 256

}  // namespace zolt
