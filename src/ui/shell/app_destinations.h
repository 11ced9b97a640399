// The app's table of destinations: every page and overlay that the shell and the screens
// open, each from the module that builds it, and titled stand-ins for those not built yet.
#pragma once

#include "ui/kit/destinations.h"

namespace kelvarin {

[[nodiscard]] Destinations appDestinations();

} // namespace kelvarin
