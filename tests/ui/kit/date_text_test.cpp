/*
 * Pins the wording of due labels and day headings, and the colours of priorities, against fixed
 * moments. The label and heading tests set the Berlin time zone first, because they step over a
 * 23-hour day that would upset a count made in hours. Text that is no real date comes back
 * unchanged.
 */
#include "ui/kit/date_text.h"
#include "ui/theme.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using kelvarin::test::local;

namespace {

// The moment is held as a function, so it is built when its row runs, under the test's time zone.
struct LabelCase {
    const char* name;
    QDateTime (*now)();
    const char* date;
    const char* expected;
};

// Berlin's 2025 spring change: 30 March has 23 hours.
QDateTime saturdayBefore() {
    return local(2025, 3, 29, 10, 0);
}
// Only 23.5 hours have passed since 30 March began, so dividing by 24 would give zero days and
// call it today.
QDateTime mondayAfter() {
    return local(2025, 3, 31, 0, 30);
}
QDateTime lateEvening() {
    return local(2025, 12, 31, 23, 59);
}

} // namespace

TEST(DateText, DueLabelCountsCalendarDaysAcrossDaylightSaving) {
    test::ScopedTimeZone zone("Europe/Berlin");
    // From 29 March, days two to six ahead carry a weekday (4 April is the sixth) and the seventh,
    // 5 April, does not. The year appears once it differs from the current one.
    const LabelCase cases[] = {
        {"same day", saturdayBefore, "2025-03-29", "Today"},
        {"into the 23-hour day", saturdayBefore, "2025-03-30", "Tomorrow"},
        {"the 23-hour day seen after it", mondayAfter, "2025-03-30", "Yesterday"},
        {"day before", saturdayBefore, "2025-03-28", "Yesterday"},
        {"two days back has no word", saturdayBefore, "2025-03-27", "27 Mar"},
        {"two ahead", saturdayBefore, "2025-03-31", "Mon 31 Mar"},
        {"six ahead", saturdayBefore, "2025-04-04", "Fri 4 Apr"},
        {"seven ahead drops the weekday", saturdayBefore, "2025-04-05", "5 Apr"},
        {"another year", saturdayBefore, "2026-01-02", "2 Jan 2026"},
        {"tomorrow across new year", lateEvening, "2026-01-01", "Tomorrow"},
        {"no such day", saturdayBefore, "2025-02-30", "2025-02-30"},
        {"not a date", saturdayBefore, "next week", "next week"},
        {"empty", saturdayBefore, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dueLabel(QString::fromLatin1(c.date), c.now()), QString::fromUtf8(c.expected));
    }
}

TEST(DateText, DueTextAddsOnlyReadableTimes) {
    const QDateTime now = local(2025, 3, 29, 10, 0);
    EXPECT_EQ(dueText(QStringLiteral("2025-03-30"), QStringLiteral("09:05"), now, true),
              QStringLiteral("Tomorrow 09:05"));
    EXPECT_EQ(dueText(QStringLiteral("2025-03-30"), QStringLiteral("21:05"), now, false),
              QStringLiteral("Tomorrow 9:05 PM"));
    // Hour 25 does not exist, and the 9:05 below lacks its leading zero; in both cases the time is
    // dropped and the day kept.
    EXPECT_EQ(dueText(QStringLiteral("2025-03-30"), QStringLiteral("25:00"), now, true),
              QStringLiteral("Tomorrow"));
    EXPECT_EQ(dueText(QStringLiteral("2025-03-30"), QStringLiteral("9:05"), now, true),
              QStringLiteral("Tomorrow"));
    EXPECT_EQ(dueText(QStringLiteral("2025-03-30"), std::nullopt, now, true), QStringLiteral("Tomorrow"));
}

TEST(DateText, DayHeadingNamesTodayAndTomorrowOnly) {
    test::ScopedTimeZone zone("Europe/Berlin");
    const QDateTime now = local(2025, 3, 29, 10, 0);
    EXPECT_EQ(dayHeading(QStringLiteral("2025-03-29"), now), QStringLiteral("29 March · Saturday · Today"));
    EXPECT_EQ(dayHeading(QStringLiteral("2025-03-30"), now), QStringLiteral("30 March · Sunday · Tomorrow"));
    // Unlike dueLabel, the heading has no word for yesterday.
    EXPECT_EQ(dayHeading(QStringLiteral("2025-03-28"), now), QStringLiteral("28 March · Friday"));
    EXPECT_EQ(dayHeading(QStringLiteral("2025-13-01"), now), QStringLiteral("2025-13-01"));
}

TEST(DateText, PriorityColors) {
    const ColorScheme scheme = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Dark);
    // Comparing rgba() includes the opacity, so these three must be fully opaque. Priorities 4 and
    // 0 take the scheme's outline instead.
    EXPECT_EQ(priorityColor(1, scheme).rgba(), 0xFFD1453Bu);
    EXPECT_EQ(priorityColor(2, scheme).rgba(), 0xFFEB8909u);
    EXPECT_EQ(priorityColor(3, scheme).rgba(), 0xFF246FE0u);
    EXPECT_EQ(priorityColor(4, scheme), scheme.outline);
    EXPECT_EQ(priorityColor(0, scheme), scheme.outline);
}
