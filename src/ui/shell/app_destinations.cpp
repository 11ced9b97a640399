#include "ui/shell/app_destinations.h"

#include "ui/editing/quick_add_sheet.h"

namespace kelvarin {

// Each screen that exists replaces its stand-in with one line here, to keep merges small.
Destinations appDestinations() {
    Destinations d = Destinations::standIns();
    d.showQuickAdd = [](QWidget* context, const QuickAddDefaults& defaults) {
        return showQuickAdd(context, defaults);
    };
    return d;
}

} // namespace kelvarin
