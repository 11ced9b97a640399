// Assistive tools see a board column's painted cards as a list of items, each named by its task's
// title as the list's rows are, with its check as a button named as the tile names it. A card
// opens (press), completes (toggle) and takes the focus as the keys do; its check completes.
#pragma once

namespace kelvarin {

// Makes the board's columns of painted cards known to assistive tools; once per process.
void installBoardAccessibility();

} // namespace kelvarin
