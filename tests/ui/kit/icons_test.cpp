#include "ui/kit/icons.h"

#include "ui/theme.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

struct Ink {
    int inside = 0;    // painted pixels inside the box
    int outside = 0;   // painted pixels outside it
    int offColour = 0; // painted pixels whose colour is not the one asked for
    bool centreClear = false;
};

// Paints `icon` into the middle 24 px of a 40 px canvas and reads back where and in what
// colour it drew.
Ink inkOf(Icon icon, const QColor& color) {
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        paintIcon(p, icon, QRectF(8, 8, 24, 24), color);
    }
    Ink ink;
    const QRect box(8, 8, 24, 24);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QColor c = QColor::fromRgba(canvas.pixel(x, y));
            if (c.alpha() < 24)
                continue;
            (box.contains(x, y) ? ink.inside : ink.outside) += 1;
            // Antialiased edges keep the hue; only the opacity may change.
            if (c.alpha() > 200 &&
                (std::abs(c.red() - color.red()) > 12 || std::abs(c.green() - color.green()) > 12 ||
                 std::abs(c.blue() - color.blue()) > 12))
                ++ink.offColour;
        }
    }
    ink.centreClear = QColor::fromRgba(canvas.pixel(20, 20)).alpha() < 24;
    return ink;
}

// The icon with both its pixmaps drawn at once, held by the toolkit's own pixmap icon.
QIcon drawnAtOnce(Icon icon, const QColor& color, int size) {
    QIcon out;
    for (const auto& [mode, ink] : {std::pair{QIcon::Normal, color},
                                    std::pair{QIcon::Disabled, withAlpha(color, color.alphaF() * 0.38)}}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            paintIcon(p, icon, QRectF(0, 0, size, size), ink);
        }
        out.addPixmap(pixmap, mode);
    }
    return out;
}

QImage paintedBy(const QIcon& icon, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    QImage canvas(48, 48, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    icon.paint(&p, rect, Qt::AlignCenter, mode, state);
    return canvas;
}

} // namespace

// Every icon draws inside its box in the colour it is given, in both themes' ink: an icon
// that draws nothing, spills over its neighbours or keeps a colour of its own (as a colour
// emoji does) fails here.
TEST(Icons, EveryIconDrawsInsideItsBoxInTheGivenColour) {
    for (int i = int(Icon::none) + 1; i <= int(Icon::input); ++i) {
        const Icon icon = Icon(i);
        for (const QColor& color :
             {QColor(0x1d, 0x1b, 0x1a), QColor(0xe8, 0xe0, 0xde), QColor(0x24, 0x6f, 0xe0)}) {
            SCOPED_TRACE(testing::Message() << "icon " << i << " in " << color.name().toStdString());
            const Ink ink = inkOf(icon, color);
            EXPECT_GT(ink.inside, 12);
            EXPECT_EQ(ink.outside, 0);
            EXPECT_EQ(ink.offColour, 0);
        }
    }
}

// The filled check circle is cut out, not painted over in white: on a dark page a white
// check would glow.
TEST(Icons, TheFilledCheckCircleLeavesItsCheckClear) {
    QImage canvas(24, 24, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        paintIcon(p, Icon::checkCircle, QRectF(0, 0, 24, 24), QColor(Qt::black));
    }
    EXPECT_LT(qAlpha(canvas.pixel(10, 14)), 24) << "a point on the check";
    EXPECT_GT(qAlpha(canvas.pixel(12, 5)), 200) << "a point on the disc";
}

// The icon drawn when first asked for answers every question as the one drawn at once: the
// same pixels, ratio and sizes in each mode and state, whichever form is asked for first.
TEST(Icons, AnIconDrawnAtFirstUseAnswersAsOneDrawnAtOnce) {
    const QColor ink(0x24, 0x6f, 0xe0);
    const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected};
    for (const QIcon::Mode mode : modes) {
        for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", state " << state);
            const QIcon want = drawnAtOnce(Icon::calendar, ink, 24);
            const QIcon lazy = makeIcon(Icon::calendar, ink, 24);
            EXPECT_EQ(lazy.availableSizes(mode, state), want.availableSizes(mode, state));
            for (const int side : {12, 24, 40}) {
                for (const qreal ratio : {1.0, 1.5, 2.0}) {
                    SCOPED_TRACE(testing::Message() << side << " px at " << ratio);
                    const QSize size(side, side);
                    EXPECT_EQ(lazy.actualSize(size, mode, state), want.actualSize(size, mode, state));
                    const QPixmap got = lazy.pixmap(size, ratio, mode, state);
                    const QPixmap expected = want.pixmap(size, ratio, mode, state);
                    EXPECT_EQ(got.devicePixelRatio(), expected.devicePixelRatio());
                    EXPECT_EQ(got.toImage(), expected.toImage());
                }
                const QRect rect(4, 4, side, side);
                EXPECT_EQ(paintedBy(lazy, rect, mode, state), paintedBy(want, rect, mode, state));
            }
        }
    }
    // A button's faded form is its own pixmap, not the style's grey one.
    EXPECT_NE(makeIcon(Icon::plus, ink).pixmap(24, QIcon::Disabled).toImage(),
              makeIcon(Icon::plus, ink).pixmap(24, QIcon::Normal).toImage());
}
