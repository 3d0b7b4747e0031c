/*
 * A QLabel that paints its own slanted seven-segment digits when no face named "LCD" is installed,
 * and otherwise leaves painting to QLabel. Texts are set through SetShownText. In segment mode,
 * paintEvent splits the contents rectangle into m_cellCount equal cells. It maps each shown
 * character through SegmentsFor to a bit mask and fills the eight shared unit paths, scaled and
 * sheared into its cell: lit in the text colour, unlit faint.
 */
#include "seven_segment_label.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <array>

#include "spoken_label.h"

namespace zolt {

// paintEvent tests bit s against path s of SegmentPaths (order a, b, c, d, e, f, g, dp). Lower
// case is folded to upper first, so 'b' and 'B' look alike.
std::uint8_t SegmentsFor(QChar character)
{
    switch (character.toUpper().unicode()) {
    case '0': return kSegA | kSegB | kSegC | kSegD | kSegE | kSegF;
    case '1': return kSegB | kSegC;
    case '2': return kSegA | kSegB | kSegD | kSegE | kSegG;
    case '3': return kSegA | kSegB | kSegC | kSegD | kSegG;
    case '4': return kSegB | kSegC | kSegF | kSegG;
    case '5': return kSegA | kSegC | kSegD | kSegF | kSegG;
    case '6': return kSegA | kSegC | kSegD | kSegE | kSegF | kSegG;
    case '7': return kSegA | kSegB | kSegC;
    case '8': return kSegA | kSegB | kSegC | kSegD | kSegE | kSegF | kSegG;
    case '9': return kSegA | kSegB | kSegC | kSegD | kSegF | kSegG;
    case 'A': return kSegA | kSegB | kSegC | kSegE | kSegF | kSegG;
    case 'B': return kSegC | kSegD | kSegE | kSegF | kSegG;  // b
    case 'C': return kSegA | kSegD | kSegE | kSegF;          // upper-case C
    case 'D': return kSegB | kSegC | kSegD | kSegE | kSegG;  // d
    case 'E': return kSegA | kSegD | kSegE | kSegF | kSegG;
    case 'F': return kSegA | kSegE | kSegF | kSegG;
    case 'G': return kSegA | kSegC | kSegD | kSegE | kSegF;
    case ' ': return 0;
    case '.': return kSegDp;
    // Any other character, such as 'H' or '-', lights only the top, bottom and middle bars.
    default: return kSegA | kSegD | kSegG;
    }
}

namespace {

// One digit in its own units: 1 wide, 2 high, strokes 0.2 thick, the decimal point to the right
// of the lower right corner. Built once; each paint only scales them into a cell.
constexpr qreal kStroke = 0.2;
constexpr qreal kGap = 0.035;        // between two segments that meet
// The box that cell scaling fits: the digit's width of 1 plus room for the point centred at x
// 1.22.
constexpr qreal kGlyphWidth = 1.45;  // the digit and its decimal point
constexpr qreal kGlyphHeight = 2.0;
constexpr qreal kSlant = 0.08;  // a slight forward lean, as on the usual parts

// A hexagon along y from x0 to x1, kStroke thick and pointed at both ends, so neighbouring
// segments meet in a mitre across kGap.
QPainterPath Horizontal(qreal y, qreal x0, qreal x1)
{
    const qreal h = kStroke / 2;
    QPainterPath path;
    path.moveTo(x0, y);
    path.lineTo(x0 + h, y - h);
    path.lineTo(x1 - h, y - h);
    path.lineTo(x1, y);
    path.lineTo(x1 - h, y + h);
    path.lineTo(x0 + h, y + h);
    path.closeSubpath();
    return path;
}

// The same hexagon stood upright along x, from y0 to y1.
QPainterPath Vertical(qreal x, qreal y0, qreal y1)
{
    const qreal h = kStroke / 2;
    QPainterPath path;
    path.moveTo(x, y0);
    path.lineTo(x + h, y0 + h);
    path.lineTo(x + h, y1 - h);
    path.lineTo(x, y1);
    path.lineTo(x - h, y1 - h);
    path.lineTo(x - h, y0 + h);
    path.closeSubpath();
    return path;
}

const std::array<QPainterPath, 8>& SegmentPaths()
{
    static const std::array<QPainterPath, 8> paths = [] {
        // Stroke centres sit half a stroke inside the 1-by-2 box, so the outer edges touch its
        // border.
        const qreal left = kStroke / 2, right = 1 - kStroke / 2;
        const qreal top = kStroke / 2, middle = 1, bottom = 2 - kStroke / 2;
        QPainterPath point;
        // The point is a circle of radius 0.124, level with the bottom bar.
        point.addEllipse(QPointF(1.22, bottom), kStroke * 0.62, kStroke * 0.62);
        return std::array<QPainterPath, 8>{
            Horizontal(top, left + kGap, right - kGap),     // a
            Vertical(right, top + kGap, middle - kGap),     // b
            Vertical(right, middle + kGap, bottom - kGap),  // c
            Horizontal(bottom, left + kGap, right - kGap),  // d
            Vertical(left, middle + kGap, bottom - kGap),   // e
            Vertical(left, top + kGap, middle - kGap),      // f
            Horizontal(middle, left + kGap, right - kGap),  // g
            point,                                          // dp
        };
    }();
    return paths;
}

// Looked up once for the three fields: the list of every face is long to build.
bool DesktopHasLcdFace()
{
    // Read once per process, so a face installed later is not seen.
    static const bool has = QFontDatabase::families().contains(QStringLiteral("LCD"), Qt::CaseInsensitive);
    return has;
}

}  // namespace

SevenSegmentLabel::SevenSegmentLabel(QWidget* parent) : QLabel(parent), m_paintsSegments(!DesktopHasLcdFace())
{
    DescribeByShownText(*this);
}

void SevenSegmentLabel::setText(const QString& text) { SetShownText(*this, text); }

void SevenSegmentLabel::setCellCount(int count)
{
    // A count below one becomes one, so paintEvent never divides the width by zero.
    m_cellCount = qMax(1, count);
    update();
}

void SevenSegmentLabel::paintEvent(QPaintEvent* event)
{
    if (!m_paintsSegments) {
        QLabel::paintEvent(event);
        return;
    }

    // Characters past the cell count are dropped. With right alignment the text takes the last
    // cells: "5" in 4 cells sits in cell 3.
    const QString shown = text().left(m_cellCount);
    const int firstCell = (alignment() & Qt::AlignRight) ? m_cellCount - int(shown.size()) : 0;
    const QColor lit = palette().color(QPalette::WindowText);
    QColor unlit = lit;
    // Unlit segments keep the text colour at alpha 38 of 255: a faint outline of every segment.
    unlit.setAlpha(38);

    const QRectF area = contentsRect();
    const qreal cellWidth = area.width() / m_cellCount;
    // The glyph fills at most 86% of the height and 92% of a cell's width. A 40-high area with
    // 30-wide cells gives min(17.2, 19.03) = 17.2.
    const qreal scale = qMin(area.height() * 0.86 / kGlyphHeight, cellWidth * 0.92 / kGlyphWidth);
    // Centres the glyph box in its cell, then moves it right by half the shear's shift over the
    // full height, since the shear moves lower points left.
    const qreal glyphLeft = (cellWidth - kGlyphWidth * scale) / 2 + kSlant * kGlyphHeight * scale / 2;
    const qreal glyphTop = area.top() + (area.height() - kGlyphHeight * scale) / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto& paths = SegmentPaths();
    for (int cell = 0; cell < m_cellCount; ++cell) {
        const int index = cell - firstCell;
        // Cells outside the text get mask 0, so they show every segment faint.
        const std::uint8_t segments = (index >= 0 && index < shown.size()) ? SegmentsFor(shown[index]) : 0;
        QTransform toCell;
        toCell.translate(area.left() + cell * cellWidth + glyphLeft, glyphTop);
        toCell.scale(scale, scale);
        // Points are sheared, then scaled, then translated, so the slant is applied in unit
        // coordinates.
        toCell.shear(-kSlant, 0);
        painter.setTransform(toCell);
        for (std::size_t s = 0; s < paths.size(); ++s)
            painter.fillPath(paths[s], (segments >> s) & 1 ? lit : unlit);
    }
}

}  // namespace zolt
