/*
 * Exercises the page of a single task inside a window with a page stack: the tests type, click and
 * answer prompts, then compare the stored task with what the page shows. The page saves its text
 * after a pause in typing, when it closes, and before an action that reads the stored task, and
 * many tests turn on the order of those writes. Writes, catalog updates and rebuilt rows arrive
 * asynchronously, so the tests wait for a condition and settle for a while where nothing more
 * should happen. Widgets are mostly looked up afresh by name, since a write can replace them.
 * Small tests without a page cover menu items, comment stamps and reaction groups.
 */
#include "detail_fixture.h"

#include "data/sql.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/views/task_actions.h"
#include "ui/views/task_tile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Counts the writes to one task row: every write re-delivers its watch.
class WriteCounter {
public:
    // Returns after the first delivery, which is the row as it stands. A write made after
    // construction is therefore not mixed up with it.
    WriteCounter(Repo& repo, const QString& id) {
        // The callback holds `this`, so a counter has to stay where it was built and must not be
        // copied or moved.
        m_sub = repo.watchTask(id).listen([this](const std::optional<Task>&) { ++m_deliveries; });
        waitUntil([&] { return m_deliveries > 0; });
    }
    // Takes off the initial delivery: three deliveries mean two writes.
    [[nodiscard]] int writes() const { return m_deliveries - 1; }

private:
    int m_deliveries = 0;
    // Declared after the count, so it is destroyed first and the subscription ends before the
    // number it changes is gone.
    Subscription m_sub;
};

// Moves the cursor to the end first, so the keys add to the text already there.
void typeInto(QPlainTextEdit* field, const QString& keys) {
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, keys);
}

// Empties the field with a key press, not by setting its text, so that the change takes the same
// way as a user's edit. An empty `text` just clears the field.
void replaceText(QPlainTextEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(field, text);
}

} // namespace

TEST_F(DetailTest, ShowsLoadingForAMissingRowAndGoneForATrashedOne) {
    // An id without a row cannot be told from a row that has yet to arrive, so the page goes on
    // loading and does not claim that the task is gone.
    TaskDetailPage* missing = open(QStringLiteral("no-such-task"), false);
    settle(300);
    EXPECT_TRUE(findNamed(missing, QStringLiteral("Loading")));
    EXPECT_FALSE(visibleTexts(missing).contains(QStringLiteral("This task is no longer here.")));
    m_window->stack().pop();

    const QString id = addTask(QStringLiteral("Old"));
    (void)await(m_repo->deleteTask(id));
    // A trashed task still has its row, which is how the page can tell that it is gone. It does
    // not count as loaded.
    TaskDetailPage* trashed = open(id, false);
    EXPECT_TRUE(waitUntil(
        [&] { return visibleTexts(trashed).contains(QStringLiteral("This task is no longer here.")); }));
    EXPECT_FALSE(trashed->loaded());

    // A task trashed while shown turns the page to gone; restored, it shows the typed text.
    m_window->stack().pop();
    const QString live = addTask(QStringLiteral("Live"));
    TaskDetailPage* page = open(live);
    // The task is trashed right after these keys, with their save still pending. The text has to
    // survive in the field until the task is restored.
    typeInto(page->titleField(), QStringLiteral(" typed"));
    (void)await(m_repo->deleteTask(live));
    EXPECT_TRUE(waitUntil(
        [&] { return visibleTexts(page).contains(QStringLiteral("This task is no longer here.")); }));
    await(m_repo->restoreTasks({live}));
    EXPECT_TRUE(waitUntil([&] { return page->titleField()->isVisible(); }));
    EXPECT_EQ(page->titleField()->toPlainText(), QStringLiteral("Live typed"));
}

// Saving waits for a pause in the typing, so a burst of keys costs one write with the final text.
TEST_F(DetailTest, ThreeKeysTwoHundredMsApartWriteOnceAfterTheLast) {
    const QString id = addTask(QStringLiteral("Plan"));
    TaskDetailPage* page = open(id);
    WriteCounter counter(*m_repo, id);
    for (const char* key : {"a", "b", "c"}) {
        typeInto(page->titleField(), QString::fromLatin1(key));
        QTest::qWait(200);
    }
    // About 600 ms have passed since the first key but 200 ms since the last, so a delay counted
    // from the first key could have written by now.
    EXPECT_EQ(counter.writes(), 0) << "each key restarts the delay";
    EXPECT_TRUE(waitUntil([&] { return counter.writes() >= 1; }));
    // Long enough for a second write to come, if there were one.
    settle(700);
    EXPECT_EQ(counter.writes(), 1);
    EXPECT_EQ(task(id).title, QStringLiteral("Planabc"));
}

TEST_F(DetailTest, SavesTheTrimmedTitleKeepsTheStoredOneWhenBlankAndTheDescriptionAsTyped) {
    const QString id = addTask(QStringLiteral("Stored"));
    TaskDetailPage* page = open(id);
    replaceText(page->titleField(), QStringLiteral("  Spaced  "));
    replaceText(page->descriptionField(), QStringLiteral("  notes  "));
    EXPECT_TRUE(waitUntil([&] { return task(id).title == QStringLiteral("Spaced"); }));
    EXPECT_EQ(task(id).description, QStringLiteral("  notes  "));
    // Trimming applies to what is stored. The field keeps its spaces, so the text does not jump
    // under the user's cursor.
    EXPECT_EQ(page->titleField()->toPlainText(), QStringLiteral("  Spaced  "));

    replaceText(page->titleField(), QStringLiteral("   "));
    replaceText(page->descriptionField(), QString());
    // The emptied description shows that the save has run, so the title checked next was kept on
    // purpose and is not merely waiting to be written.
    EXPECT_TRUE(waitUntil([&] { return task(id).description.isEmpty(); }));
    EXPECT_EQ(task(id).title, QStringLiteral("Spaced"));
}

TEST_F(DetailTest, TitleRefusesInputBeyondFiveHundredUnits) {
    const QString id = addTask(QString(499, QLatin1Char('x')));
    TaskDetailPage* page = open(id);
    // One unit is free: "y" brings the title to 500 and "z" is refused.
    typeInto(page->titleField(), QStringLiteral("yz"));
    EXPECT_EQ(page->titleField()->toPlainText().size(), 500);
    EXPECT_TRUE(page->titleField()->toPlainText().endsWith(QLatin1Char('y')));
}

// A title can come in longer than the field's limit (sync, a restore): the page shows it
// whole and never writes a cut of it, the field refuses growth, and shrinking still works.
TEST_F(DetailTest, AStoredTitleOverTheLimitStaysWholeUnlessTheUserShortensIt) {
    // Outside the basic plane, so it takes two UTF-16 units, and the limit counts units.
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        QString title;
    };
    // All three are over 500 units: 600 letters, 300 emoji at two units each, and 499 + 2 = 501.
    // In the last one a plain cut at 500 would split the emoji.
    const Case cases[] = {
        {"600 letters", QString(600, QLatin1Char('a'))},
        {"300 emoji", emoji.repeated(300)},
        {"499 letters and an emoji", QString(499, QLatin1Char('b')) + emoji},
    };
    // Stores the title with plain SQL instead of a repository call, so that a row over the limit
    // can exist at all in this test. Announce::No keeps the write quiet; the page opened
    // afterwards reads the row.
    const auto storeRaw = [&](const QString& id, const QString& title) {
        await(m_db->run([id, title](Connection& c) {
            auto q = c.prepare(QStringLiteral("UPDATE tasks SET title = ? WHERE id = ?"), Announce::No);
            q.bindList({title, id});
            q.execute();
        }));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = addTask(QStringLiteral("Short"));
        storeRaw(id, c.title);
        TaskDetailPage* page = open(id);
        QPlainTextEdit* title = page->titleField();
        EXPECT_EQ(title->toPlainText(), c.title);
        typeInto(title, QStringLiteral("z"));
        EXPECT_EQ(title->toPlainText(), c.title) << "growth past the limit is refused";
        // Changing the description makes the page save, and that save must carry the long title
        // through uncut.
        replaceText(page->descriptionField(), QStringLiteral("notes"));
        m_window->stack().pop();
        EXPECT_TRUE(waitUntil([&] { return task(id).description == QStringLiteral("notes"); }));
        EXPECT_EQ(task(id).title, c.title);
        settle(50);
        // The user did not shorten the title, so there is nothing to complain about, even though
        // the save left it over the limit.
        EXPECT_TRUE(bar().isEmpty()) << bar().toStdString();
    }

    // Shortened but still too long: the stored title stays and the user is told why;
    // shortened to the limit, it is written.
    const QString id = addTask(QStringLiteral("Short"));
    // Two over the limit, so the first Backspace leaves 501, which is still refused, and the
    // second leaves 500, which is stored.
    storeRaw(id, QString(502, QLatin1Char('c')));
    TaskDetailPage* page = open(id);
    QPlainTextEdit* title = page->titleField();
    title->setFocus();
    title->moveCursor(QTextCursor::End);
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_TRUE(barShows(QStringLiteral("A title holds at most 500 characters: shorten it to save it")));
    // The stored title still has its 502 units: a shorter text that is still too long is not
    // written, not even in part.
    EXPECT_EQ(task(id).title, QString(502, QLatin1Char('c')));
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return task(id).title == QString(500, QLatin1Char('c')); }));
}

// The text on the page wins over a change that came in from elsewhere while the page was open.
TEST_F(DetailTest, ClosingWritesThePageTextOverAnotherDevicesChange) {
    const QString id = addTask(QStringLiteral("Mine"));
    open(id);
    TaskEdit remote;
    remote.title = QStringLiteral("Theirs");
    await(m_repo->updateTask(id, remote));
    // Gives the other change time to reach the open page, so that closing really has something to
    // overrule.
    settle(100);
    // Moves the clock on, so that updatedAt tells the closing write from the earlier ones.
    ScopedClock later(test::local(2026, 12, 15, 10, 0, 0));
    m_window->stack().pop();
    EXPECT_TRUE(waitUntil([&] { return task(id).title == QStringLiteral("Mine"); }));
    EXPECT_EQ(task(id).updatedAt, test::local(2026, 12, 15, 10, 0, 0));
}

// A second page of one task would write its older text when it closes, over what the user
// typed on the first: opening the task again (a notification's open, the intent router's)
// shows the page that is there, also with its save still pending.
TEST_F(DetailTest, OpeningATaskAgainShowsItsPageAndKeepsTheLatestEdit) {
    struct Case {
        const char* name;
        bool waitForTheSave; // typed and stored before the second open, or still pending
    };
    for (const Case c : {Case{"stored", true}, Case{"pending", false}}) {
        SCOPED_TRACE(c.name);
        const QString id = addTask(QStringLiteral("Plan"));
        TaskDetailPage* page = open(id);
        openTask(page, addTask(QStringLiteral("Other"))); // a page above it
        // The root page, the task's page and the other task's page.
        ASSERT_EQ(m_window->stack().depth(), 3);
        if (c.waitForTheSave) {
            // The task's page is brought to the top and no new one is made. The other page stays
            // on the stack, so the depth remains 3.
            openTask(&m_window->stack(), id);
            ASSERT_EQ(m_window->stack().top(), page);
            typeInto(page->descriptionField(), QStringLiteral("call the venue"));
            ASSERT_TRUE(waitUntil([&] { return task(id).description == QStringLiteral("call the venue"); }));
        } else {
            // The other page is closed here, so this case ends at a depth of 2. The second open
            // follows the typing directly, inside the save delay.
            m_window->stack().pop();
            typeInto(page->descriptionField(), QStringLiteral("call the venue"));
            openTask(&m_window->stack(), id);
            ASSERT_EQ(m_window->stack().top(), page);
            settle(700); // the save is written meanwhile
        }
        EXPECT_EQ(m_window->stack().depth(), c.waitForTheSave ? 3 : 2) << "no second page of the task";
        // Closing the pages lets each make its last write. A leftover page with older text would
        // now overwrite the description.
        while (m_window->stack().depth() > 1)
            m_window->stack().pop();
        settle(100);
        EXPECT_EQ(task(id).description, QStringLiteral("call the venue"));
    }
}

// Each action that reads the stored task takes what the page shows, even right after a key.
TEST_F(DetailTest, MenuActionsAndMovesFirstWriteTheShownText) {
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->project(work).has_value(); }));
    NewTask inWork;
    inWork.projectId = work;
    const QString parent = addTask(QStringLiteral("Parent"), inWork);
    // The title the activity log gave the task's newest entry of `event`.
    const auto loggedTitle = [&](const QString& id, const char* event) {
        return await(m_db->run([id, event](Connection& c) {
            // The highest id is the newest entry. Without an entry the result is an empty string,
            // which fails the comparison.
            auto q = c.prepare(QStringLiteral("SELECT title FROM activity WHERE entity_id = ? AND event = ? "
                                              "ORDER BY id DESC LIMIT 1"));
            q.bindList({id, QString::fromLatin1(event)});
            return q.step() ? q.text(0) : QString();
        }));
    };
    struct Case {
        const char* name;
        std::function<void(TaskDetailPage*, const QString& id)> act;
        // Waits for the action to finish, then tells which title it worked with.
        std::function<QString(const QString& id)> titleUsed;
    };
    // The title is typed just before the action. "Report" in the copy or in the log would mean
    // that the action read the stored task before the page had saved.
    const Case cases[] = {
        {"duplicate",
         [](TaskDetailPage* p, const QString&) { p->menu(*p->task(), QStringLiteral("duplicate")); },
         [&](const QString& id) {
             // The copy's page is pushed over the original's, which makes three with the root
             // page.
             EXPECT_TRUE(waitUntil([&] { return m_window->stack().depth() == 3; }));
             const auto* copy = qobject_cast<TaskDetailPage*>(m_window->stack().top());
             return copy && copy->taskId() != id ? task(copy->taskId()).title : QString();
         }},
        {"make sub-task",
         [&](TaskDetailPage* p, const QString&) {
             // Parent was added to the project first and so heads the options, even with the tasks
             // of earlier cases still there.
             m_prompts.pick(0);
             p->menu(*p->task(), QStringLiteral("parent"));
         },
         [&](const QString& id) {
             EXPECT_TRUE(waitUntil([&] { return task(id).parentId == parent; }));
             return loggedTitle(id, "move");
         }},
        {"promote", [](TaskDetailPage* p, const QString&) { p->menu(*p->task(), QStringLiteral("promote")); },
         [&](const QString& id) {
             EXPECT_TRUE(waitUntil([&] { return !task(id).parentId; }));
             return loggedTitle(id, "move");
         }},
        {"move to project",
         [&](TaskDetailPage* p, const QString&) {
             m_prompts.pick(0); // Inbox
             ASSERT_TRUE(clickButton(p, QStringLiteral("Project")));
         },
         [&](const QString& id) {
             EXPECT_TRUE(waitUntil([&] { return task(id).projectId == QStringLiteral("inbox"); }));
             return loggedTitle(id, "move");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewTask args = inWork;
        // Promoting needs a task that has a parent to leave; the other cases start at the top
        // level.
        if (QLatin1String(c.name) == QLatin1String("promote"))
            args.parentId = parent;
        const QString id = addTask(QStringLiteral("Report"), args);
        TaskDetailPage* page = open(id);
        typeInto(page->titleField(), QStringLiteral(" v2"));
        c.act(page, id);
        EXPECT_EQ(c.titleUsed(id), QStringLiteral("Report v2"));
        // Each case starts from the root page alone, with the closing writes done.
        while (m_window->stack().depth() > 1)
            m_window->stack().pop();
        settle(100);
    }
}

// A paste beyond the title's limit is refused without wiping what Ctrl+Z can take back.
TEST_F(DetailTest, ARefusedPasteKeepsTheTitlesUndoHistory) {
    const QString id = addTask(QStringLiteral("Report"));
    TaskDetailPage* page = open(id);
    QPlainTextEdit* title = page->titleField();
    typeInto(title, QStringLiteral(" abc"));
    // The title has 10 units by now, so this paste would make 610. It is dropped as a whole and
    // not cut to the 490 that would fit.
    QGuiApplication::clipboard()->setText(QString(600, QLatin1Char('p')));
    title->paste();
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Report abc")) << "the paste is refused whole";
    // The typed " abc" is taken back in one step, which works only if the refused paste left the
    // undo history alone.
    QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Report"));
    // An undo is an edit like any other and is saved too.
    EXPECT_TRUE(waitUntil([&] { return task(id).title == QStringLiteral("Report"); }));
    // A paste that fits still goes in.
    QGuiApplication::clipboard()->setText(QStringLiteral(" final"));
    title->paste();
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Report final"));
}

TEST(TaskMenu, ItemsFollowTheTask) {
    struct Case {
        const char* name;
        std::optional<QString> recurrence;
        std::optional<QString> dueDate;
        std::optional<QString> parentId;
        QStringList values;
    };
    // "skip" and "stop" need both a rule and a due date, so a rule alone brings neither. "promote"
    // is there for sub-tasks, and the remaining three entries are common to all the cases.
    const Case cases[] = {
        {"plain", {}, {}, {}, {"duplicate", "parent", "delete"}},
        {"repeating with a date",
         QStringLiteral("every day"),
         QStringLiteral("2026-12-15"),
         {},
         {"skip", "stop", "duplicate", "parent", "delete"}},
        {"repeating without a date", QStringLiteral("every day"), {}, {}, {"duplicate", "parent", "delete"}},
        {"sub-task", {}, {}, QStringLiteral("p"), {"duplicate", "promote", "parent", "delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task t;
        t.recurrence = c.recurrence;
        t.dueDate = c.dueDate;
        t.parentId = c.parentId;
        QStringList values;
        // An item is a pair of the value that menu() acts on and the label the user reads. The
        // values are checked per case, the labels once below.
        for (const auto& item : TaskDetailPage::menuItems(t))
            values.append(item.first);
        EXPECT_EQ(values, c.values);
    }
    Task t;
    t.parentId = QStringLiteral("p");
    QStringList labels;
    for (const auto& item : TaskDetailPage::menuItems(t))
        labels.append(item.second);
    EXPECT_EQ(labels, (QStringList{"Duplicate", "Make top-level task", "Make sub-task of…", "Delete task"}));
}

// Deleting takes the sub-tasks along, and one undo has to bring the whole tree back.
TEST_F(DetailTest, DeletePopsThePageAndUndoRestoresTheSubTreeOnTheScreenBelow) {
    const QString id = addTask(QStringLiteral("Parent"));
    NewTask child;
    child.parentId = id;
    const QString childId = addTask(QStringLiteral("Child"), child);
    TaskDetailPage* page = open(id);
    page->menu(task(id), QStringLiteral("delete"));
    EXPECT_TRUE(barShows(QStringLiteral("Task deleted")));
    EXPECT_EQ(m_window->stack().depth(), 1);
    EXPECT_TRUE(task(childId).deletedAt.has_value());
    ASSERT_NE(m_window->host().barAction(), nullptr);
    // The page that started the deletion is closed by now, so the undo has to work from the bar
    // without it.
    m_window->host().barAction()->click();
    EXPECT_TRUE(waitUntil([&] { return !task(id).deletedAt && !task(childId).deletedAt; }));
}

TEST_F(DetailTest, SkipAndStopTellWhatHappened) {
    NewTask args;
    args.dueDate = QStringLiteral("2026-12-15");
    args.recurrence = QStringLiteral("every day");
    const QString id = addTask(QStringLiteral("Daily"), args);
    TaskDetailPage* page = open(id);
    page->menu(task(id), QStringLiteral("skip"));
    // "Tomorrow" is 2026-12-16 here, as the fixture's clock stands on 15 December 2026.
    EXPECT_TRUE(barShows(QStringLiteral("Skipped. Next: Tomorrow")));
    EXPECT_EQ(task(id).dueDate, QStringLiteral("2026-12-16"));
    // Undoing the skip puts the old due date back.
    m_window->host().barAction()->click();
    EXPECT_TRUE(waitUntil([&] { return task(id).dueDate == QStringLiteral("2026-12-15"); }));

    page->menu(task(id), QStringLiteral("stop"));
    EXPECT_TRUE(barShows(QStringLiteral("No longer repeats")));
    EXPECT_FALSE(task(id).recurrence.has_value());
    // Stopping removed the rule and so left nothing to compute a next date from. Skipping then
    // answers with a message.
    page->menu(task(id), QStringLiteral("skip"));
    EXPECT_TRUE(barShows(QStringLiteral("This repeat has no next date.")));
}

// The copy opens on top of the original, so going back leads to the original.
TEST_F(DetailTest, DuplicatePushesTheCopysPageOverThisOne) {
    const QString id = addTask(QStringLiteral("Original"));
    TaskDetailPage* page = open(id);
    page->menu(task(id), QStringLiteral("duplicate"));
    EXPECT_TRUE(barShows(QStringLiteral("Duplicated")));
    ASSERT_TRUE(waitUntil([&] { return m_window->stack().depth() == 3; }));
    auto* copy = qobject_cast<TaskDetailPage*>(m_window->stack().top());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->taskId(), id);
    // The page is on the stack before its task has arrived, so the title is read after loading.
    EXPECT_TRUE(waitUntil([&] { return copy->loaded(); }));
    EXPECT_EQ(copy->titleField()->toPlainText(), QStringLiteral("Original"));
}

TEST_F(DetailTest, MakeSubTaskOfOffersOnlyOtherOpenTasksAndShowsRefusals) {
    const QString projectId = await(m_repo->createProject(QStringLiteral("Work")));
    NewTask inWork;
    inWork.projectId = projectId;
    const QString id = addTask(QStringLiteral("Me"), inWork);
    TaskDetailPage* page = open(id);
    // With no other task in the project there is nothing to choose from: a message takes the place
    // of the prompt.
    page->menu(task(id), QStringLiteral("parent"));
    EXPECT_TRUE(barShows(QStringLiteral("There are no other tasks in this project.")));

    const QString done = addTask(QStringLiteral("Done"), inWork);
    (void)await(m_repo->completeTask(done));
    const QString other = addTask(QStringLiteral("Other"), inWork);
    // The sub-task gets no project of its own here. It still has to turn up in the parent's
    // project, which the count below relies on.
    NewTask under;
    under.parentId = id;
    const QString child = addTask(QStringLiteral("Child"), under);
    // The project's open tasks in their order, without this one and the completed one.
    const TaskList open = await(firstOf(m_repo->watchProjectTasks(projectId)));
    QStringList expected;
    for (const Task& t : open) {
        if (t.id != id)
            expected.append(t.title);
    }
    // Other and Child: the list leaves out the task itself and the completed one.
    ASSERT_EQ(expected.size(), 2);
    // A task's own descendants are offered like the rest, so it is the move that has to refuse the
    // loop.
    m_prompts.pick(int(expected.indexOf(QStringLiteral("Child")))); // its own descendant
    page->menu(task(id), QStringLiteral("parent"));
    EXPECT_TRUE(barShows(QStringLiteral("A task cannot go inside itself")));
    ASSERT_FALSE(m_prompts.asked().isEmpty());
    EXPECT_EQ(m_prompts.asked().last().title, QStringLiteral("Make sub-task of"));
    EXPECT_EQ(m_prompts.asked().last().options, expected);

    m_prompts.pick(int(expected.indexOf(QStringLiteral("Other"))));
    page->menu(task(id), QStringLiteral("parent"));
    EXPECT_TRUE(waitUntil([&] { return task(id).parentId == other; }));
    page->menu(task(id), QStringLiteral("promote"));
    EXPECT_TRUE(waitUntil([&] { return !task(id).parentId.has_value(); }));
    // The sub-task stayed with its parent through both moves.
    EXPECT_EQ(task(child).parentId, id);
}

TEST_F(DetailTest, TheAppBarNamesTheProjectAndTheCompleteButtonTogglesTheTask) {
    const QString projectId = await(m_repo->createProject(QStringLiteral("Home")));
    NewTask args;
    args.projectId = projectId;
    const QString id = addTask(QStringLiteral("Water plants"), args);
    TaskDetailPage* page = open(id);
    EXPECT_TRUE(waitUntil([&] { return visibleTexts(page).contains(QStringLiteral("Home")); }));
    ASSERT_TRUE(clickButton(page, QStringLiteral("Complete")));
    // One button has two names: it completes an open task and then turns into the way to reopen
    // it, so it is looked up again under the new name.
    EXPECT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("Reopen")) != nullptr; }));
    EXPECT_TRUE(task(id).completedAt.has_value());
    ASSERT_TRUE(clickButton(page, QStringLiteral("Reopen")));
    EXPECT_TRUE(waitUntil([&] { return !task(id).completedAt.has_value(); }));
}

// Opened and scrolled to its end, the page ends under the comment field: sub-task tiles made
// before their column had its width once kept the height they had there.
TEST_F(DetailTest, ScrolledToItsEndThePageEndsUnderTheCommentField) {
    // Six sub-tasks with long titles and six comments make the page taller than the window at both
    // widths.
    const QString id = addTask(QStringLiteral("Plan the trip"));
    NewTask child;
    child.parentId = id;
    for (int i = 0; i < 6; ++i)
        (void)addTask(QStringLiteral("Book the rooms, the train and the bikes for everyone, step %1").arg(i), child);
    for (int i = 0; i < 6; ++i)
        (void)await(m_repo->addComment(id, QStringLiteral("A word about the plan, number %1").arg(i)));
    for (int width : {400, 1280}) {
        SCOPED_TRACE(width);
        m_window->resize(width, 700);
        TaskDetailPage* page = open(id);
        // The tiles come with a later delivery than the page, and the height is settled just when
        // all six are there.
        ASSERT_TRUE(waitUntil([&] { return page->findChildren<TaskTile*>().size() == 6; }));
        settle(100);
        auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QWidget* content = scroll->widget();
        // On a page that fits its window the check below would say nothing about scrolling to the
        // end.
        ASSERT_GT(content->height(), scroll->viewport()->height()) << "the page scrolls";
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto* composer = content->findChild<QWidget*>(QStringLiteral("composer"));
        ASSERT_NE(composer, nullptr);
        // The distance from the composer's bottom edge to the end of the content. With content
        // 1500 high and that edge at 1480, 20 pixels remain, which is within the margin.
        const int below = content->height() - composer->mapTo(content, QPoint(0, composer->height())).y();
        EXPECT_LE(below, 32) << "only the margins stand under the comment field";
        m_window->stack().pop();
        settle();
    }
}

// Read at the end of its discussion, the page stays there while its sections fill in or are
// laid out again; scrolled elsewhere, it stays where it was put.
TEST_F(DetailTest, ThePageKeepsItsPlaceWhileItsSectionsFillInOrLayOutAgain) {
    const QString id = addTask(QStringLiteral("Plan the trip"));
    for (int i = 0; i < 6; ++i)
        (void)await(m_repo->addComment(id, QStringLiteral("A word about the plan, number %1").arg(i)));
    const QString picture = m_dir.filePath(QStringLiteral("map.png"));
    // The attachment has to be a picture that can be read, as the first case waits for its
    // thumbnail.
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture, "PNG"));
    int added = 0;

    struct Case {
        const char* what;
        // Makes one section of the page change its height and, where data is involved, returns
        // when the result is on the page.
        std::function<void(TaskDetailPage*)> lands;
    };
    const Case cases[] = {
        // A new comment, and its thumbnail once the attachments' own stream brings it.
        {"a comment with a picture",
         [&](TaskDetailPage* page) {
             // The cases share one task, and its earlier pictures are still there. The wait is
             // therefore for more thumbnails than before and not for a first one.
             const qsizetype before = page->findChildren<QWidget*>(QStringLiteral("thumbnail")).size();
             (void)await(m_store->attachFile(id, picture, QStringLiteral("map.png"), std::nullopt));
             EXPECT_TRUE(waitUntil(
                 [&] { return page->findChildren<QWidget*>(QStringLiteral("thumbnail")).size() > before; }));
         }},
        {"a sub-task above",
         [&](TaskDetailPage* page) {
             const qsizetype before = page->findChildren<TaskTile*>().size();
             auto* field = page->findChild<QLineEdit*>(QStringLiteral("newSubtask"));
             // The number sets the titles apart, as this case runs twice on the same task.
             field->setText(QStringLiteral("Pack the bags, part %1").arg(++added));
             QTest::keyClick(field, Qt::Key_Return);
             EXPECT_TRUE(waitUntil([&] { return page->findChildren<TaskTile*>().size() > before; }));
         }},
        // As when the sections rebuild in a new theme one at a time: a layout runs without them.
        {"the comments laid out again",
         [](TaskDetailPage* page) {
             // Hiding the section makes the content shorter for a while, which can pull the scroll
             // position up. Showing it again has to bring the position back.
             auto* comments = page->findChild<QWidget*>(QStringLiteral("comments"));
             comments->hide();
             settle(50);
             comments->show();
         }},
    };
    m_window->resize(400, 700);
    for (const Case& c : cases) {
        // Each change runs twice, because the two positions follow different rules: the end moves
        // along with the content, any other position stays.
        for (bool atEnd : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (atEnd ? ", at the end" : ", just above the end"));
            TaskDetailPage* page = open(id);
            ASSERT_TRUE(waitUntil(
                [&] { return page->findChildren<QWidget*>(QStringLiteral("comment")).size() >= 6; }));
            settle(100);
            auto* scroll = page->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            QScrollBar* bar = scroll->verticalScrollBar();
            // Leaves room for the second run, which stops 40 pixels short of the end.
            ASSERT_GT(bar->maximum(), 100);
            bar->setValue(atEnd ? bar->maximum() : bar->maximum() - 40);
            // Read back from the scroll bar, so the comparison uses the position it really took.
            const int put = bar->value();

            c.lands(page);
            settle(100);
            if (atEnd) {
                // The maximum may have grown in the meantime; the page has to follow to the new
                // end, not stay at the old number.
                EXPECT_EQ(bar->value(), bar->maximum());
                auto* composer = page->findChild<QWidget*>(QStringLiteral("composer"));
                // In viewport coordinates, so 0 is the top edge of what the user sees and the
                // viewport's height the bottom edge.
                const QPoint top = composer->mapTo(scroll->viewport(), QPoint(0, 0));
                EXPECT_GE(top.y(), 0);
                EXPECT_LE(top.y() + composer->height(), scroll->viewport()->height())
                    << "the comment field stands in view";
            } else {
                // Content was added or laid out again, and the value still has to be exactly the
                // one set before.
                EXPECT_EQ(bar->value(), put);
            }
            m_window->stack().pop();
            settle();
        }
    }
}

// Covers the way from the input row to the tiles, and the count in the header above them.
TEST_F(DetailTest, SubTasksShowAsTilesUnderACountingHeaderAndTheInputRowAddsOne) {
    const QString id = addTask(QStringLiteral("Trip"));
    TaskDetailPage* page = open(id);
    EXPECT_TRUE(waitUntil([&] { return visibleTexts(page).contains(QStringLiteral("Sub-tasks")); }));

    auto* field = page->findChild<QLineEdit*>(QStringLiteral("newSubtask"));
    ASSERT_NE(field, nullptr);
    for (const char* title : {"  Tickets ", "Bags", "Hotel"}) {
        field->setFocus();
        QTest::keyClicks(field, QString::fromLatin1(title));
        QTest::keyClick(field, Qt::Key_Return);
        // The field is empty as soon as Enter returns, so the next title can be typed without
        // waiting for the write.
        EXPECT_TRUE(field->text().isEmpty());
    }
    // Trimmed, this is empty. The field keeps it and nothing is written, so three sub-tasks remain
    // the expected number.
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("   ")) << "a blank line is not sent";

    TaskList children;
    ASSERT_TRUE(waitUntil([&] {
        children = await(firstOf(m_repo->watchChildren(id)));
        return children.size() == 3;
    }));
    // "  Tickets " was stored without the spaces around it.
    EXPECT_EQ(children.first().title, QStringLiteral("Tickets"));
    (void)await(m_repo->completeTask(children.first().id));
    // The completed one stays in the list and counts as done.
    EXPECT_TRUE(waitUntil([&] { return visibleTexts(page).contains(QStringLiteral("Sub-tasks  1/3")); }));
    EXPECT_TRUE(waitUntil([&] { return page->findChildren<TaskTile*>().size() == 3; }));
    QStringList titles;
    for (const TaskTile* tile : page->findChildren<TaskTile*>())
        titles.append(tile->row().task->title);
    // The completed sub-task keeps its place at the top, so the tiles stand in the order in which
    // they were entered.
    EXPECT_EQ(titles, (QStringList{"Tickets", "Bags", "Hotel"}));
}

TEST(CommentStamp, LocalTimeWithAnUnpaddedYear) {
    // The expected texts are local times, so the zone is pinned and does not depend on the
    // machine.
    ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        QDateTime time;
        const char* text;
    };
    // Berlin is one hour ahead of UTC in winter and two in summer, so 22:30 on 1 July becomes
    // 00:30 on the 2nd. The clocks change at 01:00 UTC on 29 March 2026: 00:59 shows as 01:59 and
    // a minute later it is 03:00. The year 999 is given in local time and is printed without a
    // leading zero.
    const Case cases[] = {
        {"winter", QDateTime(QDate(2026, 1, 5), QTime(8, 7), Qt::UTC), "2026-01-05 09:07"},
        {"summer", QDateTime(QDate(2026, 7, 1), QTime(22, 30), Qt::UTC), "2026-07-02 00:30"},
        {"before the spring change", QDateTime(QDate(2026, 3, 29), QTime(0, 59), Qt::UTC),
         "2026-03-29 01:59"},
        {"after the spring change", QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC), "2026-03-29 03:00"},
        {"a short year", QDateTime(QDate(999, 6, 1), QTime(12, 0)), "999-06-01 12:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail_page::stamp(c.time), QString::fromLatin1(c.text));
    }
}

TEST(Reactions, GroupByEmojiInFirstSeenOrder) {
    const QString thumbs = QString::fromUtf8("\U0001F44D");
    // Two code points, the heart and its variation selector, which have to be grouped as one
    // emoji.
    const QString heart = QString::fromUtf8("\u2764\uFE0F");
    const QString eyes = QString::fromUtf8("\U0001F440");
    auto r = [](const QString& user, const QString& emoji) {
        Reaction x;
        x.commentId = QStringLiteral("c");
        x.userId = user;
        x.emoji = emoji;
        return x;
    };
    using G = detail_page::ReactionGroup;
    struct Case {
        const char* name;
        QList<Reaction> reactions;
        std::optional<QString> me;
        QList<G> groups;
    };
    // A group holds the emoji, the count, whether the own user is in it, and the user ids in the
    // order they reacted. The heart comes first because its first reaction did, although a
    // thumbs-up stands between the two hearts.
    const Case cases[] = {
        {"none", {}, QStringLiteral("me"), {}},
        {"two users, one emoji",
         {r("ann", thumbs), r("me", thumbs)},
         QStringLiteral("me"),
         {G{thumbs, 2, true, {"ann", "me"}}}},
        {"order of each emoji's first reaction",
         {r("ann", heart), r("bob", thumbs), r("me", heart), r("bob", eyes)},
         QStringLiteral("me"),
         {G{heart, 2, true, {"ann", "me"}}, G{thumbs, 1, false, {"bob"}}, G{eyes, 1, false, {"bob"}}}},
        {"no own id selects nothing", {r("me", thumbs)}, std::nullopt, {G{thumbs, 1, false, {"me"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail_page::reactionGroups(c.reactions, c.me), c.groups);
    }
}

namespace {

// The row of the fields block with that label (its texts after the label).
QWidget* fieldRow(const QWidget* page, const QString& label) {
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Just the direct children of a "taskFields" block are rows. A button deeper down can
        // carry the same name as its row, and hidden rows are passed over.
        if (w->accessibleName() == label && w->parentWidget() &&
            w->parentWidget()->objectName() == QLatin1String("taskFields") && w->isVisible())
            return w;
    }
    return nullptr;
}

QStringList rowTexts(const QWidget* page, const QString& label) {
    const QWidget* row = fieldRow(page, label);
    // Drops the row's own label, which comes first. A missing row gives a marker, so that it
    // cannot be mistaken for a row without further texts.
    return row ? visibleTexts(row).mid(1) : QStringList{QStringLiteral("(no row)")};
}

} // namespace

// A row offers what the task's state allows: shortcuts without a date, a way to add a time once
// there is a date, and ways to remove what is set.
TEST_F(DetailTest, TheDueRowAndTheRepeatRowFollowTheTaskState) {
    struct Case {
        const char* name;
        std::optional<QString> dueDate;
        std::optional<QString> dueTime;
        std::optional<QString> recurrence;
        QStringList due;
        QStringList repeat;
    };
    // The clock stands on 15 December 2026, so the 16th reads "Tomorrow" and 1 November is
    // overdue. Without a date there is no Repeat row at all, while a date without a rule says that
    // it does not repeat.
    const Case cases[] = {
        {"no date", {}, {}, {}, {"No date", "Today", "Tomorrow"}, {"(no row)"}},
        {"a date",
         QStringLiteral("2026-12-16"),
         {},
         {},
         {"Tomorrow", "Add time", "Clear"},
         {"Does not repeat"}},
        {"an overdue date",
         QStringLiteral("2026-11-01"),
         {},
         {},
         {"1 Nov", "Add time", "Clear"},
         {"Does not repeat"}},
        {"date, time and rule",
         QStringLiteral("2026-12-15"),
         QStringLiteral("14:30"),
         QStringLiteral("every day"),
         {"Today", "14:30", "Remove time", "Clear"},
         {"every day"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewTask args;
        args.dueDate = c.dueDate;
        args.dueTime = c.dueTime;
        args.recurrence = c.recurrence;
        TaskDetailPage* page = open(addTask(QString::fromLatin1(c.name), args));
        EXPECT_TRUE(waitUntil([&] { return rowTexts(page, QStringLiteral("Due")) == c.due; }))
            << rowTexts(page, QStringLiteral("Due")).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rowTexts(page, QStringLiteral("Repeat")), c.repeat);
        m_window->stack().pop();
        // Lets the closed page finish before the next case opens one, so that its rows are not
        // found by mistake.
        settle();
    }
}

TEST_F(DetailTest, ClearTakesDateTimeAndRuleInOneWriteAndRemoveTimeOnlyTheTime) {
    const NewTask args{.dueDate = QStringLiteral("2026-12-15"),
                       .dueTime = QStringLiteral("14:30"),
                       .recurrence = QStringLiteral("every day")};
    // First, while no closed page can still be writing: the counter sees every tasks write.
    const QString cleared = addTask(QStringLiteral("Cleared"), args);
    TaskDetailPage* page = open(cleared);
    WriteCounter counter(*m_repo, cleared);
    // The row is built after the page has opened, so the button is waited for before it is
    // pressed.
    ASSERT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("Clear")) != nullptr; }));
    clickButton(page, QStringLiteral("Clear"));
    EXPECT_TRUE(waitUntil([&] { return !task(cleared).dueDate.has_value(); }));
    EXPECT_FALSE(task(cleared).dueTime.has_value());
    EXPECT_FALSE(task(cleared).recurrence.has_value());
    // The stored row can be read before the watch has delivered the write.
    EXPECT_TRUE(waitUntil([&] { return counter.writes() >= 1; }));
    settle(100);
    // Date, time and rule went in one write; three separate writes would have shown the task in
    // states between.
    EXPECT_EQ(counter.writes(), 1);
    m_window->stack().pop();

    // The counterpart: without its time the task keeps its date and its rule.
    const QString kept = addTask(QStringLiteral("Kept"), args);
    page = open(kept);
    ASSERT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("Remove time")) != nullptr; }));
    clickButton(page, QStringLiteral("Remove time"));
    EXPECT_TRUE(waitUntil([&] { return !task(kept).dueTime.has_value(); }));
    EXPECT_EQ(task(kept).dueDate, QStringLiteral("2026-12-15"));
    EXPECT_EQ(task(kept).recurrence, QStringLiteral("every day"));
}

// 2 November 2025 has 25 hours in New York: "Tomorrow" is still the next calendar date.
TEST_F(DetailTest, TodayAndTomorrowAreCalendarDatesOnALongDay) {
    ScopedTimeZone zone("America/New_York");
    struct Case {
        int hour;
        int minute;
    };
    // At 00:30 the difference shows: 24 hours later it is 23:30 on the same 2 November, because
    // the clocks go back in between. Adding a calendar day gives the 3rd at each of the three
    // times.
    for (const Case c : {Case{0, 30}, Case{12, 0}, Case{23, 30}}) {
        SCOPED_TRACE(c.hour);
        ScopedClock clock(test::local(2025, 11, 2, c.hour, c.minute));
        for (const auto& [chip, date] :
             {std::pair{"Today", "2025-11-02"}, std::pair{"Tomorrow", "2025-11-03"}}) {
            const QString id = addTask(QString::fromLatin1(chip));
            TaskDetailPage* page = open(id);
            ASSERT_TRUE(clickButton(page, QString::fromLatin1(chip)));
            EXPECT_TRUE(waitUntil([&] { return task(id).dueDate.has_value(); }));
            EXPECT_EQ(task(id).dueDate, QString::fromLatin1(date)) << chip;
            // Closed inside the loop, since the next chip is looked for on a new task's page.
            m_window->stack().pop();
            settle();
        }
    }
}

// Entering a new label finishes the dialog by itself, and boxes ticked before that must not be
// lost.
TEST_F(DetailTest, ANewLabelClosesTheLabelsDialogAtOnceKeepingTheTicks) {
    const QString work = await(m_repo->createLabel(QStringLiteral("work")));
    (void)await(m_repo->createLabel(QStringLiteral("home")));
    NewTask args;
    args.labelIds = {work};
    const QString id = addTask(QStringLiteral("Tagged"), args);
    ASSERT_TRUE(waitUntil([&] { return m_catalog->labelsFor(id).size() == 1; }));
    TaskDetailPage* page = open(id);
    // Clicking inside the wait retries until the button is there, and the first click that
    // succeeds ends the wait.
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Label")); }));
    ASSERT_TRUE(waitUntil([&] { return findNamed(m_window.get(), QStringLiteral("Labels")) != nullptr; }));
    auto* homeBox = qobject_cast<QCheckBox*>(findButton(m_window.get(), QStringLiteral("home")));
    ASSERT_NE(homeBox, nullptr);
    EXPECT_FALSE(homeBox->isChecked());
    // This tick is not confirmed with a button of its own; it has to be saved along with the label
    // entered below.
    homeBox->click();
    auto* field = qobject_cast<QLineEdit*>(findNamed(m_window.get(), QStringLiteral("New label")));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Errands"));
    QTest::keyClick(field, Qt::Key_Return);
    // The label the task had, the one ticked and the new one.
    EXPECT_TRUE(waitUntil([&] { return m_catalog->labelsFor(id).size() == 3; }));
    QStringList names;
    for (const Label& l : m_catalog->labelsFor(id))
        names.append(l.name);
    EXPECT_EQ(names, (QStringList{"work", "home", "Errands"}));
    EXPECT_TRUE(waitUntil([&] { return findNamed(m_window.get(), QStringLiteral("New label")) == nullptr; }))
        << "the dialog closed at once";
}

namespace {

QStringList texts(const QWidget* root, const QString& objectName) {
    QStringList found;
    for (const QLabel* l : root->findChildren<QLabel*>(objectName)) {
        // Labels that are hidden are not what the user reads, so they are left out.
        if (l->isVisible())
            found.append(l->text());
    }
    return found;
}

} // namespace

// Takes comments through their whole life on one page: refused when blank, added, edited, joined
// by an attachment, and deleted again.
TEST_F(DetailTest, TheComposerAddsTrimmedCommentsAndTheMenuEditsAndDeletesThem) {
    await(m_repo->setMe(QStringLiteral("me"))); // an author id, in a project that is not shared
    const QString id = addTask(QStringLiteral("Discuss"));
    TaskDetailPage* page = open(id);
    EXPECT_TRUE(
        waitUntil([&] { return texts(page, QStringLiteral("commentsHeader")) == QStringList{"Comments"}; }));
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("newComment"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("   "));
    clickButton(page, QStringLiteral("Add comment"));
    // The blank text stays in the field, while a comment that is sent empties it.
    EXPECT_EQ(field->text(), QStringLiteral("   ")) << "a blank comment is not sent";
    field->setText(QStringLiteral("  Hello  "));
    clickButton(page, QStringLiteral("Add comment"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(
        waitUntil([&] { return texts(page, QStringLiteral("commentBody")) == QStringList{"Hello"}; }));
    EXPECT_EQ(texts(page, QStringLiteral("commentsHeader")), QStringList{"Comments  1"});
    const Comment stored = await(firstOf(m_repo->watchComments(id))).first();
    // Outside a shared project the line under a comment is its time alone, without an author,
    // although an author id is set.
    EXPECT_EQ(texts(page, QStringLiteral("commentMeta")), QStringList{detail_page::stamp(stored.createdAt)});

    // Two prompts follow each other, so two answers are queued: "Edit" from the menu, then the new
    // text.
    m_prompts.pick(0).text(QStringLiteral("  Changed "));
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Comment menu")); }));
    EXPECT_TRUE(
        waitUntil([&] { return texts(page, QStringLiteral("commentBody")) == QStringList{"Changed"}; }));
    ASSERT_EQ(m_prompts.asked().size(), 2);
    EXPECT_EQ(m_prompts.asked()[0].options, (QStringList{"Edit", "Delete"}));
    EXPECT_EQ(m_prompts.asked()[1].title, QStringLiteral("Edit comment"));
    // The edit starts from the stored text, which was trimmed, and not from what was typed.
    EXPECT_EQ(m_prompts.asked()[1].initial, QStringLiteral("Hello"));
    EXPECT_EQ(m_prompts.asked()[1].action, QStringLiteral("Save"));
    m_prompts.pick(0).text(QStringLiteral("   "));
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Comment menu")); }));
    // There is nothing to wait for when an edit is dropped, so the test gives a wrong write time
    // to appear.
    settle(200);
    EXPECT_EQ(texts(page, QStringLiteral("commentBody")), QStringList{"Changed"})
        << "a blank edit changes nothing";

    const QString file = m_dir.filePath(QStringLiteral("n.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("note");
    }
    (void)await(m_store->attachFile(id, file, QStringLiteral("n.txt"), std::nullopt));
    // The file holds the four bytes of "note", and the button shows its name and size.
    EXPECT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("n.txt · 4 B")) != nullptr; }));
    // The menu of the attachment's comment: the card and its file leave the list together.
    m_prompts.pick(1);
    // Two comments have a menu button now. What follows shows that the click reached the
    // attachment's: "Changed" is the one left.
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Comment menu")); }));
    EXPECT_TRUE(
        waitUntil([&] { return texts(page, QStringLiteral("commentBody")) == QStringList{"Changed"}; }));
    EXPECT_EQ(findButton(page, QStringLiteral("n.txt · 4 B")), nullptr);
    // The attachment is gone from the data as well, not just from the page.
    EXPECT_TRUE(await(firstOf(m_repo->watchTaskAttachments(id))).isEmpty());
    m_prompts.pick(1);
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Comment menu")); }));
    // With the last comment deleted, the header loses its count again.
    EXPECT_TRUE(
        waitUntil([&] { return texts(page, QStringLiteral("commentsHeader")) == QStringList{"Comments"}; }));
}

// Neither the composer nor the "Edit comment" prompt cuts a long text.
TEST_F(DetailTest, ALongCommentIsStoredWholeFromTheComposerAndTheEditPrompt) {
    const QString id = addTask(QStringLiteral("Long read"));
    TaskDetailPage* page = open(id);
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("newComment"));
    ASSERT_NE(field, nullptr);
    // Reads the first stored comment anew on each call, or gives an empty string while there is
    // none.
    const auto body = [&] {
        const QList<Comment> comments = await(firstOf(m_repo->watchComments(id)));
        return comments.isEmpty() ? QString() : comments.first().body;
    };
    // A QLineEdit takes 32767 characters unless told otherwise, so 40003 show that the limit was
    // raised. The "end" proves that the tail arrived.
    const QString pasted = QString(40000, QLatin1Char('a')) + QStringLiteral("end");
    QGuiApplication::clipboard()->setText(pasted);
    field->setFocus();
    field->paste();
    clickButton(page, QStringLiteral("Add comment"));
    ASSERT_TRUE(waitUntil([&] { return !body().isEmpty(); }));
    EXPECT_EQ(body(), pasted);

    // "Save" on the text as it came, then a longer text typed over it.
    m_prompts.pick(0).pick(1);
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Comment menu")); }));
    // The menu and the edit prompt have both been answered. Saving the text unchanged must not
    // shorten it.
    ASSERT_TRUE(waitUntil([&] { return m_prompts.asked().size() == 2; }));
    settle(200);
    EXPECT_EQ(body(), pasted);
    const QString edited = QString(45000, QLatin1Char('b'));
    m_prompts.pick(0).text(edited);
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Comment menu")); }));
    // Reports the length on failure, as the text itself would flood the log.
    EXPECT_TRUE(waitUntil([&] { return body() == edited; })) << body().size();
}

TEST_F(DetailTest, InASharedProjectCommentsNameTheirAuthorsAndReactionsGroupByEmoji) {
    const QString projectId = await(m_repo->createProject(QStringLiteral("Team")));
    share(projectId, QStringLiteral("member"),
          QStringLiteral(
              R"([{"id":"me","name":"Me","role":"member"},{"id":"ann","name":"Ann","role":"owner"}])"));
    NewTask args;
    args.projectId = projectId;
    const QString id = addTask(QStringLiteral("Plan"), args);
    const QString thumbs = QString::fromUtf8("\U0001F44D");
    const QString party = QString::fromUtf8("\U0001F389");
    QString first;
    // The own user is switched for each round, so the comments come from three different authors.
    // "gone" is not in the member list and stands for somebody who has left.
    for (const char* who : {"ann", "gone", "me"}) {
        await(m_repo->setMe(QString::fromLatin1(who)));
        const QString c = await(m_repo->addComment(id, QStringLiteral("from ") + QString::fromLatin1(who)));
        if (first.isEmpty())
            first = c;
        // Ann and the own user both react to the first comment, which gives its thumbs-up a count
        // of 2.
        if (QByteArray(who) != "gone")
            await(m_repo->toggleReaction(first, thumbs));
    }
    // The last switch has to arrive in the catalog before the page is opened, since it decides
    // which author is called "You".
    ASSERT_TRUE(waitUntil([&] { return m_catalog->myUserId() == QStringLiteral("me"); }));
    TaskDetailPage* page = open(id);
    EXPECT_TRUE(waitUntil([&] { return texts(page, QStringLiteral("commentMeta")).size() == 3; }));
    QStringList authors;
    // The line reads author, dot, time; the part before the first dot is the author.
    for (const QString& meta : texts(page, QStringLiteral("commentMeta")))
        authors.append(meta.section(QStringLiteral(" · "), 0, 0));
    EXPECT_EQ(authors, (QStringList{"Ann", "Someone", "You"}));

    const QString chip = thumbs + QStringLiteral(" 2");
    ASSERT_TRUE(waitUntil([&] { return findButton(page, chip) != nullptr; }));
    // The chip is checked because the own user is among those who reacted. Clicking it takes that
    // reaction back, which leaves Ann's, unchecked.
    EXPECT_TRUE(findButton(page, chip)->isChecked());
    EXPECT_EQ(findButton(page, chip)->text(), chip);
    EXPECT_EQ(findButton(page, chip)->property("names").toString(), QStringLiteral("Ann, You"));
    findButton(page, chip)->click();
    // The name of the chip contains its count, so after the click it has to be found under its new
    // name.
    EXPECT_TRUE(waitUntil([&] { return findButton(page, thumbs + QStringLiteral(" 1")) != nullptr; }));
    EXPECT_FALSE(findButton(page, thumbs + QStringLiteral(" 1"))->isChecked());

    // The "React" sheet offers the six emoji; a tap toggles one.
    ASSERT_TRUE(clickButton(page, QStringLiteral("React")));
    // The sheet lies over the page, so its buttons are looked for in the window.
    ASSERT_TRUE(waitUntil([&] { return findButton(m_window.get(), party) != nullptr; }));
    QStringList offered;
    for (const QAbstractButton* b :
         m_window->findChild<QWidget*>(QStringLiteral("reactSheet"))->findChildren<QAbstractButton*>())
        offered.append(b->text());
    EXPECT_EQ(offered, offeredReactions());
    findButton(m_window.get(), party)->click();
    EXPECT_TRUE(waitUntil([&] { return findButton(page, party + QStringLiteral(" 1")) != nullptr; }));
    EXPECT_TRUE(findButton(page, party + QStringLiteral(" 1"))->isChecked());

    // Without a sync user the reactions are not shown at all.
    await(m_repo->setMe(std::nullopt));
    EXPECT_TRUE(waitUntil([&] {
        const QList<QWidget*> rows = page->findChildren<QWidget*>(QStringLiteral("reactions"));
        // True without such rows as well, so it makes no difference whether they are hidden or
        // removed.
        return std::none_of(rows.begin(), rows.end(), [](const QWidget* w) { return w->isVisible(); });
    }));
}

namespace {

// The labels of the rows the fields block shows, in order, then "Assigned by …" when shown.
QStringList rowsShown(const QWidget* page) {
    QStringList rows;
    const QWidget* block = nullptr;
    // Blocks that are hidden do not count; of several visible ones the last is taken.
    for (const QWidget* w : page->findChildren<QWidget*>(QStringLiteral("taskFields"))) {
        if (w->isVisible())
            block = w;
    }
    if (!block)
        return rows;
    // Children are listed in the order they were added to the block, so the rows are compared in
    // that order.
    for (const QObject* child : block->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w->isHidden())
            continue;
        // The "Assigned by" line is a plain label and is known by its text, while a row is known
        // by its accessible name.
        rows.append(w->objectName() == QLatin1String("assignedBy") ? static_cast<const QLabel*>(w)->text()
                                                                   : w->accessibleName());
    }
    return rows;
}

} // namespace

TEST_F(DetailTest, RowsShowByTheTaskAndItsProject) {
    const QString plain = await(m_repo->createProject(QStringLiteral("Plain")));
    const QString sectioned = await(m_repo->createProject(QStringLiteral("Sectioned")));
    (void)await(m_repo->createSection(sectioned, QStringLiteral("Now")));
    const QString archivedOnly = await(m_repo->createProject(QStringLiteral("Archived sections")));
    SectionEdit archive;
    archive.isArchived = true;
    // The section is created and archived in one go, so this project has a section but no live
    // one.
    await(m_repo->updateSection(await(m_repo->createSection(archivedOnly, QStringLiteral("Old"))), archive));
    const QString team = await(m_repo->createProject(QStringLiteral("Team")));
    share(team, QStringLiteral("member"),
          QStringLiteral(
              R"([{"id":"me","name":"Me","role":"member"},{"id":"ann","name":"Ann","role":"owner"}])"));
    await(m_repo->setMe(QStringLiteral("me")));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->sectionsOf(sectioned).size() == 1; }));
    NewTask inSectioned;
    inSectioned.projectId = sectioned;
    const QString parent = addTask(QStringLiteral("Parent"), inSectioned);

    // The rows that each of these tasks has; the cases add to them.
    const QStringList base{"Due", "Deadline", "Duration", "Reminders", "Priority", "Project"};
    struct Case {
        const char* name;
        QString projectId;
        std::optional<QString> parentId;
        std::optional<QString> dueDate;
        std::optional<QString> assignee; // assigned by "me"
        QStringList rows;
    };
    // A due date brings the Repeat row. The Section row needs a live section and a top-level task,
    // so neither the sub-task nor the project with just an archived section has it. A shared
    // project adds "Assigned to", and "Assigned by" follows when the task went to somebody other
    // than the one who assigned it.
    const Case cases[] = {
        {"plain", plain, {}, {}, {}, base + QStringList{"Labels"}},
        {"dated",
         plain,
         {},
         QStringLiteral("2026-12-16"),
         {},
         {"Due", "Repeat", "Deadline", "Duration", "Reminders", "Priority", "Project", "Labels"}},
        {"with a live section", sectioned, {}, {}, {}, base + QStringList{"Section", "Labels"}},
        {"a sub-task there", sectioned, parent, {}, {}, base + QStringList{"Labels"}},
        {"only archived sections", archivedOnly, {}, {}, {}, base + QStringList{"Labels"}},
        {"shared, unassigned", team, {}, {}, {}, base + QStringList{"Labels", "Assigned to"}},
        {"shared, assigned by someone else",
         team,
         {},
         {},
         QStringLiteral("ann"),
         base + QStringList{"Labels", "Assigned to", "Assigned by You"}},
        {"shared, assigned to oneself",
         team,
         {},
         {},
         QStringLiteral("me"),
         base + QStringList{"Labels", "Assigned to"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewTask args;
        args.projectId = c.projectId;
        args.parentId = c.parentId;
        args.dueDate = c.dueDate;
        const QString id = addTask(QString::fromLatin1(c.name), args);
        // Assigned in a separate step, while "me" is the own user, which is where "Assigned by
        // You" comes from.
        if (c.assignee)
            await(m_repo->assignTask(id, c.assignee));
        TaskDetailPage* page = open(id);
        EXPECT_TRUE(waitUntil([&] { return rowsShown(page) == c.rows; }))
            << rowsShown(page).join('|').toStdString();
        m_window->stack().pop();
        settle();
    }
}

TEST_F(DetailTest, ProjectAndSectionPicksMoveTheTaskExceptOntoItsOwnProject) {
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    const QString now = await(m_repo->createSection(work, QStringLiteral("Now")));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->sectionsOf(work).size() == 1; }));
    NewTask args;
    args.projectId = work;
    args.sectionId = now;
    const QString id = addTask(QStringLiteral("Move me"), args);
    // A second task in the same section, so that moving the first to the end can be seen.
    const QString other = addTask(QStringLiteral("After"), args);
    TaskDetailPage* page = open(id);
    WriteCounter counter(*m_repo, id);

    m_prompts.pick(1); // Work, the current project
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Project")); }));
    ASSERT_TRUE(waitUntil([&] { return m_prompts.asked().size() == 1; }));
    EXPECT_EQ(m_prompts.asked()[0].title, QStringLiteral("Move to project"));
    EXPECT_EQ(m_prompts.asked()[0].options, (QStringList{"Inbox", "Work"}));
    EXPECT_EQ(m_prompts.asked()[0].selected, 1);
    settle(200);
    // Picking the project the task is already in writes nothing, so the task does not lose its
    // place or its section.
    EXPECT_EQ(counter.writes(), 0);

    // Re-choosing the current section moves the task to the section's end.
    m_prompts.pick(1);
    ASSERT_TRUE(clickButton(page, QStringLiteral("Section")));
    EXPECT_TRUE(waitUntil([&] { return counter.writes() == 1; }));
    EXPECT_EQ(m_prompts.asked()[1].options, (QStringList{"No section", "Now"}));
    // Both tasks are in the same section, and the first one now sorts after the one added later.
    EXPECT_GT(task(id).sortOrder, task(other).sortOrder);

    m_prompts.pick(0);
    ASSERT_TRUE(waitUntil([&] { return clickButton(page, QStringLiteral("Project")); }));
    EXPECT_TRUE(waitUntil([&] { return task(id).projectId == QStringLiteral("inbox"); }));
    // The section belongs to Work, so it cannot go along to the Inbox.
    EXPECT_FALSE(task(id).sectionId.has_value());
}

// The button follows the role while the page is open: a member can assign, a viewer sees the name
// but cannot change it.
TEST_F(DetailTest, TheAssigneeButtonPicksAMemberAndIsDisabledForAViewer) {
    const QString team = await(m_repo->createProject(QStringLiteral("Team")));
    const QString members = QStringLiteral(
        R"([{"id":"ann","name":"Ann","role":"owner"},{"id":"me","name":"Me","role":"member"}])");
    share(team, QStringLiteral("member"), members);
    await(m_repo->setMe(QStringLiteral("me")));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->myUserId().has_value(); }));
    NewTask args;
    args.projectId = team;
    const QString id = addTask(QStringLiteral("Shared"), args);
    TaskDetailPage* page = open(id);
    ASSERT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("Assigned to")) != nullptr; }));
    EXPECT_EQ(findButton(page, QStringLiteral("Assigned to"))->text(), QStringLiteral("Nobody"));
    m_prompts.pick(1);
    clickButton(page, QStringLiteral("Assigned to"));
    EXPECT_TRUE(waitUntil([&] { return task(id).assigneeId == QStringLiteral("ann"); }));
    EXPECT_EQ(m_prompts.asked().last().title, QStringLiteral("Assign to"));
    // "Nobody" stands before the members, so Ann is at index 1 although she is the first member.
    EXPECT_EQ(m_prompts.asked().last().options, (QStringList{"Nobody", "Ann", "Me (you)"}));
    EXPECT_EQ(m_prompts.asked().last().selected, 0);
    // The rows are rebuilt from each row: the button may be between two builds.
    auto assignee = [&] { return findButton(page, QStringLiteral("Assigned to")); };
    EXPECT_TRUE(waitUntil([&] { return assignee() && assignee()->text() == QStringLiteral("Ann"); }));

    // The same project is shared again with a lower role, and the open page has to pick that up.
    share(team, QStringLiteral("viewer"), members);
    EXPECT_TRUE(waitUntil([&] { return assignee() && !assignee()->isEnabled(); }));
}

// The automatic reminder is a stand-by: a reminder of the user's own replaces it, and removing
// that one brings it back.
TEST_F(DetailTest, TheAutomaticReminderShowsOnlyForATimedTaskWithoutReminders) {
    NewTask args;
    args.dueDate = QStringLiteral("2026-12-16");
    args.dueTime = QStringLiteral("10:00");
    const QString id = addTask(QStringLiteral("Timed"), args);
    TaskDetailPage* page = open(id);
    // The expected text is built from the same description code as the page's, for 30 minutes
    // before the due time.
    const QString automatic = QStringLiteral("Automatic: ") + ReminderSpec::before(30).describe(true);
    EXPECT_TRUE(waitUntil([&] {
        return rowTexts(page, QStringLiteral("Reminders")) == QStringList{automatic, "Reminder"};
    })) << rowTexts(page, QStringLiteral("Reminders")).join('|').toStdString();
    await(m_repo->addReminder(id, ReminderSpec::before(10)));
    const QString mine = ReminderSpec::before(10).describe(true);
    EXPECT_TRUE(waitUntil([&] {
        return rowTexts(page, QStringLiteral("Reminders")) == QStringList{mine, "Reminder"};
    })) << rowTexts(page, QStringLiteral("Reminders")).join('|').toStdString();
    ASSERT_TRUE(clickButton(page, QStringLiteral("Remove ") + mine));
    EXPECT_TRUE(waitUntil([&] { return rowTexts(page, QStringLiteral("Reminders")).value(0) == automatic; }));

    // Setting the field to nullopt is an edit that clears the time. Without a time the automatic
    // reminder has nothing to count from, so the button alone remains.
    TaskEdit untimed;
    untimed.dueTime = std::nullopt;
    await(m_repo->updateTask(id, untimed));
    EXPECT_TRUE(
        waitUntil([&] { return rowTexts(page, QStringLiteral("Reminders")) == QStringList{"Reminder"}; }));
}

TEST_F(DetailTest, AnAutosaveRefusalIsShownAlsoWhenThePageCloses) {
    const QString team = await(m_repo->createProject(QStringLiteral("Team")));
    NewTask args;
    args.projectId = team;
    const QString id = addTask(QStringLiteral("Look only"), args);
    // The role changes after the task was added, because a viewer could not have added it.
    share(team, QStringLiteral("viewer"), QStringLiteral(R"([{"id":"ann","name":"Ann","role":"owner"}])"));
    TaskDetailPage* page = open(id);
    typeInto(page->titleField(), QStringLiteral("!"));
    EXPECT_TRUE(waitUntil(
        [&] { return bar().startsWith(QStringLiteral("You can only look at this shared project")); }));
    // Hidden first, so that the second message can come only from closing the page.
    m_window->host().hideBar();
    // The typed "!" is still unsaved, so closing tries to write it once more and is refused again,
    // with the page already on its way out.
    m_window->stack().pop();
    EXPECT_TRUE(waitUntil(
        [&] { return bar().startsWith(QStringLiteral("You can only look at this shared project")); }));
    EXPECT_EQ(task(id).title, QStringLiteral("Look only"));
}

// A write rebuilds the field rows; the control that had the keyboard focus has it again, so a
// keyboard user who picked a duration or a priority goes on from where they were.
TEST_F(DetailTest, TheFocusedFieldKeepsTheFocusWhenAWriteRebuildsTheRows) {
    struct Case {
        const char* row;
        // The position of the button among the push buttons of its row before the write.
        int index;
        std::function<QFuture<void>(Repo&, const QString&)> write;
        QString shownAfter; // the focused control's text once the write is shown
    };
    // Turns a change of one field into a write of the whole form the cases need, so that each of
    // them names just its field.
    const auto edit = [](std::function<void(TaskEdit&)> change) {
        return [change](Repo& repo, const QString& id) {
            TaskEdit e;
            change(e);
            return repo.updateTask(id, e);
        };
    };
    // The text shows which control has the focus. In the Due row index 1 is "Add time" at first,
    // and after the write the same place shows 14:30.
    const Case cases[] = {
        {"Duration", 0, edit([](TaskEdit& e) { e.durationMinutes = 50; }), QStringLiteral("50m")},
        {"Priority", 2, edit([](TaskEdit& e) { e.priority = 3; }), QStringLiteral("P3")},
        {"Due", 1, edit([](TaskEdit& e) { e.dueTime = QStringLiteral("14:30"); }), QStringLiteral("14:30")},
        // The new chip comes before the button that added it; the button keeps the focus, not the
        // chip's remove button that now stands at its old place.
        {"Reminders", 0,
         [](Repo& repo, const QString& id) { return repo.addReminder(id, ReminderSpec::at(9 * 60)); },
         QStringLiteral("Reminder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QString row = QString::fromLatin1(c.row);
        NewTask args;
        args.dueDate = QStringLiteral("2026-12-16");
        const QString id = addTask(QStringLiteral("Focused"), args);
        TaskDetailPage* page = open(id);
        ASSERT_TRUE(waitUntil([&] { return fieldRow(page, row) != nullptr; }));
        // Taken before the write, so that the old buttons can be told from the rebuilt ones.
        const QList<QPushButton*> before = fieldRow(page, row)->findChildren<QPushButton*>();
        ASSERT_GT(before.size(), c.index);
        before[c.index]->setFocus(Qt::TabFocusReason);
        await(c.write(*m_repo, id));
        // The row counts as rebuilt when the button at that place is not one of the old ones. The
        // old pointers are compared and not followed, as their widgets may be gone.
        ASSERT_TRUE(waitUntil([&] {
            QWidget* now = fieldRow(page, row);
            return now && !before.contains(now->findChildren<QPushButton*>().value(c.index));
        }));
        const QList<QPushButton*> after = fieldRow(page, row)->findChildren<QPushButton*>();
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        // The focus has to be on a new button of the same row, neither lost nor moved elsewhere on
        // the page.
        ASSERT_TRUE(focused && after.contains(focused));
        EXPECT_EQ(focused->text(), c.shownAfter);
        m_window->stack().pop();
        settle();
    }
}

// Rows built after the page joined the focus chain at its end; Tab goes down the rows as they
// stand, before and after a write rebuilds them (the reminders row is built later still).
TEST_F(DetailTest, TabGoesDownTheFieldRowsAlsoAfterARebuild) {
    NewTask args;
    args.dueDate = QStringLiteral("2026-12-16");
    const QString id = addTask(QStringLiteral("Tabbed"), args);
    TaskDetailPage* page = open(id);
    const auto rowOfFocus = [] {
        // Climbs from the focused widget to the direct child of the fields block, which is the
        // row, however deep the control sits in it.
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            if (w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("taskFields"))
                return w->accessibleName();
        }
        return QStringLiteral("(outside the rows)");
    };
    const auto tabsFromDuration = [&] {
        QWidget* row = fieldRow(page, QStringLiteral("Duration"));
        if (!row)
            return QStringList{QStringLiteral("(no row)")};
        // Starts from the first button of the row, found anew each time because the write in
        // between replaces it.
        row->findChildren<QPushButton*>().value(0)->setFocus(Qt::TabFocusReason);
        QStringList rows;
        // Three presses have to reach three rows, so none of them may take a second stop or be
        // passed over.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            rows.append(rowOfFocus());
        }
        return rows;
    };
    const QStringList expected{"Reminders", "Priority", "Project"};
    // The reminders row is filled later than the others. Tabbing before its button exists would
    // pass it by.
    ASSERT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("Reminder")) != nullptr; }));
    EXPECT_EQ(tabsFromDuration(), expected);
    TaskEdit edit;
    edit.durationMinutes = 30;
    await(m_repo->updateTask(id, edit));
    ASSERT_TRUE(waitUntil([&] { return rowTexts(page, QStringLiteral("Duration")) == QStringList{"30m"}; }));
    // The write rebuilt the rows, so the late button has to be waited for once more before the
    // second round.
    ASSERT_TRUE(waitUntil([&] { return findButton(page, QStringLiteral("Reminder")) != nullptr; }));
    EXPECT_EQ(tabsFromDuration(), expected);
}
