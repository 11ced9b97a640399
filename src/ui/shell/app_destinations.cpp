#include "ui/shell/app_destinations.h"

namespace kelvarin {

// Each screen that exists replaces its stand-in with one line here, to keep merges small.
Destinations appDestinations() {
    Destinations d = Destinations::standIns();
    return d;
}

} // namespace kelvarin
