/*
 * Checks undo from the activity log, and the live view of that log, against a database. The tests
 * change rows through the repository or with plain SQL, read back the log entry that the change
 * left and hand it to canUndo() and undoActivity(). An undo depends on the current state still
 * matching what the entry recorded, so the same entry is tried again afterwards. Further tests
 * cover entries that are refused, a write check that stops an undo, and the filters, order and
 * updates of watchActivity().
 */
#include "repo_fixture.h"

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// undoActivity() fails with this text where canUndo() says no; failure() gives no value when the
// call succeeds.
const QString gone = QStringLiteral("That can no longer be undone");

} // namespace

class ActivityUndo : public RepoTest {
protected:
    // The newest entry of that event about the entity, as the triggers wrote it.
    ActivityEntry entry(const QString& event, const QString& entityId, const char* field = nullptr) {
        // The field is bound twice because the query names it twice: a null makes the first test
        // true and so drops the condition. Rows are ranked by rowid, the order of writing, so
        // entries with equal times still have a newest one.
        const auto rows = await(m_db->run([=](Connection& c) {
            return selectRows<ActivityEntry>(c,
                                             s("SELECT * FROM activity WHERE event = ? AND entity_id = ? AND "
                                               "(? IS NULL OR field = ?) ORDER "
                                               "BY rowid DESC"),
                                             event, entityId,
                                             field ? std::optional<QString>(s(field)) : std::nullopt,
                                             field ? std::optional<QString>(s(field)) : std::nullopt);
        }));
        if (rows.isEmpty())
            throw std::runtime_error("no such activity entry");
        return rows.first();
    }
    // Gives trashed tasks too, which the checks on deletedAt rely on. The id must exist.
    Task task(const QString& id) { return *await(m_repo->getTask(id)); }
    qint64 completions(const QString& id) {
        return count(s("SELECT COUNT(*) FROM completions WHERE task_id = ?"), {id});
    }
    // Written straight to the table so that the test picks the id; the triggers still log it as an
    // add.
    void project(const QString& id, const QString& name) {
        exec(s("INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, ?, ?, 0)"),
             {id, name});
    }
};

TEST_F(ActivityUndo, EachKindIsUndoneWhileItsStateHolds) {
    project(s("p2"), s("Work"));
    struct Row {
        const char* name;
        std::function<void()> act;
        const char* event;
        const char* field;
        std::function<void()> checkUndone;
        bool stillUndoable = false;
    } rows[] = {
        {"add: back to the trash", [&] { insert({.id = s("t")}); }, "add", nullptr,
         [&] { EXPECT_TRUE(task(s("t")).deletedAt); }},
        {"delete: only that task comes back",
         [&] {
             insert({.id = s("t")});
             insert({.id = s("kid"), .parentId = s("t")});
             (void)await(m_repo->deleteTask(s("t")));
         },
         "delete", nullptr,
         [&] {
             EXPECT_FALSE(task(s("t")).deletedAt);
             // deleteTask() trashed the sub-task along with its parent. The entry is about t
             // alone, so undoing it leaves kid in the trash.
             EXPECT_TRUE(task(s("kid")).deletedAt);
         }},
        {"restore: trashed again",
         [&] {
             insert({.id = s("t"), .deletedAt = 5});
             await(m_repo->restoreTasks({s("t")}));
         },
         "restore", nullptr, [&] { EXPECT_TRUE(task(s("t")).deletedAt); }},
        {"complete: reopened, its record gone",
         [&] {
             insert({.id = s("t")});
             // A completion is two writes, the record and the task's own completed_at, and the
             // undo has to take back both.
             exec(s("INSERT INTO completions (id, task_id, completed_at) VALUES ('c1', 't', 100)"));
             exec(s("UPDATE tasks SET completed_at = 100 WHERE id = 't'"));
         },
         "complete", nullptr,
         [&] {
             EXPECT_FALSE(task(s("t")).completedAt);
             EXPECT_EQ(completions(s("t")), 0);
         }},
        {"complete of a repeating task: back to the occurrence its newest record had",
         [&] {
             insert({.id = s("t"), .dueDate = s("2026-12-15"), .recurrence = s("every day")});
             // Two records, due on the 13th and the 14th, with the task now on the 15th. The undo
             // takes the newer one, puts the task back on the 14th at 08:00 and deletes that
             // record.
             exec(s("INSERT INTO completions (id, task_id, completed_at, due_date, due_time) VALUES ('old', "
                    "'t', "
                    "50, '2026-12-13', NULL)"));
             exec(s("INSERT INTO completions (id, task_id, completed_at, due_date, due_time) VALUES ('new', "
                    "'t', "
                    "100, '2026-12-14', '08:00')"));
             exec(s("UPDATE tasks SET due_date = '2026-12-15', due_time = NULL WHERE id = 't'"));
         },
         "complete", nullptr,
         [&] {
             EXPECT_EQ(task(s("t")).dueDate, s("2026-12-14"));
             EXPECT_EQ(task(s("t")).dueTime, s("08:00"));
             EXPECT_EQ(text(s("SELECT group_concat(id) FROM completions WHERE task_id = 't'")), s("old"));
         },
         true}, // an older record remains
        {"uncomplete: completed again",
         [&] {
             insert({.id = s("t"), .completedAt = 100});
             exec(s("UPDATE tasks SET completed_at = NULL WHERE id = 't'"));
         },
         "uncomplete", nullptr,
         [&] {
             // The old time, 100, does not come back: the undo completes the task anew, at the
             // current time and with a record.
             EXPECT_EQ(task(s("t")).completedAt, Clock::now());
             EXPECT_EQ(completions(s("t")), 1);
         }},
        {"uncomplete of a dated repeating task: it advances",
         [&] {
             insert({.id = s("t"),
                     .dueDate = s("2026-12-15"),
                     .recurrence = s("every day"),
                     .completedAt = 100});
             exec(s("UPDATE tasks SET completed_at = NULL WHERE id = 't'"));
         },
         "uncomplete", nullptr,
         [&] {
             // Completing a dated repeating task leaves it open and moves it on: the 15th goes
             // into the record and the task gets the 16th. As the task is still open, the
             // uncomplete entry can be undone again.
             EXPECT_FALSE(task(s("t")).completedAt);
             EXPECT_EQ(task(s("t")).dueDate, s("2026-12-16"));
             EXPECT_EQ(text(s("SELECT due_date FROM completions WHERE task_id = 't'")), s("2026-12-15"));
         },
         true},
        {"title edit",
         [&] {
             insert({.id = s("t")});
             await(m_repo->updateTask(s("t"), {.title = s("Renamed")}));
         },
         "edit", "title", [&] { EXPECT_EQ(task(s("t")).title, s("Task t")); }},
        {"priority edit",
         [&] {
             insert({.id = s("t"), .priority = 2});
             await(m_repo->updateTask(s("t"), {.priority = 1}));
         },
         "edit", "priority", [&] { EXPECT_EQ(task(s("t")).priority, 2); }},
        {"an edit that cleared a field",
         [&] {
             insert({.id = s("t"), .dueDate = s("2026-12-20")});
             // The undo has to accept an empty due date as the state this edit left before it
             // writes the old date back.
             await(m_repo->updateTask(s("t"), {.dueDate = std::nullopt}));
         },
         "edit", "due_date", [&] { EXPECT_EQ(task(s("t")).dueDate, s("2026-12-20")); }},
        {"move to another project: back to the Inbox",
         [&] {
             insert({.id = s("t")});
             await(m_repo->moveTask(s("t"), s("p2")));
         },
         "move", "project_id", [&] { EXPECT_EQ(task(s("t")).projectId, s("inbox")); }},
        {"move under a parent: top level again",
         [&] {
             insert({.id = s("up")});
             insert({.id = s("t")});
             await(m_repo->moveTask(s("t"), s("inbox"), std::nullopt, s("up")));
         },
         "move", "parent_id", [&] { EXPECT_EQ(task(s("t")).parentId, std::nullopt); }},
        {"project delete: restored with its sections",
         [&] {
             exec(s("INSERT INTO sections (created_at, updated_at, deleted_at, id, project_id, name) VALUES "
                    "(1, 1, 5, "
                    "'sec', 'p2', 'S')"));
             exec(s("UPDATE projects SET deleted_at = 5 WHERE id = 'p2'"));
         },
         "delete", nullptr,
         [&] {
             EXPECT_EQ(count(s("SELECT COUNT(*) FROM projects WHERE id = 'p2' AND deleted_at IS NULL")), 1);
             EXPECT_EQ(count(s("SELECT COUNT(*) FROM sections WHERE id = 'sec' AND deleted_at IS NULL")), 1);
         }},
        {"project rename", [&] { exec(s("UPDATE projects SET name = 'Job' WHERE id = 'p2'")); }, "edit",
         "name", [&] { EXPECT_EQ(text(s("SELECT name FROM projects WHERE id = 'p2'")), s("Work")); }},
    };
    // The log is not emptied between rows; entry() picks the newest match, so a row gets the entry
    // of its own act(). The project lives on too, and the rename row relies on the row before it
    // having restored p2.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        exec(s("DELETE FROM tasks"));
        exec(s("DELETE FROM completions"));
        row.act();
        // The row's name picks the entity: one that starts with "project" is about p2, while
        // "priority edit" is about t.
        const QString entity = s(row.name).startsWith(s("project")) ? s("p2") : s("t");
        // Read before the undo, so that nothing the undo logs can take its place; the checks after
        // it use this same entry.
        const ActivityEntry e = entry(s(row.event), entity, row.field);
        EXPECT_TRUE(await(m_repo->canUndo(e)));
        EXPECT_EQ(failure(m_repo->undoActivity(e)), std::nullopt);
        row.checkUndone();
        EXPECT_EQ(await(m_repo->canUndo(e)), row.stillUndoable);
        if (!row.stillUndoable) {
            EXPECT_EQ(failure(m_repo->undoActivity(e)), gone);
        }
    }
}

TEST_F(ActivityUndo, EntriesWhoseStateMovedOnAreRefused) {
    project(s("p2"), s("Work"));
    insert({.id = s("t")});
    const QString longText(600, u'd');
    await(m_repo->updateTask(s("t"), {.description = longText}));
    await(m_repo->updateTask(s("t"), {.title = s("One")}));
    await(m_repo->updateTask(s("t"), {.title = s("Two")}));
    exec(s("UPDATE projects SET is_archived = 1 WHERE id = 'p2'"));
    // Each is refused for its own reason: a shortened value, a title that has since changed again,
    // and two project events, add and is_archived, that have no undo even though the project is
    // still as they left it.
    const QList<ActivityEntry> refused = {
        entry(s("edit"), s("t"), "description"), // its new value was cut to 500 characters
        [&] {
            // entry() would return the newer edit to "Two", so this one is looked up by its new
            // value.
            auto rows = await(m_db->run([](Connection& c) {
                return selectRows<ActivityEntry>(
                    c, s("SELECT * FROM activity WHERE field = 'title' AND new_value = 'One'"));
            }));
            return rows.value(0);
        }(),
        entry(s("add"), s("p2")),
        entry(s("edit"), s("p2"), "is_archived"),
    };
    EXPECT_EQ(refused.size(), 4);
    for (const ActivityEntry& e : refused) {
        SCOPED_TRACE(e.event.toStdString() + " " + e.field.value_or(QString()).toStdString());
        EXPECT_FALSE(await(m_repo->canUndo(e)));
        EXPECT_EQ(failure(m_repo->undoActivity(e)), gone);
    }
    EXPECT_EQ(task(s("t")).title, s("Two"));

    // Gone for good: nothing about it can be undone.
    const ActivityEntry latest = entry(s("edit"), s("t"), "title");
    // The entry records the change to "Two", which is still the task's title, so only this
    // deletion can be the reason for the refusal.
    await(m_repo->deleteTaskForever(s("t")));
    EXPECT_FALSE(await(m_repo->canUndo(latest)));
}

TEST_F(ActivityUndo, ReversalsKeepTheirOwnChecks) {
    share(s("viewed"), s("viewer"));
    insert({.id = s("t"), .projectId = s("viewed")});
    // Another device's entry undoes the same way, and meets the same refusal here.
    exec(
        s("INSERT INTO activity (id, event, entity_type, entity_id, project_id, title, field, old_value, "
          "new_value, "
          "at_ms, device) VALUES ('x', 'edit', 'task', 't', 'viewed', 'Task t', 'title', 'Old', 'Task t', 1, "
          "'other')"));
    const ActivityEntry e = entry(s("edit"), s("t"), "title");
    // canUndo() looks at the state and not at the role: the title is still the entry's new value,
    // "Task t", so it says yes. The role stops the write itself, and undoActivity() hands on that
    // message instead of the usual refusal.
    EXPECT_TRUE(await(m_repo->canUndo(e)));
    EXPECT_EQ(failure(m_repo->undoActivity(e)),
              s("You can only look at this shared project: your role is \"Read only\"."));
    EXPECT_EQ(task(s("t")).title, s("Task t"));
}

TEST_F(ActivityUndo, WatchActivityFiltersAndOrders) {
    struct Entry {
        const char* id;
        const char* event;
        const char* project;
        qint64 at;
    } entries[] = {
        {"a", "add", "p", 10},
        {"b", "edit", "p", 20},
        {"c", "delete", "q", 20},
        {"d", "add", "q", 30},
    };
    // The order of writing decides between b and c, which are both at 20: c is written later and
    // so is listed first.
    for (const Entry& e : entries) {
        exec(s("INSERT INTO activity (id, event, entity_type, entity_id, project_id, at_ms) VALUES (?, ?, "
               "'task', "
               "'t', ?, ?)"),
             {s(e.id), s(e.event), s(e.project), e.at});
    }
    auto idsOf = [](const QList<ActivityEntry>& rows) {
        QStringList out;
        for (const ActivityEntry& r : rows)
            out << r.id;
        return out;
    };
    struct Row {
        const char* name;
        std::optional<QSet<QString>> events;
        // The limit applies after the ordering: 2 keeps d and c, the newest.
        int limit;
        std::optional<QString> project;
        QStringList ids;
    } rows[] = {
        {"all, same millisecond latest written first",
         std::nullopt,
         10,
         std::nullopt,
         {s("d"), s("c"), s("b"), s("a")}},
        {"an empty set is every event", QSet<QString>{}, 2, std::nullopt, {s("d"), s("c")}},
        {"events", QSet<QString>{s("add"), s("delete")}, 10, std::nullopt, {s("d"), s("c"), s("a")}},
        {"project and events", QSet<QString>{s("add")}, 10, s("p"), {s("a")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder<QList<ActivityEntry>> log(m_repo->watchActivity(row.events, row.limit, row.project));
        EXPECT_EQ(idsOf(log.next()), row.ids);
    }

    // The log follows the rows triggers add (a write announces only what it names) as well as
    // a write naming the log itself.
    Recorder<QList<ActivityEntry>> log(m_repo->watchActivity(std::nullopt, 10));
    (void)log.next();
    // Stamped with the current time, so it goes above the four seeded rows, whose times are 30 at
    // most.
    const QString added = await(m_repo->addTask(s("New")));
    QList<ActivityEntry> shown = log.next();
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown.first().entityId, added);
    EXPECT_EQ(shown.first().event, s("add"));
    await(m_repo->completeTask(added));
    shown = log.next();
    ASSERT_EQ(shown.size(), 6) << "a completion logs through its record";
    EXPECT_EQ(shown.first().event, s("complete"));
    const QString project = await(m_repo->createProject(s("Work")));
    EXPECT_EQ(log.next().first().entityId, project);
    await(m_db->run([](Connection& c) { c.execute(s("DELETE FROM activity WHERE id = 'a'")); }));
    // The new project made seven entries; deleting a leaves six, still below the limit of 10.
    EXPECT_EQ(log.next().size(), 6);
}
