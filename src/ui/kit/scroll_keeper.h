// Keeps a scroll area where the user put it while what it shows is laid out again.
#pragma once

class QAbstractScrollArea;

namespace kelvarin {

// From now on the area's vertical position follows the user's scrolling, not its content's
// passing heights: a position cut back by content that was shorter for a moment (sections
// rebuilt in a new theme, one at a time) comes back with the content, and an area scrolled to
// its end stays at its end while rows arrive above or below, until it is scrolled elsewhere.
void keepScrollPosition(QAbstractScrollArea* area);

// Whether `area` keeps its own position: a rebuild around it leaves that position alone.
[[nodiscard]] bool keepsScrollPosition(const QAbstractScrollArea* area);

} // namespace kelvarin
