// Whether keys typed with a widget focused go into text: such a widget keeps the letters and
// arrows that are shortcuts elsewhere.
#pragma once

#include <initializer_list>

class QEvent;
class QWidget;

namespace kelvarin {

// A line, an editable text or combo box, a spin box.
[[nodiscard]] bool takesTyping(const QWidget* widget);

// For a widget whose own keys must win over the window's shortcuts while it has the focus:
// accepts a shortcut override of one of `keys` pressed without modifiers (the keypad's aside).
// True when it did, and the widget's `event` should then return true.
bool claimsPlainKey(QEvent* event, std::initializer_list<int> keys);

} // namespace kelvarin
