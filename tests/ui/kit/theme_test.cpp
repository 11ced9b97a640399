/*
 * Measures the colour schemes that ColorScheme::fromSeed makes from a fixed list of seeds, each in
 * light and in dark. Colours are named by pointers to ColorScheme members, so one table of text
 * and background pairs serves each generated scheme. The measuring is done by luminance() and
 * contrast() defined here, so the results do not lean on any contrast helper of the theme. The
 * page backgrounds in pages() are shared by the pair table and by the check of readableOn().
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvarin;

namespace {

// Undoes the sRGB transfer curve of each channel, then weighs the linear values by how bright the
// eye finds them. The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The 0.05 keeps
// the divisor above zero for black: white on black gives 1.05 / 0.05 = 21, and a colour on itself
// gives 1.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

namespace {

// Each value is ARGB with full alpha. The last has three equal channels and so no hue, which tests
// a scheme built without one.
constexpr quint32 kSeeds[] = {kSeedColor, 0xFF1E88E5u, 0xFFFDD835u, 0xFF43A047u, 0xFF808080u};

using Role = QColor ColorScheme::*;

// Every text colour the app draws on each background it draws it on.
struct TextPair {
    const char* name;
    Role text;
    // A failure names the background by its index in this list, so the order here is what a reader
    // of the trace counts by.
    QList<Role> backgrounds;
};

// Built once and handed out by reference; the static keeps that reference valid after the return.
const QList<Role>& pages() {
    // The page, the sidebar, cards, sheets, menus and the fields.
    static const QList<Role> roles = {&ColorScheme::surface,
                                      &ColorScheme::surfaceContainerLowest,
                                      &ColorScheme::surfaceContainerLow,
                                      &ColorScheme::surfaceContainer,
                                      &ColorScheme::surfaceContainerHigh,
                                      &ColorScheme::surfaceContainerHighest};
    return roles;
}

QList<TextPair> textPairs() {
    return {
        {"onSurface", &ColorScheme::onSurface, pages()},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, pages()},
        {"outline (row labels, notes, counts)", &ColorScheme::outline, pages()},
        {"primary (text buttons, headings)", &ColorScheme::primary, pages()},
        {"error (messages, overdue)", &ColorScheme::error, pages()},
        {"onPrimary", &ColorScheme::onPrimary, {&ColorScheme::primary}},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer, {&ColorScheme::primaryContainer}},
        {"onSecondaryContainer (checked chips, segments)",
         &ColorScheme::onSecondaryContainer,
         {&ColorScheme::secondaryContainer}},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer, {&ColorScheme::tertiaryContainer}},
        {"onError", &ColorScheme::onError, {&ColorScheme::error}},
        {"onErrorContainer", &ColorScheme::onErrorContainer, {&ColorScheme::errorContainer}},
        {"onInverseSurface (message bar, tooltips)",
         &ColorScheme::onInverseSurface,
         {&ColorScheme::inverseSurface}},
        {"inversePrimary (message bar action)", &ColorScheme::inversePrimary, {&ColorScheme::inverseSurface}},
    };
}

} // namespace

// Every text colour pair reads at 4.5:1 or better, for any seed, in both brightnesses.
TEST(Theme, EveryTextColourPairReads) {
    for (quint32 seed : kSeeds) {
        for (auto b : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
            const ColorScheme s = ColorScheme::fromSeed(QColor::fromRgba(seed), b);
            for (const TextPair& pair : textPairs()) {
                for (int i = 0; i < pair.backgrounds.size(); ++i) {
                    SCOPED_TRACE(QColor::fromRgba(seed).name().toStdString() +
                                 (b == ThemeBrightness::Dark ? " dark, " : " light, ") + pair.name +
                                 " on background " + std::to_string(i));
                    // The member pointers are applied to the scheme of this turn, so a new role
                    // needs a row in textPairs() and no change here.
                    EXPECT_GE(contrast(s.*pair.text, s.*pair.backgrounds[i]), kTextContrast);
                }
            }
            // The main text on the main surface is held to a stricter bound than the pairs above.
            EXPECT_GE(contrast(s.surface, s.onSurface), 7.0);
        }
    }
}

// Text in a colour of its own (project and label names, due dates, priorities) is moved toward
// the scheme until it reads on every page colour; its hue stays, and a colour that reads already
// is kept as it is.
TEST(Theme, OwnColouredTextIsMadeReadable) {
    // Light and dark extremes are in the list on purpose: white must be changed on a light page
    // and kept on a dark one, and black the other way round.
    const QList<QColor> own = {QColor::fromRgba(0xFF65A33A),
                               QColor::fromRgba(0xFF058527),
                               QColor::fromRgba(0xFFD1453B),
                               QColor::fromRgba(0xFFEB8909),
                               QColor::fromRgba(0xFF246FE0),
                               QColor::fromRgba(0xFFFAD000),
                               QColor::fromRgba(0xFF14AAF5),
                               QColor::fromRgba(0xFF884DFF),
                               QColor::fromRgba(0xFFB8255F),
                               QColor::fromRgba(0xFF6A6A6A),
                               QColor(Qt::white),
                               QColor(Qt::black)};
    for (quint32 seed : kSeeds) {
        for (auto b : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
            const ColorScheme s = ColorScheme::fromSeed(QColor::fromRgba(seed), b);
            for (Role page : pages()) {
                for (const QColor& c : own) {
                    SCOPED_TRACE(QColor::fromRgba(seed).name().toStdString() +
                                 (b == ThemeBrightness::Dark ? " dark, " : " light, ") +
                                 c.name().toStdString() + " on " + (s.*page).name().toStdString());
                    const QColor shown = readableOn(c, s.*page);
                    EXPECT_GE(contrast(shown, s.*page), kTextContrast);
                    // A colour that already passes must come back exactly equal, not just close.
                    // Otherwise its hue may drift by at most 12 degrees, and that is checked only
                    // while both colours are saturated, because the hue of a near-grey jumps on
                    // small channel changes.
                    if (contrast(c, s.*page) >= kTextContrast) {
                        EXPECT_EQ(shown, c);
                    } else if (c.hslSaturation() > 60 && shown.hslSaturation() > 60) {
                        EXPECT_NEAR(shown.hslHue(), c.hslHue(), 12);
                    }
                }
            }
        }
    }
    // The case the eye caught first: a green project name on white.
    EXPECT_LT(contrast(QColor::fromRgba(0xFF65A33A), QColor(Qt::white)), 3.1);
    // The green has a luminance of about 0.29, so white over it gives 1.05 / 0.34, about 3.07,
    // just under the 3.1 above. That first check shows the input really needs the correction
    // tested here.
    EXPECT_GE(contrast(readableOn(QColor::fromRgba(0xFF65A33A), QColor(Qt::white)), QColor(Qt::white)), 4.5);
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
    // The order turns round with the brightness: the lowest container is the lightest in a light
    // scheme and the darkest in a dark one.
    EXPECT_LT(luminance(dark.surfaceContainerLowest), luminance(dark.surfaceContainerHighest));
}
