/*
 * Paints the app's line icons as vectors and offers them as a `QIcon`, a tool button or a plain
 * widget. Each icon is a case of `draw` in a 24-unit grid; `paintIcon` sets up scale, pen and
 * brush before calling it. `makeIcon` puts a `PaintedIconEngine` behind a `QIcon`, which renders
 * its pixmaps on first use and keeps them. `IconButton` and `IconView` hold an `IconColor` and
 * resolve it against the current scheme, the button when it makes its icon and the view at each
 * paint, so that they can follow a theme change.
 */
#include "ui/kit/icons.h"

#include "ui/theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kelvarin {

namespace {

// In grid units, so the line grows with the icon: a 20 px icon gets 1.8 * 20 / 24 = 1.5 px.
constexpr double kStroke = 1.8;
constexpr double kPi = 3.14159265358979323846;

QPolygonF poly(std::initializer_list<QPointF> points) {
    return QPolygonF(QList<QPointF>(points));
}

// The outline a stroke of the line icon's width leaves, for cutting marks out of a filled shape.
QPainterPath strokeOf(const QPainterPath& path) {
    QPainterPathStroker stroker;
    stroker.setWidth(kStroke + 0.2);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// `addPolygon` leaves the path open, so a shape that needs its last side stroked must repeat its
// first point, as `flagShape` does.
QPainterPath polyPath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(poly(points));
    return path;
}

// The header rule at 10 leaves a field from 10 to 20 below it; `today` and `upcoming` centre their
// dots on 15, its middle. The two rings straddle the top edge at 5.
void calendarFrame(QPainter& p) {
    p.drawRoundedRect(QRectF(4, 5, 16, 15), 2, 2);
    p.drawLine(QPointF(4, 10), QPointF(20, 10));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
}

// One closed outline of three arcs, run clockwise from the bottom left. In a path, angles count
// anticlockwise from three o'clock and a negative sweep runs clockwise; `arcTo` draws a line from
// the current point to the arc's start, which joins the humps. The last arc ends at (18.5, 18.5),
// and closing the path draws the flat base.
void cloud(QPainter& p) {
    QPainterPath path;
    path.moveTo(7, 18.5);
    path.arcTo(QRectF(2.5, 10.5, 8, 8), 270, -180);
    path.arcTo(QRectF(6, 5, 11, 11), 160, -160);
    path.arcTo(QRectF(15, 10.5, 7, 8), 90, -180);
    path.closeSubpath();
    p.drawPath(path);
}

QPainterPath tagShape() {
    QPainterPath tag;
    tag.moveTo(3.5, 4.5);
    tag.lineTo(3.5, 11);
    tag.lineTo(13, 20.5);
    tag.lineTo(20.5, 13);
    tag.lineTo(11, 3.5);
    tag.lineTo(4.5, 3.5);
    tag.closeSubpath();
    return tag;
}

// Two halves mirrored about x = 12: a control point at 12 - d on the left has its partner at 12 +
// d on the right, so a change to one side needs the same on the other.
QPainterPath heartShape() {
    QPainterPath heart;
    heart.moveTo(12, 20);
    heart.cubicTo(5, 15, 2.5, 11.5, 3, 8);
    heart.cubicTo(3.5, 4.5, 8.5, 3, 12, 7.2);
    heart.cubicTo(15.5, 3, 20.5, 4.5, 21, 8);
    heart.cubicTo(21.5, 11.5, 19, 15, 12, 20);
    heart.closeSubpath();
    return heart;
}

QPainterPath flagShape() {
    return polyPath({QPointF(5.5, 4), QPointF(18.5, 4), QPointF(15.5, 8.5), QPointF(18.5, 13),
                     QPointF(5.5, 13), QPointF(5.5, 4)});
}

QPainterPath folderShape() {
    QPainterPath f;
    f.moveTo(3, 6);
    f.lineTo(9, 6);
    f.lineTo(11, 8);
    f.lineTo(21, 8);
    f.lineTo(21, 19);
    f.lineTo(3, 19);
    f.closeSubpath();
    return f;
}

// `angleDegrees` is where the arrow points, measured clockwise on screen from the right because y
// grows downwards: 90 points down, -75 almost straight up. That is the opposite turn to QPainter's
// arc angles. The strokes start from the reverse direction, so for 90 they leave the tip at 230
// and 310 degrees, both upwards.
void arrowHead(QPainter& p, QPointF tip, double angleDegrees, double length = 3.5) {
    // Two strokes back from the tip, 40 degrees either side of the direction it points in.
    for (double side : {-40.0, 40.0}) {
        const double a = (angleDegrees + 180 + side) * kPi / 180;
        p.drawLine(tip, tip + QPointF(length * std::cos(a), length * std::sin(a)));
    }
}

// All coordinates are in the 24-unit grid; the painter is scaled to the box.
void draw(QPainter& p, Icon icon, const QColor& color) {
    // Solid colour without an outline, whatever pen and brush are set; both come back afterwards,
    // so a case can mix it with strokes. Icons made only of `fill` and `dots` look the same with
    // `filled` on.
    auto fill = [&](const QPainterPath& path) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
        p.restore();
    };
    auto dots = [&](std::initializer_list<QPointF> centres, double r) {
        QPainterPath path;
        for (const QPointF& c : centres)
            path.addEllipse(c, r, r);
        fill(path);
    };
    // Cases draw with the pen and brush that `paintIcon` set, and the brush is a light shade in
    // the filled form. A case that must keep a later closed shape as an outline switches the brush
    // off first and does not put it back; `paintIcon` restores the painter afterwards. With no
    // default, a new icon without a case draws nothing.
    switch (icon) {
    case Icon::none:
        break;
    case Icon::inbox:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly({QPointF(3.5, 13.5), QPointF(8, 13.5), QPointF(9.5, 16), QPointF(14.5, 16),
                             QPointF(16, 13.5), QPointF(20.5, 13.5)}));
        break;
    case Icon::today:
        calendarFrame(p);
        dots({QPointF(12, 15)}, 2.2);
        break;
    case Icon::upcoming:
        calendarFrame(p);
        dots({QPointF(8, 15), QPointF(12, 15), QPointF(16, 15)}, 1.2);
        break;
    case Icon::calendar:
        calendarFrame(p);
        p.drawLine(QPointF(12, 10), QPointF(12, 20));
        p.drawLine(QPointF(4, 15), QPointF(20, 15));
        break;
    case Icon::event:
        calendarFrame(p);
        fill([] {
            QPainterPath square;
            square.addRoundedRect(QRectF(13, 13.5, 4, 4), 0.8, 0.8);
            return square;
        }());
        break;
    case Icon::search:
        p.drawEllipse(QRectF(4, 4, 12, 12));
        // The lens has radius 6 about (10, 10), so its rim meets the diagonal at 10 + 6 * 0.707 =
        // 14.2; the handle starts just outside it.
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Icon::browse:
        for (const QPointF& at : {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13), QPointF(13, 13)})
            p.drawRoundedRect(QRectF(at, QSizeF(7, 7)), 1.5, 1.5);
        break;
    case Icon::help:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::NoBrush);
        // QPainter takes arc angles in sixteenths of a degree, hence the factor 16 here and below.
        // From the left end at 180 degrees the hook runs 240 degrees clockwise over the top and
        // ends at the lower right, above the stem.
        p.drawArc(QRectF(9, 7, 6, 6), 180 * 16, -240 * 16);
        p.drawLine(QPointF(12, 13.2), QPointF(12, 14.3));
        dots({QPointF(12, 17.2)}, 1.1);
        break;
    case Icon::settings: {
        // Eight teeth round a ring, with the hub's hole.
        QPainterPath gear;
        // Sixteen flat steps of 16 degrees, 22.5 degrees apart: even ones are teeth at radius 9.2,
        // odd ones the gaps at 6.8. Step 0 spans -8 to 8 degrees and step 1 spans 14.5 to 30.5, so
        // the line between them is a tooth's slanted flank.
        for (int i = 0; i < 16; ++i) {
            const double a0 = (i * 22.5 - 8) * kPi / 180, a1 = (i * 22.5 + 8) * kPi / 180;
            const double r = i % 2 == 0 ? 9.2 : 6.8;
            const QPointF p0(12 + r * std::cos(a0), 12 + r * std::sin(a0));
            const QPointF p1(12 + r * std::cos(a1), 12 + r * std::sin(a1));
            if (i == 0)
                gear.moveTo(p0);
            else
                gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        // Without this the filled form would shade the hub a second time over the gear.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
        break;
    }
    case Icon::filter: {
        QPainterPath f;
        f.moveTo(3.5, 5);
        f.lineTo(20.5, 5);
        f.lineTo(14, 12.5);
        f.lineTo(14, 19);
        f.lineTo(10, 21);
        f.lineTo(10, 12.5);
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case Icon::tag:
        p.drawPath(tagShape());
        dots({QPointF(7.8, 7.8)}, 1.3);
        break;
    case Icon::tagFilled: {
        QPainterPath hole;
        hole.addEllipse(QPointF(7.8, 7.8), 1.6, 1.6);
        // The stroke goes first since `fill` has no outline of its own: half the pen lies outside
        // the shape, so the solid icon comes out as large as the line icon. The solid folder,
        // heart and flag do the same.
        p.drawPath(tagShape());
        fill(tagShape().subtracted(hole));
        break;
    }
    case Icon::dot:
        dots({QPointF(12, 12)}, 6);
        break;
    case Icon::disc:
        dots({QPointF(12, 12)}, 11.5);
        break;
    case Icon::folder:
        p.drawPath(folderShape());
        break;
    case Icon::folderFilled:
        p.drawPath(folderShape());
        fill(folderShape());
        break;
    case Icon::box:
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
        break;
    case Icon::archive:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 4.5), 1, 1);
        p.drawPolyline(poly({QPointF(5, 9), QPointF(5, 19.5), QPointF(19, 19.5), QPointF(19, 9)}));
        p.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case Icon::people:
        p.drawEllipse(QRectF(5, 4, 7, 7));
        // The ellipse reaches below the grid, to 25.5, but only its upper half is drawn, which
        // ends at 19.5.
        p.drawArc(QRectF(2, 13.5, 13, 12), 0, 180 * 16);
        // The second person is drawn in part, the head from -60 to 150 degrees and one quarter of
        // the shoulders, and stays open on the side where the first one stands.
        p.drawArc(QRectF(14, 5, 6, 6), -60 * 16, 210 * 16);
        p.drawArc(QRectF(15, 13.5, 8, 12), 0, 90 * 16);
        break;
    case Icon::completed:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly({QPointF(8, 12.3), QPointF(11, 15.2), QPointF(16.5, 9.2)}));
        break;
    case Icon::trash:
        p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
        p.drawPolyline(poly({QPointF(9.5, 6.5), QPointF(10, 3.5), QPointF(14, 3.5), QPointF(14.5, 6.5)}));
        p.drawRoundedRect(QRectF(6.5, 6.5, 11, 14), 1.5, 1.5);
        p.drawLine(QPointF(10.5, 10), QPointF(10.5, 17));
        p.drawLine(QPointF(13.5, 10), QPointF(13.5, 17));
        break;
    case Icon::insights:
        p.drawPolyline(poly({QPointF(3, 18), QPointF(9, 11.5), QPointF(13, 15.5), QPointF(20.5, 7)}));
        dots({QPointF(9, 11.5), QPointF(13, 15.5)}, 1.6);
        p.drawLine(QPointF(17, 3), QPointF(17, 5));
        p.drawLine(QPointF(16, 4), QPointF(18, 4));
        break;
    case Icon::back:
        p.drawLine(QPointF(19.5, 12), QPointF(5, 12));
        p.drawPolyline(poly({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case Icon::chevronLeft:
        // The chevrons are 6 deep and 12 across and sit half a unit towards where they point: this
        // one spans 8.5 to 14.5, and the right one mirrors it about 12.
        p.drawPolyline(poly({QPointF(14.5, 6), QPointF(8.5, 12), QPointF(14.5, 18)}));
        break;
    case Icon::chevronRight:
        p.drawPolyline(poly({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case Icon::chevronDown:
        p.drawPolyline(poly({QPointF(6, 9.5), QPointF(12, 15.5), QPointF(18, 9.5)}));
        break;
    case Icon::chevronUp:
        p.drawPolyline(poly({QPointF(6, 14.5), QPointF(12, 8.5), QPointF(18, 14.5)}));
        break;
    case Icon::close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case Icon::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Icon::check:
        p.drawPolyline(poly({QPointF(5, 12.5), QPointF(9.8, 17.2), QPointF(19, 7.5)}));
        break;
    case Icon::checkCircle: {
        // The check is cut out of the disc, so it shows whatever lies behind, on any device.
        QPainterPath disc;
        disc.addEllipse(QRectF(2.5, 2.5, 19, 19));
        QPainterPath check;
        check.addPolygon(poly({QPointF(7.5, 12.2), QPointF(10.6, 15.2), QPointF(16.5, 9)}));
        // Subtracting the bare path would cut out the triangle its points enclose, so the check is
        // first widened into the outline of its stroke.
        fill(disc.subtracted(strokeOf(check)));
        break;
    }
    case Icon::more:
        dots({QPointF(12, 5.5), QPointF(12, 12), QPointF(12, 18.5)}, 1.9);
        break;
    case Icon::moreHorizontal:
        dots({QPointF(5.5, 12), QPointF(12, 12), QPointF(18.5, 12)}, 1.9);
        break;
    case Icon::reopen:
        // An arrow turning back: undo the completion.
        p.drawPolyline(poly({QPointF(9, 5), QPointF(5, 9), QPointF(9, 13)}));
        p.setBrush(Qt::NoBrush);
        {
            // Out from the arrow's tip along the top, clockwise round a half circle of radius 5.5
            // to the bottom and back left to x = 8. A brush would fill this open path as if it
            // were closed, which is why it is off.
            QPainterPath path;
            path.moveTo(5, 9);
            path.lineTo(14, 9);
            path.arcTo(QRectF(9.5, 9, 11, 11), 90, -180);
            path.lineTo(8, 20);
            p.drawPath(path);
        }
        break;
    case Icon::heart:
        p.drawPath(heartShape());
        break;
    case Icon::heartFilled:
        p.drawPath(heartShape());
        fill(heartShape());
        break;
    case Icon::send: {
        QPainterPath plane;
        plane.moveTo(3.5, 4.5);
        plane.lineTo(21, 12);
        plane.lineTo(3.5, 19.5);
        plane.lineTo(6.5, 12);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(6.5, 12), QPointF(12, 12));
        break;
    }
    case Icon::attachment: {
        QPainterPath clip;
        // One line through two half turns: down the right side, round the bottom (radius 4), up
        // the left side, over the top (radius 2.75) and down inside to 15.5. Both sweeps are -180,
        // clockwise on screen.
        clip.moveTo(16, 7);
        clip.lineTo(16, 16);
        clip.arcTo(QRectF(8, 12, 8, 8), 0, -180);
        clip.lineTo(8, 6.5);
        clip.arcTo(QRectF(8, 3, 5.5, 5.5), 180, -180);
        clip.lineTo(13.5, 15.5);
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        break;
    }
    case Icon::mic:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(5.5, 6, 13, 12), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 18), QPointF(12, 21));
        p.drawLine(QPointF(9, 21), QPointF(15, 21));
        break;
    case Icon::stop: {
        QPainterPath square;
        square.addRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        fill(square);
        break;
    }
    case Icon::image:
    case Icon::imageOff:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        // Keeps the small circle an outline in the filled form; only the frame is shaded.
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(
            poly({QPointF(4, 17), QPointF(9, 12), QPointF(13, 16), QPointF(15.5, 13.5), QPointF(20, 18)}));
        p.drawEllipse(QPointF(15.5, 9), 1.5, 1.5);
        if (icon == Icon::imageOff)
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Icon::warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(22, 20.5);
        triangle.lineTo(2, 20.5);
        triangle.closeSubpath();
        QPainterPath bar;
        bar.moveTo(12, 9.5);
        bar.lineTo(12, 14);
        QPainterPath point;
        point.addEllipse(QPointF(12, 17.2), 1.2, 1.2);
        // Both marks are cut out, so they show the background rather than a second colour. The bar
        // has no area until `strokeOf` widens it.
        fill(triangle.subtracted(strokeOf(bar)).subtracted(point));
        break;
    }
    case Icon::error:
    case Icon::info: {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // The two are the same mark turned over: the error has its bar from 7.5 to 13 above a dot
        // at 16.5, the info its dot at 7.7 above a bar from 11 to 16.5.
        const bool err = icon == Icon::error;
        p.drawLine(QPointF(12, err ? 7.5 : 11), QPointF(12, err ? 13 : 16.5));
        dots({QPointF(12, err ? 16.5 : 7.7)}, 1.1);
        break;
    }
    case Icon::history:
        // A clock whose rim turns back into an arrow.
        p.setBrush(Qt::NoBrush);
        // A negative sweep runs clockwise: 320 degrees from 200 leave a gap of 40 degrees at the
        // lower left.
        p.drawArc(QRectF(3.5, 3.5, 17, 17), 200 * 16, -320 * 16);
        arrowHead(p, QPointF(4.1, 9.1), 110);
        p.drawPolyline(poly({QPointF(12, 7.5), QPointF(12, 12), QPointF(15, 14)}));
        break;
    case Icon::clock:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case Icon::reaction:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(8, 9, 8, 7), 200 * 16, 140 * 16);
        dots({QPointF(9.2, 9.8), QPointF(14.8, 9.8)}, 1.2);
        break;
    case Icon::subdirectory:
        p.drawPolyline(poly({QPointF(6, 4), QPointF(6, 14), QPointF(18.5, 14)}));
        p.drawPolyline(poly({QPointF(14.5, 10), QPointF(18.5, 14), QPointF(14.5, 18)}));
        break;
    case Icon::sparkle: {
        QPainterPath star;
        star.moveTo(12, 3);
        // The control points lie close to the centre and pull the sides inwards between the four
        // tips at 3 and 21.
        star.quadTo(13, 11, 21, 12);
        star.quadTo(13, 13, 12, 21);
        star.quadTo(11, 13, 3, 12);
        star.quadTo(11, 11, 12, 3);
        star.closeSubpath();
        p.drawPath(star);
        break;
    }
    case Icon::dragHandle:
        dots(
            {QPointF(9, 6), QPointF(15, 6), QPointF(9, 12), QPointF(15, 12), QPointF(9, 18), QPointF(15, 18)},
            1.7);
        break;
    case Icon::tune: {
        const double knobs[] = {15.5, 8, 13.5};
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + 6 * i;
            p.drawLine(QPointF(3.5, y), QPointF(20.5, y));
            dots({QPointF(knobs[i], y)}, 2.4);
        }
        break;
    }
    case Icon::list:
    case Icon::agenda:
        for (int i = 0; i < 3; ++i) {
            const double y = 6.5 + 5.5 * i;
            dots({QPointF(4.5, y)}, 1.2);
            p.drawLine(QPointF(8.5, y), QPointF(20, y));
        }
        break;
    case Icon::board:
        p.drawRoundedRect(QRectF(3.5, 4, 5, 16), 1.2, 1.2);
        p.drawRoundedRect(QRectF(9.5, 4, 5, 11), 1.2, 1.2);
        p.drawRoundedRect(QRectF(15.5, 4, 5, 13.5), 1.2, 1.2);
        break;
    case Icon::repeat:
        p.setBrush(Qt::NoBrush);
        // The gap lies on the right, from 330 round to 30 degrees. The arrow's tip is the arc's
        // start: 12 + 8 * cos 30 = 18.9 and 12 - 8 * sin 30 = 8.
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
        arrowHead(p, QPointF(18.9, 8), -75, 4);
        break;
    case Icon::flag:
        p.drawLine(QPointF(5.5, 3), QPointF(5.5, 21));
        p.drawPath(flagShape());
        break;
    case Icon::flagFilled:
        p.drawLine(QPointF(5.5, 3), QPointF(5.5, 21));
        p.drawPath(flagShape());
        fill(flagShape());
        break;
    case Icon::deadline:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(9.5, 7.5), QPointF(9.5, 16.5));
        p.drawPolyline(poly({QPointF(9.5, 8), QPointF(15.5, 10), QPointF(9.5, 12)}));
        break;
    case Icon::timer:
        p.drawEllipse(QRectF(4.5, 5.5, 15, 15));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(12, 13), QPointF(12, 9));
        p.drawLine(QPointF(10, 2.8), QPointF(14, 2.8));
        p.drawLine(QPointF(18.2, 6.8), QPointF(19.5, 5.5));
        break;
    case Icon::bell: {
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(19, 17);
        bell.cubicTo(17.2, 15.2, 17.5, 12, 17.5, 10.5);
        bell.cubicTo(17.5, 6.8, 15, 4.5, 12, 4.5);
        bell.cubicTo(9, 4.5, 6.5, 6.8, 6.5, 10.5);
        bell.cubicTo(6.5, 12, 6.8, 15.2, 5, 17);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(10, 20.5), QPointF(14, 20.5));
        p.drawLine(QPointF(12, 2.5), QPointF(12, 4.5));
        break;
    }
    case Icon::tree:
        p.drawLine(QPointF(6, 4), QPointF(6, 18));
        p.drawLine(QPointF(6, 11), QPointF(11, 11));
        p.drawLine(QPointF(6, 18), QPointF(11, 18));
        p.drawRoundedRect(QRectF(3, 3, 6, 3), 1, 1);
        p.drawRoundedRect(QRectF(12, 9.5, 8, 3), 1, 1);
        p.drawRoundedRect(QRectF(12, 16.5, 8, 3), 1, 1);
        break;
    case Icon::person:
        p.drawEllipse(QRectF(8, 3.5, 8, 8));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 14, 16, 13), 0, 180 * 16);
        break;
    case Icon::personAdd:
        p.drawEllipse(QRectF(5, 3.5, 8, 8));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(1.5, 14, 15, 12), 0, 180 * 16);
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case Icon::lock:
        p.setBrush(Qt::NoBrush);
        // The half ellipse ends at (8, 7.5) and (16, 7.5), where the two straight legs take over
        // down to the body.
        p.drawArc(QRectF(8, 3, 8, 9), 0, 180 * 16);
        p.drawLine(QPointF(8, 7.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 7.5), QPointF(16, 10.5));
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawLine(QPointF(12, 14.5), QPointF(12, 16.5));
        break;
    case Icon::cloudSync:
        cloud(p);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(9, 10, 6, 6), 30 * 16, 200 * 16);
        p.drawLine(QPointF(14.6, 11.4), QPointF(15.2, 9.6));
        break;
    case Icon::cloudOff:
        cloud(p);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Icon::cloudDone:
        cloud(p);
        p.drawPolyline(poly({QPointF(8.8, 13.5), QPointF(11, 15.7), QPointF(15.5, 11.1)}));
        break;
    case Icon::upload:
    case Icon::download: {
        const bool up = icon == Icon::upload;
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        if (up)
            p.drawPolyline(poly({QPointF(7.5, 8.5), QPointF(12, 4), QPointF(16.5, 8.5)}));
        else
            p.drawPolyline(poly({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        p.drawLine(QPointF(5, 19.5), QPointF(19, 19.5));
        break;
    }
    case Icon::backup:
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(poly({QPointF(16.5, 2.5), QPointF(16, 5.1), QPointF(18.6, 5.8)}));
        p.drawPolyline(poly({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    case Icon::copies:
        p.drawRoundedRect(QRectF(8, 8, 12, 12), 1.5, 1.5);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly({QPointF(5, 16), QPointF(4, 16), QPointF(4, 4), QPointF(16, 4), QPointF(16, 5)}));
        break;
    case Icon::deleteAll:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(poly({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
        p.drawPolyline(poly({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case Icon::goal:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(7, 7, 10, 10));
        dots({QPointF(12, 12)}, 1.6);
        break;
    case Icon::broom:
        p.drawLine(QPointF(17, 3), QPointF(11, 12));
        p.drawPolyline(
            poly({QPointF(8, 11), QPointF(15, 15), QPointF(12, 21), QPointF(4, 17), QPointF(8, 11)}));
        p.drawLine(QPointF(8, 16), QPointF(7, 19));
        break;
    case Icon::lightning: {
        QPainterPath b;
        b.moveTo(13, 2.5);
        b.lineTo(5, 13.5);
        b.lineTo(11.5, 13.5);
        b.lineTo(10.5, 21.5);
        b.lineTo(19, 10);
        b.lineTo(12.5, 10);
        b.closeSubpath();
        p.drawPath(b);
        break;
    }
    case Icon::server:
        p.drawRoundedRect(QRectF(4, 4, 16, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(4, 13, 16, 7), 1.5, 1.5);
        dots({QPointF(8, 7.5), QPointF(8, 16.5)}, 1.1);
        break;
    case Icon::openInNew:
        p.drawPolyline(
            poly({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
        p.drawLine(QPointF(12, 12), QPointF(19.5, 4.5));
        p.drawPolyline(poly({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
        break;
    case Icon::system:
    case Icon::device:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(8.5, 20), QPointF(15.5, 20));
        p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
        break;
    case Icon::light:
        p.drawEllipse(QRectF(8, 8, 8, 8));
        for (int i = 0; i < 8; ++i) {
            const double a = i * kPi / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        break;
    case Icon::dark: {
        QPainterPath moon;
        moon.addEllipse(QRectF(4, 4, 16, 16));
        QPainterPath bite;
        bite.addEllipse(QRectF(9, 1.5, 14, 14));
        // A disc of radius 8 less one of radius 7 shifted right and up leaves the crescent; as a
        // single path it is outlined and shaded as one shape.
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case Icon::link:
    case Icon::linkOff:
        // Off so that the two links remain outlines in the filled form. They are capsules, the
        // corner radius 3.5 being half the height, and touch at x = 12.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 8.5, 9.5, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(12, 8.5, 9.5, 7), 3.5, 3.5);
        if (icon == Icon::link)
            p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        else
            p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    case Icon::sync:
    case Icon::refresh:
    case Icon::renew:
        p.setBrush(Qt::NoBrush);
        // Two arcs of 150 degrees leave gaps of 30 at the right and the left; the arrows' corners
        // sit on the arcs' starts, at 30 and 210 degrees. `refresh` keeps both arcs but gets one
        // arrow.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 210 * 16, 150 * 16);
        p.drawPolyline(poly({QPointF(18.5, 3.5), QPointF(18.6, 8.3), QPointF(14, 8.2)}));
        if (icon != Icon::refresh)
            p.drawPolyline(poly({QPointF(5.5, 20.5), QPointF(5.4, 15.7), QPointF(10, 15.8)}));
        break;
    case Icon::blocked:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(6.2, 6.2), QPointF(17.8, 17.8));
        break;
    case Icon::phone:
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    case Icon::logout:
    case Icon::exit:
        p.drawPolyline(poly({QPointF(9.5, 4), QPointF(4, 4), QPointF(4, 20), QPointF(9.5, 20)}));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawPolyline(poly({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case Icon::eye:
        p.setBrush(Qt::NoBrush);
        // The lids come from two ellipses a little apart: 20 to 160 degrees of the lower one gives
        // the top lid, 200 to 340 of the upper one the bottom lid.
        p.drawArc(QRectF(2, 5, 20, 16), 20 * 16, 140 * 16);
        p.drawArc(QRectF(2, 3, 20, 16), 200 * 16, 140 * 16);
        p.drawEllipse(QRectF(9, 8.5, 6, 6));
        break;
    case Icon::pencil:
        p.drawPolyline(poly({QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5), QPointF(19, 8.5),
                             QPointF(8.5, 19), QPointF(4, 20)}));
        break;
    case Icon::webhook:
        p.drawEllipse(QRectF(9, 3, 6, 6));
        p.drawEllipse(QRectF(3, 15, 6, 6));
        p.drawEllipse(QRectF(15, 15, 6, 6));
        p.drawLine(QPointF(11, 9), QPointF(7, 15.5));
        p.drawLine(QPointF(13, 9), QPointF(17, 15.5));
        p.drawLine(QPointF(9, 18), QPointF(15, 18));
        break;
    case Icon::paused:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
        p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
        break;
    case Icon::play:
        fill(polyPath({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19), QPointF(8, 5)}));
        break;
    case Icon::input:
        p.drawLine(QPointF(3, 12), QPointF(14, 12));
        p.drawPolyline(poly({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)}));
        p.drawPolyline(poly({QPointF(9, 4), QPointF(20, 4), QPointF(20, 20), QPointF(9, 20)}));
        break;
    }
}

} // namespace

// Fits the 24-unit grid into the largest square centred in `box`, so an oblong box does not
// stretch the icon. A box of 40 by 20 gives side 20, an offset of 10 at the left and a scale of
// 0.83, and the pen width scales along. `filled` thickens the line and adds a light shade; the
// icons with a solid form of their own do not depend on it.
void paintIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& color, bool filled) {
    if (icon == Icon::none)
        return;
    const double side = std::min(box.width(), box.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    QPen pen(color, filled ? kStroke + 0.4 : kStroke);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(withAlpha(color, 0.3)) : QBrush(Qt::NoBrush));
    draw(p, icon, color);
    p.restore();
}

namespace {

// The icon of `makeIcon`, drawn when first asked for: a button never shown draws nothing, and
// one never disabled never draws its faded form. It answers as an icon holding both pixmaps
// answers: one size, the normal and the disabled form; a pixmap is cut from that icon.
class PaintedIconEngine : public QIconEngine {
public:
    // A null `role` means a fixed colour. The side in device pixels is rounded up so that no edge
    // is cut: size 18 at a ratio of 1.25 needs 22.5 and gets 23.
    PaintedIconEngine(Icon icon, const QColor& color, int size, qreal ratio, SchemeColor role = nullptr)
        : m_icon(icon)
        , m_color(color)
        , m_role(role)
        , m_size(size)
        , m_ratio(ratio)
        , m_side(int(std::ceil(size * ratio))) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        // The size asked for is in device pixels of what is painted on: a rect of 20 on a screen
        // with ratio 2 asks for 40. Without a device the application's ratio stands in.
        const qreal dpr = device ? device->devicePixelRatio() : qGuiApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
    }

    // Not larger than what is drawn: an icon with a side of 40 answers 40 for a request of 64, and
    // 24 by 24 for one of 24 by 30.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const QSize actual(m_side, m_side);
        if (actual.width() > size.width() || actual.height() > size.height())
            return actual.scaled(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // At a ratio of 1 the icon hands the request to its engine as it is.
        return drawn(mode).pixmap(size, 1.0, mode, state);
    }

    // With one pixmap per form the scale picks nothing.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return pixmap(size, mode, state);
    }

    // Answers from the stored side, so asking draws nothing. The modes named here must match the
    // forms that `drawn` adds.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (state != QIcon::Off || (mode != QIcon::Normal && mode != QIcon::Disabled))
            return {};
        return {QSize(m_side, m_side)};
    }

    // The copy shares the pixmaps drawn so far until one of the two changes its own; the caller
    // owns it.
    [[nodiscard]] QIconEngine* clone() const override { return new PaintedIconEngine(*this); }

private:
    [[nodiscard]] QPixmap render(const QColor& color) const {
        // The pixmap has `m_side` device pixels, but its ratio lets the painter work in logical
        // units: size 20 at ratio 2 is a 40 px pixmap painted as 0 to 20. A new pixmap has
        // undefined content, so it must be cleared before painting.
        QPixmap pixmap(m_side, m_side);
        pixmap.setDevicePixelRatio(m_ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintIcon(p, m_icon, QRectF(0, 0, m_size, m_size), color);
        return pixmap;
    }

    // The other forms are made from the normal one; the disabled one is the same shape at the
    // scheme's disabled opacity, not Qt's grey.
    const QIcon& drawn(QIcon::Mode mode) {
        // A role is looked up at each use, so that a shown icon takes the colour of a new theme.
        if (m_role && currentScheme().*m_role != m_color) {
            // Pixmaps in the old colour are dropped, and `m_faded` is reset with them; otherwise
            // the disabled form would be taken as present and not drawn again.
            m_color = currentScheme().*m_role;
            m_drawn = QIcon();
            m_faded = false;
        }
        if (m_drawn.isNull())
            m_drawn.addPixmap(render(m_color), QIcon::Normal);
        if (mode == QIcon::Disabled && !m_faded) {
            // Scales the colour's own alpha, so a colour at 0.5 fades to 0.19.
            m_drawn.addPixmap(render(withAlpha(m_color, m_color.alphaF() * 0.38)), QIcon::Disabled);
            m_faded = true;
        }
        return m_drawn;
    }

    Icon m_icon;
    // The colour `m_drawn` was painted in; `drawn` compares it with the role's present colour.
    QColor m_color;
    // Null for a fixed colour, which no theme change touches.
    SchemeColor m_role;
    int m_size;
    // Set when the icon is made and kept, even if it is later painted at another ratio.
    qreal m_ratio;
    int m_side;
    // Null until the first request and again, for a moment, after a change of the role's colour.
    QIcon m_drawn;
    bool m_faded = false;
};

} // namespace

// The icon owns the engine, and nothing is painted yet. The ratio is the application's, that of
// its densest screen, and at least 1; without an application object it is 1.
QIcon makeIcon(Icon icon, const QColor& color, int size) {
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return QIcon(new PaintedIconEngine(icon, color, size, ratio));
}

// The role travels with the colour, so the icon takes a new scheme's colour when next drawn, which
// the overload above cannot do. `color` is followed at once and must not be null.
QIcon makeIcon(Icon icon, SchemeColor color, int size) {
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return QIcon(new PaintedIconEngine(icon, currentScheme().*color, size, ratio, color));
}

// A fixed colour wins over a role, and a role over the default `onSurfaceVariant`. The scheme is
// read at each call, so a kept result does not follow the next theme.
QColor IconColor::resolve() const {
    if (fixed)
        return *fixed;
    const ColorScheme& s = currentScheme();
    return role ? s.*role : s.onSurfaceVariant;
}

// The icon size must be set before `redraw`, which reads it to size the drawing. The 40 px minimum
// holds for the button, not for the icon.
IconButton::IconButton(Icon icon, const QString& tooltip, QWidget* parent, int iconSize)
    : QToolButton(parent)
    , m_icon(icon) {
    setTip(tooltip);
    setAutoRaise(true);
    setMinimumSize(40, 40);
    setIconSize(QSize(iconSize, iconSize));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    redraw();
}

void IconButton::setIconKind(Icon icon) {
    if (icon == m_icon)
        return;
    m_icon = icon;
    redraw();
}

void IconButton::setIconColor(IconColor color) {
    m_color = std::move(color);
    redraw();
}

// The button is given no text, so the tooltip doubles as its accessible name, while the key hint
// goes to the accessible description.
void IconButton::setTip(const QString& tooltip) {
    m_tip = tooltip;
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAccessibleDescription(m_keys);
}

// Goes through `setTip` with the stored tip, so hint and tip can be set in either order.
void IconButton::setKeyHint(const QString& keys) {
    m_keys = keys;
    setTip(m_tip);
}

// The icon is made from a resolved colour, not from a role, so it does not follow the theme by
// itself and has to be made again here. `setIcon` raises neither of these events, so this does not
// repeat.
void IconButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // A theme switch sets a new palette and style sheet on the application.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        redraw();
}

void IconButton::redraw() {
    setIcon(makeIcon(m_icon, m_color.resolve(), iconSize().width()));
}

// Paints straight from the vectors and keeps no pixmap. Mouse events pass through to the widget
// beneath, so an icon on a clickable row does not swallow the click.
IconView::IconView(Icon icon, int size, QWidget* parent, std::optional<QColor> color)
    : QWidget(parent)
    , m_icon(icon) {
    m_color.fixed = std::move(color);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(Icon icon) {
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

// None gives the choice back to the role or the default.
void IconView::setColor(const std::optional<QColor>& color) {
    if (color == m_color.fixed)
        return;
    m_color.fixed = color;
    update();
}

// Shows only while no fixed colour is set, as that one takes precedence in `resolve`.
void IconView::setRole(QColor ColorScheme::*role) {
    m_color.role = role;
    update();
}

// Resolving the colour here rather than in the setters lets each repaint use the scheme of that
// moment.
void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintIcon(p, m_icon, QRectF(rect()), m_color.resolve());
}

} // namespace kelvarin
