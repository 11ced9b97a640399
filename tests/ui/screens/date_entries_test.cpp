/*
 * Checks how date-based task lists become the flat entries of a list view: headers with counts,
 * task rows and the goal card. Each test builds tasks with dated(), passes them through a builder
 * with a fixed `now`, and compares the entries as short strings made by describe(). The goal card
 * is replaced by a named label, so the tests need no real card.
 */
#include "ui/screens/date_entries.h"

#include "test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The id doubles as the title. Without a date the task is undated, and without a time it is due on
// the whole day.
Task dated(const QString& id, const std::optional<QString>& date, const std::optional<QString>& time = {}) {
    Task t{};
    t.id = id;
    t.title = id;
    t.projectId = QStringLiteral("inbox");
    t.dueDate = date;
    t.dueTime = time;
    return t;
}

// One line per entry: "goal 5", "header Overdue 2", "task a" (+ " handle").
QStringList describe(const QList<ListEntry>& entries) {
    QStringList out;
    for (const ListEntry& e : entries) {
        if (const auto* h = std::get_if<HeaderEntry>(&e)) {
            out.append(QStringLiteral("header ") + h->label +
                       (h->count ? QLatin1Char(' ') + QString::number(*h->count) : QString()));
        } else if (const auto* t = std::get_if<TaskEntry>(&e)) {
            // These hold for each task row the date lists make, so they are checked here and not
            // spelled out in the strings.
            EXPECT_EQ(t->row.depth, 0);
            EXPECT_TRUE(t->showProject);
            EXPECT_TRUE(t->showDetails);
            EXPECT_FALSE(t->dropKey.has_value());
            out.append(QStringLiteral("task ") + t->row.task->id +
                       (t->dragHandle ? QStringLiteral(" handle") : QString()));
        } else if (const auto* w = std::get_if<WidgetEntry>(&e)) {
            out.append(w->child ? w->child->objectName() : QStringLiteral("widget"));
            delete w->child;
        } else {
            out.append(QStringLiteral("slot"));
        }
    }
    return out;
}

DateListWidgets fakeWidgets() {
    DateListWidgets w;
    w.goalCard = [](int goal) {
        auto* label = new QLabel;
        // The goal number goes into the object name, which lets describe() show that the builder
        // passed it on.
        label->setObjectName(QStringLiteral("goal %1").arg(goal));
        return label;
    };
    return w;
}

} // namespace

TEST(DateEntries, TodayList) {
    const QDateTime now = local(2026, 3, 10, 14, 0);
    struct Case {
        const char* name;
        TaskList tasks;
        // As the cases show, the values stand for karma on, the daily goal and a wide window. The
        // card needs the first to be true and the goal above zero: {true, 5, false} shows it,
        // {true, 0, false} and {false, 5, false} do not.
        TodayListOptions options;
        QStringList entries;
    };
    // Task "b" of the first case is due today at 08:00, which is before 14:00, so it counts as
    // overdue. The Today header still appears, with 0, because there are overdue tasks above it;
    // with no tasks at all neither header is made.
    const Case cases[] = {
        {"only overdue tasks give Today with 0",
         {dated("a", "2026-03-09"), dated("b", "2026-03-10", "08:00")},
         {false, 5, false},
         {"header Overdue 2", "task a", "task b", "header Today 0"}},
        {"overdue then today",
         {dated("o", "2026-03-01"), dated("t", "2026-03-10", "15:00")},
         {true, 0, false},
         {"header Overdue 1", "task o", "header Today 1", "task t"}},
        {"nothing due: only the goal card", {}, {true, 5, false}, {"goal 5"}},
        {"karma off hides the card",
         {dated("t", "2026-03-10")},
         {false, 5, false},
         {"header Today 1", "task t"}},
        {"a wide window gives handles",
         {dated("o", "2026-03-09"), dated("t", "2026-03-10")},
         {true, 3, true},
         {"goal 3", "header Overdue 1", "task o handle", "header Today 1", "task t handle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(buildTodayEntries(c.tasks, now, c.options, fakeWidgets())), c.entries);
    }
}

TEST(DateEntries, UpcomingList) {
    const QDateTime now = local(2026, 3, 10, 14, 0);
    // "t1" is due at 18:00, after `now`, so it stands under today and not under Overdue.
    const TaskList tasks{dated("old", "2026-03-01"), dated("t1", "2026-03-10", "18:00"),
                         dated("w1", "2026-03-11"), dated("m1", "2026-03-12"), dated("m2", "2026-03-12")};
    EXPECT_EQ(describe(buildUpcomingEntries(splitUpcoming(tasks, now, now.date()), now, fakeWidgets())),
              QStringList({"header Overdue 1", "task old", "header 10 March · Tuesday · Today 1", "task t1",
                           "header 11 March · Wednesday · Tomorrow 1", "task w1",
                           "header 12 March · Thursday 2", "task m1", "task m2"}));
    // The focus moves to 11 March while `now` stays on the 10th. Overdue and today's tasks drop
    // out, and the 11th is still called Tomorrow, since that word follows `now` and not the focus.
    EXPECT_EQ(
        describe(buildUpcomingEntries(splitUpcoming(tasks, now, QDate(2026, 3, 11)), now, fakeWidgets())),
        QStringList({"header 11 March · Wednesday · Tomorrow 1", "task w1", "header 12 March · Thursday 2",
                     "task m1", "task m2"}));
}

TEST(DateEntries, OverdueHeaderCarriesReschedule) {
    QWidget context;
    HeaderEntry h = overdueEntry(&context, {dated("a", "2026-03-01"), dated("b", "2026-03-02")});
    // Takes charge of the trailing widget. It is declared after `context` and so deleted first; a
    // child deleted first leaves its parent's list, so it is not deleted twice even if `context`
    // is its parent.
    std::unique_ptr<QWidget> trailing(h.trailing);
    EXPECT_EQ(h.label, "Overdue");
    EXPECT_EQ(h.count, std::optional<int>(2));
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(trailing->accessibleName(), "Reschedule");
    EXPECT_TRUE(h.color.has_value());
    // The header itself does nothing on a tap and takes no drops; rescheduling goes through the
    // trailing widget.
    EXPECT_FALSE(h.onTap);
    EXPECT_FALSE(h.dropKey.has_value());
}
