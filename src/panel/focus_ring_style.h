// The keypad keys' style: the desktop's own button look, with a plainly visible ring for the
// keyboard focus. The desktop style marks a focused button with a thin outline that can hardly
// be seen on a white key; this draws, on the key that has the keyboard focus, a ring three pixels
// wide in a dark shade of the highlight colour inside the key's edge. As with the desktop style,
// the ring shows once the keyboard has moved the focus (Tab), not on a key clicked with the mouse.
// Everything else is drawn by the desktop style unchanged.
//
//     auto* style = new zolt::FocusRingStyle(window);   // owned by the window
//     key->setStyle(style);
#pragma once

#include <QProxyStyle>

namespace zolt {

class FocusRingStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit FocusRingStyle(QObject* owner);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    static constexpr int kRingWidth = 3;
};

}  // namespace zolt
