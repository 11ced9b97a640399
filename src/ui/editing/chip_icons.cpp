/*
 * Paints one of a fixed set of small shapes into a transparent pixmap and returns it as an icon.
 * The painter is scaled once, so the shapes share one set of coordinates whatever size is asked
 * for. A round-ended pen without a fill is the common state, and the shapes that need a fill or no
 * outline change it in their own case.
 */
#include "ui/editing/chip_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvarin {

QIcon chipIcon(ChipIcon shape, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on an 18-unit grid.
    p.scale(size / 18.0, size / 18.0);
    // The width is in grid units and scales with the icon: 1.6 pixels at size 18, 3.2 at size 36.
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (shape) {
    case ChipIcon::calendar:
        p.drawRoundedRect(QRectF(2.5, 3.5, 13, 12), 2, 2);
        p.drawLine(QPointF(2.5, 7.5), QPointF(15.5, 7.5));
        p.drawLine(QPointF(6, 2), QPointF(6, 5));
        p.drawLine(QPointF(12, 2), QPointF(12, 5));
        break;
    case ChipIcon::clock:
        p.drawEllipse(QPointF(9, 9), 6.5, 6.5);
        p.drawLine(QPointF(9, 9), QPointF(9, 5));
        p.drawLine(QPointF(9, 9), QPointF(12, 10.5));
        break;
    case ChipIcon::repeat: {
        QPainterPath path;
        // Starts at 30 degrees and sweeps 300 counter-clockwise, leaving a gap of 60 degrees on
        // the right.
        path.arcMoveTo(QRectF(3, 3, 12, 12), 30);
        path.arcTo(QRectF(3, 3, 12, 12), 30, 300);
        p.drawPath(path);
        // The arc's starting point by cosine and sine of 30 degrees, about (14.2, 6); y is
        // subtracted because it grows downwards. The arrowhead's two strokes run up and left from
        // it.
        const QPointF tip(9 + 6 * 0.866, 9 - 6 * 0.5);
        p.drawLine(tip, tip + QPointF(0, -3.2));
        p.drawLine(tip, tip + QPointF(-3.2, 0));
        break;
    }
    case ChipIcon::close:
        p.drawLine(QPointF(5, 5), QPointF(13, 13));
        p.drawLine(QPointF(13, 5), QPointF(5, 13));
        break;
    case ChipIcon::flagCircle:
        p.drawEllipse(QPointF(9, 9), 7, 7);
        p.drawLine(QPointF(7, 5), QPointF(7, 13));
        p.drawPolyline(QPolygonF({QPointF(7, 5.5), QPointF(12, 7.25), QPointF(7, 9)}));
        break;
    case ChipIcon::bell: {
        QPainterPath path;
        path.moveTo(4, 13);
        path.lineTo(14, 13);
        path.cubicTo(12.5, 11.5, 13, 9, 13, 8);
        path.cubicTo(13, 5, 11, 3.5, 9, 3.5);
        path.cubicTo(7, 3.5, 5, 5, 5, 8);
        path.cubicTo(5, 9, 5.5, 11.5, 4, 13);
        p.drawPath(path);
        p.drawLine(QPointF(7.5, 15.5), QPointF(10.5, 15.5));
        break;
    }
    case ChipIcon::flag:
        p.drawLine(QPointF(4.5, 2.5), QPointF(4.5, 16));
        // Filled only from here on, after the pole.
        p.setBrush(color);
        p.drawPolygon(QPolygonF(
            {QPointF(4.5, 3), QPointF(14.5, 3), QPointF(12, 6.5), QPointF(14.5, 10), QPointF(4.5, 10)}));
        break;
    case ChipIcon::dot:
        // Without the pen the dot's radius is exactly 5, with no stroke around it.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 9), 5, 5);
        break;
    case ChipIcon::tag: {
        QPainterPath path;
        path.moveTo(2.5, 3.5);
        path.lineTo(9, 3.5);
        path.lineTo(15.5, 10);
        path.lineTo(10, 15.5);
        path.lineTo(2.5, 9);
        path.closeSubpath();
        p.drawPath(path);
        p.drawEllipse(QPointF(6, 7), 1, 1);
        break;
    }
    case ChipIcon::plus:
        p.drawLine(QPointF(9, 3.5), QPointF(9, 14.5));
        p.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
        break;
    }
    // Painting must be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace kelvarin
