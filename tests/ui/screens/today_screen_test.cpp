/*
 * Checks the Today screen under a controlled clock: its overdue and today sections, the goal card,
 * the add button, rescheduling overdue tasks, theme colours and selection mode. Tasks are written
 * through the repository and the list is polled until it has caught up, then compared as plain
 * strings. Dialog answers are queued in FakePrompts before the click that opens the dialog, and
 * the message bar tells how a reschedule ended. The screen is redrawn from catalog changes, so a
 * test that only moves the clock has to send that signal itself.
 */
#include "ui/screens/today_screen.h"

#include "screen_fixture.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/goal_card.h"
#include "ui/screens/overdue.h"
#include "ui/screens/search_screen.h"
#include "ui/theme.h"
#include "ui/views/entry_list.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class TodayScreenTest : public ScreenTest {
protected:
    // Pushes another screen at each call, so a second call covers the first one instead of
    // replacing it. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    TodayScreen* open() {
        auto* s = qobject_cast<TodayScreen*>(
            m_window->stack().push([](QWidget* parent) { return new TodayScreen(parent); }));
        EXPECT_TRUE(waitUntil([&] { return s->list()->isVisible(); }));
        return s;
    }
    QString dated(const QString& title, const QString& date, const std::optional<QString>& time = {},
                  const QString& project = "inbox") {
        NewTask t;
        t.dueDate = date;
        t.dueTime = time;
        t.projectId = project;
        return addTask(title, t);
    }
    // Titles of the task rows, headers as "# label count".
    QStringList rows(EntryList* list) {
        QStringList out;
        for (int i = 0; i < list->entryCount(); ++i) {
            const ListEntry& e = list->entry(i);
            if (const auto* h = std::get_if<HeaderEntry>(&e))
                out.append("# " + h->label + " " + QString::number(h->count.value_or(-1)));
            else if (const auto* t = std::get_if<TaskEntry>(&e))
                out.append(t->row.task->title + (t->dragHandle ? " =" : ""));
            else
                out.append("widget");
        }
        return out;
    }
};

} // namespace

TEST_F(TodayScreenTest, FrameListAndGoalCard) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    awaitUi(m_repo->setSetting("dailyGoal", "2"));
    // Narrow enough for the list to leave out its drag handles; at a width of 1000 they appear.
    m_window->resize(700, 700);
    TodayScreen* screen = open();
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("Today"));
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("Tuesday, 10 March"));
    // No task: the goal card over the empty state.
    ASSERT_TRUE(waitUntil([&] { return findNamed(m_window.get(), "A little breathing room") != nullptr; }));
    auto* card = m_window->findChild<GoalCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>("goalText")->text(), "0 of 2 tasks completed today");

    const QString done1 = dated("Done one", "2026-03-10");
    const QString done2 = dated("Done two", "2026-03-10");
    // At 14:00 a task due at 09:00 the same day is already overdue, while the one due at 16:00
    // still belongs to today.
    dated("Late", "2026-03-10", "09:00");
    dated("Later", "2026-03-10", "16:00");
    awaitUi(m_repo->completeTask(done1));
    awaitUi(m_repo->completeTask(done2));
    // The card is looked up again at each poll, since the list may have built a new one after the
    // writes. Five rows are the card, two headers and two open tasks; the completed two count
    // toward the goal but are not listed.
    ASSERT_TRUE(waitUntil([&] {
        auto* c = m_window->findChild<GoalCard*>();
        return c && c->done() == 2 && rows(screen->list()).size() == 5;
    }));
    card = m_window->findChild<GoalCard*>();
    EXPECT_EQ(card->findChild<QLabel*>("goalText")->text(), "2 of 2 tasks completed today · Goal achieved ✓");
    EXPECT_EQ(card->fraction(), 1.0);
    // Narrow window: no handles.
    EXPECT_EQ(rows(screen->list()), QStringList({"widget", "# Overdue 1", "Late", "# Today 1", "Later"}));

    m_window->resize(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("Later ="); }));
    m_window->resize(700, 700);
    // Matches the whole string, so "Later =" does not satisfy it and the handle must really be
    // gone.
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("Later"); }));

    // Turning this setting off takes the goal card out, which makes the overdue header the first
    // row.
    awaitUi(m_repo->setSetting("karma.enabled", "false"));
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).first() == "# Overdue 1"; }));

    ASSERT_TRUE(clickButton(m_window.get(), "Add task"));
    ASSERT_EQ(m_quickAdds.size(), 1);
    EXPECT_EQ(m_quickAdds[0].defaultDue, std::optional<QString>("2026-03-10"));
    EXPECT_EQ(m_quickAdds[0].defaultProjectId, "inbox");
}

// Each write, and the clock passing a due time, shows in the open Today as in one opened
// afresh: edits that move no row are swapped in place, rows that come or go are put in or
// taken out, the rest is built again. The focused and selected row stay so.
TEST_F(TodayScreenTest, WritesAndTimeShowAsInAFreshScreen) {
    QDateTime now = local(2026, 3, 10, 14, 0);
    // Reads the captured variable at each call, so that the last case can move the time forward.
    ScopedClock clock(Clock::Source([&now] { return now; }));
    awaitUi(m_repo->setSetting("karma.enabled", "false"));
    const QString old = dated("Old", "2026-03-01");
    const QString late = dated("Late", "2026-03-09");
    dated("Soon", "2026-03-10", "15:00");
    const QString plain = dated("Plain", "2026-03-10");
    TodayScreen* screen = open();
    // Adds description and due date to the rows, because some cases change nothing else. Moving
    // "Old" from 1 to 2 March leaves titles and headers alike, and without the date the wait for a
    // change would run out.
    const auto shown = [&](TodayScreen* s) {
        QStringList out = rows(s->list());
        for (int i = 0; i < s->list()->entryCount(); ++i)
            if (const auto* t = std::get_if<TaskEntry>(&s->list()->entry(i)))
                out.append(t->row.task->description + "@" + t->row.task->dueDate.value_or("-"));
        return out;
    };
    // Two headers and four tasks. The goal card is switched off above, so it does not count.
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).size() == 6; }));
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    // The cases build on one another in this order: "Late two" moves to today after its rename,
    // and "Old" is completed after its edits.
    const Case cases[] = {
        {"an overdue task renamed",
         [&] { awaitUi(m_repo->updateTask(late, TaskEdit{.title = "Late two"})); }},
        {"today's task renamed", [&] { awaitUi(m_repo->updateTask(plain, TaskEdit{.title = "Plain two"})); }},
        {"a description", [&] { awaitUi(m_repo->updateTask(old, TaskEdit{.description = "notes"})); }},
        {"overdue by a day less, in the same place",
         [&] { awaitUi(m_repo->updateTask(old, TaskEdit{.dueDate = QStringLiteral("2026-03-02")})); }},
        {"moved to today",
         [&] { awaitUi(m_repo->updateTask(late, TaskEdit{.dueDate = QStringLiteral("2026-03-10")})); }},
        {"added", [&] { dated("New", "2026-03-08"); }},
        {"renamed after an add",
         [&] { awaitUi(m_repo->updateTask(plain, TaskEdit{.title = "Plain three"})); }},
        {"completed", [&] { awaitUi(m_repo->completeTask(old)); }},
        {"a due time passed",
         [&] {
             now = local(2026, 3, 10, 15, 30);
             // Time passing writes nothing, so the signal is sent by hand to make the screen look
             // at the clock again. At 15:30 the task due at 15:00 becomes overdue.
             Q_EMIT m_catalog->changed();
         }},
    };
    // This task is renamed by some cases but not completed, moved or deleted, so its row can be
    // expected to keep both selection and focus throughout.
    screen->selection().toggle(plain);
    for (const Case& c : cases) {
        screen->list()->setFocus();
        screen->list()->setFocusedRow(screen->list()->indexOfTask(plain));
        const QStringList before = shown(screen);
        c.act();
        // Waits for the change itself before looking at the focus, which must be checked before
        // the fresh screen opens on top.
        ASSERT_TRUE(waitUntil([&] { return shown(screen) != before; })) << c.what;
        EXPECT_EQ(screen->list()->focusedTaskId(), plain) << c.what;
        EXPECT_TRUE(screen->list()->hasFocus()) << c.what;
        EXPECT_TRUE(screen->selection().contains(plain)) << c.what;
        TodayScreen* fresh = open();
        ASSERT_TRUE(waitUntil([&] { return fresh->list()->entryCount() > 0; })) << c.what;
        // Copied before the pop, so nothing is read from the fresh screen once it has left the
        // stack.
        const QStringList expected = shown(fresh);
        m_window->stack().pop();
        EXPECT_TRUE(waitUntil([&] { return shown(screen) == expected; }))
            << c.what << ": " << shown(screen).join(" | ").toStdString() << " instead of "
            << expected.join(" | ").toStdString();
    }
}

TEST_F(TodayScreenTest, GoalCardTapOpensProgress) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    open();
    auto* card = m_window->findChild<GoalCard*>();
    ASSERT_NE(card, nullptr);
    // Compared with the depth after the click, so the test does not depend on how many screens lie
    // below.
    const int depth = m_window->stack().depth();
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(m_window->stack().depth(), depth + 1);
    EXPECT_EQ(m_window->stack().top()->accessibleName(), "Productivity");
}

TEST_F(TodayScreenTest, RescheduleToTomorrowOnTheAutumnChangeAndUndo) {
    // Set before the clock, so that the local times below are meant in this zone.
    ScopedTimeZone zone("Europe/Berlin");
    // This day has 25 hours, so 24 hours after its midnight is 23:00 on the same date. "Tomorrow"
    // has to be counted in calendar days to come out as the 26th.
    ScopedClock clock(local(2026, 10, 25, 12, 0)); // clocks went back at 03:00
    const QString a = dated("A", "2026-10-20", "09:00");
    const QString b = dated("B", "2026-10-23");
    TodayScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("# Overdue 2"); }));
    FakePrompts prompts;
    // Index 1 is "To tomorrow" in the list of options checked below.
    prompts.pick(1);
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    ASSERT_TRUE(barShows("Rescheduled 2 tasks"));
    EXPECT_EQ(prompts.asked()[0].title, "Reschedule overdue tasks");
    EXPECT_EQ(prompts.asked()[0].options, QStringList({"To today", "To tomorrow", "Pick a date…"}));
    EXPECT_EQ(task(a).dueDate, std::optional<QString>("2026-10-26"));
    EXPECT_EQ(task(a).dueTime, std::optional<QString>("09:00"));
    EXPECT_EQ(task(b).dueDate, std::optional<QString>("2026-10-26"));
    undo();
    EXPECT_TRUE(waitUntil([&] { return task(a).dueDate == std::optional<QString>("2026-10-20"); }));
    EXPECT_EQ(task(a).dueTime, std::optional<QString>("09:00"));
    EXPECT_EQ(task(b).dueDate, std::optional<QString>("2026-10-23"));
}

TEST_F(TodayScreenTest, RescheduleToAPickedDayOrNothing) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    const QString a = dated("A", "2026-03-01");
    TodayScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("# Overdue 1"); }));
    FakePrompts prompts;
    // The first answer chooses "Pick a date…" and the second closes the picker that follows, so
    // two dialogs are asked and nothing is written.
    prompts.pick(2).dismiss(); // the picker cancelled
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    ASSERT_TRUE(waitUntil([&] { return prompts.asked().size() == 2; }));
    settle(100);
    EXPECT_EQ(task(a).dueDate, std::optional<QString>("2026-03-01"));
    EXPECT_EQ(bar(), "");
    const PromptRequest& picker = prompts.asked()[1];
    EXPECT_EQ(picker.date, QDate(2026, 3, 10));
    // Unlike the picker for selected tasks, this one starts at today: an overdue task cannot be
    // given another past date.
    EXPECT_EQ(picker.first, QDate(2026, 3, 10));
    EXPECT_EQ(picker.last, QDate(2036, 1, 1));

    prompts.pick(2).date(QDate(2026, 3, 20));
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    ASSERT_TRUE(barShows("Rescheduled 1 task"));
    EXPECT_EQ(task(a).dueDate, std::optional<QString>("2026-03-20"));

    // Dismissed: nothing.
    const QString b = dated("B", "2026-03-02");
    // The first task now lies in the future, so the count of one stands for the new task alone.
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("# Overdue 1"); }));
    // Removes the message of the successful reschedule, which would otherwise fail the check for
    // an empty bar.
    m_window->host().hideBar();
    // The queued answers are used up, so the first dialog is dismissed.
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    settle(100);
    EXPECT_EQ(task(b).dueDate, std::optional<QString>("2026-03-02"));
    EXPECT_EQ(bar(), "");
}

TEST_F(TodayScreenTest, RefusedRescheduleShowsTheErrorWithoutUndo) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    const QString shared = awaitUi(m_repo->createProject("Shared"));
    const QString a = dated("A", "2026-03-01", {}, shared);
    // Shared after the task is added, because a viewer's writes are refused, and that refusal is
    // what the reschedule must run into.
    share(shared, "viewer");
    TodayScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("# Overdue 1"); }));
    FakePrompts prompts;
    prompts.pick(0);
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    ASSERT_TRUE(waitUntil([&] { return !bar().isEmpty(); }));
    // The bar already has its text; the extra time would let an Undo appear if one were offered.
    settle(100);
    EXPECT_EQ(m_window->host().barAction(), nullptr) << bar().toStdString();
    EXPECT_EQ(task(a).dueDate, std::optional<QString>("2026-03-01"));
}

TEST_F(TodayScreenTest, RescheduleEndsAfterItsWriteAndUndoBar) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    const QString a = dated("A", "2026-03-01");
    TodayScreen* screen = open();
    FakePrompts prompts;
    prompts.pick(2).date(QDate(2026, 3, 12));
    const Task before = task(a);
    // Called directly instead of through the button, so that its future can be awaited. The checks
    // after it do not poll: the future may finish only once the date is written and the bar is
    // showing.
    awaitUi(rescheduleOverdue(screen, {before}));
    EXPECT_EQ(bar(), "Rescheduled 1 task");
    EXPECT_EQ(task(a).dueDate, std::optional<QString>("2026-03-12"));
}

TEST_F(TodayScreenTest, ColoursFollowAThemeSwitch) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    dated("A", "2026-03-01");
    TodayScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return rows(screen->list()).contains("# Overdue 1"); }));
    // Covers the Today screen, so the switch has to reach a screen that is not on top as well as
    // the one that is.
    auto* search = qobject_cast<SearchScreen*>(
        m_window->stack().push([](QWidget* parent) { return new SearchScreen(parent); }));
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The theme belongs to the whole application. The destructor puts the light one back even when
    // an ASSERT leaves the test early, so that later tests do not run in the dark one.
    struct Restore {
        QApplication* app;
        ~Restore() { applyTheme(*app, ThemeBrightness::Light); }
    } restore{app};
    applyTheme(*app, ThemeBrightness::Dark);
    settle(50);
    const ColorScheme& dark = currentScheme();

    EXPECT_TRUE(
        screen->findChild<QToolButton*>("addTask")->styleSheet().contains(dark.primaryContainer.name()));
    EXPECT_TRUE(screen->findChild<GoalCard*>()->styleSheet().contains(dark.surfaceContainerLow.name()));
    // Entry 0 is the goal card, so the overdue header is entry 1. Its colour is stored in the
    // entry itself, so the list entries have to be renewed on a switch, not just repainted.
    const auto* overdue = std::get_if<HeaderEntry>(&screen->list()->entry(1));
    ASSERT_NE(overdue, nullptr);
    EXPECT_EQ(overdue->color, std::optional<QColor>(dark.error));
    EXPECT_EQ(search->findChild<QLabel*>("searchHint")->palette().color(QPalette::WindowText), dark.outline);
}

TEST_F(TodayScreenTest, SelectionModeHidesAddAndBackClears) {
    ScopedClock clock(local(2026, 3, 10, 14, 0));
    const QString a = dated("A", "2026-03-10");
    // Lies below the Today screen so that there is something to go back to. An unchanged depth
    // then means that going back was used for the selection.
    m_window->stack().push([](QWidget* p) { return new QWidget(p); });
    TodayScreen* screen = open();
    const int depth = m_window->stack().depth();
    screen->selection().toggle(a);
    settle(0);
    EXPECT_EQ(findNamed(m_window.get(), "Add task"), nullptr);
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("1 selected"));
    // Reports the step as handled although no screen is popped: the first one ends the selection
    // and brings the add button back.
    EXPECT_TRUE(m_window->stack().back());
    EXPECT_EQ(m_window->stack().depth(), depth);
    EXPECT_FALSE(screen->selection().active());
    EXPECT_NE(findNamed(m_window.get(), "Add task"), nullptr);
}
