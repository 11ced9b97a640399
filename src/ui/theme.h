// The light and dark colour schemes, computed from one seed colour as tonal palettes
// (tone = CIE L*, so a role's contrast does not depend on the seed's hue), the Qt palette
// and style sheet made from a scheme, and the text styles. `applyTheme` installs a scheme
// on the application; `currentScheme()` is what custom-painted widgets read.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>

class QApplication;
class QWidget;

namespace kelvarin {

inline constexpr quint32 kSeedColor = 0xFFCF5147;

enum class ThemeBrightness { Light, Dark };

// The colour of the seed's hue at a tone of 0 (black) to 100 (white), with the given
// chroma (reduced until it fits sRGB); a negative chroma keeps the seed's own.
[[nodiscard]] QColor tone(const QColor& seed, int toneValue, double chroma = -1);

// The colour roles of one brightness.
struct ColorScheme {
    ThemeBrightness brightness = ThemeBrightness::Light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim;

    [[nodiscard]] bool isDark() const { return brightness == ThemeBrightness::Dark; }
    // Primary, secondary and tertiary from the seed's hue (tertiary turned by 60 degrees),
    // neutrals with a trace of it, error from a fixed red.
    [[nodiscard]] static ColorScheme fromSeed(const QColor& seed, ThemeBrightness brightness);
};

// One colour role of whichever scheme is current, as `&ColorScheme::error`: what keeps a role
// instead of its colour follows a theme switch.
using SchemeColor = QColor ColorScheme::*;

// `c` with the given opacity (0..1).
[[nodiscard]] QColor withAlpha(QColor c, double opacity);

// `over` laid at `opacity` on the opaque `under`.
[[nodiscard]] QColor blend(const QColor& under, const QColor& over, double opacity);

// The contrast ratio of two opaque colours (1 to 21), by their relative luminance.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// Small text needs 4.5:1 on its background.
inline constexpr double kTextContrast = 4.5;
// `text` when it reads on `background` at `ratio` or better; else the same hue darkened (on a
// light background) or lightened (on a dark one) until it does. For text in a colour of its
// own (a project's, a label's, a due date's); marks beside the text keep the colour itself.
[[nodiscard]] QColor readableOn(const QColor& text, const QColor& background, double ratio = kTextContrast);

// The palette and the application style sheet of a scheme.
[[nodiscard]] QPalette paletteFor(const ColorScheme& scheme);
[[nodiscard]] QPalette paletteFor(ThemeBrightness brightness,
                                  const QColor& seed = QColor::fromRgba(kSeedColor));
[[nodiscard]] QString styleSheetFor(const ColorScheme& scheme);

// True while `widget` has the focus and it came from the keyboard (Tab, a key that moved it, a
// dialog opened by a key): only then a focus ring shows. A click gives the focus without one.
// The style sheet reads the same as the dynamic property "keyFocus".
[[nodiscard]] bool hasKeyboardFocus(const QWidget* widget);

// How long a scroll area's bars stay shown after it scrolled, the pointer being elsewhere.
inline constexpr int kScrollBarRestMs = 800;

// Sets the Fusion style, the palette and the style sheet; the scheme becomes current. The
// first call also starts following where the focus comes from (see `hasKeyboardFocus`) and
// shows every scroll area's bars only while the pointer is over it or it scrolls; an idle
// bar carries the dynamic property "idle".
void applyTheme(QApplication& app, const ColorScheme& scheme);
void applyTheme(QApplication& app, ThemeBrightness brightness);
// True while what `applyTheme(app, brightness)` set is still the application's palette and
// style sheet: applying it again would change nothing.
[[nodiscard]] bool themeInstalled(const QApplication& app, ThemeBrightness brightness);
// The scheme applied last (the light seed scheme before any).
[[nodiscard]] const ColorScheme& currentScheme();

// Text styles of the design, applied as the widget's font (pixel sizes).
enum class TextStyle {
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
[[nodiscard]] QFont fontFor(TextStyle style, const QFont& base);
void setTextStyle(QWidget* widget, TextStyle style);
// Loads the font database and the application's font, regular and bold, which the first
// layout would otherwise do; start-up calls it while it waits for the database. While the
// configuration's loading aside (below) is still going on, `whileLoading` runs first, in the
// time this thread would wait for it; returns whether it ran.
bool preloadFonts(const std::function<void()>& whileLoading = {});
// Starts the system font configuration's own loading (some 10 ms of reading its files) on a
// thread of its own, so that it is done when preloadFonts needs it; call it before the
// application object is made. Does nothing where the system has no such step.
void preloadFontConfigAside();
// Loads the text styles' fonts one a step, so that the start can fill the time it waits for
// the database with what the window's first layout would otherwise do.
class FontWarmUp {
public:
    // False when every style is loaded.
    bool next();
    // Loads styles until `pending` (a future finished off this thread) is done or none is left.
    template <class Pending> void whilePending(const Pending& pending) {
        while (!pending.isFinished() && next()) {
        }
    }

private:
    int m_next = 0;
};

} // namespace kelvarin
