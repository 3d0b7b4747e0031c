#include "window_frame.h"

#include <QEvent>
#include <QWidget>

namespace zolt {

namespace {

// Watches the window until its frame is known, then gives the client what the frame leaves.
class OuterSizeKeeper : public QObject {
public:
    OuterSizeKeeper(QWidget& window, QSize outer) : QObject(&window), m_window(window), m_outer(outer) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &m_window && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            const QSize frame = m_window.frameGeometry().size() - m_window.size();
            if (!frame.isNull() && frame != m_applied) {
                m_applied = frame;  // once per frame size, so the user's own resizing stands
                m_window.resize(m_outer - frame);
            }
        }
        return false;
    }

private:
    QWidget& m_window;
    QSize m_outer;
    QSize m_applied{0, 0};
};

}  // namespace

void PlaceWindow(QWidget& window, QPoint position, QSize outer)
{
    window.move(position);  // for a window, the position of its frame
    window.resize(outer);
    window.installEventFilter(new OuterSizeKeeper(window, outer));
}

}  // namespace zolt
