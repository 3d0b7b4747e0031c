#include "lamp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace zolt {

namespace {

class LampAccessible : public QAccessibleWidget {
public:
    // A picture on the panel: Linux's accessibility bus has no mapping for an indicator and
    // would report the role as "unknown".
    explicit LampAccessible(Lamp* lamp) : QAccessibleWidget(lamp, QAccessible::Graphic) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = lamp()->isLit();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return lamp()->isLit() ? QStringLiteral("lit") : QStringLiteral("dark");
        return QAccessibleWidget::text(t);
    }

private:
    Lamp* lamp() const { return static_cast<Lamp*>(widget()); }
};

QAccessibleInterface* LampAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zolt::Lamp") && object && object->isWidgetType())
        return new LampAccessible(static_cast<Lamp*>(object));
    return nullptr;
}

}  // namespace

Lamp::Lamp(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = (QAccessible::installFactory(LampAccessibleFactory), true);
    Q_UNUSED(factoryInstalled);
    // Filled with the colour of the panel it stands on, the lamp is opaque: a change of its fill
    // repaints the lamp alone, not the panel and its frame behind it.
    setAutoFillBackground(true);
}

void Lamp::setFillColor(const QColor& color)
{
    if (color == m_fillColor)
        return;
    const bool wasLit = isLit();
    m_fillColor = color;
    update();
    if (wasLit != isLit() && QAccessible::isActive()) {  // only a listening screen reader needs it
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent stateEvent(this, changed);
        QAccessible::updateAccessibility(&stateEvent);
        QAccessibleEvent descriptionEvent(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&descriptionEvent);
    }
}

void Lamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, FaceFor(palette().color(backgroundRole())));
}

const QPixmap& Lamp::FaceFor(const QColor& background)
{
    const qreal ratio = devicePixelRatioF();
    const auto matches = [&](const Face& face) {
        return face.fill == m_fillColor.rgba() && face.background == background.rgba() && face.size == size() &&
               face.ratio == ratio;
    };
    for (const Face& face : m_faces)
        if (matches(face))
            return face.pixmap;

    m_newestFace = (m_newestFace + 1) % m_faces.size();
    Face& face = m_faces[m_newestFace];
    face = {m_fillColor.rgba(), background.rgba(), size(), ratio, QPixmap(size() * ratio)};
    face.pixmap.setDevicePixelRatio(ratio);
    face.pixmap.fill(background);
    QPainter painter(&face.pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_fillColor);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    return face.pixmap;
}

}  // namespace zolt
