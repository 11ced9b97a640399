#include "ui/views/drag_edge.h"

#include <algorithm>
#include <cmath>

namespace kelvarin {

double dragEdgeVelocity(double along, double extent, double edge, double speed) {
    if (!(extent > 0.0) || !std::isfinite(along))
        return 0.0;
    // At most a third of the extent, so the two zones never overlap.
    const double zone = std::clamp(edge, 0.0, extent / 3.0);
    if (!(zone > 0.0))
        return 0.0;
    if (along < zone)
        return -speed * std::clamp((zone - along) / zone, 0.2, 1.5);
    if (along > extent - zone)
        return speed * std::clamp((along - (extent - zone)) / zone, 0.2, 1.5);
    return 0.0;
}

} // namespace kelvarin
