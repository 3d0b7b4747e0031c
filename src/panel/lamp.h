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
#include <QPixmap>
#include <QWidget>
#include <array>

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
    // The lamp drawn once for a fill, size, pixel ratio and the colour behind it, and copied from
    // then on: an antialiased circle costs a great many times what copying it does, and a running
    // program repaints lamps many times a second. Two faces are kept, lit and dark.
    struct Face {
        QRgb fill = 0;
        QRgb background = 0;
        QSize size;
        qreal ratio = 0;
        QPixmap pixmap;
    };
    const QPixmap& FaceFor(const QColor& background);

    QColor m_fillColor = Qt::black;
    std::array<Face, 2> m_faces;
    std::size_t m_newestFace = 0;
};

}  // namespace zolt
