// Runs a callback once, after the next frame of a window has been drawn.
#pragma once

#include <functional>

class QWidget;

namespace kelvarin {

// Asks `window` for a frame and runs `callback` once that frame has been painted and
// flushed. Nothing runs when the window goes first.
void afterNextFrame(QWidget* window, std::function<void()> callback);

} // namespace kelvarin
