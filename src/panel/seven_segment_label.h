// One field of the front panel's display: a label that shows its text as red seven-segment
// digits on the maroon panel, one character to a cell.
//
// The text is an ordinary QLabel text and reads back unchanged; only the painting differs. When
// the desktop has a face named "LCD" the label simply draws its text in that face. Otherwise it
// paints the segments itself from SegmentsFor(), scaled to its size and split into cellCount
// cells, with the unlit segments faintly visible as on a real display. Each character takes one
// cell, a '.' included, so the reset look "...." lights the decimal point of each of four cells.
// A screen reader hears the field by its role with the shown text as its description.
//
//     auto* field = new zolt::SevenSegmentLabel(panel);
//     field->setCellCount(4);
//     field->setText("00AF");
#pragma once

#include <QLabel>
#include <cstdint>

namespace zolt {

// Segment bits of one cell: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle, dp the decimal point.
enum Segment : std::uint8_t {
    kSegA = 1 << 0,
    kSegB = 1 << 1,
    kSegC = 1 << 2,
    kSegD = 1 << 3,
    kSegE = 1 << 4,
    kSegF = 1 << 5,
    kSegG = 1 << 6,
    kSegDp = 1 << 7,
};

// The lit segments for one character: the hexadecimal digits as a trainer shows them
// (A b C d E F; lower-case a-f alike), 'G', a space as a blank cell, '.' as the decimal point
// alone. A character outside that set shows three bars (a, g, d), so it can never pass for a
// digit.
std::uint8_t SegmentsFor(QChar character);

class SevenSegmentLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int cellCount READ cellCount WRITE setCellCount)

public:
    explicit SevenSegmentLabel(QWidget* parent = nullptr);

    int cellCount() const { return m_cellCount; }
    void setCellCount(int count);

    // True when the label paints segments itself (no "LCD" face on this desktop).
    bool paintsSegments() const { return m_paintsSegments; }

    // These hide QLabel's, which are not virtual, so that every change the panel makes through
    // a field is announced to a screen reader: a field is spoken as its role (its accessibleName,
    // "address field") with its shown text as the description.
    void setText(const QString& text);
    void clear() { setText(QString()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_cellCount = 1;
    bool m_paintsSegments;
};

}  // namespace zolt
