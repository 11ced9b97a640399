/*
 * Compares the cached painting of boxes and check rings with plain antialiased QPainter drawing.
 * Each test paints a shape twice on equal canvases, once by hand as the reference and once through
 * the function under test, and takes the largest channel difference. Shapes from the cache may be
 * off by 2 steps of 255, while a shape drawn directly must match exactly. A change of pen width,
 * radius or inset in the painting code needs the same change in the reference here.
 */
#include "ui/calendar/grid_sprites.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace kelvarin::grid;

namespace {

const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kFill(0x1A, 0x73, 0xE8);
const QColor kBorder(0x20, 0x21, 0x24);

// The image holds 160 x 140 logical pixels, so at a ratio of 2 it has 320 x 280 real ones while
// painters still use logical coordinates. It must be filled, because a new QImage has undefined
// contents.
QImage canvas(double ratio) {
    QImage image(QSize(160, 140) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a row as QRgb relies on the 32-bit format set in canvas, and b must be at least
        // as large as a.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            most =
                std::max({most, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return most;
}

} // namespace

// A box cut from the cached corners looks like the same box drawn with antialiased curves, in
// every size (below, at and above the corners' size), with and without its line, at 1x and 2x,
// and also when painted through a translated painter.
TEST(GridSprites, RoundedBoxMatchesTheDrawnShape) {
    struct Row {
        QRectF rect;
        double radius;
        bool border;
        double ratio;
        QPointF offset;
    };
    // Two corners of radius 6 need 12 px, so the 9 px wide box has no room for whole corners, and
    // neither has the 3 px box with radius 4.
    const Row rows[] = {
        {QRectF(10, 10, 120, 90), 6, true, 1, {}},   {QRectF(10, 10, 120, 90), 6, true, 2, {}},
        {QRectF(10, 10, 40, 12), 6, true, 1, {}},    {QRectF(10, 10, 40, 12), 6, true, 2, {}},
        {QRectF(10, 10, 9, 60), 6, true, 1, {}},     {QRectF(10, 10, 15, 15), 6, true, 1, {}},
        {QRectF(10, 10, 16, 16), 6, true, 2, {}},    {QRectF(4, 30, 140, 22), 4, false, 1, {}},
        {QRectF(4, 30, 140, 22), 4, false, 2, {}},   {QRectF(4, 30, 3, 3), 4, false, 1, {}},
        {QRectF(10, 10, 120, 90), 6, true, 1.5, {}}, {QRectF(2, 3, 70, 40), 6, true, 1, QPointF(31, 17)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.rect.width()) + "x" + std::to_string(r.rect.height()) + " at " +
                     std::to_string(r.ratio) + (r.border ? " with line" : ""));
        QImage drawn = canvas(r.ratio);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter p(&drawn);
            p.translate(r.offset);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(kFill);
            if (r.border) {
                p.setPen(QPen(kBorder, 1));
                // A 1 px pen is centred on its path. Moving the path in by half a pixel keeps the
                // line inside the box: from 10 to 11 at the left edge, not blurred over 9.5 to
                // 10.5.
                p.drawRoundedRect(r.rect.adjusted(0.5, 0.5, -0.5, -0.5), r.radius, r.radius);
            } else {
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(r.rect, r.radius, r.radius);
            }
        }
        QImage cut = canvas(r.ratio);
        {
            QPainter p(&cut);
            p.translate(r.offset);
            // An invalid QColor asks for a box without a line.
            paintRoundedBox(p, r.rect, r.radius, kFill, r.border ? kBorder : QColor());
        }
        EXPECT_LE(largestDifference(drawn, cut), 2);
    }
}

// The cached ring is the drawn ring, open and ticked, also when the same colour is asked for
// again (the second paint comes from the cache).
TEST(GridSprites, CheckRingMatchesTheDrawnRing) {
    for (const double ratio : {1.0, 2.0}) {
        for (const bool done : {false, true}) {
            SCOPED_TRACE(std::to_string(ratio) + (done ? " ticked" : " open"));
            const QRectF area(30, 40, 20, 20);
            QImage drawn = canvas(ratio);
            {
                QPainter p(&drawn);
                p.setRenderHint(QPainter::Antialiasing);
                QColor ring = kFill;
                // paintCheckRing is given the opaque colour below, so it has to apply the 0.9
                // itself.
                ring.setAlphaF(0.9f);
                p.setPen(QPen(ring, 1.5));
                // The circle is centred in the 20 px area, as 3.75 + 12.5 + 3.75 = 20. Half of the
                // 1.5 px pen lies outside the path, which puts the ring's outer edge on whole
                // pixels, at 3 and 17.
                const QRectF circle(area.left() + 3.75, area.top() + 3.75, 12.5, 12.5);
                p.drawEllipse(circle);
                if (done) {
                    const QPointF c = circle.center();
                    p.drawPolyline(
                        QPolygonF({c + QPointF(-3, 0), c + QPointF(-1, 2.5), c + QPointF(3.5, -2.5)}));
                }
            }
            for (int round = 0; round < 2; ++round) {
                QImage cut = canvas(ratio);
                {
                    QPainter p(&cut);
                    paintCheckRing(p, area, kFill, done);
                }
                EXPECT_LE(largestDifference(drawn, cut), 2) << "round " << round;
            }
        }
    }
}

// A scaled painter gets the shape drawn directly, at its scale.
TEST(GridSprites, ScaledPainterDrawsDirectly) {
    QImage drawn = canvas(1);
    {
        QPainter p(&drawn);
        p.scale(2, 2);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(kFill);
        p.setPen(QPen(kBorder, 1));
        p.drawRoundedRect(QRectF(5, 5, 60, 40).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    QImage cut = canvas(1);
    {
        QPainter p(&cut);
        p.scale(2, 2);
        // Doubled, the box covers 10 to 130 across and 10 to 90 down, which still fits the canvas.
        paintRoundedBox(p, QRectF(5, 5, 60, 40), 6, kFill, kBorder);
    }
    EXPECT_EQ(largestDifference(drawn, cut), 0);
}
