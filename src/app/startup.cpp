#include "startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <unistd.h>
#include <vector>

#include "app_identity.h"
#include "fonts.h"
#include "message_boxes.h"

void SetUpApplication()
{
    // The title names the program on the task bar and captions every message box. It is the
    // application name, not its display name, which Qt would append to every window's caption.
    QApplication::setApplicationName(QString::fromUtf8(zolt::kApplicationTitle));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(zolt::kDesktopFileName));
    QIcon icon;
    for (const int size : zolt::kWindowIconSizes)
        icon.addFile(QString::fromLatin1(zolt::kWindowIconPath).arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    zolt::UseStandInFonts();
    // The program keeps nothing between runs. Qt's own file dialog, though, reads its history,
    // folder and column layout from the user's settings (~/.config/QtProject.conf) when it is
    // made and writes them back when it is destroyed, which no option turns off. Qt's user
    // settings are therefore sent to a folder that cannot exist, below a device that is not a
    // folder: reading finds nothing there and writing fails without a word. The dialogs are kept
    // for the whole run, so they remember their folder within it.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null/zolt-simulator-keeps-no-settings"));
}

bool DisplayAvailable(std::string_view platform, std::string_view display, std::string_view waylandDisplay)
{
    if (platform.empty())  // Qt's own choice: X11 or Wayland, whichever the session offers
        return !display.empty() || !waylandDisplay.empty();
    while (!platform.empty()) {
        const std::size_t end = std::min(platform.find(';'), platform.size());
        const std::string_view choice = platform.substr(0, end);
        const std::string_view name = choice.substr(0, choice.find(':'));  // options follow a ':'
        if (name == "xcb") {
            if (!display.empty())
                return true;
        } else if (name.substr(0, 7) == "wayland") {
            if (!waylandDisplay.empty())
                return true;
        } else if (!name.empty()) {
            return true;  // offscreen, vnc, eglfs and the like need no display server
        }
        platform.remove_prefix(std::min(end + 1, platform.size()));
    }
    return false;
}

bool CanOpenWindow()
{
    auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (DisplayAvailable(variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")))
        return true;
    std::fputs("zolt-simulator: cannot open a window: no display (set DISPLAY, or start it from a desktop)\n", stderr);
    return false;
}

std::string PlatformFailureLine(std::string_view platform, std::string_view display, std::string_view waylandDisplay)
{
    const std::string_view first = platform.substr(0, platform.find_first_of(";:"));
    std::string line = "zolt-simulator: cannot open a window: ";
    if ((first.empty() || first == "xcb") && !display.empty())
        line += "no display server answers at DISPLAY=" + std::string(display);
    else if (first.substr(0, 7) == "wayland" && !waylandDisplay.empty())
        line += "no display server answers at WAYLAND_DISPLAY=" + std::string(waylandDisplay);
    else if (!platform.empty())
        line += "the platform '" + std::string(platform) + "' (QT_QPA_PLATFORM) cannot be started";
    else
        line += "no platform could be started";
    return line + '\n';
}

namespace {

// Qt's messages while the platform starts, held until it has started.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_held;

void PlatformStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        auto variable = [](const char* name) -> std::string_view {
            const char* value = std::getenv(name);
            return value ? value : "";
        };
        const std::string line =
            PlatformFailureLine(variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY"));
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(1);  // not abort(): a missing display is no crash and leaves no core dump
    }
    const QByteArray category(context.category ? context.category : "");
    if (category.startsWith("qt.qpa")) {
        g_held.push_back({type, category, text});
        return;
    }
    g_previousHandler(type, context, text);
}

}  // namespace

void BeginPlatformStart() { g_previousHandler = qInstallMessageHandler(PlatformStartHandler); }

void EndPlatformStart()
{
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage& message : g_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        g_previousHandler(message.type, context, message.text);
    }
    g_held.clear();
}
