#include "focus_ring_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace zolt {

FocusRingStyle::FocusRingStyle(QObject* owner)
    // A style of its own as the base, so the application's style is neither shared nor owned.
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
    setParent(owner);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    // Only a focus the keyboard moved, as the desktop style marks it: a key clicked with the mouse
    // keeps its plain look.
    const State keyboardFocus = State_HasFocus | State_KeyboardFocusChange;
    if (element != CE_PushButton || (option->state & keyboardFocus) != keyboardFocus)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Dark enough to stand out from the white key and from the green panel around it.
    QPen ring(option->palette.color(QPalette::Highlight).darker(160), kRingWidth);
    ring.setJoinStyle(Qt::MiterJoin);
    painter->setPen(ring);
    painter->setBrush(Qt::NoBrush);
    const int inset = 1 + kRingWidth / 2;
    painter->drawRect(option->rect.adjusted(inset, inset, -inset - 1, -inset - 1));
    painter->restore();
}

}  // namespace zolt
