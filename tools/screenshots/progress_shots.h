// The progress page and the celebration for the screenshots. The page needs a year of
// completions: a world of its own (database and Catalog), shown through a page that
// carries that world's scope, so the demo database of the other shots stays as it is.
#pragma once

#include "shots.h"

namespace kelvarin::shots {

// "progress-days", "progress-weeks", "progress-months" and "celebration".
[[nodiscard]] QList<Shot> progressShots();

// Closes the world; before the application object goes.
void endProgressShots();

} // namespace kelvarin::shots
