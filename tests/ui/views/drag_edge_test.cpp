/*
 * Pins down the scroll speed that dragEdgeVelocity gives for a pointer position along a view of a
 * given extent. Table rows feed one parameterized test that uses the default zone and speed, and a
 * separate test passes its own zone of zero.
 */
#include "ui/views/drag_edge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvarin;

namespace {

// Negative speeds belong to the start edge and positive ones to the end edge.
struct VelocityCase {
    const char* name;
    double along;
    double extent;
    double expected;
};

class DragEdgeVelocity : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(DragEdgeVelocity, DefaultZoneAndSpeed) {
    const VelocityCase& c = GetParam();
    // The expected values follow depth into the zone divided by its width, times 9. At 36 of 72
    // that is 4.5, and at -18 it is 90 / 72 * 9 = 11.25. Inside the zone the size is at least 1.8,
    // and it stops at 13.5.
    EXPECT_NEAR(dragEdgeVelocity(c.along, c.extent), c.expected, 1e-9);
}

// Extent 600: zones 0..72 and 528..600.
INSTANTIATE_TEST_SUITE_P(
    Cases, DragEdgeVelocity,
    ::testing::Values(VelocityCase{"Middle", 300, 600, 0.0}, VelocityCase{"StartZoneBoundary", 72, 600, 0.0},
                      VelocityCase{"EndZoneBoundary", 528, 600, 0.0},
                      VelocityCase{"StartZoneShallowIsFloored", 71, 600, -1.8},
                      VelocityCase{"EndZoneShallowIsFloored", 529, 600, 1.8},
                      VelocityCase{"StartZoneHalfway", 36, 600, -4.5},
                      VelocityCase{"EndZoneHalfway", 564, 600, 4.5}, VelocityCase{"StartEdge", 0, 600, -9.0},
                      VelocityCase{"EndEdge", 600, 600, 9.0},
                      VelocityCase{"BeforeStartAccelerates", -18, 600, -11.25},
                      VelocityCase{"FarBeforeStartIsCapped", -500, 600, -13.5},
                      VelocityCase{"FarBeyondEndIsCapped", 5000, 600, 13.5},
                      // A short view: each zone shrinks to a third of it (30 px).
                      VelocityCase{"ShortViewMiddleThirdIsStill", 45, 90, 0.0},
                      VelocityCase{"ShortViewStartEdge", 0, 90, -9.0},
                      VelocityCase{"ShortViewEndHalfway", 75, 90, 4.5}, VelocityCase{"NoSizeYet", 0, 0, 0.0},
                      VelocityCase{"NegativeExtent", -5, -10, 0.0},
                      VelocityCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 600, 0.0}),
    [](const ::testing::TestParamInfo<VelocityCase>& info) { return std::string(info.param.name); });

// The points -10 and 700 lie outside the view, where the default zone would scroll.
TEST(DragEdgeVelocityZone, ZeroEdgeNeverScrolls) {
    for (double along : {-10.0, 0.0, 300.0, 600.0, 700.0})
        EXPECT_EQ(dragEdgeVelocity(along, 600, 0, 9), 0.0) << along;
}

} // namespace
