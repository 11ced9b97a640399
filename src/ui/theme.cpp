/*
 * Derives a full colour scheme from one seed colour and puts it on the application as a palette, a
 * style sheet and a proxy style over Fusion. Colours are computed in L*C*h, and install() keeps
 * the result in a static that painting reads back through currentScheme(). Two event filters
 * maintain the dynamic properties "keyFocus" and "idle", which the sheet's selectors match, so a
 * widget is repolished whenever one changes. The last part maps text styles to fonts and loads
 * them early: preloadFontConfigAside() has to run before preloadFonts(), which waits for the load
 * it began.
 */
#include "ui/theme.h"

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPair>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iterator>
#include <optional>
#include <system_error>

namespace kelvarin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// L*C*h coordinates: l runs from 0 (black) to 100 (white), and c is the distance from the grey
// axis, so h carries no meaning when c is 0.
struct Lch {
    double l = 0, c = 0, h = 0; // h in degrees
};

// Undoes the sRGB transfer curve for one channel in 0 to 1; 0.5 becomes about 0.214. Luminance and
// the XYZ matrices need these linear values.
double toLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The inverse of toLinear(). The two cut-offs belong together: 0.0031308 * 12.92 is about 0.04045,
// so a value takes the matching branch on its way back.
double fromLinear(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}
// The cube root of CIE Lab, with a straight line for very dark values where the root would be too
// steep. The cut-off 216/24389 is (6/29) cubed, the same point at which labFInv() switches
// branches.
double labF(double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}
double labFInv(double t) {
    return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
}

// D65 white point.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

// Goes from sRGB to linear light, to XYZ, to Lab, and then to polar form. Alpha is ignored. White
// gives ratios close to 1 on all three axes, so l comes out near 100 and c near 0.
Lch toLch(const QColor& c) {
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    const double l = 116.0 * fy - 16.0, a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
    // atan2 answers in -180 to 180 degrees; negative angles are shifted up, so -90 is returned as
    // 270.
    double h = std::atan2(bb, a) * 180.0 / kPi;
    if (h < 0)
        h += 360.0;
    return {l, std::hypot(a, bb), h};
}

// sRGB of an L*C*h colour; false when it lies outside the gamut.
bool fromLch(const Lch& lch, double out[3]) {
    // Runs toLch() backwards: polar to a and b, then fy from the lightness, with fx and fz offset
    // from it by the same 500 and 200 factors.
    const double a = lch.c * std::cos(lch.h * kPi / 180.0), b = lch.c * std::sin(lch.h * kPi / 180.0);
    const double fy = (lch.l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    const double x = kXn * labFInv(fx), y = kYn * labFInv(fy), z = kZn * labFInv(fz);
    const double lin[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                           -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                           0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    // The small margin around 0 and 1 absorbs rounding in the matrices, so that colours on the
    // gamut's edge, such as white, still count as inside. out is filled either way, with each
    // channel clamped, so a false result leaves a displayable colour whose hue or tone may be off.
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if (lin[i] < -1e-4 || lin[i] > 1.0001)
            inside = false;
        out[i] = std::clamp(fromLinear(std::clamp(lin[i], 0.0, 1.0)), 0.0, 1.0);
    }
    return inside;
}

// Gives the colour of this hue and tone with as much of the asked chroma as sRGB can show.
QColor colorAt(double hue, double chroma, double toneValue) {
    double rgb[3];
    const double l = std::clamp(toneValue, 0.0, 100.0);
    if (!fromLch({l, chroma, hue}, rgb)) {
        // Keep the tone and the hue, give up chroma until the colour fits.
        double lo = 0, hi = chroma;
        // Bisects between a chroma that fits and one that does not. From 48 the first try is 24;
        // if that fits the next is 36, otherwise 12. After 24 halvings the gap is 48 / 2^24, far
        // below one colour step.
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2;
            if (fromLch({l, mid, hue}, rgb))
                lo = mid;
            else
                hi = mid;
        }
        // The last try may have been one that did not fit, leaving clamped channels in rgb, so
        // they are computed once more from the chroma known to fit.
        fromLch({l, lo, hue}, rgb);
    }
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

// The scheme in force. It starts as the light seed scheme, so painting gets usable colours even
// before a theme is applied; install() overwrites it in place.
ColorScheme& current() {
    static ColorScheme scheme = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Light);
    return scheme;
}

// Writes a colour as style sheet text. Alpha goes in as 0 to 255, not as a fraction: an opacity of
// 0.08 becomes 20.
QString css(const QColor& c) {
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

// A negative chroma keeps the seed's own; 0 is a real request and gives a grey.
QColor tone(const QColor& seed, int toneValue, double chroma) {
    const Lch lch = toLch(seed);
    return colorAt(lch.h, chroma < 0 ? lch.c : chroma, toneValue);
}

// Each lambda below is a ramp with fixed hue and chroma, and a role is one tone picked from a
// ramp. Dark and light differ only in the tones picked. A colour and its "on" partner lie at least
// 60 tones apart, which is where their contrast comes from: tone 40 under 100 gives about 6.5:1,
// and 80 under 20 about 7.7:1.
ColorScheme ColorScheme::fromSeed(const QColor& seed, ThemeBrightness brightness) {
    const Lch s = toLch(seed);
    // A pale seed is raised to chroma 48 so the primary colour still stands out; a seed at 70
    // keeps its 70.
    const double primaryChroma = std::max(s.c, 48.0);
    auto p = [&](int t) { return colorAt(s.h, primaryChroma, t); };
    auto sec = [&](int t) { return colorAt(s.h, 16, t); };
    // The tertiary hue is turned by 60 degrees and wrapped, so a seed hue of 330 gives 30.
    auto ter = [&](int t) { return colorAt(std::fmod(s.h + 60.0, 360.0), 24, t); };
    // Hue and chroma are fixed here, so the error colours stay the same whatever the seed is.
    auto err = [&](int t) { return colorAt(30.0, 80, t); };
    auto n = [&](int t) { return colorAt(s.h, 4, t); };
    auto nv = [&](int t) { return colorAt(s.h, 8, t); };

    ColorScheme c;
    c.brightness = brightness;
    const bool dark = brightness == ThemeBrightness::Dark;
    c.primary = p(dark ? 80 : 40);
    c.onPrimary = p(dark ? 20 : 100);
    c.primaryContainer = p(dark ? 30 : 90);
    c.onPrimaryContainer = p(dark ? 90 : 10);
    c.secondary = sec(dark ? 80 : 40);
    c.onSecondary = sec(dark ? 20 : 100);
    c.secondaryContainer = sec(dark ? 30 : 90);
    c.onSecondaryContainer = sec(dark ? 90 : 10);
    c.tertiary = ter(dark ? 80 : 40);
    c.onTertiary = ter(dark ? 20 : 100);
    c.tertiaryContainer = ter(dark ? 30 : 90);
    c.onTertiaryContainer = ter(dark ? 90 : 10);
    c.error = err(dark ? 80 : 40);
    c.onError = err(dark ? 20 : 100);
    c.errorContainer = err(dark ? 30 : 90);
    c.onErrorContainer = err(dark ? 90 : 10);
    c.surface = n(dark ? 6 : 98);
    c.onSurface = n(dark ? 90 : 10);
    c.surfaceVariant = nv(dark ? 30 : 90);
    c.onSurfaceVariant = nv(dark ? 80 : 30);
    // The containers step away from the surface's extreme as they rise: from 100 down to 90 in
    // light, from 4 up to 22 in dark.
    c.surfaceContainerLowest = n(dark ? 4 : 100);
    c.surfaceContainerLow = n(dark ? 10 : 96);
    c.surfaceContainer = n(dark ? 12 : 94);
    c.surfaceContainerHigh = n(dark ? 17 : 92);
    // The hardest of these surfaces for the outline colour below: tone 65 on 22 and tone 42 on 90
    // both give about 4.6:1. Moving this tone towards the outline's uses up that small margin.
    c.surfaceContainerHighest = n(dark ? 22 : 90);
    // Also a text colour (row labels, notes, counts): 4.5:1 on every container.
    c.outline = nv(dark ? 65 : 42);
    c.outlineVariant = nv(dark ? 30 : 80);
    c.inverseSurface = n(dark ? 90 : 20);
    c.onInverseSurface = n(dark ? 20 : 95);
    c.inversePrimary = p(dark ? 40 : 80);
    c.shadow = QColor(0, 0, 0);
    c.scrim = QColor(0, 0, 0);
    return c;
}

// Replaces the colour's own alpha rather than scaling it; opacity is clamped to 0 to 1.
QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor blend(const QColor& under, const QColor& over, double opacity) {
    const double a = std::clamp(opacity, 0.0, 1.0);
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
                            float(under.greenF() * (1 - a) + over.greenF() * a),
                            float(under.blueF() * (1 - a) + over.blueF() * a));
}

// The WCAG contrast ratio, from 1 for equal luminance to 21 for black on white (1.05 / 0.05). The
// order of the arguments does not matter. Alpha is ignored, so translucent text is measured as if
// it were opaque.
double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        return 0.2126 * toLinear(c.redF()) + 0.7152 * toLinear(c.greenF()) + 0.0722 * toLinear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the text colour itself when it contrasts enough; otherwise moves its tone away from the
// background's, keeping the hue and as much chroma as fits. A grey near tone 60 on white starts at
// about 3.2:1 and stops near tone 49, the first whole step past 4.5:1. The text's alpha is carried
// over to the result.
QColor readableOn(const QColor& text, const QColor& background, double ratio) {
    if (contrastRatio(text, background) >= ratio)
        return text;
    // Painting asks for the same few pairs again and again.
    static QHash<QPair<QRgb, QRgb>, QColor> known;
    // rgb() drops the alpha, so texts that differ only in opacity share one entry, and the
    // caller's alpha is put back after the lookup.
    const QPair<QRgb, QRgb> key(text.rgb(), background.rgb());
    if (const auto it = known.constFind(key); it != known.constEnd()) {
        QColor c = *it;
        c.setAlphaF(text.alphaF());
        return c;
    }
    const Lch lch = toLch(text);
    // A background in the lighter half pushes the text darker, one in the darker half pushes it
    // lighter.
    const bool darken = toLch(background).l >= 50;
    // Stands when no tone on the way reaches the ratio: black or white is the furthest the text
    // can go in that direction.
    QColor best = darken ? QColor(Qt::black) : QColor(Qt::white);
    for (double l = lch.l; l >= 0 && l <= 100; l += darken ? -1 : 1) {
        const QColor c = colorAt(lch.h, lch.c, l);
        if (contrastRatio(c, background) >= ratio) {
            best = c;
            break;
        }
    }
    // Dropping everything at once keeps the table to at most 513 entries without tracking their
    // age; cleared colours are simply computed again.
    if (known.size() > 512)
        known.clear();
    // Stored before the alpha is applied, so that an entry does not carry the opacity of the text
    // that happened to create it.
    known.insert(key, best);
    best.setAlphaF(text.alphaF());
    return best;
}

// Serves the widgets and Fusion drawing that the style sheet leaves alone; both are built from the
// same scheme, so they must be installed together to match.
QPalette paletteFor(const ColorScheme& s) {
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.tertiary);
    p.setColor(QPalette::Light, s.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(QPalette::Mid, s.outline);
    p.setColor(QPalette::Dark, s.outlineVariant);
    p.setColor(QPalette::Shadow, s.shadow);
    // The calls above, given no colour group, write the role for every group, so the disabled
    // colours have to come after them or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, withAlpha(s.onSurface, 0.38));
    }
    return p;
}

QPalette paletteFor(ThemeBrightness brightness, const QColor& seed) {
    return paletteFor(ColorScheme::fromSeed(seed, brightness));
}

// Builds the sheet block by block. In each block the placeholders start again at %1 and match that
// block's arg() list by position, so a colour added in the middle renumbers the ones after it.
// Where two rules are equally specific the later one wins, so the order of the blocks counts too.
// A plain button is at least 20 + 2 * 7 + 2 * 1 = 36 pixels high, which leaves room for its radius
// of 16.
QString styleSheetFor(const ColorScheme& s) {
    // Our widgets choose their look through the "kind" and "role" properties; plain Qt
    // widgets keep Fusion's drawing with the palette above. A focus border wider than the
    // normal one takes its room from the padding, so a focused button's or field's text keeps
    // its space (a field without a border keeps its padding in its own sheet).
    QString q;
    q += QStringLiteral("QToolTip { color: %1; background: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(s.onInverseSurface), css(s.inverseSurface));
    // Radii stay within half a button's height: Qt draws a larger one square.
    q += QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                        " border-radius: 16px; padding: 7px 18px; min-height: 20px; }\n"
                        "QPushButton:hover { background: %3; }\n"
                        "QPushButton[keyFocus=\"true\"] { border: 2px solid %1; padding: 6px 17px; }\n"
                        "QPushButton:disabled { color: %4; border-color: %5; }\n")
             .arg(css(s.primary), css(s.outline), css(withAlpha(s.primary, 0.08)),
                  css(withAlpha(s.onSurface, 0.38)), css(withAlpha(s.onSurface, 0.12)));
    // A filled button keeps a border in its own colour: without one Qt ignores the radius.
    q += QStringLiteral(
             "QPushButton[kind=\"filled\"] { color: %1; background: %2; border: 1px solid %2; }\n"
             "QPushButton[kind=\"filled\"]:hover { background: %3; border-color: %3; }\n"
             "QPushButton[kind=\"filled\"][keyFocus=\"true\"] { border: 2px solid %4; padding: 6px 17px; }\n"
             "QPushButton[kind=\"filled\"]:disabled { color: %5; background: %6; border-color: %6; }\n")
             .arg(css(s.onPrimary), css(s.primary), css(s.primary.lighter(110)), css(s.onPrimaryContainer),
                  css(withAlpha(s.onSurface, 0.38)), css(withAlpha(s.onSurface, 0.12)));
    // The text kind has a transparent border rather than none, so its outer size stays put when
    // the focus ring appears: 1 + 12 and 2 + 11 are both 13 pixels at the sides.
    q += QStringLiteral(
             "QPushButton[kind=\"tonal\"] { color: %1; background: %2; border: 1px solid %2; }\n"
             "QPushButton[kind=\"text\"] { border: 1px solid transparent; padding: 7px 12px; }\n"
             "QPushButton[kind=\"text\"][keyFocus=\"true\"] { border: 2px solid %3; padding: 6px 11px; }\n")
             .arg(css(s.onSecondaryContainer), css(s.secondaryContainer), css(s.primary));
    // A checked chip's border takes the fill colour instead of being removed, so checking it does
    // not change its size.
    q += QStringLiteral(
             "QPushButton[kind=\"chip\"] { color: %1; border: 1px solid %2; border-radius: 8px;"
             " padding: 5px 12px; }\n"
             "QPushButton[kind=\"chip\"]:checked { color: %3; background: %4; border-color: %4; }\n"
             "QPushButton[kind=\"chip\"][keyFocus=\"true\"] { border: 2px solid %5; padding: 4px 11px; }\n")
             .arg(css(s.onSurfaceVariant), css(s.outline), css(s.onSecondaryContainer),
                  css(s.secondaryContainer), css(s.primary));
    q += QStringLiteral(
             "QFrame[kind=\"chip\"] { border: 1px solid %1; border-radius: 8px; background: transparent; }\n"
             "QFrame[kind=\"chip\"] QLabel { color: %2; }\n"
             "QToolButton[kind=\"chipMark\"] { border-radius: 12px; padding: 2px; }\n")
             .arg(css(s.outline), css(s.onSurfaceVariant));
    // Middle and last segments drop their left border and lean on their neighbour's right one. The
    // focus rule is as specific as that one and has to follow it, or the ring would lack its left
    // side. The ring adds 2 pixels where there was no border, so the left padding goes from 14 to
    // 12; the general 13 would push the text over by one.
    q += QStringLiteral(
             // Neighbouring segments share one line between them.
             "QPushButton[kind=\"segment\"] { color: %1; border: 1px solid %2; border-radius: 0px;"
             " padding: 6px 14px; }\n"
             "QPushButton[kind=\"segment\"][position=\"first\"] { border-top-left-radius: 16px;"
             " border-bottom-left-radius: 16px; }\n"
             "QPushButton[kind=\"segment\"][position=\"last\"] { border-top-right-radius: 16px;"
             " border-bottom-right-radius: 16px; }\n"
             "QPushButton[kind=\"segment\"][position=\"only\"] { border-radius: 16px; }\n"
             "QPushButton[kind=\"segment\"]:checked { color: %3; background: %4; }\n"
             "QPushButton[kind=\"segment\"][position=\"middle\"],"
             " QPushButton[kind=\"segment\"][position=\"last\"] { border-left: none; }\n"
             "QPushButton[kind=\"segment\"][keyFocus=\"true\"] { border: 2px solid %5; padding: 5px 13px; }\n"
             "QPushButton[kind=\"segment\"][position=\"middle\"][keyFocus=\"true\"],"
             " QPushButton[kind=\"segment\"][position=\"last\"][keyFocus=\"true\"] { padding-left: 12px; }\n")
             .arg(css(s.onSurface), css(s.outline), css(s.onSecondaryContainer), css(s.secondaryContainer),
                  css(s.primary));
    // The wide right padding keeps the text out of the last 40 pixels. With the ring it is 39 + 2
    // against 40 + 1, so the text does not shift.
    q += QStringLiteral(
             "QPushButton[kind=\"dropDown\"] { color: %1; background: transparent; border: 1px solid %2;"
             " border-radius: 8px; text-align: left; padding: 7px 40px 7px 12px; }\n"
             "QPushButton[kind=\"dropDown\"]:hover { background: %3; }\n"
             "QPushButton[kind=\"dropDown\"][keyFocus=\"true\"] { border: 2px solid %4;"
             " padding: 6px 39px 6px 11px; }\n")
             .arg(css(s.onSurface), css(s.outline), css(withAlpha(s.onSurface, 0.08)), css(s.primary));
    q += QStringLiteral("QToolButton { color: %1; background: transparent; border: none; border-radius: 18px;"
                        " padding: 6px; }\n"
                        "QToolButton:hover { background: %2; }\n"
                        "QToolButton[keyFocus=\"true\"] { border: 2px solid %3; }\n")
             .arg(css(s.onSurfaceVariant), css(withAlpha(s.onSurface, 0.08)), css(s.primary));
    // Fields react to :focus and not to "keyFocus", so the thicker border also shows after a
    // click.
    q += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit { color: %1; background: %2; border: 1px solid %3;"
             " border-radius: 4px; padding: 7px 8px; selection-background-color: %4;"
             " selection-color: %5; }\n"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %4;"
             " padding: 6px 7px; }\n")
             .arg(css(s.onSurface), css(s.surfaceContainerHighest), css(s.outline), css(s.primary),
                  css(s.onPrimary));
    // Text and buttons inside a bar need rules of their own: the bar uses the inverse surface, on
    // which the ordinary text and primary colours would be hard to read.
    q += QStringLiteral("QFrame[role=\"card\"] { background: %1; border-radius: 28px; }\n"
                        "QFrame[role=\"sheet\"] { background: %2; border-top-left-radius: 28px;"
                        " border-top-right-radius: 28px; }\n"
                        "QFrame[role=\"menu\"] { background: %3; border-radius: 4px; }\n"
                        "QFrame[role=\"bar\"] { background: %4; border-radius: 4px; }\n"
                        "QFrame[role=\"bar\"] QLabel { color: %5; }\n"
                        "QFrame[role=\"bar\"] QPushButton { color: %6; border: none; }\n"
                        "QFrame[role=\"divider\"] { background: %7; border: none; }\n")
             .arg(css(s.surfaceContainerHigh), css(s.surfaceContainerLow), css(s.surfaceContainer),
                  css(s.inverseSurface), css(s.onInverseSurface), css(s.inversePrimary),
                  css(s.outlineVariant));
    // Must stay below the general button rules. A selector with "kind" and one with "keyFocus" are
    // equally specific, so it is the later position that keeps the general 2-pixel ring and its
    // padding off these rows; keyboard focus shows as the hover fill instead.
    q += QStringLiteral("QPushButton[kind=\"menuItem\"], QPushButton[kind=\"listItem\"] { color: %1;"
                        " border: none; border-radius: 0px; text-align: left; padding: 10px 16px; }\n"
                        "QPushButton[kind=\"menuItem\"]:hover, QPushButton[kind=\"listItem\"]:hover,"
                        " QPushButton[kind=\"menuItem\"][keyFocus=\"true\"],"
                        " QPushButton[kind=\"listItem\"][keyFocus=\"true\"]"
                        " { background: %2; border: none; }\n"
                        "QPushButton[kind=\"menuItem\"][destructive=\"true\"] { color: %3; }\n")
             .arg(css(s.onSurface), css(withAlpha(s.onSurface, 0.10)), css(s.error));
    q += QStringLiteral("QLabel[muted=\"true\"] { color: %1; }\n").arg(css(s.onSurfaceVariant));
    q += QStringLiteral("QLabel[role=\"keyHint\"] { color: %1; border: 1px solid %2; border-radius: 4px;"
                        " padding: 1px 6px; }\n")
             .arg(css(s.onSurfaceVariant), css(s.outlineVariant));
    q += QStringLiteral("QScrollArea { border: none; background: transparent; }\n");
    // Fusion's own scroll bars keep light grey grooves and arrows in the dark theme.
    q += QStringLiteral("QScrollBar:vertical { background: transparent; width: 12px; margin: 0px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 12px; margin: 0px; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }\n"
                        "QScrollBar::handle:vertical { min-height: 32px; }\n"
                        "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
                        " background: none; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
                        "QScrollBar[idle=\"true\"]::handle { background: transparent; }\n")
             .arg(css(withAlpha(s.onSurface, 0.28)), css(withAlpha(s.onSurface, 0.45)));
    return q;
}

namespace {

// Fusion outlines a check box in a darker shade of the window colour, which vanishes on a
// dark surface; the box is drawn in the current scheme's colours instead.
class SchemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    SchemeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Takes over two primitives and hands the others to Fusion. The scheme is looked up at each
    // paint, so a change of theme needs no new style object.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            // Fusion boxes whatever has the focus, after a click too; a ring shows for the
            // keyboard only, rounded, in the scheme's colour.
            // Buttons show keyboard focus through the style sheet's "keyFocus" rules instead.
            if (!hasKeyboardFocus(widget) || qobject_cast<const QPushButton*>(widget) ||
                qobject_cast<const QToolButton*>(widget))
                return;
            // Paired with restore(), so that the pen, brush and antialiasing set here do not leak
            // into whatever is drawn next with this painter.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(currentScheme().primary, 2));
            painter->setBrush(Qt::NoBrush);
            // A 2-pixel pen reaches 1 pixel to either side of its path, so the path is pulled in
            // by 1 to keep the ring within the rectangle.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
            painter->restore();
            return;
        }
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const ColorScheme& s = currentScheme();
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        const bool enabled = option->state & State_Enabled;
        // Disabled is tested first, so a disabled box has the faded ink whether it is checked or
        // not.
        const QColor ink = !enabled       ? withAlpha(s.onSurface, 0.38)
                           : on || partly ? s.primary
                                          : s.onSurfaceVariant;
        // The pen covers 1 of the 1.5 pixels taken off each side. A 16-pixel indicator gives a
        // path 13 pixels wide, 15 with its stroke.
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, 2));
        painter->setBrush(on || partly ? QBrush(ink) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(box, 2, 2);
        // The mark lies on a box filled with the ink, so it takes a colour that contrasts with
        // that fill: onPrimary over primary, or the surface colour over the faded disabled ink.
        painter->setPen(
            QPen(enabled ? s.onPrimary : s.surface, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        if (on) {
            QPainterPath check;
            // The points are fractions of the box, so the tick scales with it. In a 13-pixel box
            // starting at 1.5 the stroke begins near (4.4, 8.3) and turns near (7.0, 10.9).
            check.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            check.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            check.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->drawPath(check);
        } else if (partly) {
            painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                              QPointF(box.right() - box.width() * 0.25, box.center().y()));
        }
        painter->restore();
    }
};

// Shows a scroll area's bars only while the pointer is over the area or it scrolled a moment
// ago; otherwise their handles are drawn clear (the room they take stays, so nothing moves).
class ScrollBarFade : public QObject {
    Q_OBJECT
public:
    // The property marks an area that already has its fade, so attaching again adds no second
    // filter. The new object is a child of the area and is deleted with it.
    static void attach(QAbstractScrollArea* area) {
        if (!area->property("scrollBarFade").toBool()) {
            area->setProperty("scrollBarFade", true);
            new ScrollBarFade(area);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Runs refresh() from the event loop once this event has been dealt with, so it reads the
        // settled pointer state and does not repolish the bars in the middle of a delivery.
        if (watched == m_area && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
            QTimer::singleShot(0, this, &ScrollBarFade::refresh);
        return QObject::eventFilter(watched, event);
    }

private:
    explicit ScrollBarFade(QAbstractScrollArea* area)
        : QObject(area)
        , m_area(area) {
        // Every scroll step restarts this one timer, so the bars stay until kScrollBarRestMs after
        // the last movement. Both bars share it: scrolling one shows the other as well.
        m_rest.setSingleShot(true);
        m_rest.setInterval(kScrollBarRestMs);
        connect(&m_rest, &QTimer::timeout, this, &ScrollBarFade::refresh);
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            connect(bar, &QScrollBar::valueChanged, this, [this] {
                // The timer is started before the refresh, because refresh() takes a running timer
                // as the sign to show the bars.
                m_rest.start();
                refresh();
            });
            // Holding the handle still lets the timer run out; starting it again on release keeps
            // the bar from being hidden the moment the drag ends.
            connect(bar, &QScrollBar::sliderReleased, this, [this] { m_rest.start(); });
        }
        area->installEventFilter(this);
        refresh();
    }

    void refresh() {
        for (QScrollBar* bar : {m_area->verticalScrollBar(), m_area->horizontalScrollBar()}) {
            // Any one of the pointer, a recent scroll or a held handle keeps a bar visible. A
            // single-shot timer is already inactive when its timeout arrives, so the refresh it
            // triggers can find the bar idle.
            const bool idle = !m_area->underMouse() && !m_rest.isActive() && !bar->isSliderDown();
            // An unset property also reads as false, so the isValid() test makes the first refresh
            // set it in any case; later ones skip the costly repolish when nothing changed.
            if (bar->property("idle").toBool() == idle && bar->property("idle").isValid())
                continue;
            bar->setProperty("idle", idle);
            // Setting the property does not restyle the bar by itself; taking the style off and
            // putting it on again makes the sheet match its "idle" selector anew.
            bar->style()->unpolish(bar);
            bar->style()->polish(bar);
            bar->update();
        }
    }

    QAbstractScrollArea* m_area;
    QTimer m_rest;
};

// Follows where the focus comes from, for every widget of the application (and fits every
// scroll area with a `ScrollBarFade` as it is polished): the keyboard
// (Tab, or any focus change a key press caused) or the pointer.
class FocusOrigin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    // Installed on the application, so it sees events ahead of their receivers: m_keyboard is set
    // before the focus change that a key press brings about. It passes each event on and swallows
    // none.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            // A modifier pressed alone says nothing about how the user navigates, for instance
            // Ctrl held for a click, so it leaves the flag as it was.
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
                break;
            default:
                m_keyboard = true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            // The pointer takes over: a ring the keyboard left goes, also on a widget that
            // keeps the focus through the click.
            m_keyboard = false;
            if (QWidget* focused = QApplication::focusWidget())
                mark(focused, false);
            break;
        case QEvent::FocusIn:
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                // Tab and shortcuts count as keyboard whatever came before, and a mouse reason
                // does not. Other reasons, such as setFocus() called by code, follow the last
                // input: a field focused by a dialog opened with Enter gets the ring, one opened
                // with a click does not.
                const bool keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                      reason == Qt::ShortcutFocusReason ||
                                      (reason != Qt::MouseFocusReason && m_keyboard);
                mark(w, keyboard);
            }
            break;
        case QEvent::FocusOut:
            // Clears the mark as the focus leaves, so that a widget focused later by the pointer
            // does not still show an old ring.
            if (auto* w = qobject_cast<QWidget*>(watched))
                mark(w, false);
            break;
        case QEvent::Polish:
            // Polishing comes before a widget is first shown, so areas created at any time are
            // fitted without registering themselves.
            if (auto* area = qobject_cast<QAbstractScrollArea*>(watched))
                ScrollBarFade::attach(area);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void mark(QWidget* w, bool on) {
        // An unset property reads as false, so a widget that has had no ring costs no repolish
        // when it is unmarked.
        if (w->property("keyFocus").toBool() == on)
            return;
        w->setProperty("keyFocus", on);
        // The style sheet reads dynamic properties when it polishes.
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }

    bool m_keyboard = false;
};

} // namespace

// Asks for the real focus as well as the mark; a null widget gives false.
bool hasKeyboardFocus(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->property("keyFocus").toBool();
}

namespace {

// What the last `applyTheme` set, and the seed scheme's brightness when it was one.
struct Installed {
    std::optional<ThemeBrightness> seeded;
    QPalette palette;
    QString sheet;
};

Installed& installed() {
    static Installed last;
    return last;
}

// The style and the focus filter are installed on the first call only. The application takes
// ownership of the style, and the filter is its child. Later calls just replace the colours.
void install(QApplication& app, const ColorScheme& scheme, std::optional<ThemeBrightness> seeded) {
    // With a style sheet set, style() is the sheet's wrapper and no longer names the style.
    static bool styleSet = false;
    if (!styleSet) {
        app.setStyle(new SchemeStyle);
        app.installEventFilter(new FocusOrigin(&app));
        styleSet = true;
    }
    // Set before the palette and the sheet, since both make widgets update and SchemeStyle draws
    // with the current scheme.
    current() = scheme;
    app.setPalette(paletteFor(scheme));
    app.setStyleSheet(styleSheetFor(scheme));
    // The palette and the sheet are read back from the application, not taken from the values
    // passed in, so themeInstalled() later compares what the application itself reports.
    installed() = Installed{seeded, QApplication::palette(), app.styleSheet()};
}

} // namespace

// A scheme given directly has no seeded brightness, so themeInstalled() answers false for it with
// either brightness.
void applyTheme(QApplication& app, const ColorScheme& scheme) {
    install(app, scheme, std::nullopt);
}

void applyTheme(QApplication& app, ThemeBrightness brightness) {
    install(app, ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), brightness), brightness);
}

// True only if the last theme was the seed scheme in this brightness and nobody has changed the
// palette or the sheet since. Before the first applyTheme() there is no brightness to match, so it
// is false.
bool themeInstalled(const QApplication& app, ThemeBrightness brightness) {
    const Installed& last = installed();
    return last.seeded == brightness && app.styleSheet() == last.sheet &&
           QApplication::palette() == last.palette;
}

// A reference to the one shared scheme: after another applyTheme() it shows the new colours, so
// copy it to keep the old ones.
const ColorScheme& currentScheme() {
    return current();
}

// Sizes are in pixels and replace whatever size the base had; the family and other traits of the
// base are kept.
QFont fontFor(TextStyle style, const QFont& base) {
    QFont f = base;
    auto set = [&](int px, QFont::Weight w) {
        f.setPixelSize(px);
        f.setWeight(w);
    };
    switch (style) {
    case TextStyle::headlineMedium:
        set(28, QFont::Normal);
        break;
    case TextStyle::headlineSmall:
        set(24, QFont::Normal);
        break;
    case TextStyle::titleLarge:
        set(22, QFont::Normal);
        break;
    case TextStyle::titleMedium:
        set(16, QFont::Medium);
        break;
    case TextStyle::titleSmall:
        set(14, QFont::Medium);
        break;
    case TextStyle::bodyLarge:
        set(16, QFont::Normal);
        break;
    case TextStyle::bodyMedium:
        set(14, QFont::Normal);
        break;
    case TextStyle::bodySmall:
        set(12, QFont::Normal);
        break;
    case TextStyle::labelLarge:
        set(14, QFont::Medium);
        break;
    case TextStyle::labelMedium:
        set(12, QFont::Medium);
        break;
    case TextStyle::labelSmall:
        set(11, QFont::Medium);
        break;
    }
    return f;
}

// Starts from the application's font and not the widget's, so calling it again with another style
// leaves nothing of the first behind.
void setTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(fontFor(style, QApplication::font()));
}

namespace {
// The configuration's loading begun aside; the font database waits for it rather than load
// it a second time beside it.
std::future<void>& fontConfigLoading() {
    static std::future<void> loading;
    return loading;
}

// Measuring a word loads the font database, the face at that size and its shaping.
void loadFace(const QFont& font) {
    (void)QFontMetricsF(font).horizontalAdvance(QStringLiteral("Today"));
}
} // namespace

void preloadFontConfigAside() {
#if defined(Q_OS_LINUX)
    // The font database reads the configuration at its first use; the library is one the
    // view toolkit loads with the program, found here without linking it ourselves.
    using Init = int (*)();
    // The lookup gives null when no loaded library has this symbol; the step is then skipped and
    // nothing is left to wait for.
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"))) {
        try {
            // The async policy forces a thread of its own. With the default one the work could be
            // deferred and run in the waiting thread, which would gain nothing.
            fontConfigLoading() = std::async(std::launch::async, [init] { (void)init(); });
        } catch (const std::system_error&) {
            // No thread to be had: the font database reads it when it needs it.
        }
    }
#endif
}

// Loads one face per call, so the caller can spread the work out between other events. The ten
// styles give ten calls that return true; the eleventh and later ones return false and do nothing.
bool FontWarmUp::next() {
    // In the order the first layout meets them; labelLarge is titleSmall's font.
    static constexpr TextStyle kStyles[] = {
        TextStyle::labelSmall,    TextStyle::titleLarge,     TextStyle::bodySmall,  TextStyle::labelMedium,
        TextStyle::bodyLarge,     TextStyle::titleMedium,    TextStyle::bodyMedium, TextStyle::titleSmall,
        TextStyle::headlineSmall, TextStyle::headlineMedium,
    };
    if (m_next >= int(std::size(kStyles)))
        return false;
    loadFace(fontFor(kStyles[m_next++], QApplication::font()));
    return true;
}

// Loads the application font in its own weight and in DemiBold, after waiting for the
// configuration if it was begun aside. Returns whether whileLoading was run, as the caller cannot
// count on it.
bool preloadFonts(const std::function<void()>& whileLoading) {
    bool ran = false;
    if (fontConfigLoading().valid()) {
        // A wait of zero seconds only asks whether the load has finished. If it has, there is no
        // gap to fill and the callback is skipped.
        if (whileLoading &&
            fontConfigLoading().wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            whileLoading();
            ran = true;
        }
        // Needed even after the callback, which may end before the load does. wait() leaves the
        // future valid, unlike get(), so a second call finds it ready and goes straight on.
        fontConfigLoading().wait();
    }
    QFont f = QApplication::font();
    for (const QFont::Weight weight : {f.weight(), QFont::DemiBold}) {
        f.setWeight(weight);
        loadFace(f);
    }
    return ran;
}

} // namespace kelvarin

#include "theme.moc"
