/*
 * Tests the screens reached from the Browse page (projects, filters, labels, trash, archive,
 * notes) together with the functions that build their rows. The PlaceLists tests call those
 * functions on plain values. The PlaceScreensTest tests push a screen in a real window, write
 * through the repository and wait until the screen or the Catalog has followed, since a finished
 * write is not yet a visible one. Several of them hold on to a widget pointer across a write, to
 * prove that a row was kept and not rebuilt. Prompts are answered by FakePrompts, whose answers
 * are set before the click that asks.
 */
#include "ui/screens/place_screens.h"

#include "core/filter.h"
#include "screen_fixture.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/screen.h"
#include "ui/views/entry_list.h"
#include "ui/views/task_collection.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The title serves as the id, and the three timestamps share one moment, so the completion time
// alone tells such tasks apart.
Task doneTask(const QString& title, const QDateTime& completedAt) {
    Task t;
    t.id = title;
    t.title = title;
    t.projectId = QStringLiteral("inbox");
    t.completedAt = completedAt;
    t.createdAt = completedAt;
    t.updatedAt = completedAt;
    return t;
}

// Headers as "# label [count]", rows as their titles.
QStringList describe(const QList<ListEntry>& entries) {
    QStringList out;
    // Entries of other kinds are skipped, so a comparison by this text says nothing about widgets
    // or slots in the list.
    for (const ListEntry& e : entries) {
        if (const auto* h = std::get_if<HeaderEntry>(&e))
            out.append("# " + h->label + (h->count ? QString(" " + QString::number(*h->count)) : QString()));
        else if (const auto* t = std::get_if<TaskEntry>(&e))
            out.append(t->row.task->title);
    }
    return out;
}

// One string per row: "# " for a heading, with " +" and the tooltip of its add button if it has
// one; "~ " for a note; the indent in front of a project. A row in the favourites block starts
// with "* " instead, and a heart marks a favourite at its usual place.
QStringList describe(const QList<BrowseRow>& rows) {
    QStringList out;
    for (const BrowseRow& r : rows) {
        switch (r.kind) {
        case BrowseRow::Kind::heading:
            out.append("# " + r.text + (r.addTooltip.isEmpty() ? QString() : QString(" +" + r.addTooltip)));
            break;
        case BrowseRow::Kind::note:
            out.append("~ " + r.text);
            break;
        case BrowseRow::Kind::project:
            out.append((r.favoriteRow ? QString("* ") : QString::number(r.indent) + " ") + r.text +
                       (r.shared ? " (shared)" : "") + (r.favorite && !r.favoriteRow ? " ♥" : ""));
            break;
        // Links, filters, labels and other kinds give their bare text, so the expected lists
        // cannot tell those kinds apart.
        default:
            out.append(QString(r.favoriteRow ? "* " : "") + r.text +
                       (r.favorite && !r.favoriteRow ? " ♥" : ""));
        }
    }
    return out;
}

} // namespace

TEST(PlaceLists, CompletedHeadingsFollowTheLocalCompletionDay) {
    const QDateTime now(QDate(2026, 3, 10), QTime(18, 0));
    // "early today" at 00:05 and "last night" at 23:55 are ten minutes apart but belong to
    // different days, so grouping by elapsed time would fail here. The tasks are given newest
    // first, and the entries keep that order.
    const TaskList tasks{doneTask("late today", QDateTime(QDate(2026, 3, 10), QTime(17, 0))),
                         doneTask("early today", QDateTime(QDate(2026, 3, 10), QTime(0, 5))),
                         doneTask("last night", QDateTime(QDate(2026, 3, 9), QTime(23, 55))),
                         doneTask("last week", QDateTime(QDate(2026, 3, 2), QTime(9, 0)))};
    EXPECT_EQ(describe(completedEntries(tasks, now)),
              QStringList({"# 10 March · Tuesday · Today", "late today", "early today", "# 9 March · Monday",
                           "last night", "# 2 March · Monday", "last week"}));
    // With no tasks there is not even a heading for today.
    EXPECT_TRUE(completedEntries({}, now).isEmpty());
}

TEST(PlaceLists, TrashNeverListsTheInbox) {
    Project inbox;
    inbox.id = "inbox";
    Project work;
    work.id = "p1";
    Task t;
    t.id = "t1";
    // The Inbox is known by its id, "inbox". It is dropped from the projects, so a trash that
    // holds nothing else counts as empty.
    const TrashContent onlyProject = trashContent({inbox, work}, {});
    ASSERT_EQ(onlyProject.projects.size(), 1);
    EXPECT_EQ(onlyProject.projects.first().id, "p1");
    EXPECT_FALSE(onlyProject.empty());
    EXPECT_TRUE(trashContent({inbox}, {}).empty());
    // Here the task alone makes the content non-empty.
    EXPECT_FALSE(trashContent({inbox}, {t}).empty());
}

TEST(PlaceLists, EmptyFilterMessageQuotesTheQuery) {
    EXPECT_EQ(filterEmptyMessage("p1 & today"), "No open task fits \"p1 & today\".");
}

class PlaceScreensTest : public ScreenTest {
protected:
    // The stack hands back the widget it pushed, and the cast turns it into a Screen. If the
    // factory made something else, the expectation fails and the result is null.
    template <class Make> Screen* push(Make make) {
        auto* s = dynamic_cast<Screen*>(m_window->stack().push(make));
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Returns the new project's id. It waits for the write but not for the Catalog, so a test that
    // reads the project from there has to wait for that itself.
    QString project(const QString& name, const std::optional<QString>& parent = std::nullopt) {
        return awaitUi(m_repo->createProject(name, Repo::kDefaultProjectColor, parent));
    }
    QString inProject(const QString& title, const QString& projectId) {
        NewTask t;
        t.projectId = projectId;
        return addTask(title, t);
    }
    // The row showing `title` that holds a button named `button`.
    QAbstractButton* rowButton(QWidget* root, const QString& title, const QString& button) {
        for (QWidget* w : findAllNamed(root, title)) {
            if (QAbstractButton* b = findButton(w, button))
                return b;
        }
        return nullptr;
    }
    // Gives the accessible names of the tool buttons that are not hidden within the screen.
    // isVisibleTo() asks relative to `s`, so the answer holds even while another page covers it.
    QStringList appBar(Screen* s) {
        QStringList names;
        for (auto* b : s->findChildren<QToolButton*>()) {
            if (b->isVisibleTo(s))
                names.append(b->accessibleName());
        }
        return names;
    }
};

TEST_F(PlaceScreensTest, ProjectScreensTitleActionsAndEmptyTexts) {
    // The Inbox as a tab: search, no back, no heart or menu, its own empty text.
    Screen* inbox = push([](QWidget* p) { return makeProjectScreen(p, "inbox", true); });
    // The empty text appears once the task query has answered, so the wait also makes sure the
    // screen is filled before its fields are read.
    ASSERT_TRUE(waitUntil([&] { return findNamed(m_window.get(), "Inbox is empty") != nullptr; }));
    EXPECT_EQ(inbox->fields().title, "Inbox");
    EXPECT_FALSE(inbox->fields().subpage);
    QStringList bar = appBar(inbox);
    EXPECT_TRUE(bar.contains("Search"));
    EXPECT_TRUE(bar.contains("View options"));
    EXPECT_FALSE(bar.contains("Add to favorites"));
    EXPECT_FALSE(bar.contains("More"));

    // The same Inbox pushed as a page: back, no search.
    Screen* page = push([](QWidget* p) { return makeProjectScreen(p, "inbox", false); });
    EXPECT_TRUE(page->fields().subpage);
    bar = appBar(page);
    EXPECT_TRUE(bar.contains("Back"));
    EXPECT_FALSE(bar.contains("Search"));

    // An unknown project: "Project", the options button and the menu, no heart.
    Screen* unknown = push([](QWidget* p) { return makeProjectScreen(p, "nope", false); });
    // An id the Catalog does not know still opens a page: the title falls back to a general word,
    // and the heart is left out, as there is no project to mark.
    ASSERT_TRUE(waitUntil([&] { return findNamed(unknown, "No tasks yet") != nullptr; }));
    EXPECT_EQ(unknown->fields().title, "Project");
    bar = appBar(unknown);
    EXPECT_TRUE(bar.contains("More"));
    EXPECT_FALSE(bar.contains("Add to favorites"));

    // A real project: the heart writes the flag; new tasks default to it.
    const QString id = project("Garden");
    Screen* garden = push([id](QWidget* p) { return makeProjectScreen(p, id, false); });
    // The title follows the Catalog, which may learn of the new project only after the page is
    // built.
    ASSERT_TRUE(waitUntil([&] { return garden->fields().title == "Garden"; }));
    EXPECT_EQ(garden->fields().defaultProjectId, id);
    ASSERT_TRUE(clickButton(garden, "Add to favorites"));
    // The button changes its name once the stored flag has come back, so the Catalog can be read
    // right after this wait.
    ASSERT_TRUE(waitUntil([&] { return findButton(garden, "Remove from favorites") != nullptr; }));
    EXPECT_TRUE(m_catalog->project(id)->isFavorite);
    inProject("Dig", id);
    auto* view = garden->findChild<TaskCollectionView*>();
    // The page was open and empty when the task was added, so this shows that it follows later
    // writes.
    ASSERT_TRUE(waitUntil([&] { return view->collection().tasks.size() == 1; }));
}

TEST_F(PlaceScreensTest, ProjectMenuCallsTheProjectMenuWithEachKey) {
    const QString id = project("Garden");
    QStringList keys;
    // Copies the present destinations and replaces one of them, so the rest of the screen's
    // navigation keeps working. The changed set is installed before the screen is pushed.
    Destinations d = Destinations::of(m_window.get());
    d.projectMenu = [&keys](QWidget*, const QString& projectId, const QString& key) {
        keys.append(projectId + ":" + key);
        // The menu expects a future; a finished one lets the screen carry on at once.
        return QtFuture::makeReadyFuture();
    };
    m_scope->setDestinations(d);
    Screen* s = push([id](QWidget* p) { return makeProjectScreen(p, id, false); });
    ASSERT_TRUE(waitUntil([&] { return s->fields().title == "Garden"; }));
    FakePrompts prompts;
    // The index counts from 0: Share…, Edit project, Add section, Project notes.
    prompts.pick(3); // "Project notes"
    ASSERT_TRUE(clickButton(s, "More"));
    ASSERT_TRUE(waitUntil([&] { return !keys.isEmpty(); }));
    // The handler receives the project and a fixed key, not the label the user sees, so a label
    // can be reworded without touching the handler.
    EXPECT_EQ(keys, QStringList({id + ":notes"}));
    // Exactly one prompt was shown, the menu itself; the replaced handler opens nothing of its
    // own.
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked().first().options,
              QStringList({"Share…", "Edit project", "Add section", "Project notes", "Duplicate",
                           "Export to CSV", "Save as template", "Archive", "Delete"}));
}

TEST_F(PlaceScreensTest, FilterBranchesErrorsAndDeletion) {
    const QString work = project("Work");
    inProject("Report", work);
    NewTask urgent;
    urgent.priority = 1;
    addTask("Call", urgent);
    // The comma separates two branches. "Report" is in Work without priority 1, and "Call" has
    // priority 1 outside Work, so each task fits just one branch.
    const QString both = awaitUi(m_repo->createFilter(Repo::kDefaultProjectColor, "Both", "#Work, p1"));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->filter(both).has_value(); }));

    // Two branches: a header per branch with its own count.
    m_window->stack().push([](QWidget* p) { return new QWidget(p); });
    // The plain page pushed before gives the stack something to return to when the deletion below
    // pops this one.
    Screen* s = push([both](QWidget* p) { return makeFilterScreen(p, both); });
    auto* blocks = s->findChild<EntryList*>();
    ASSERT_TRUE(waitUntil([&] {
        QList<ListEntry> entries;
        // A missing list leaves `entries` empty, so the wait runs out and the test fails instead
        // of reading through a null pointer.
        for (int i = 0; blocks && i < blocks->entryCount(); ++i)
            entries.append(blocks->entry(i));
        return describe(entries) == QStringList({"# #Work 1", "Report", "# p1 1", "Call"});
    }));
    EXPECT_EQ(s->fields().subtitle, "#Work, p1");

    // A query that no longer compiles shows its error and leads to the editor.
    exec("UPDATE filters SET query = 'p1 &' WHERE id = ?", {both});
    // The statement above changes the query behind the repository's back. This edit sets the name
    // and leaves the query alone, and it is the ordinary write that makes the screen read the
    // filter again.
    awaitUi(m_repo->updateFilter(both, FilterEdit{.name = QString("Broken")}));
    ASSERT_TRUE(waitUntil([&] { return findButton(s, "Edit the filter") != nullptr; }));
    // Taken while the filter page is on top. The editor must add one page, and the deletion must
    // end one below this depth.
    const int depth = m_window->stack().depth();
    ASSERT_TRUE(clickButton(s, "Edit the filter"));
    EXPECT_EQ(m_window->stack().depth(), depth + 1);
    // Closes the editor, so that the menu is opened from the filter page itself.
    m_window->stack().pop();

    // Deleting pops the page and offers Undo, which brings the filter back.
    FakePrompts prompts;
    prompts.pick(1);
    ASSERT_TRUE(clickButton(s, "More"));
    ASSERT_TRUE(barShows("Filter deleted"));
    EXPECT_EQ(m_window->stack().depth(), depth - 1);
    // The Undo bar can show before the Catalog has dropped the filter. Without this wait the last
    // check could pass on the old entry, before Undo had done anything.
    ASSERT_TRUE(waitUntil([&] { return !m_catalog->filter(both); }));
    undo();
    EXPECT_TRUE(waitUntil([&] { return m_catalog->filter(both).has_value(); }));
}

// A write replaces a few rows of the open tasks: those are matched again, the others keep their
// verdicts, and every result must be what matching the whole list afresh gives.
TEST_F(PlaceScreensTest, FilterMatchesAgainOnlyTheReplacedRows) {
    // Two branches, priority 1 and a text search, so a single changed row can alter one verdict
    // and keep the other.
    const CompiledFilter filter = parseFilter("p1, search: call", m_catalog->filterEnv());
    auto make = [](const QString& id, int priority, const QString& title) {
        Task t;
        t.id = id;
        t.title = title;
        t.projectId = "inbox";
        t.priority = priority;
        return t;
    };
    // At the start "a" fits both branches, "b" the search only, "d" the priority only and "c"
    // neither.
    const TaskList start{make("a", 1, "call mum"), make("b", 4, "call dad"), make("c", 4, "write"),
                         make("d", 1, "plan")};
    // The cases keep this key to stand for the same query at the same time. The last one raises
    // the final value from 100 to 101 to stand for another minute.
    const FilterMatch::Key key{"q", 1, 100};
    struct Case {
        const char* name;
        std::function<TaskList(const TaskList&)> next;
        FilterMatch::Key key;
        // Whether the match reports row swaps after the update instead of leaving it at the new
        // lists.
        bool swaps;
    };
    // Puts one new shared row at `at` and carries the others over from the list, as a write to a
    // single task would.
    const auto replaced = [](const TaskList& from, qsizetype at, const Task& row) {
        QList<Shared<Task>> rows = from.rows().toList();
        rows[at] = Shared<Task>(row);
        return TaskList(rows);
    };
    // Swaps are expected in the first case alone: "a" keeps priority 1 and still contains "call",
    // so its row can be exchanged in place in both branches. "b" loses the search match and "c"
    // gains priority 1, which changes the length of a branch. A removed row or a new minute gives
    // no swaps either.
    const QList<Case> cases{
        {"a title that keeps both verdicts",
         [&](const TaskList& l) { return replaced(l, 0, make("a", 1, "call mum now")); }, key, true},
        {"a title that leaves a branch",
         [&](const TaskList& l) { return replaced(l, 1, make("b", 4, "visit dad")); }, key, false},
        {"a priority that joins a branch",
         [&](const TaskList& l) { return replaced(l, 2, make("c", 1, "write")); }, key, false},
        {"a row removed", [](const TaskList& l) { return l.mid(1); }, key, false},
        {"the same rows in another minute", [](const TaskList& l) { return l; }, {"q", 1, 101}, false},
    };
    for (const Case& c : cases) {
        // Each case starts with a new match, filled from `start` by the next line, so that the
        // second update has earlier verdicts to build on.
        FilterMatch match;
        (void)match.update(filter, key, start, *m_catalog);
        const TaskList next = c.next(start);
        const QList<TaskList> got = match.update(filter, c.key, next, *m_catalog);
        // A match without any history gives the reference result. The lists have to agree in
        // branches, sizes and each row, whatever shortcut the other one took.
        FilterMatch fresh;
        const QList<TaskList> want = fresh.update(filter, c.key, next, *m_catalog);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (qsizetype b = 0; b < got.size(); ++b) {
            ASSERT_EQ(got[b].size(), want[b].size()) << c.name << ", branch " << b;
            for (qsizetype i = 0; i < got[b].size(); ++i)
                EXPECT_TRUE(got[b].row(i).sameRow(want[b].row(i)))
                    << c.name << ", branch " << b << ", row " << i;
        }
        EXPECT_EQ(match.swaps().has_value(), c.swaps) << c.name;
    }
}

// The facts a match keeps beside its rows name projects by their places in the Catalog: when
// those places move (a project before another one goes), a filter compiled afresh over the same
// rows still matches what the rows' texts say.
TEST_F(PlaceScreensTest, AFilterOverTheSameRowsFollowsTheProjectsPlaces) {
    // The order of creation matters: Home comes before Work, so deleting Home moves Work to
    // another place.
    const QString home = awaitUi(m_repo->createProject("Home"));
    const QString work = awaitUi(m_repo->createProject("Work"));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->project(work).has_value(); }));
    auto make = [](const QString& id, const QString& project) {
        Task t;
        t.id = id;
        t.title = id;
        t.projectId = project;
        return t;
    };
    // The rows stay the same objects in both updates, so anything the match keeps beside them is
    // still at hand the second time.
    const TaskList rows{make("at-home", home), make("at-work", work), make("in-inbox", "inbox")};
    const auto titles = [](const TaskList& list) {
        QStringList out;
        for (const Task& t : list)
            out.append(t.title);
        return out;
    };
    FilterMatch match;
    const CompiledFilter before = parseFilter("#Work", m_catalog->filterEnv());
    EXPECT_EQ(titles(match.update(before, {"#Work", 1, 100}, rows, *m_catalog).first()),
              QStringList{"at-work"});
    awaitUi(m_repo->deleteProject(home, false));
    ASSERT_TRUE(waitUntil([&] { return !m_catalog->project(home).has_value(); }));
    const CompiledFilter after = parseFilter("#Work", m_catalog->filterEnv());
    // Guards the set-up: if the stamp had not changed, the check below would pass without testing
    // anything.
    ASSERT_NE(after.projectsStamp, before.projectsStamp);
    // The same match is used again with the new filter. "at-home" still names the deleted project;
    // facts kept from before the move could confuse its place with the one Work has now.
    EXPECT_EQ(titles(match.update(after, {"#Work", 2, 101}, rows, *m_catalog).first()),
              QStringList{"at-work"});
}

TEST_F(PlaceScreensTest, OneBranchFilterAndMissingFilter) {
    const QString id = awaitUi(m_repo->createFilter(Repo::kDefaultProjectColor, "Urgent", "p1"));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->filter(id).has_value(); }));
    Screen* s = push([id](QWidget* p) { return makeFilterScreen(p, id); });
    // There are no tasks at all, so the single branch is empty and the page shows a message that
    // quotes the query.
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "No open task fits \"p1\".") != nullptr; }));
    EXPECT_TRUE(findNamed(s, "Nothing matches") != nullptr);

    // With an id that does not exist the page is complete as soon as it is pushed, so no wait is
    // needed. It offers no add button, as there is no filter to add a task under.
    Screen* gone = push([](QWidget* p) { return makeFilterScreen(p, "missing"); });
    EXPECT_EQ(gone->fields().title, "Filter");
    EXPECT_FALSE(gone->fields().showAdd);
    EXPECT_TRUE(findNamed(gone, "This filter no longer exists.") != nullptr);
}

TEST_F(PlaceScreensTest, TrashRestoreAndDeleteForever) {
    const QString trashed = project("Old");
    const QString t = inProject("Buried", trashed);
    const QString kept = addTask("Keep me");
    awaitUi(m_repo->deleteTask(kept));
    // With true the project's task goes to the trash as well: "Buried" was never deleted by itself
    // but is expected in the list below.
    awaitUi(m_repo->deleteProject(trashed, true));
    Screen* s = push([](QWidget* p) { return makeTrashScreen(p); });
    ASSERT_TRUE(
        waitUntil([&] { return findNamed(s, "Buried") != nullptr && findNamed(s, "Keep me") != nullptr; }));
    EXPECT_TRUE(findNamed(s, "Items are removed for good 30 days after they were deleted.") != nullptr);

    // Cancelling "Delete forever?" writes nothing.
    FakePrompts prompts;
    // The answer is queued before the click, because the prompt opens as a result of it.
    prompts.no();
    QAbstractButton* forever = rowButton(s, "Keep me", "Delete forever");
    ASSERT_NE(forever, nullptr);
    forever->click();
    ASSERT_TRUE(waitUntil([&] { return prompts.asked().size() == 1; }));
    EXPECT_EQ(prompts.asked().first().title, "Delete forever?");
    EXPECT_EQ(prompts.asked().first().message, "This cannot be undone.");
    EXPECT_EQ(prompts.asked().first().action, "Delete forever");
    // A refusal leaves no change to wait for, so a wrong write gets this time to land before the
    // task is read back.
    settle(100);
    EXPECT_TRUE(awaitUi(m_repo->getTask(kept)).has_value());

    // A task whose project is still trashed comes back to the Inbox.
    QAbstractButton* restore = rowButton(s, "Buried", "Restore");
    ASSERT_NE(restore, nullptr);
    restore->click();
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Buried") == nullptr; }));
    // Restoring the task does not restore its project, so keeping the old project id would leave
    // it in a place that is still trashed.
    EXPECT_EQ(task(t).projectId, "inbox");
    EXPECT_FALSE(task(t).deletedAt.has_value());

    prompts.yes();
    rowButton(s, "Keep me", "Delete forever")->click();
    // getTask() still returned this task while it lay in the trash, so an empty result means that
    // the row itself is gone.
    ASSERT_TRUE(waitUntil([&] { return !awaitUi(m_repo->getTask(kept)).has_value(); }));
}

// Restoring, deleting for good and any other write keep the rows that still stand, the scroll
// position, and the focus at the same control of the row that takes a removed row's place.
TEST_F(PlaceScreensTest, TrashKeepsItsRowsScrollAndFocusAcrossWrites) {
    // Forty rows make the list taller than its view, which the scroll checks need.
    for (int i = 1; i <= 40; ++i)
        awaitUi(m_repo->deleteTask(addTask(QStringLiteral("Task %1").arg(i))));
    Screen* s = push([](QWidget* p) { return makeTrashScreen(p); });
    auto* area = s->findChild<QScrollArea*>(QStringLiteral("trashRows"));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(waitUntil([&] { return findAllNamed(s, "Restore").size() == 40; }));
    // A scroll bar clamps its value to the maximum, so setting 900 before the rows are laid out
    // would leave it lower.
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->maximum() > 900; }));
    area->verticalScrollBar()->setValue(900);
    QWidget* kept = findNamed(s, "Task 3");
    ASSERT_NE(kept, nullptr);
    // Compares the widget itself and not its text: a rebuilt row with the same title would be a
    // different pointer.
    const auto standing = [&] { return findNamed(s, "Task 3") == kept; };

    struct Step {
        const char* what;
        std::function<void()> act;
        // A step with a name here is over when that row has left. A null pointer means no row
        // leaves, so the loop waits a fixed time instead.
        const char* gone; // the row that leaves
    };
    // Declared before the steps, whose lambdas hold a reference to it.
    FakePrompts prompts;
    const Step steps[] = {
        {"restore", [&] { rowButton(s, "Task 20", "Restore")->click(); }, "Task 20"},
        {"delete forever",
         [&] {
             prompts.yes();
             rowButton(s, "Task 21", "Delete forever")->click();
         },
         "Task 21"},
        {"a task added elsewhere", [&] { addTask(QStringLiteral("Fresh")); }, nullptr},
        {"a task trashed elsewhere", [&] { awaitUi(m_repo->deleteTask(addTask(QStringLiteral("Late")))); },
         nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        if (step.gone) {
            ASSERT_TRUE(waitUntil([&] { return findNamed(s, step.gone) == nullptr; }));
        } else {
            settle(150);
        }
        // Checked after each step, so a failure names the step that moved the list. The position
        // has to hold when a row goes and when one is added.
        EXPECT_EQ(area->verticalScrollBar()->value(), 900);
        EXPECT_TRUE(standing()) << "the row of a task that stays is the same row";
    }
    // Shows that the last step did reach the screen; without it, an unchanged scroll position
    // could simply mean that nothing was updated.
    EXPECT_NE(findNamed(s, "Late"), nullptr);

    // The keyboard's "Restore" of a row passes the focus to the same button of the next row.
    QList<QWidget*> buttons = findAllNamed(area->widget(), "Restore");
    // The order in which widgets are found need not be the order on the screen, so the buttons are
    // sorted by their height in the window. The next one in the list is then the row below.
    std::sort(buttons.begin(), buttons.end(), [](QWidget* a, QWidget* b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    QAbstractButton* restore = rowButton(s, "Task 10", "Restore");
    ASSERT_NE(restore, nullptr);
    const qsizetype at = buttons.indexOf(restore);
    // "Task 10" must not be the last row, as the test needs a neighbour that can take the focus.
    ASSERT_TRUE(at >= 0 && at + 1 < buttons.size());
    QWidget* next = buttons[at + 1];
    // Space reaches the button that has the focus, so the row is restored by keyboard, with the
    // focus inside the row about to vanish.
    restore->setFocus(Qt::TabFocusReason);
    QTest::keyClick(restore, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Task 10") == nullptr; }));
    // `next` was taken before the write, so this shows both that the neighbour's row was kept and
    // that its button received the focus.
    EXPECT_EQ(QApplication::focusWidget(), next);
}

TEST_F(PlaceScreensTest, ArchivedProjectsKeepTheirRowsAndScrollAcrossWrites) {
    QStringList ids;
    for (int i = 1; i <= 30; ++i) {
        // Kept in order of creation, so ids[27] is "Attic 28".
        ids << project(QStringLiteral("Attic %1").arg(i));
        awaitUi(m_repo->updateProject(ids.last(), ProjectEdit{.isArchived = true}));
    }
    Screen* s = push([](QWidget* p) { return makeArchivedProjectsScreen(p); });
    auto* area = s->findChild<QScrollArea*>(QStringLiteral("archivedRows"));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(waitUntil([&] { return findAllNamed(s, "Unarchive").size() == 30; }));
    // As in the trash test, the range must be large enough first, or the value set next would be
    // clamped.
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->maximum() > 600; }));
    area->verticalScrollBar()->setValue(600);
    QWidget* kept = findNamed(s, "Attic 28");
    ASSERT_NE(kept, nullptr);

    rowButton(s, "Attic 12", "Unarchive")->click();
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Attic 12") == nullptr; }));
    EXPECT_EQ(area->verticalScrollBar()->value(), 600);
    // The same pointer as before the write, so the row was not built again.
    EXPECT_EQ(findNamed(s, "Attic 28"), kept);

    // A new name shows in the row that stands.
    awaitUi(m_repo->updateProject(ids[27], ProjectEdit{.name = QStringLiteral("Loft")}));
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Loft") != nullptr; }));
    // The renamed row is the very widget found earlier as "Attic 28": its text was updated in
    // place.
    EXPECT_EQ(findNamed(s, "Loft"), kept);
    // A write that has nothing to do with archived projects; the time given after it lets a
    // needless reload disturb the scroll position.
    addTask(QStringLiteral("Fresh"));
    settle(150);
    EXPECT_EQ(area->verticalScrollBar()->value(), 600);
}

TEST_F(PlaceScreensTest, ProjectNotesKeepTypedTextUntilStored) {
    const QString id = project("Garden");
    Screen* s = push([id](QWidget* p) { return makeProjectNotesScreen(p, id); });
    ASSERT_TRUE(waitUntil([&] { return s->fields().title == "Garden notes"; }));
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "No notes yet") != nullptr; }));
    auto* field = s->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);

    // Blanks alone make no note. The field is left as typed, which also shows that it is cleared
    // only after a note was stored.
    field->setText("   ");
    ASSERT_TRUE(clickButton(s, "Add note"));
    settle(100);
    EXPECT_EQ(field->text(), "   ");

    field->setText("Buy seeds ");
    // Return does the same as the button. The note is stored without the trailing blank, so it is
    // looked up as "Buy seeds".
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Buy seeds") != nullptr; }));
    EXPECT_EQ(field->text(), "");

    // A refused note stays in the field and its message shows.
    share(id, "viewer");
    // The project is now shared with the viewer role, whose writes are refused. The typed text
    // must survive the refusal, so that the user does not lose it.
    field->setText("Read only");
    ASSERT_TRUE(clickButton(s, "Add note"));
    ASSERT_TRUE(waitUntil([&] { return !bar().isEmpty(); }));
    EXPECT_EQ(field->text(), "Read only");
}

TEST_F(PlaceScreensTest, BrowseRowsAndTheirRules) {
    awaitUi(m_repo->setSetting("karma.enabled", "false"));
    Screen* s = push([](QWidget* p) { return makeBrowseScreen(p); });
    // browseRows() below reads the Catalog directly, so the setting has to have arrived there
    // first.
    ASSERT_TRUE(waitUntil([&] { return !m_catalog->karmaEnabled(); }));
    // The second argument says whether there are archived projects; true adds a last row for them.
    // The sections without content each show a note in place of rows.
    const QStringList empty = describe(browseRows(*m_catalog, false));
    EXPECT_EQ(empty,
              QStringList({"Completed", "Activity", "Join a shared project", "Import tasks", "Trash",
                           "Help: Quick Add, repeats, filters", "# Projects +New project",
                           "~ Projects group related tasks. Tap + to create one.", "# Filters +New filter",
                           "~ A filter is a saved search such as \"p1 & overdue\". Tap + to make one.",
                           "# Labels +New label",
                           "~ Labels group tasks across projects. Type %label in Quick Add or tap + here."}));

    // Three nested projects, so that the indent can be checked on more than one level.
    const QString top = project("Home");
    const QString mid = project("Kitchen", top);
    project("Drawer", mid);
    // Announced, so that the Catalog's shared-projects list follows.
    awaitUi(m_db->run([top](Connection& c) {
        auto q = c.prepare("INSERT INTO shared_projects (project_id, owner_id, my_role, members_json) "
                           "VALUES (?, 'owner-1', 'editor', '[]')",
                           Announce::Yes);
        q.bindList({top});
        q.execute();
    }));
    const QString label = awaitUi(m_repo->createLabel("errand"));
    awaitUi(m_repo->updateLabel(label, LabelEdit{.isFavorite = true}));
    // Projects, sharing and label reach the Catalog separately, so all of them are awaited
    // together. The label's presence is tested before it is read.
    ASSERT_TRUE(waitUntil([&] {
        return m_catalog->projectTree().size() == 3 && m_catalog->isShared(top) && m_catalog->label(label) &&
               m_catalog->label(label)->isFavorite;
    }));
    // The indent starts at 16 and grows by 24 a level: 16, 40, 64. The favourite label appears
    // twice, once under Favorites and once with a heart in its own section. Projects and Labels
    // have lost their notes now that they have rows, while Filters keeps its own.
    EXPECT_EQ(describe(browseRows(*m_catalog, true)),
              QStringList({"Completed", "Activity", "Join a shared project", "Import tasks", "Trash",
                           "Help: Quick Add, repeats, filters", "# Favorites", "* errand",
                           "# Projects +New project", "16 Home (shared)", "40 Kitchen", "64 Drawer",
                           "# Filters +New filter",
                           "~ A filter is a saved search such as \"p1 & overdue\". Tap + to make one.",
                           "# Labels +New label", "errand ♥", "Archived projects"}));

    // "New label" of "%" is refused with the repository's message.
    FakePrompts prompts;
    // The prompt accepts the text, and the refusal comes from the repository: "%" is just the mark
    // written before a label and leaves no name behind.
    prompts.text("%");
    ASSERT_TRUE(clickButton(s, "New label"));
    EXPECT_TRUE(barShows("A label needs a name"));
    EXPECT_EQ(prompts.asked().first().title, "New label");
    EXPECT_EQ(prompts.asked().first().hint, "Label name");
    EXPECT_EQ(prompts.asked().first().action, "Add");

    // The archived row follows the screen's own query.
    EXPECT_TRUE(findNamed(s, "Archived projects") == nullptr);
    // The true passed to browseRows() above did not touch the screen; its row comes and goes with
    // the stored flag, in both directions.
    awaitUi(m_repo->updateProject(mid, ProjectEdit{.isArchived = true}));
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Archived projects") != nullptr; }));
    awaitUi(m_repo->updateProject(mid, ProjectEdit{.isArchived = false}));
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "Archived projects") == nullptr; }));
}

TEST_F(PlaceScreensTest, ArchivedProjectsUnarchive) {
    Screen* s = push([](QWidget* p) { return makeArchivedProjectsScreen(p); });
    // The empty text stands there before anything is archived, so the page needs no first result
    // to show it.
    EXPECT_TRUE(findNamed(s, "No archived projects.") != nullptr);
    const QString id = project("Attic");
    awaitUi(m_repo->updateProject(id, ProjectEdit{.isArchived = true}));
    ASSERT_TRUE(waitUntil([&] { return findButton(s, "Unarchive") != nullptr; }));
    ASSERT_TRUE(clickButton(s, "Unarchive"));
    // The last row has gone and the empty text is back, so the page moves both ways between its
    // two states.
    ASSERT_TRUE(waitUntil([&] { return findNamed(s, "No archived projects.") != nullptr; }));
    EXPECT_FALSE(m_catalog->project(id)->isArchived);
}

TEST_F(PlaceScreensTest, LabelScreenListsItsTasksAndSurvivesItsLabel) {
    const QString label = awaitUi(m_repo->createLabel("errand"));
    NewTask linked;
    // The link is made by id; the second task has none and must stay out of the list.
    linked.labelIds = {label};
    addTask("Post the parcel", linked);
    addTask("Unlabelled");
    Screen* s = push([label](QWidget* p) { return makeLabelScreen(p, label); });
    auto* list = s->findChild<EntryList*>();
    ASSERT_TRUE(waitUntil([&] { return list->entryCount() == 1; }));
    EXPECT_EQ(s->fields().title, "%errand");
    // The rows come from whichever projects the tasks are in, so each shows its project. They
    // offer no handle, and the list takes no drops.
    const auto& row = std::get<TaskEntry>(list->entry(0));
    EXPECT_EQ(row.row.task->title, "Post the parcel");
    EXPECT_TRUE(row.showProject && row.showDetails);
    EXPECT_FALSE(row.dragHandle || row.dropKey);
    EXPECT_FALSE(list->takesDrops());

    awaitUi(m_repo->deleteLabel(label));
    // The page stays open after its label is deleted. The title is the "%" prefix with an empty
    // name after it, and the rows go.
    ASSERT_TRUE(waitUntil([&] { return s->fields().title == "%" && list->entryCount() == 0; }));
    EXPECT_TRUE(findNamed(s, "No tasks with this label") != nullptr);
}

namespace {
// Takes a copy, so the entries shown at one moment can be compared after the list has changed.
QList<ListEntry> entriesOf(const EntryList* list) {
    QList<ListEntry> out;
    for (int i = 0; i < list->entryCount(); ++i)
        out.append(list->entry(i));
    return out;
}
} // namespace

// A long list shows its top first: rows only, no section header, count, end or empty text, and
// the whole list after it. A write made while only the top shows is in the list that follows.
TEST_F(PlaceScreensTest, ALongProjectShowsItsTopFirstAndKeepsAWriteMadeMeanwhile) {
    const QString id = project("Long");
    awaitUi(m_repo->createSection(id, "Later"));
    // One statement makes 20000 tasks, "t0" to "t19999", with the sort order following the number.
    // Each number ending in 9 becomes a subtask of the one before it, as "t9" under "t8". None is
    // put in the section, so "Later" stays empty.
    exec(QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
             "INSERT INTO tasks (created_at, updated_at, id, title, project_id, parent_id, sort_order) "
             "SELECT 1000 + i, 1, 't' || i, 'Task ' || i, ?, "
             "CASE WHEN i % 10 = 9 THEN 't' || (i - 1) ELSE NULL END, i FROM n"),
         {id});
    ASSERT_TRUE(waitUntil([&] { return m_catalog->sectionsOf(id).size() == 1; }));

    Screen* s = push([id](QWidget* p) { return makeProjectScreen(p, id, false); });
    auto* view = s->findChild<TaskCollectionView*>();
    // Filled at most once a run, by the waiting condition below. If it is still empty afterwards,
    // the short first state was never seen.
    std::optional<QList<ListEntry>> first;
    ASSERT_TRUE(waitUntil([&] {
        // The condition is also the probe: each time it is asked it looks for the first short list
        // and keeps a copy, then goes on waiting for the full one.
        if (!first && view->collection().firstRowsOnly)
            first = entriesOf(view->list());
        return view->collection().tasks.size() == 20000;
    }));
    // Whether the short state is seen depends on timing. On a run where the full list came first
    // there is nothing to check, so the test is skipped and not failed.
    if (!first)
        GTEST_SKIP() << "the whole list came before its top was shown";
    const QStringList top = describe(*first);
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.first(), "Task 0");
    // The top is the real beginning of the list in its sort order, not some rows that happened to
    // be read first.
    EXPECT_EQ(top.mid(0, 3), QStringList({"Task 0", "Task 1", "Task 2"}));
    for (const ListEntry& e : *first)
        EXPECT_TRUE(std::holds_alternative<TaskEntry>(e)) << top.join(", ").toStdString();

    // Again, with a write while the top shows.
    m_window->stack().pop();
    // Clears the copy from the first run, so that the edit below is sent when the new screen shows
    // its own top.
    first.reset();
    s = push([id](QWidget* p) { return makeProjectScreen(p, id, false); });
    view = s->findChild<TaskCollectionView*>();
    QFuture<void> edit;
    ASSERT_TRUE(waitUntil([&] {
        // `first` is set in this branch, so the edit is sent once, however often the condition is
        // asked.
        if (!first && view->collection().firstRowsOnly) {
            first = entriesOf(view->list());
            TaskEdit e;
            e.title = QStringLiteral("Edited first");
            edit = m_repo->updateTask("t0", e);
        }
        // A full list read before the edit would have the right size but the old title, so the
        // wait ends only when both are right and the short state is over.
        return view->collection().tasks.size() == 20000 && !view->collection().firstRowsOnly &&
               view->collection().tasks.first().title == "Edited first";
    }));
    if (!first)
        GTEST_SKIP() << "the whole list came before its top was shown";
    EXPECT_TRUE(edit.isFinished());
    EXPECT_EQ(describe(entriesOf(view->list())).first(), "Edited first");
    // The header with its count of 0 belongs to the full list, whereas the short one had task rows
    // only.
    EXPECT_TRUE(describe(entriesOf(view->list())).contains("# Later 0"));
}
