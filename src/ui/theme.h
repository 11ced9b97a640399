// Light and dark tonal palettes derived from one seed colour, and the Fusion style.
#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace kelvarin {

inline constexpr quint32 kSeedColor = 0xFFCF5147;

enum class ThemeBrightness { Light, Dark };

// The colour of the seed's hue and chroma at a tone of 0 (black) to 100 (white).
[[nodiscard]] QColor tone(const QColor& seed, int toneValue);

// The palette of one brightness, computed from the seed colour.
[[nodiscard]] QPalette paletteFor(ThemeBrightness brightness, const QColor& seed = QColor::fromRgba(kSeedColor));

// Sets the Fusion style and the palette of the given brightness on the application.
void applyTheme(QApplication& app, ThemeBrightness brightness);

} // namespace kelvarin
