#include "startup.h"

#include <QApplication>
#include <QIcon>

#include "app_identity.h"
#include "fonts.h"
#include "message_boxes.h"

void SetUpApplication()
{
    // The title names the program on the task bar and captions every message box. It is the
    // application name, not its display name, which Qt would append to every window's caption.
    QApplication::setApplicationName(QString::fromUtf8(zolt::kApplicationTitle));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(zolt::kDesktopFileName));
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(zolt::kApplicationIconPath)));
    zolt::UseStandInFonts();
}
