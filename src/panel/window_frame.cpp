#include "window_frame.h"

#include <QEvent>
#include <QWidget>

namespace zolt {

namespace {

// Watches the window until its frame is known, then gives the client what the frame leaves. A
// window of fixed size stays fixed, at the corrected size.
class OuterSizeKeeper : public QObject {
public:
    OuterSizeKeeper(QWidget& window, QSize outer, bool fixed)
        : QObject(&window), m_window(window), m_outer(outer), m_fixed(fixed)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &m_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            const QSize frame = m_window.frameGeometry().size() - m_window.size();
            if (!frame.isNull() && frame != m_applied) {
                m_applied = frame;  // once per frame size, so the user's own resizing stands
                Resize(m_window, m_outer - frame, m_fixed);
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
    QSize m_outer;
    bool m_fixed;
    QSize m_applied{0, 0};
};

}  // namespace

void PlaceWindow(QWidget& window, QPoint position, QSize outer)
{
    const bool fixed = window.minimumSize() == window.maximumSize();
    window.move(position);  // for a window, the position of its frame
    OuterSizeKeeper::Resize(window, outer, fixed);
    window.installEventFilter(new OuterSizeKeeper(window, outer, fixed));
}

}  // namespace zolt
