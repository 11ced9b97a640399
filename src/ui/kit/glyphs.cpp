/*
 * Draws the shell's icons with a shared pen and brush, one switch case per glyph. The shape lives
 * in the box less 3 px on each side, a 14 px square at the 20 px design size. Offsets from its
 * edges and centre are plain pixels and nothing is scaled, so another box size moves the parts
 * apart or together but keeps the line width. The painter's state is saved on entry and restored
 * at the end, so a case may change pen, brush or font freely.
 */
#include "ui/kit/glyphs.h"

#include "ui/theme.h"

#include <QPainterPath>
#include <QPolygonF>

namespace kelvarin {

// Small line icons drawn in a 20 px box, in the given colour.
void paintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& color, bool filled) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, filled ? 2.0 : 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The filled form (a selected tab) shades the shape's inside.
    p.setBrush(filled ? QBrush(withAlpha(color, 0.3)) : QBrush(Qt::NoBrush));
    const QRectF r = box.adjusted(3, 3, -3, -3);
    auto calendarFrame = [&] {
        p.drawRoundedRect(r.adjusted(0, 1, 0, 0), 2, 2);
        p.drawLine(QPointF(r.left(), r.top() + 5), QPointF(r.right(), r.top() + 5));
    };
    // There is no default: a new Glyph value without a case draws nothing.
    switch (glyph) {
    case Glyph::inbox: {
        p.drawRoundedRect(r, 2, 2);
        QPainterPath tray;
        tray.moveTo(r.left(), r.center().y() + 2);
        tray.lineTo(r.left() + 4, r.center().y() + 2);
        tray.lineTo(r.left() + 5.5, r.center().y() + 4.5);
        tray.lineTo(r.right() - 5.5, r.center().y() + 4.5);
        tray.lineTo(r.right() - 4, r.center().y() + 2);
        tray.lineTo(r.right(), r.center().y() + 2);
        // In the filled form the brush also fills this open path, closed by a straight line, so
        // the tray is shaded a second time over the frame.
        p.drawPath(tray);
        break;
    }
    case Glyph::today:
        calendarFrame();
        p.save();
        p.setBrush(color);
        p.drawEllipse(QPointF(r.center().x(), r.center().y() + 3), 2, 2);
        p.restore();
        break;
    case Glyph::upcoming:
        calendarFrame();
        // A point is as wide as the pen and round through its cap; at 14 px wide they stand at 3,
        // 7 and 11, even about the middle.
        for (int i = 0; i < 3; ++i)
            p.drawPoint(QPointF(r.left() + 3 + i * 4, r.center().y() + 3));
        break;
    case Glyph::calendar:
        calendarFrame();
        p.drawLine(QPointF(r.center().x(), r.top() + 5), QPointF(r.center().x(), r.bottom()));
        p.drawLine(QPointF(r.left(), r.center().y() + 3), QPointF(r.right(), r.center().y() + 3));
        break;
    case Glyph::search:
        p.drawEllipse(QRectF(r.left(), r.top(), 9, 9));
        // The circle's rim crosses the diagonal at about 7.7, so a handle from 8 just touches it.
        p.drawLine(QPointF(r.left() + 8, r.top() + 8), QPointF(r.right(), r.bottom()));
        break;
    case Glyph::dot:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(box.center(), 5, 5);
        break;
    case Glyph::filter: {
        QPainterPath funnel;
        funnel.moveTo(r.topLeft());
        funnel.lineTo(r.topRight());
        funnel.lineTo(r.center().x() + 1.5, r.center().y());
        funnel.lineTo(r.center().x() + 1.5, r.bottom());
        funnel.lineTo(r.center().x() - 1.5, r.bottom() - 2);
        funnel.lineTo(r.center().x() - 1.5, r.center().y());
        funnel.closeSubpath();
        p.drawPath(funnel);
        break;
    }
    case Glyph::tag: {
        QPainterPath tag;
        tag.moveTo(r.left(), r.top() + 6);
        tag.lineTo(r.left(), r.top());
        tag.lineTo(r.left() + 6, r.top());
        tag.lineTo(r.right(), r.bottom() - 6);
        tag.lineTo(r.right() - 6, r.bottom());
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawPoint(QPointF(r.left() + 3, r.top() + 3));
        break;
    }
    case Glyph::completed:
        p.drawEllipse(r);
        // A polyline is never filled, so the check stays a line in the filled form.
        p.drawPolyline(
            QPolygonF({QPointF(r.left() + 3.5, r.center().y()), QPointF(r.center().x() - 1, r.bottom() - 4),
                       QPointF(r.right() - 3, r.top() + 4.5)}));
        break;
    case Glyph::trash:
        p.drawLine(QPointF(r.left(), r.top() + 2), QPointF(r.right(), r.top() + 2));
        p.drawRect(QRectF(r.left() + 2, r.top() + 2, r.width() - 4, r.height() - 2));
        p.drawLine(QPointF(r.center().x() - 2, r.top()), QPointF(r.center().x() + 2, r.top()));
        break;
    case Glyph::browse: {
        // At 14 px this gives four 6 px squares with 2 px between them.
        const qreal h = (r.width() - 2) / 2;
        p.drawRect(QRectF(r.left(), r.top(), h, h));
        p.drawRect(QRectF(r.left() + h + 2, r.top(), h, h));
        p.drawRect(QRectF(r.left(), r.top() + h + 2, h, h));
        p.drawRect(QRectF(r.left() + h + 2, r.top() + h + 2, h, h));
        break;
    }
    case Glyph::help: {
        p.drawEllipse(r);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::settings:
        p.drawEllipse(r.center(), 2.5, 2.5);
        p.drawEllipse(r.center(), 6, 6);
        // The ticks run from the outer ring at 6 to 7.5, at the design size half a pixel beyond
        // `r` and still inside the box.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(r.center());
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -6), QPointF(0, -7.5));
            p.restore();
        }
        break;
    }
    p.restore();
}

} // namespace kelvarin
