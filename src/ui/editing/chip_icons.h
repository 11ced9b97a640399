// Small line icons of the quick-add chips, painted in one colour (no icon theme is
// guaranteed on the desktop, and the chips tint their icons by state).
#pragma once

#include <QColor>
#include <QIcon>

namespace kelvarin {

enum class ChipIcon { calendar, clock, repeat, close, flagCircle, bell, flag, dot, tag, plus };

[[nodiscard]] QIcon chipIcon(ChipIcon shape, const QColor& color, int size = 18);

} // namespace kelvarin
