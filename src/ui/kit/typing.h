// Whether keys typed with a widget focused go into text: such a widget keeps the letters and
// arrows that are shortcuts elsewhere.
#pragma once

class QWidget;

namespace kelvarin {

// A line, an editable text or combo box, a spin box.
[[nodiscard]] bool takesTyping(const QWidget* widget);

} // namespace kelvarin
