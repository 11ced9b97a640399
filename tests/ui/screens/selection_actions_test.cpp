/*
 * Checks what the buttons shown for selected tasks do: complete, reschedule, and the "More" menu
 * with priority, project, label and delete. The fixture pushes a selectable screen, a test toggles
 * task ids in its selection and clicks a button, and FakePrompts supplies the answers to the
 * dialogs. The outcome is read back from the repository, the selection and the message bar with
 * its Undo. An action that goes through ends the selection, while a cancelled one, or one refused
 * before it changed anything, leaves it in place for another try.
 */
#include "ui/screens/selection_actions.h"

#include "screen_fixture.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/screen.h"
#include "ui/views/task_tree.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class BulkActions : public ScreenTest {
protected:
    // The clock is set in the initializer list, so the day is already fixed when the body builds
    // the screen. The base class must have made the window in its own constructor, since SetUp()
    // runs later than this.
    BulkActions()
        : m_clock(local(2026, 3, 10, 12, 0)) {
        ScreenFields f;
        f.title = QStringLiteral("Today");
        f.selectable = true;
        m_screen = qobject_cast<Screen*>(
            m_window->stack().push([f](QWidget* parent) { return new Screen(parent, f); }));
    }
    // Toggles, so an id that is still selected would be taken out. Callers need a selection
    // without these ids, which is why tests that loop check or clear it first.
    void select(const QStringList& ids) {
        for (const QString& id : ids)
            m_screen->selection().toggle(id);
        settle(0);
    }
    QString dated(const QString& title, const std::optional<QString>& date,
                  const std::optional<QString>& time = {}, const QString& project = "inbox") {
        NewTask t;
        t.dueDate = date;
        t.dueTime = time;
        t.projectId = project;
        return addTask(title, t);
    }
    // Chooses a "More" item by its index, then answers its choice dialog with `choice`.
    void more(FakePrompts& prompts, int item, std::optional<int> choice = std::nullopt) {
        prompts.pick(item);
        if (choice)
            prompts.pick(*choice);
        ASSERT_TRUE(clickButton(m_window.get(), "More"));
    }
    bool selected() const { return m_screen->selection().active(); }

    ScopedClock m_clock;
    Screen* m_screen = nullptr;
};

} // namespace

TEST_F(BulkActions, CompleteThenUndo) {
    const QString a = dated("A", "2026-03-10");
    const QString b = dated("B", std::nullopt);
    // The second round selects the same task again, so it relies on the first having ended the
    // selection and on its Undo having reopened the task. One and two ids cover both forms of the
    // message.
    for (const QStringList& ids : {QStringList{a}, QStringList{a, b}}) {
        SCOPED_TRACE(ids.size());
        select(ids);
        ASSERT_TRUE(clickButton(m_window.get(), "Complete"));
        ASSERT_TRUE(barShows(ids.size() == 1 ? "1 task completed" : "2 tasks completed"));
        EXPECT_FALSE(selected());
        for (const QString& id : ids)
            EXPECT_TRUE(task(id).completedAt.has_value());
        undo();
        for (const QString& id : ids)
            EXPECT_TRUE(waitUntil([&] { return !task(id).completedAt.has_value(); }));
    }
}

TEST_F(BulkActions, RescheduleKeepsTimesAndUndoGivesEachItsOwnDate) {
    // Three starting points: a date with a time, no date, and a date alone. A shared new date must
    // leave the time as it was, and Undo must not give the three a common old date.
    const QString a = dated("A", "2026-03-01", "09:30");
    const QString b = dated("B", std::nullopt);
    const QString c = dated("C", "2026-02-14");
    FakePrompts prompts;
    prompts.date(QDate(2026, 4, 1));
    select({a, b, c});
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    ASSERT_TRUE(barShows("Rescheduled 3"));
    ASSERT_EQ(prompts.asked().size(), 1);
    // The picker opens on today, not on the date of a selected task. Days in the past may be
    // chosen, back to the start of the previous year.
    EXPECT_EQ(prompts.asked()[0].date, QDate(2026, 3, 10));
    EXPECT_EQ(prompts.asked()[0].first, QDate(2025, 1, 1));
    EXPECT_EQ(prompts.asked()[0].last, QDate(2036, 1, 1));
    EXPECT_FALSE(selected());
    EXPECT_EQ(task(a).dueDate, std::optional<QString>("2026-04-01"));
    EXPECT_EQ(task(a).dueTime, std::optional<QString>("09:30"));
    EXPECT_EQ(task(b).dueDate, std::optional<QString>("2026-04-01"));
    undo();
    EXPECT_TRUE(waitUntil([&] { return task(a).dueDate == std::optional<QString>("2026-03-01"); }));
    // Polled for the first task but read directly for the other two, so their old dates must be
    // back by the time the first one's is.
    EXPECT_EQ(task(b).dueDate, std::nullopt);
    EXPECT_EQ(task(c).dueDate, std::optional<QString>("2026-02-14"));

    select({a});
    prompts.date(QDate(2026, 4, 2));
    ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
    EXPECT_TRUE(barShows("Rescheduled 1"));
}

TEST_F(BulkActions, CancelledChoicesKeepTheSelectionAndChangeNothing) {
    const QString a = dated("A", "2026-03-01");
    // With no label at all, the label item shows a message instead of a choice, and that case
    // would not reach two dialogs. The wait is needed because the catalog follows the repository
    // with a delay.
    awaitUi(m_repo->createLabel("home"));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->labels().size() == 1; }));
    select({a});
    struct Case {
        const char* name;
        std::function<void(FakePrompts&)> act;
        int dialogs; // the menu and the dismissed choice
    };
    const Case cases[] = {
        {"date", [&](FakePrompts&) { ASSERT_TRUE(clickButton(m_window.get(), "Reschedule")); }, 1},
        {"priority", [&](FakePrompts& p) { more(p, 0); }, 2},
        {"project", [&](FakePrompts& p) { more(p, 1); }, 2},
        {"label", [&](FakePrompts& p) { more(p, 2); }, 2},
        {"menu", [&](FakePrompts&) { ASSERT_TRUE(clickButton(m_window.get(), "More")); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that asked() counts the dialogs of this case alone.
        FakePrompts prompts; // answers nothing more: every dialog is dismissed
        c.act(prompts);
        settle(100);
        EXPECT_EQ(prompts.asked().size(), c.dialogs);
        // The cases rely on this too: the task is selected once before the loop, and the buttons
        // are there to click just as long as the selection lasts.
        EXPECT_TRUE(selected());
        const Task t = task(a);
        EXPECT_EQ(t.dueDate, std::optional<QString>("2026-03-01"));
        EXPECT_EQ(t.priority, 4);
        EXPECT_EQ(t.projectId, "inbox");
        EXPECT_TRUE(m_catalog->labelsFor(a).isEmpty());
        EXPECT_EQ(bar(), "");
    }
}

TEST_F(BulkActions, PriorityMoveAndLabel) {
    const QString a = dated("A", std::nullopt);
    const QString b = dated("B", std::nullopt);
    const QString work = awaitUi(m_repo->createProject("Work"));
    const QString team = awaitUi(m_repo->createProject("Team", Repo::kDefaultProjectColor, work));
    const QString deep = awaitUi(m_repo->createProject("Deep", Repo::kDefaultProjectColor, team));
    // Three are expected, not four: the inbox is not part of this tree, though the project choice
    // lists it first.
    ASSERT_TRUE(waitUntil([&] { return m_catalog->projectTree().size() == 3; }));
    FakePrompts prompts;

    // The two tasks start with different priorities, 2 and the default 4. The choice at index 3
    // stands for priority 4, so the first task really changes and no option is shown as the
    // current one.
    awaitUi(m_repo->updateTask(a, TaskEdit{.priority = 2}));
    select({a, b});
    more(prompts, 0, 3);
    ASSERT_TRUE(waitUntil([&] { return !selected(); }));
    EXPECT_EQ(task(a).priority, 4);
    EXPECT_EQ(task(b).priority, 4);
    const PromptRequest& priority = prompts.asked().back();
    EXPECT_EQ(priority.title, "Priority");
    EXPECT_EQ(priority.options, QStringList({"Priority 1", "Priority 2", "Priority 3", "No priority"}));
    EXPECT_EQ(priority.selected, -1);
    EXPECT_EQ(bar(), "");

    select({a, b});
    // Index 3 is "Deep", counting from the inbox at 0. Names are indented by four spaces per
    // level, so a project two levels down has eight.
    more(prompts, 1, 3);
    ASSERT_TRUE(waitUntil([&] { return !selected(); }));
    EXPECT_EQ(task(a).projectId, deep);
    EXPECT_EQ(task(b).projectId, deep);
    EXPECT_EQ(prompts.asked().back().title, "Move to project");
    EXPECT_EQ(prompts.asked().back().options, QStringList({"Inbox", "Work", "    Team", "        Deep"}));

    select({a});
    // No label exists yet, so there is no second dialog. The selection stays, and the later label
    // step uses it without selecting again.
    more(prompts, 2);
    ASSERT_TRUE(barShows("Create a label first (Browse, Labels)."));
    EXPECT_TRUE(selected());

    const QString home = awaitUi(m_repo->createLabel("home"));
    awaitUi(m_repo->createLabel("errand"));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->labels().size() == 2; }));
    // The index is looked up, so the test does not depend on the order in which the catalog lists
    // labels.
    const int homeIndex = m_catalog->labels()[0].id == home ? 0 : 1;
    more(prompts, 2, homeIndex);
    ASSERT_TRUE(waitUntil([&] { return !selected() && m_catalog->labelsFor(a).size() == 1; }));
    EXPECT_EQ(m_catalog->labelsFor(a)[0].id, home);
    EXPECT_EQ(prompts.asked().back().title, "Add label");
}

TEST_F(BulkActions, DeleteThenUndo) {
    const QString a = dated("A", std::nullopt);
    const QString child = [&] {
        NewTask t;
        t.parentId = a;
        return addTask("child", t);
    }();
    FakePrompts prompts;
    select({a});
    more(prompts, 3);
    // The subtask is deleted along with its parent, but the message counts just the selected task.
    // No further answer was queued, so the deletion does not wait for a confirmation.
    ASSERT_TRUE(barShows("1 task deleted"));
    EXPECT_FALSE(selected());
    EXPECT_TRUE(task(a).deletedAt.has_value());
    EXPECT_TRUE(task(child).deletedAt.has_value());
    undo();
    EXPECT_TRUE(waitUntil([&] { return !task(a).deletedAt && !task(child).deletedAt; }));
}

TEST_F(BulkActions, RefusedWritesKeepTheSelectionAndOfferNoUndo) {
    const QString shared = awaitUi(m_repo->createProject("Shared"));
    const QString a = dated("A", "2026-03-01", {}, shared);
    // Comes after the task is added, because a viewer may not write to the project.
    share(shared, "viewer");
    struct Case {
        const char* name;
        std::function<void(FakePrompts&)> act;
    };
    const Case cases[] = {
        {"complete", [&](FakePrompts&) { ASSERT_TRUE(clickButton(m_window.get(), "Complete")); }},
        {"reschedule",
         [&](FakePrompts& p) {
             p.date(QDate(2026, 4, 1));
             ASSERT_TRUE(clickButton(m_window.get(), "Reschedule"));
         }},
        {"delete", [&](FakePrompts& p) { more(p, 3); }},
    };
    select({a});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the message of the case before, otherwise the wait for a non-empty bar would end
        // at once on old text.
        m_window->host().hideBar();
        FakePrompts prompts;
        c.act(prompts);
        ASSERT_TRUE(waitUntil([&] { return !bar().isEmpty(); }));
        // Gives a late Undo or a late write time to show up before their absence is checked.
        settle(100);
        EXPECT_EQ(m_window->host().barAction(), nullptr) << bar().toStdString();
        EXPECT_TRUE(selected());
        const Task t = task(a);
        EXPECT_FALSE(t.completedAt.has_value());
        EXPECT_FALSE(t.deletedAt.has_value());
        EXPECT_EQ(t.dueDate, std::optional<QString>("2026-03-01"));
    }
}

// The tasks before a refused one stay done; the refusal comes with an Undo for them.
TEST_F(BulkActions, ARefusalPartWayComesWithTheUndoOfWhatWasDone) {
    const QString shared = awaitUi(m_repo->createProject("Shared"));
    const QString mine = dated("Mine", "2026-03-10");
    const QString theirs = dated("Theirs", "2026-03-10", {}, shared);
    share(shared, "viewer");
    struct Case {
        const char* name;
        std::function<void(FakePrompts&)> act;
        std::function<bool(const Task&)> done;
    };
    const Case cases[] = {
        {"complete", [&](FakePrompts&) { ASSERT_TRUE(clickButton(m_window.get(), "Complete")); },
         [](const Task& t) { return t.completedAt.has_value(); }},
        {"delete", [&](FakePrompts& p) { more(p, 3); },
         [](const Task& t) { return t.deletedAt.has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window->host().hideBar();
        // The writable task goes in first, so that there is something done, and something to undo,
        // when the second one is refused.
        select({mine, theirs});
        FakePrompts prompts;
        c.act(prompts);
        ASSERT_TRUE(barShows("You can only look at this shared project: your role is \"Read only\"."));
        EXPECT_NE(m_window->host().barAction(), nullptr) << "an Undo for the task done before";
        EXPECT_TRUE(c.done(task(mine)));
        EXPECT_FALSE(c.done(task(theirs)));
        undo();
        EXPECT_TRUE(waitUntil([&] { return !c.done(task(mine)); }));
        // `select` toggles, so anything left selected here would be taken out at the start of the
        // next case.
        m_screen->selection().clear();
    }
}

TEST(BulkTexts, Plurals) {
    EXPECT_EQ(tasksDoneText(1, "completed"), "1 task completed");
    EXPECT_EQ(tasksDoneText(3, "completed"), "3 tasks completed");
    EXPECT_EQ(tasksDoneText(1, "deleted"), "1 task deleted");
}
