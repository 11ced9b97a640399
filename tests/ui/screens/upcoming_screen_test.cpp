/*
 * Opens the upcoming screen in the fixture's window and checks the focused day, the seven cells of
 * the week strip and the headers of the entry list against each other. Each test pins the clock
 * before it opens the screen, then acts through buttons, strip cells, drop targets or the focus
 * setter. Focus changes and writes land later, so the tests wait for the new focus, the stored
 * task or a message before they read the rest.
 */
#include "ui/screens/upcoming_screen.h"

#include "screen_fixture.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/task_drop_target.h"
#include "ui/screens/week_strip.h"
#include "ui/views/entry_list.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class UpcomingScreenTest : public ScreenTest {
protected:
    UpcomingScreen* open() {
        auto* s = qobject_cast<UpcomingScreen*>(
            m_window->stack().push([](QWidget* parent) { return new UpcomingScreen(parent); }));
        // The strip may still be null right after the push. EXPECT is used because ASSERT needs a
        // function that returns void, so a timeout is recorded and the screen is returned all the
        // same.
        EXPECT_TRUE(waitUntil([&] { return s->strip() != nullptr; }));
        return s;
    }
    // Without a time the task is due on the date alone. Returns the new task's id.
    QString dated(const QString& title, const QString& date, const std::optional<QString>& time = {}) {
        NewTask t;
        t.dueDate = date;
        t.dueTime = time;
        return addTask(title, t);
    }
    QStringList headers(UpcomingScreen* s) {
        QStringList out;
        for (int i = 0; i < s->list()->entryCount(); ++i) {
            if (const auto* h = std::get_if<HeaderEntry>(&s->list()->entry(i)))
                out.append(h->label);
        }
        return out;
    }
    // "2026-03-09" style first days of the strip with the marks: * selected, ! today, . dot.
    QStringList cells(UpcomingScreen* s) {
        QStringList out;
        for (WeekDayCell* c : s->strip()->cells())
            out.append(c->day().toString(Qt::ISODate) + (c->isSelected() ? "*" : "") +
                       (c->isToday() ? "!" : "") + (c->hasDot() ? "." : ""));
        return out;
    }
};

} // namespace

TEST_F(UpcomingScreenTest, StripCountsFocusAndWeeks) {
    // At 14:00 the 09:00 task is already overdue and the 20:00 one is still ahead, so the two
    // tasks of the same day land in different groups.
    ScopedClock clock(local(2026, 3, 12, 14, 0)); // a Thursday
    dated("Overdue", "2026-03-11");
    dated("Past today", "2026-03-12", "09:00");
    dated("Tonight", "2026-03-12", "20:00");
    dated("Saturday", "2026-03-14");
    dated("Next week", "2026-03-17");
    UpcomingScreen* screen = open();
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("Upcoming"));
    EXPECT_NE(findNamed(m_window.get(), "Search"), nullptr);
    // Five tasks make four headers, because "Overdue" and "Past today" share the overdue group.
    ASSERT_TRUE(waitUntil([&] { return headers(screen).size() == 4; }));
    EXPECT_EQ(headers(screen), QStringList({"Overdue", "12 March · Thursday · Today", "14 March · Saturday",
                                            "17 March · Tuesday"}));
    // Days whose tasks are all overdue have no dot.
    EXPECT_EQ(cells(screen), QStringList({"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12*!.",
                                          "2026-03-13", "2026-03-14.", "2026-03-15"}));

    // The week buttons move the focus by seven days and keep the weekday: Thursday the 12th
    // becomes Thursday the 19th, in the strip that starts on Monday the 16th.
    ASSERT_TRUE(clickButton(m_window.get(), "Next week"));
    ASSERT_TRUE(waitUntil([&] { return screen->focus() == QDate(2026, 3, 19); }));
    EXPECT_EQ(cells(screen).first(), "2026-03-16");
    EXPECT_EQ(cells(screen)[1], "2026-03-17.");
    EXPECT_EQ(cells(screen)[3], "2026-03-19*");
    // A later focus drops the overdue group and the days before it.
    EXPECT_EQ(headers(screen), QStringList());

    ASSERT_TRUE(clickButton(m_window.get(), "Previous week"));
    ASSERT_TRUE(waitUntil([&] { return screen->focus() == QDate(2026, 3, 12); }));
    // With the strip starting on Monday the 9th, cell 5 is Saturday the 14th.
    QTest::mouseClick(screen->strip()->cells()[5], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->focus() == QDate(2026, 3, 14); }));
    EXPECT_EQ(headers(screen), QStringList({"14 March · Saturday", "17 March · Tuesday"}));
    // Today keeps its border while another day is selected.
    EXPECT_EQ(cells(screen)[3], "2026-03-12!.");

    // The open screen follows the setting: with the week starting on Sunday, the week that holds
    // the 14th begins on the 8th.
    awaitUi(m_repo->setSetting("weekStart", "7"));
    ASSERT_TRUE(waitUntil([&] { return cells(screen).first() == "2026-03-08"; }));
}

TEST_F(UpcomingScreenTest, PickAMonthOrDay) {
    ScopedClock clock(local(2026, 3, 12, 14, 0));
    UpcomingScreen* screen = open();
    FakePrompts prompts;
    // One answer is queued, for the first prompt only; the second click below gets none and must
    // leave the focus alone.
    prompts.date(QDate(2026, 7, 1));
    ASSERT_TRUE(clickButton(m_window.get(), "Pick a month or day"));
    ASSERT_TRUE(waitUntil([&] { return screen->focus() == QDate(2026, 7, 1); }));
    // The prompt starts at the focused day, and with the clock in 2026 it offers 1 January 2025 to
    // 1 January 2036.
    EXPECT_EQ(prompts.asked()[0].date, QDate(2026, 3, 12));
    EXPECT_EQ(prompts.asked()[0].first, QDate(2025, 1, 1));
    EXPECT_EQ(prompts.asked()[0].last, QDate(2036, 1, 1));
    EXPECT_EQ(cells(screen).first(), "2026-06-29");
    ASSERT_TRUE(clickButton(m_window.get(), "Pick a month or day"));
    // No change is expected, so there is no condition to wait for and the test lets a fixed time
    // pass instead.
    settle(100);
    EXPECT_EQ(screen->focus(), QDate(2026, 7, 1));
    EXPECT_EQ(prompts.asked()[1].date, QDate(2026, 7, 1));
}

TEST_F(UpcomingScreenTest, DropOnADayKeepsTheTime) {
    ScopedClock clock(local(2026, 3, 12, 14, 0));
    const QString a = dated("A", "2026-03-13", "07:45");
    UpcomingScreen* screen = open();
    WeekDayCell* sunday = screen->strip()->cells()[6];
    TaskDropTarget* target = TaskDropTarget::of(sunday);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->drop(a));
    // The drop returns before the new date is stored, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return task(a).dueDate == std::optional<QString>("2026-03-15"); }));
    EXPECT_EQ(task(a).dueTime, std::optional<QString>("07:45"));

    // A refused write shows its message and changes nothing.
    const QString shared = awaitUi(m_repo->createProject("Shared"));
    NewTask viewed;
    viewed.projectId = shared;
    viewed.dueDate = QStringLiteral("2026-03-13");
    const QString b = addTask("B", viewed);
    share(shared, "viewer");
    // True here means only that the drop was taken; the refusal arrives later as a message in the
    // bar.
    EXPECT_TRUE(TaskDropTarget::of(screen->strip()->cells()[6])->drop(b));
    ASSERT_TRUE(waitUntil([&] { return !bar().isEmpty(); }));
    EXPECT_EQ(task(b).dueDate, std::optional<QString>("2026-03-13"));
}

TEST_F(UpcomingScreenTest, WeekWithTheSpringChange) {
    ScopedTimeZone zone("Europe/Berlin");
    ScopedClock clock(local(2026, 3, 26, 12, 0)); // the change is on Sunday 29 March
    UpcomingScreen* screen = open();
    // That Sunday has 23 hours in Berlin. Stepping back 24 hours from midnight on Monday the 30th
    // would land at 23:00 on Saturday the 28th and miss it, so the strip has to count calendar
    // days.
    screen->setFocusDay(QDate(2026, 3, 29));
    ASSERT_TRUE(waitUntil([&] { return screen->focus() == QDate(2026, 3, 29); }));
    EXPECT_EQ(cells(screen), QStringList({"2026-03-23", "2026-03-24", "2026-03-25", "2026-03-26!",
                                          "2026-03-27", "2026-03-28", "2026-03-29*"}));
    ASSERT_TRUE(clickButton(m_window.get(), "Next week"));
    ASSERT_TRUE(waitUntil([&] { return screen->focus() == QDate(2026, 4, 5); }));
}
