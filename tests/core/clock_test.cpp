/*
 * Checks that clock replacements nest: the end of an inner scope brings back the clock that was in
 * force before it, down to the wall clock.
 */
#include "core/clock.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

TEST(ClockTest, NestedScopesUnwindToTheClockTheyReplaced) {
    const QDateTime outer = test::local(2026, 1, 2, 3, 4);
    const QDateTime inner = test::local(2027, 5, 6, 7, 8);
    {
        ScopedClock a(outer);
        {
            ScopedClock b(inner);
            EXPECT_EQ(Clock::now(), inner);
            {
                ScopedClock c([] { return test::local(2028, 1, 1); });
                EXPECT_EQ(Clock::now(), test::local(2028, 1, 1));
            }
            EXPECT_EQ(Clock::now(), inner);
        }
        EXPECT_EQ(Clock::now(), outer);
    }
    // Back on the wall clock.
    const QDateTime before = QDateTime::currentDateTime();
    // Read between two direct wall-clock readings, so the bounds hold although time moves on
    // between the calls.
    const QDateTime now = Clock::now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTime());
}

} // namespace
} // namespace kelvarin
