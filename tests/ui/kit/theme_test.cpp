#include "ui/theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvarin;

namespace {

double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Text roles must stay readable on their backgrounds for any seed, in both brightnesses.
TEST(Theme, TextRolesReadOnTheirBackgrounds) {
    for (quint32 seed : {kSeedColor, 0xFF1E88E5u, 0xFFFDD835u, 0xFF43A047u, 0xFF808080u}) {
        for (auto b : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
            SCOPED_TRACE(QColor::fromRgba(seed).name().toStdString() +
                         (b == ThemeBrightness::Dark ? " dark" : " light"));
            const ColorScheme s = ColorScheme::fromSeed(QColor::fromRgba(seed), b);
            EXPECT_GE(contrast(s.primary, s.onPrimary), 4.5);
            EXPECT_GE(contrast(s.primaryContainer, s.onPrimaryContainer), 4.5);
            EXPECT_GE(contrast(s.surface, s.onSurface), 7.0);
            EXPECT_GE(contrast(s.surfaceContainerHigh, s.onSurfaceVariant), 4.5);
            EXPECT_GE(contrast(s.error, s.onError), 4.5);
            EXPECT_GE(contrast(s.inverseSurface, s.onInverseSurface), 4.5);
        }
    }
}

TEST(Theme, SchemesFollowTheSeedHueAndBrightness) {
    const QColor seed = QColor::fromRgba(kSeedColor);
    const ColorScheme light = ColorScheme::fromSeed(seed, ThemeBrightness::Light);
    const ColorScheme dark = ColorScheme::fromSeed(seed, ThemeBrightness::Dark);
    EXPECT_GT(luminance(light.surface), 0.8);
    EXPECT_LT(luminance(dark.surface), 0.05);
    EXPECT_TRUE(dark.isDark());
    EXPECT_NEAR(light.primary.hslHue(), seed.hslHue(), 8);
    EXPECT_NEAR(dark.primary.hslHue(), seed.hslHue(), 8);
    // Containers step away from the surface in order.
    EXPECT_GT(luminance(light.surfaceContainerLowest), luminance(light.surfaceContainerHighest));
    EXPECT_LT(luminance(dark.surfaceContainerLowest), luminance(dark.surfaceContainerHighest));
}
