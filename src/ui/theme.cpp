#include "ui/theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace kelvarin {

QColor tone(const QColor& seed, int toneValue) {
    // HSL lightness stands in for perceptual tone; the hue stays, saturation eases off
    // towards the extremes so that near-white and near-black surfaces stay neutral.
    const float h = seed.hslHueF();
    const float s = seed.hslSaturationF();
    const float l = std::clamp(toneValue, 0, 100) / 100.0f;
    const float edge = 1.0f - std::abs(2.0f * l - 1.0f);
    return QColor::fromHslF(h < 0 ? 0 : h, s * (0.35f + 0.65f * edge), l);
}

QPalette paletteFor(ThemeBrightness brightness, const QColor& seed) {
    const bool dark = brightness == ThemeBrightness::Dark;
    QColor neutral = seed;
    neutral.setHslF(seed.hslHueF(), 0.08f, seed.lightnessF());

    const QColor primary = tone(seed, dark ? 80 : 40);
    const QColor onPrimary = tone(seed, dark ? 20 : 100);
    const QColor surface = tone(neutral, dark ? 6 : 98);
    const QColor surfaceHigh = tone(neutral, dark ? 17 : 92);
    const QColor surfaceLow = tone(neutral, dark ? 10 : 96);
    const QColor onSurface = tone(neutral, dark ? 90 : 10);
    const QColor onSurfaceVariant = tone(neutral, dark ? 70 : 40);
    const QColor outline = tone(neutral, dark ? 40 : 70);

    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surfaceLow);
    p.setColor(QPalette::AlternateBase, surfaceHigh);
    p.setColor(QPalette::ToolTipBase, surfaceHigh);
    p.setColor(QPalette::ToolTipText, onSurface);
    p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surfaceHigh);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, tone(seed, dark ? 90 : 30));
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::LinkVisited, tone(seed, dark ? 70 : 30));
    p.setColor(QPalette::Light, tone(neutral, dark ? 24 : 100));
    p.setColor(QPalette::Midlight, surfaceHigh);
    p.setColor(QPalette::Mid, outline);
    p.setColor(QPalette::Dark, tone(neutral, dark ? 4 : 50));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor c = onSurface;
        c.setAlphaF(0.38f);
        p.setColor(QPalette::Disabled, role, c);
    }
    return p;
}

void applyTheme(QApplication& app, ThemeBrightness brightness) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(paletteFor(brightness));
}

} // namespace kelvarin
