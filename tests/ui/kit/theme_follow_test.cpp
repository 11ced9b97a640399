#include "ui/kit/icons.h"
#include "ui/kit/theme_follow.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvarin;

namespace {

// The theme of the test's body, and the light one again after it.
class DarkForAWhile {
public:
    DarkForAWhile() { applyTheme(*qApp, ThemeBrightness::Dark); }
    ~DarkForAWhile() { applyTheme(*qApp, ThemeBrightness::Light); }
};

// True when some inked pixel of the icon is `color`.
bool drawnIn(const QIcon& icon, const QColor& color) {
    const QImage image = icon.pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The strokes are smoothed: their inked pixels carry the colour up to rounding.
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - color.red()) <= 3 &&
                std::abs(c.green() - color.green()) <= 3 && std::abs(c.blue() - color.blue()) <= 3)
                return true;
        }
    }
    return false;
}

TEST(ThemeFollow, WhatKeepsASchemeRoleTakesTheColourOfANewTheme) {
    const ColorScheme light = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Light);
    const ColorScheme dark = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Dark);

    const QIcon icon = makeIcon(Icon::plus, &ColorScheme::primary, 18);
    QLabel label;
    setThemedColor(&label, QPalette::WindowText, &ColorScheme::primary);
    QLabel status;
    setThemedColor(&status, QPalette::WindowText, &ColorScheme::onSurfaceVariant);
    // A second colour for the same role replaces the first, then and after a switch.
    setThemedColor(&status, QPalette::WindowText, &ColorScheme::error);
    ASSERT_TRUE(drawnIn(icon, light.primary));
    ASSERT_EQ(label.palette().color(QPalette::WindowText), light.primary);
    ASSERT_EQ(status.palette().color(QPalette::WindowText), light.error);
    {
        DarkForAWhile dark_;
        EXPECT_TRUE(drawnIn(icon, dark.primary));
        EXPECT_FALSE(drawnIn(icon, light.primary));
        EXPECT_EQ(label.palette().color(QPalette::WindowText), dark.primary);
        EXPECT_EQ(status.palette().color(QPalette::WindowText), dark.error);
    }
    EXPECT_TRUE(drawnIn(icon, light.primary));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), light.primary);
    EXPECT_EQ(status.palette().color(QPalette::WindowText), light.error);
}

} // namespace
