// One light of the front panel: a filled circle whose fill colour is set and read back.
//
// The lamp is lit when its fill is anything but black. It tells the accessibility layer its
// name (the widget's accessibleName, e.g. "PA0"), that it is a graphic, and whether it is lit
// (the "checked" state and the description "lit"/"dark"), and announces every change while a
// screen reader listens, so it can follow the port.
//
//     auto* light = new zolt::Lamp(panel);
//     light->setAccessibleName("PA0");
//     light->setFillColor(Qt::red);
#pragma once

#include <QColor>
#include <QWidget>

namespace zolt {

class Lamp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)

public:
    explicit Lamp(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    bool isLit() const { return m_fillColor != QColor(Qt::black); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor = Qt::black;
};

}  // namespace zolt
