/*
 * Checks the calendar's colours, its time zone labels and the copies a repeating task shows on
 * later days. Small helpers build tasks and day ranges and turn copies into "id@day" strings, and
 * a fixed moment stands in for the clock, so results do not depend on the day of the run. The copy
 * cache is held against a fresh projection of the same input, with its miss count showing how much
 * was computed anew. Applying a theme changes state shared by the whole process, so tests that
 * read scheme colours apply one first and leave the light one behind.
 */
#include "ui/calendar/calendar_style.h"

#include "ui/calendar/grid_parts.h"
#include "ui/support/helpers.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

// The title repeats the id, and the due day is an ISO date string. A nullopt leaves the task
// without a due day or without a rule, which the projection must cope with.
Task task(const QString& id, std::optional<QString> due, std::optional<QString> rule) {
    Task t;
    t.id = id;
    t.title = id;
    t.projectId = QStringLiteral("inbox");
    t.dueDate = std::move(due);
    t.recurrence = std::move(rule);
    return t;
}

// The first day counts: three days from 12 March are the 12th, 13th and 14th.
QStringList daysFrom(const QDate& first, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(first.addDays(i).toString(Qt::ISODate));
    return out;
}

// Keeps the order of the copies, so comparing the lists also checks how they are sorted.
QStringList render(const QList<RepeatCopy>& copies) {
    QStringList out;
    for (const RepeatCopy& c : copies)
        out.append(c.task.id + QLatin1Char('@') + c.day);
    return out;
}

QDateTime now() {
    return test::local(2025, 3, 12, 15, 30); // a Wednesday
}

} // namespace

// Nearness is the sum of the squared channel differences. 0x6A6A6A is 9 away from 0x616161 in each
// channel, which makes 3 times 81, or 243. Results are opaque whatever alpha came in.
TEST(CalendarPalette, EventColourTakesTheNearestAndTheEarlierOnATie) {
    struct Row {
        const char* name;
        quint32 in;
        quint32 out;
    } rows[] = {
        {"an event colour maps to itself", 0xFF33B679, 0xFF33B679},
        {"the last event colour maps to itself", 0xFF616161, 0xFF616161},
        {"the fallback project grey", 0xFF6A6A6A, 0xFF616161},
        {"alpha is ignored", 0x0033B679, 0xFF33B679},
        {"half-transparent red", 0x80D50000, 0xFFD50000},
        {"a project blue goes to the nearer light blue", 0xFF246FE0, 0xFF039BE5},
        // (31,155,94) is 1858 from both 0x33B679 and 0x0B8043 and farther from the rest.
        {"exactly between two: the earlier wins", 0xFF1F9B5E, 0xFF33B679},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CalendarPalette::eventColour(row.in), row.out);
    }
}

// For a grey the luminance equals the linear value of its one channel, so 0xA9 comes to about
// 0.397 and gets white text, while 0xAA at 0.402 gets dark.
TEST(CalendarPalette, OnColourIsDarkOnlyOnBrightFills) {
    struct Row {
        const char* name;
        quint32 in;
        quint32 out;
    } rows[] = {
        {"yellow, luminance 0.57", 0xFFF6BF26, 0xFF202124},
        {"white", 0xFFFFFFFF, 0xFF202124},
        {"grey", 0xFF616161, 0xFFFFFFFF},
        {"red", 0xFFD50000, 0xFFFFFFFF},
        {"green", 0xFF33B679, 0xFFFFFFFF},
        {"alpha is ignored", 0x00F6BF26, 0xFF202124},
        {"transparent black stays black", 0x00000000, 0xFFFFFFFF},
        // sRGB 0xAA: linear 0.402, just above the 0.4 line; 0xA9 lies just under it.
        {"just above 0.4", 0xFFAAAAAA, 0xFF202124},
        {"just under 0.4", 0xFFA9A9A9, 0xFFFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CalendarPalette::onColour(row.in), row.out);
    }
    int dark = 0;
    for (quint32 c : CalendarPalette::eventColours())
        dark += CalendarPalette::onColour(c) == 0xFF202124;
    EXPECT_EQ(dark, 1); // only the yellow
}

TEST(CalendarPalette, FollowsTheAppliedScheme) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The palette needs a running QApplication; without one the test stops here, before the
    // pointer is dereferenced.
    ASSERT_TRUE(app);
    applyTheme(*app, ThemeBrightness::Dark);
    EXPECT_EQ(CalendarPalette::of().background, 0xFF202124u);
    EXPECT_EQ(CalendarPalette::of().accentSoft, 0xFF2B3A55u);
    // Going from dark to light within one test shows that of() follows the change and does not
    // keep the first palette it read.
    applyTheme(*app, ThemeBrightness::Light);
    EXPECT_EQ(CalendarPalette::of().background, 0xFFFFFFFFu);
    EXPECT_EQ(CalendarPalette::of().text, 0xFF3C4043u);
    EXPECT_EQ(CalendarPalette::of().subtleFill, 0xFFF1F3F4u);
}

// The sign needs care below one hour: -1800 seconds is zero whole hours, and zero has no sign of
// its own, yet the label must read GMT-0:30. Minutes have two digits, as in GMT+1:05, and are left
// out when zero.
TEST(ZoneLabel, WholeHoursAndPaddedMinutes) {
    struct Row {
        int seconds;
        const char* label;
    } rows[] = {
        {5 * 3600 + 1800, "GMT+5:30"},
        {-3 * 3600, "GMT-3"},
        {0, "GMT+0"},
        {-1800, "GMT-0:30"},
        {5 * 3600 + 2700, "GMT+5:45"},
        {14 * 3600, "GMT+14"},
        {-9 * 3600 - 1800, "GMT-9:30"},
        {3600 + 5 * 60, "GMT+1:05"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fixed offset keeps the label independent of the zone of the machine.
        const QDateTime t(QDate(2025, 3, 12), QTime(12, 0), Qt::OffsetFromUTC, row.seconds);
        EXPECT_EQ(zoneLabel(t), QString::fromLatin1(row.label));
    }
}

TEST(ZoneLabel, ReadsTheLocalOffsetOfTheMoment) {
    // Berlin is one hour ahead in January and two in July, so the offset must be taken from the
    // given moment and not from the present one.
    test::ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(zoneLabel(test::local(2025, 1, 15, 12)), QStringLiteral("GMT+1"));
    EXPECT_EQ(zoneLabel(test::local(2025, 7, 15, 12)), QStringLiteral("GMT+2"));
}

TEST(RepeatCopies, ProjectsLaterOccurrencesIntoTheShownDaysOnly) {
    const QDate today(2025, 3, 12);
    const QString yesterday = today.addDays(-1).toString(Qt::ISODate);
    // Copies fall strictly after both today and the due day. In the two-week row the Monday task
    // would hit the 10th and 17th, but the 10th is past; the other is due on the 14th, so its
    // copies start on the 16th. The task from January 2024 needs 65 weekly steps to reach 31 March
    // 2025, within the limit, while a daily one from 2010 needs over 5500 and gives nothing.
    struct Row {
        const char* name;
        QList<Task> tasks;
        QStringList days;
        QStringList copies;
    } rows[] = {
        {"daily from yesterday over three days from today: not today",
         {task("a", yesterday, "every day")},
         daysFrom(today, 3),
         {"a@2025-03-13", "a@2025-03-14"}},
        {"the due day itself never copies; a range in the past gives none",
         {task("a", "2025-03-01", "every day")},
         daysFrom(QDate(2025, 3, 1), 3),
         {}},
        {"due after the last shown day", {task("a", "2025-03-20", "every day")}, daysFrom(today, 3), {}},
        {"a rule without a due date", {task("a", std::nullopt, "every day")}, daysFrom(today, 3), {}},
        {"a due date without a rule", {task("a", "2025-03-11", std::nullopt)}, daysFrom(today, 3), {}},
        {"an unreadable rule", {task("a", "2025-03-11", "every blue moon")}, daysFrom(today, 3), {}},
        {"a rule counted from completion", {task("a", "2025-03-11", "every! day")}, daysFrom(today, 3), {}},
        {"hourly", {task("a", "2025-03-11", "every 3 hours")}, daysFrom(today, 3), {}},
        {"weekly over a week, ordered by task then day",
         {task("w", "2025-03-03", "every monday"), task("d", "2025-03-14", "every 2 days")},
         daysFrom(QDate(2025, 3, 10), 14),
         {"w@2025-03-17", "d@2025-03-16", "d@2025-03-18", "d@2025-03-20", "d@2025-03-22"}},
        {"a due date far before the range still reaches it",
         {task("m", "2024-01-01", "every monday")},
         daysFrom(QDate(2025, 3, 28), 7),
         {"m@2025-03-31"}},
        {"beyond 3000 occurrences nothing is left",
         {task("a", "2010-01-01", "every day")},
         daysFrom(today, 3),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(render(repeatCopies(row.tasks, row.days, now())), row.copies);
    }
}

TEST(RepeatCopies, CacheComputesOnlyWhatChanged) {
    const QStringList week = daysFrom(QDate(2025, 3, 10), 7);
    QList<Task> tasks{task("a", "2025-03-11", "every day"), task("b", "2025-03-10", "every week"),
                      task("c", "2025-03-12", std::nullopt)};
    RepeatCopyCache cache;
    const QList<RepeatCopy> first = cache.copies(tasks, week, now());
    // Two and not three: the task without a rule is never projected.
    EXPECT_EQ(cache.lastMisses(), 2);
    EXPECT_EQ(render(first), render(repeatCopies(tasks, week, now())));

    tasks[0].title = QStringLiteral("renamed"); // the same rule and day: no new projection
    const QList<RepeatCopy> again = cache.copies(tasks, week, now());
    EXPECT_EQ(cache.lastMisses(), 0);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(again.first().task.title, QStringLiteral("renamed")); // copies carry the new row

    // Weekly from the 6th lands on the 13th, inside the week shown; from the 10th the next was the
    // 17th, outside it.
    tasks[1].dueDate = QStringLiteral("2025-03-06"); // a moved task is projected again
    EXPECT_EQ(render(cache.copies(tasks, week, now())), render(repeatCopies(tasks, week, now())));
    // The count belongs to the latest copies() call, so it is read before the next one.
    EXPECT_EQ(cache.lastMisses(), 1);

    const QStringList next = daysFrom(QDate(2025, 3, 17), 7); // another range: all again
    EXPECT_EQ(render(cache.copies(tasks, next, now())), render(repeatCopies(tasks, next, now())));
    EXPECT_EQ(cache.lastMisses(), 2);

    // The next day moves "today": yesterday's copy on the 13th must go.
    const QDateTime tomorrow = now().addDays(1);
    EXPECT_EQ(render(cache.copies(tasks, week, tomorrow)), render(repeatCopies(tasks, week, tomorrow)));
    EXPECT_EQ(cache.lastMisses(), 2);
}

// A repeat copy reads faded, yet its title stands out from its fill at 4.5:1 or more, for every
// event colour in either theme: the painted pixels are measured.
TEST(CalendarPalette, ARepeatCopysTitleReadsOnItsFadedFill) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    Task task;
    task.id = QStringLiteral("t");
    task.title = QStringLiteral("MMMMMMMMMMMM");
    for (const ThemeBrightness theme : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
        applyTheme(*app, theme);
        const QColor background = qcolor(CalendarPalette::of().background);
        for (const quint32 colour : CalendarPalette::eventColours()) {
            SCOPED_TRACE(QString::number(colour, 16).toStdString() +
                         (theme == ThemeBrightness::Dark ? " dark" : " light"));
            // A format without alpha: the faded fill is blended with the background at once, and
            // the pixels read back are the colours seen.
            QImage image(240, 24, QImage::Format_RGB32);
            image.fill(background);
            {
                // The inner block ends the painter before any pixel is read.
                QPainter p(&image);
                grid::AllDayChip::paint(p, QRectF(0, 0, 240, 24), task, qcolor(colour), false, true);
            }
            // Close to the right edge at half height, past the columns searched for the title, so
            // this pixel shows the bare fill.
            const QRgb fill = image.pixel(236, 12);
            EXPECT_NE(fill, background.rgb()) << "the copy still shows its colour";
            // Edges of letters are blends with the fill, so the strongest contrast found stands
            // for the title's own colour. The search starts from 1, the lowest ratio possible.
            double best = 1;
            for (int y = 0; y < 24; ++y) {
                for (int x = 24; x < 200; ++x)
                    best = std::max(best, CalendarPalette::contrast(fill, image.pixel(x, y) | 0xFF000000u));
            }
            EXPECT_GE(best, 4.5);
        }
    }
    // The theme outlives the test, so the light one is put back for those that follow.
    applyTheme(*app, ThemeBrightness::Light);
}
