// How fast a list scrolls by itself while a task is dragged near one of its edges.
#pragma once

namespace kelvarin {

inline constexpr double kDragEdgeZone = 72.0; // depth of each edge zone, logical px
inline constexpr double kDragEdgeSpeed = 9.0; // px per tick at the zone's full depth
inline constexpr int kDragEdgeTickMs = 16;

// Pixels per tick, negative towards the start, 0 outside both zones. `along` is the pointer's
// position along the scroll axis in the view's own coordinates (it may lie outside 0..extent
// while the drag continues beyond the view); `extent` is the view's length on that axis.
[[nodiscard]] double dragEdgeVelocity(double along, double extent, double edge = kDragEdgeZone,
                                      double speed = kDragEdgeSpeed);

} // namespace kelvarin
