// What a widget took from the current scheme when it was made (an icon drawn in a scheme colour,
// a palette or style sheet with one) is a copy: a theme switch leaves it in the old colours.
// These make it again whenever the theme the widget sees changes.
#pragma once

#include "ui/theme.h"

#include <QIcon>
#include <QPalette>

#include <functional>

class QAbstractButton;
class QWidget;

namespace kelvarin {

// Runs `apply` now and again after each change of theme that reaches `widget` (its palette or
// style changed and the current scheme is another one), for as long as the widget lives.
void followTheme(QWidget* widget, std::function<void()> apply);

// The button's icon, made by `make` now and again after each change of theme.
void setThemedIcon(QAbstractButton* button, std::function<QIcon()> make);

// The widget's palette `role` in the current scheme's `color`, now and after each change of
// theme. Calling it again for the same role replaces the colour (a status line that turns from
// fine to an error).
void setThemedColor(QWidget* widget, QPalette::ColorRole role, SchemeColor color);

} // namespace kelvarin
