#include "window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace zolt {

namespace {

// The available area of the screen a frame stands on (of the primary screen when it stands on
// none).
QRect AvailableArea(QRect frame)
{
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : frame;
}

QPoint OnScreen(QRect frame) { return FitOnScreen(frame, AvailableArea(frame)); }

// Watches the window until its frame is known, then gives the client what the frame leaves
// (when the outer size is given) and moves the whole frame on screen where it does not fit. A
// window of fixed size stays fixed, at the corrected size.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget& window, std::optional<QSize> outer, bool fixed)
        : QObject(&window), m_window(window), m_outer(outer), m_fixed(fixed)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &m_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            const QSize frame = m_window.frameGeometry().size() - m_window.size();
            if (!frame.isNull() && frame != m_applied) {
                m_applied = frame;  // once per frame size, so the user's own resizing and moving stand
                const QSize outer = m_outer.value_or(m_window.size() + frame);
                if (m_outer)
                    Resize(m_window, *m_outer - frame, m_fixed);
                const QRect framed(m_window.frameGeometry().topLeft(), outer);
                if (const QPoint fitted = OnScreen(framed); fitted != framed.topLeft())
                    m_window.move(fitted);
            }
        }
        return false;
    }

    static void Resize(QWidget& window, QSize size, bool fixed)
    {
        if (fixed)
            window.setFixedSize(size);
        else
            window.resize(size);
    }

private:
    QWidget& m_window;
    std::optional<QSize> m_outer;
    bool m_fixed;
    QSize m_applied{0, 0};
};

}  // namespace

QPoint FitOnScreen(QRect frame, QRect available)
{
    // Past the right or bottom edge: back by the overlap; then past the left or top edge (also
    // for a frame larger than the area): onto that edge.
    auto fit = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    return {fit(frame.left(), frame.width(), available.left(), available.width()),
            fit(frame.top(), frame.height(), available.top(), available.height())};
}

void PlaceWindow(QWidget& window, QPoint position, QSize outer)
{
    const bool fixed = window.minimumSize() == window.maximumSize();
    window.move(OnScreen(QRect(position, outer)));  // for a window, the position of its frame
    FrameKeeper::Resize(window, outer, fixed);
    window.installEventFilter(new FrameKeeper(window, outer, fixed));
}

void PlaceWindowByClient(QWidget& window, QPoint position)
{
    // The frame is not known yet: the client's size is the least the frame will need.
    window.move(OnScreen(QRect(position, window.size())));
    window.installEventFilter(new FrameKeeper(window, std::nullopt, false));
}

}  // namespace zolt
