/*
 * Paints rounded boxes and check rings from small cached images, so that the antialiased curves
 * are drawn once per look and then only copied. Both entry points ask gridOf whether the painter
 * merely translates; if not, they draw directly. Otherwise they snap to device pixels, build a
 * key, let the matching direct function fill a missing sprite, and draw the image. The cache is
 * one static table without a lock, so painting has to stay on one thread.
 */
#include "ui/calendar/grid_sprites.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QImage>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelvarin::grid {

namespace {

void roundedBoxDirect(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                      const QColor& border) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    if (border.isValid()) {
        p.setPen(QPen(border, 1));
        // Half a pixel inwards keeps the 1 px line inside the box: for 0 to 20 the path runs from
        // 0.5 to 19.5 and the line covers 0 to 20.
        p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect, radius, radius);
    }
    p.restore();
}

void checkRingDirect(QPainter& p, const QRectF& area, const QColor& color, bool done) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = color;
    ring.setAlphaF(float(color.alphaF() * 0.9));
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    const QRectF circle(area.left() + 3.75, area.top() + 3.75, 12.5, 12.5); // 14 px over the pen's outer edge
    p.drawEllipse(circle);
    if (done) {
        // The tick is placed from the centre and shares the ring's pen. In an area at 0, 0 the
        // centre is 10, 10 and the tick runs 7, 10 to 9, 12.5 to 13.5, 7.5.
        const QPointF c = circle.center();
        p.drawPolyline(QPolygonF({c + QPointF(-3, 0), c + QPointF(-1, 2.5), c + QPointF(3.5, -2.5)}));
    }
    p.restore();
}

// Whatever changes a sprite's pixels has to be in this key, or one look would be drawn for
// another. Fractions are kept as whole hundredths, so a radius of 4 is 400 and keys compare
// exactly. The flag tells no border from a fully transparent one, as both can have the value 0.
struct SpriteKey {
    int kind = 0; // 0 box, 1 ring
    QRgb fill = 0;
    QRgb border = 0;
    bool flag = false; // a box's border, a ring's tick
    int radius = 0;    // hundredths of a pixel
    int width = 0;     // device pixels
    int height = 0;
    int ratio = 0; // hundredths
    friend bool operator==(const SpriteKey&, const SpriteKey&) = default;
};

// Has to cover the fields that operator== compares, so a new field goes in here as well.
size_t qHash(const SpriteKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.kind, k.fill, k.border, k.flag, k.radius, k.width, k.height, k.ratio);
}

// Grows with the colours and small sizes in use; a theme switch or a new set of projects
// starts it again rather than letting it grow without end.
QHash<SpriteKey, QImage>& sprites() {
    static QHash<SpriteKey, QImage> cache;
    // Clearing happens only on entry and invalidates iterators from earlier calls, so a painter
    // calls this once and draws a missing sprite through the direct functions, which never come
    // back here.
    if (cache.size() > 512)
        cache.clear();
    return cache;
}

// The painter's device pixels per logical one and its translation, when it only translates.
struct Grid {
    double ratio = 1;
    double dx = 0;
    double dy = 0;
};
std::optional<Grid> gridOf(const QPainter& p) {
    const QTransform t = p.worldTransform();
    // Scaling or rotation would resample a sprite and blur it, so those painters get no grid.
    if (t.type() > QTransform::TxTranslate || !p.device())
        return std::nullopt;
    return Grid{p.device()->devicePixelRatio(), t.dx(), t.dy()};
}

// Images rather than pixmaps: the cache outlives the application object.
QImage newSprite(int width, int height, double ratio) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Size is in device pixels, but painting is in logical ones: 30 x 30 at a ratio of 1.5 covers
    // 20 x 20.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                     const QColor& border) {
    const std::optional<Grid> g = gridOf(p);
    if (!g) {
        roundedBoxDirect(p, rect, radius, fill, border);
        return;
    }
    const double r = g->ratio;
    // The box on the device's pixels.
    const int x0 = int(std::lround((rect.left() + g->dx) * r));
    const int y0 = int(std::lround((rect.top() + g->dy) * r));
    // Edges are rounded, not the size, so boxes that touch still touch: at ratio 1, 10.4 to 20.6
    // becomes 10 to 21.
    const int w = int(std::lround((rect.right() + g->dx) * r)) - x0;
    const int h = int(std::lround((rect.bottom() + g->dy) * r)) - y0;
    if (w <= 0 || h <= 0)
        return;
    // Corners hold the curve and the line; one pixel between them is what stretches.
    const int corner = int(std::ceil((radius + 1) * r));
    // Radius 4 at ratio 1 gives a corner of 5 and a full side of 11. A 200 x 8 box then uses an 11
    // x 8 sprite, shared by all wider boxes of that height and look.
    const int full = 2 * corner + 1;
    const int sw = std::min(w, full);
    const int sh = std::min(h, full);
    const SpriteKey key{0,
                        fill.rgba(),
                        border.isValid() ? border.rgba() : 0u,
                        border.isValid(),
                        int(std::lround(radius * 100)),
                        sw,
                        sh,
                        int(std::lround(r * 100))};
    QHash<SpriteKey, QImage>& cache = sprites();
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage pm = newSprite(sw, sh, r);
        QPainter q(&pm);
        roundedBoxDirect(q, QRectF(0, 0, sw / r, sh / r), radius, fill, border);
        q.end();
        it = cache.insert(key, pm);
    }
    const QImage& pm = *it;
    // Pieces along one side: from the sprite's [from, from + span) to the box's [at, at + len).
    struct Piece {
        int at, len, from, span;
    };
    // A side up to full is copied one to one. With corner 5 and full 11, a side of 200 becomes 0
    // to 5, then 5 to 195 stretched from pixel 5, then 195 to 200 from pixel 6. The pieces do not
    // overlap, so a translucent fill is not blended twice.
    const auto piecesOf = [corner, full](int len, int spriteLen, Piece* out) {
        if (len <= full) {
            out[0] = {0, len, 0, spriteLen};
            return 1;
        }
        out[0] = {0, corner, 0, corner};
        out[1] = {corner, len - 2 * corner, corner, 1};
        out[2] = {len - corner, corner, full - corner, corner};
        return 3;
    };
    Piece cols[3];
    Piece rows[3];
    const int nc = piecesOf(w, sw, cols);
    const int nr = piecesOf(h, sh, rows);
    // Undoes the ratio and the translation, so the painter's own transform lands back on whole
    // device pixels.
    const auto logical = [&](int x, int y, int cw, int ch) {
        return QRectF(x / r - g->dx, y / r - g->dy, cw / r, ch / r);
    };
    for (int i = 0; i < nr; ++i) {
        for (int j = 0; j < nc; ++j) {
            const Piece& c = cols[j];
            const Piece& row = rows[i];
            const QRectF target = logical(x0 + c.at, y0 + row.at, c.len, row.len);
            // The middle holds neither curve nor border, so a plain fill replaces stretching one
            // pixel.
            if (nc == 3 && nr == 3 && i == 1 && j == 1)
                p.fillRect(target, fill);
            else
                p.drawImage(target, pm, QRectF(c.from, row.from, c.span, row.span));
        }
    }
}

void paintCheckRing(QPainter& p, const QRectF& area, const QColor& color, bool done) {
    const std::optional<Grid> g = gridOf(p);
    if (!g) {
        checkRingDirect(p, area, color, done);
        return;
    }
    const double r = g->ratio;
    // The side comes from the width alone, so the area is expected to be square; rounding up keeps
    // a fractional edge from being cut.
    const int side = int(std::ceil(area.width() * r));
    const SpriteKey key{1, color.rgba(), 0, done, 0, side, side, int(std::lround(r * 100))};
    QHash<SpriteKey, QImage>& cache = sprites();
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage pm = newSprite(side, side, r);
        QPainter q(&pm);
        checkRingDirect(q, QRectF(0, 0, area.width(), area.height()), color, done);
        q.end();
        it = cache.insert(key, pm);
    }
    // Snaps the corner to a device pixel: 10.3 at ratio 2 is 20.6, rounds to 21 and gives 10.5.
    const double x = std::lround((area.left() + g->dx) * r) / r - g->dx;
    const double y = std::lround((area.top() + g->dy) * r) / r - g->dy;
    p.drawImage(QPointF(x, y), *it);
}

} // namespace kelvarin::grid
