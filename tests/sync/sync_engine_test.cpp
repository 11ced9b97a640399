// The sync engine against a real database file: rounds, cell clocks, missing and removed
// rows, the clock floor, shares, the cursor, skipped changes, and enabling, disabling
// and resetting sync through the test server.
#include "core/format_exception.h"
#include "core/sync_transport_exception.h"
#include "data/repository/repo.h"
#include "sync/sync_engine.h"

#include "engine_fixture.h"
#include "test_support.h"
#include "test_sync_server.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

namespace kelvarin {
namespace {

using test::await;
using test::change;
using test::failure;
using test::hlc;
using test::run;
using test::ScriptedTransport;

// Drives the engine with a scripted transport in place of a server, so a test decides the reply to
// a round and can look at the requests that were sent.
class EngineTest : public test::TempDatabaseTest {
protected:
    // Capture is switched on by hand instead of through enable(), which would queue what the
    // database already holds. From here on, edits made with plain SQL land in the outbox. The
    // activity log is off until a test asks for it.
    void SetUp() override {
        TempDatabaseTest::SetUp();
        device = std::make_unique<test::Device>(dbPath());
        engine = std::make_unique<SyncEngine>(device->db(), transport);
        device->setMeta(meta::kCapture, QStringLiteral("1"));
        device->setMeta(meta::kLog, QStringLiteral("0"));
    }
    // Applies one server reply through a round.
    SyncReport receive(QList<SyncChange> changes, std::optional<QList<Json>> shares = std::nullopt,
                       qint64 cursor = 7) {
        // The reply captures by value because it stays installed in the transport after this
        // function has returned. It leaves "more" unset, so with a short outbox the run ends after
        // this one round.
        transport.reply = [=](const SyncRequest&) {
            SyncResponse r;
            r.changes = changes;
            r.shares = shares;
            r.cursor = cursor;
            return r;
        };
        return run(engine->run());
    }
    // The insert is captured like a user's edit, so the new task's cells wait in the outbox with
    // present-day stamps. Tests that use small remote stamps such as hlc(2000) must call
    // clearOutbox() first, or the waiting cells would win.
    void addTask(const QString& id, const QString& title = QStringLiteral("Old")) {
        device->exec(
            QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES "
                           "(1, 1, ?, ?, 'inbox')"),
            id, title);
    }
    QString title(const QString& id) {
        return device->text(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), id);
    }
    // Reads the clock recorded for one cell, found by table, row and column. The tests take a
    // result that starts with "<" to mean that no clock is stored.
    QString clockOf(const char* t, const QString& r, const char* c) {
        return device->text(
            QStringLiteral("SELECT hlc FROM field_clock WHERE tbl = ? AND row_id = ? AND col = ?"),
            QString::fromLatin1(t), r, QString::fromLatin1(c));
    }
    void clearOutbox() { device->exec(QStringLiteral("DELETE FROM outbox")); }

    // The engine works on the device's database and the transport, so it is declared last and
    // destroyed first.
    ScriptedTransport transport;
    std::unique_ptr<test::Device> device;
    std::unique_ptr<SyncEngine> engine;
};

TEST_F(EngineTest, RunRefusesWhileSyncIsOff) {
    device->setMeta(meta::kCapture, QStringLiteral("0"));
    const auto e = failure<SyncStateException>(engine->run());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("Sync is not turned on for this device"));
    EXPECT_TRUE(transport.requests.isEmpty());
}

TEST_F(EngineTest, RoundsFollowTheOutboxAndTheServersMore) {
    struct Row {
        const char* name;
        int waiting;
        bool moreForever;
        QList<int> sizes; // changes sent per round
    };
    // A run with nothing to send still makes one round, since it also has to fetch. 1200 waiting
    // changes leave as 500, 500 and 200. A server that keeps saying "more" is cut off after 50
    // rounds without an error. The 50 zeros need parentheses: braces would make a list of the two
    // numbers 50 and 0.
    const Row rows[] = {
        {"nothing either way", 0, false, {0}},
        {"1200 waiting", 1200, false, {500, 500, 200}},
        {"a server that always has more", 0, true, QList<int>(50, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearOutbox();
        transport.requests.clear();
        for (int i = 0; i < row.waiting; ++i)
            device->exec(QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value, hlc) VALUES "
                                        "('tasks', ?, 'title', '\"x\"', ?)"),
                         QStringLiteral("t%1").arg(i), hlc(1000 + i, i));
        // The replies bring no changes, so the number of rounds depends on the outbox and the
        // "more" flag alone.
        transport.reply = [&](const SyncRequest&) {
            SyncResponse r;
            r.more = row.moreForever;
            return r;
        };
        const SyncReport report = run(engine->run());
        QList<int> sizes;
        for (const SyncRequest& r : transport.requests) {
            sizes << int(r.changes.size());
            EXPECT_EQ(r.limit, 500);
        }
        EXPECT_EQ(sizes, row.sizes);
        EXPECT_EQ(report.rounds, row.sizes.size());
        EXPECT_EQ(report.sent, row.waiting);
        EXPECT_EQ(await(engine->pending()), 0);
    }
}

TEST_F(EngineTest, SentClocksAreKeptAndTheCursorTravels) {
    addTask(QStringLiteral("t1"));
    device->exec(QStringLiteral("UPDATE tasks SET title = 'Newer' WHERE id = 't1'"));
    receive({}, std::nullopt, 41);
    ASSERT_EQ(transport.requests.size(), 1);
    const SyncRequest& sent = transport.requests[0];
    EXPECT_EQ(sent.cursor, 0);
    // One change per cell: the later title only.
    int titles = 0;
    for (const SyncChange& c : sent.changes)
        titles += c.c == QStringLiteral("title") ? 1 : 0;
    EXPECT_EQ(titles, 1);
    // The inserted task fills twenty cells, and rewriting its title replaces the waiting title
    // instead of adding a twenty-first change.
    EXPECT_EQ(sent.changes.size(), 20);
    // Once sent, the stamp moves into field_clock, where later remote changes to the cell are
    // weighed against it.
    EXPECT_FALSE(clockOf("tasks", QStringLiteral("t1"), "title").startsWith(QLatin1Char('<')));
    EXPECT_EQ(device->meta(meta::kCursor), QStringLiteral("41"));
    // The request is built before this reply's own cursor, 7, is stored, so it carries the 41 of
    // the round before.
    receive({});
    EXPECT_EQ(transport.requests[1].cursor, 41);
}

TEST_F(EngineTest, TheNewerClockWinsAndAnEqualOneLoses) {
    addTask(QStringLiteral("t1"));
    clearOutbox();
    // Stamps are compared as text: milliseconds padded to 13 digits, a counter padded to 10, then
    // the device. With time and counter equal, "aaab" sorts above "aaaa", so the last part settles
    // ties in the same way on every device.
    const QString mine = hlc(5000, 3, QStringLiteral("aaaa"));
    device->exec(QStringLiteral("INSERT INTO field_clock VALUES ('tasks', 't1', 'title', ?)"), mine);

    // An equal stamp means the same write, for example this device's own change coming back, so
    // there is nothing to apply.
    receive({change("tasks", QStringLiteral("t1"), "title", "Equal", mine)});
    EXPECT_EQ(title(QStringLiteral("t1")), QStringLiteral("Old"));
    const QString oneMore = hlc(5000, 3, QStringLiteral("aaab"));
    receive({change("tasks", QStringLiteral("t1"), "title", "Greater", oneMore)});
    EXPECT_EQ(title(QStringLiteral("t1")), QStringLiteral("Greater"));
    EXPECT_EQ(clockOf("tasks", QStringLiteral("t1"), "title"), oneMore);

    // A local edit still waiting beats an older remote change; the remote one is not sent back.
    device->setMeta(meta::kHlcFloor, QStringLiteral("6000"));
    // The floor set above keeps the stamp of this edit at 6000 or higher, which puts it after the
    // remote 5999.
    device->exec(QStringLiteral("UPDATE tasks SET title = 'Mine' WHERE id = 't1'"));
    ASSERT_EQ(
        device->number(QStringLiteral("SELECT COUNT(*) FROM outbox WHERE tbl = 'tasks' AND col = 'title'")),
        1);
    // Applied while the edit still waits in the outbox, as between a round's read and its reply.
    const QList<SyncChange> theirs = {change("tasks", QStringLiteral("t1"), "title", "Theirs", hlc(5999))};
    // Calls applyRemote directly, inside a transaction of its own, instead of running a round,
    // which would send the edit first. The last clock recorded for the title was 5000, which 5999
    // beats, so the waiting edit has to be what holds the remote title off.
    await(device->db().run([&](Connection& c) {
        PlaceholderCache cache;
        c.transaction([&] { (void)detail::applyRemote(c, cache, theirs); });
    }));
    EXPECT_EQ(title(QStringLiteral("t1")), QStringLiteral("Mine"));
}

// A reply brings a row's cells one after another: each is weighed against what the ones
// before it in the same reply left, and against the edits still waiting here.
TEST_F(EngineTest, AChangeIsWeighedAgainstTheReplysEarlierChangesOfItsRow) {
    struct Case {
        const char* name;
        QString clockBefore; // of the title, "" for none
        bool localEdit;
        QList<SyncChange> reply;
        QString titleAfter; // "" when the row is gone
        QString clockAfter; // "" when not checked
    };
    const QString r = QStringLiteral("t1");
    // In the third case the removal at 5000 beats the title's 4500 and takes that clock away; the
    // title at 4000 then finds no clock to lose to and has its own recorded, yet the row stays
    // gone. In the fourth, an object cannot be stored as a title, so its 2000 leaves no trace and
    // the title at 1500 applies. In the last, the floor of 6000 puts the local edit above 5999.
    const QList<Case> cases = {
        {"an older copy of a cell applied just before loses",
         "",
         false,
         {change("tasks", r, "title", "New", hlc(2000)), change("tasks", r, "title", "Older", hlc(1500))},
         QStringLiteral("New"),
         hlc(2000)},
        {"a newer one wins",
         "",
         false,
         {change("tasks", r, "title", "A", hlc(2000)), change("tasks", r, "title", "B", hlc(3000))},
         QStringLiteral("B"),
         hlc(3000)},
        {"a removal drops the clocks that would have beaten later cells",
         hlc(4500),
         false,
         {change("tasks", r, "_present", false, hlc(5000)), change("tasks", r, "title", "Back?", hlc(4000))},
         QString(),
         hlc(4000)},
        {"a skipped change leaves no clock behind",
         "",
         false,
         {change("tasks", r, "title", Json::object(), hlc(2000)),
          change("tasks", r, "title", "Fine", hlc(1500))},
         QStringLiteral("Fine"),
         hlc(1500)},
        {"an edit waiting here beats the reply after another cell of its row",
         "",
         true,
         {change("tasks", r, "description", "x", hlc(5999)),
          change("tasks", r, "title", "Theirs", hlc(5999))},
         QStringLiteral("Mine"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->exec(QStringLiteral("DELETE FROM tasks"));
        device->exec(QStringLiteral("DELETE FROM field_clock"));
        addTask(r);
        // Comes after the deletes and the insert, because those are captured too and their stamps
        // would beat the small ones of the replies.
        clearOutbox();
        if (!c.clockBefore.isEmpty())
            device->exec(QStringLiteral("INSERT INTO field_clock VALUES ('tasks', ?, 'title', ?)"), r,
                         c.clockBefore);
        // Made after the outbox was emptied, so the title is the one change waiting when the reply
        // comes.
        if (c.localEdit) {
            device->setMeta(meta::kHlcFloor, QStringLiteral("6000"));
            device->exec(QStringLiteral("UPDATE tasks SET title = 'Mine' WHERE id = ?"), r);
        }
        receive(c.reply);
        if (c.titleAfter.isEmpty()) {
            EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = ?"), r), 0);
        } else {
            EXPECT_EQ(title(r), c.titleAfter);
        }
        if (!c.clockAfter.isEmpty()) {
            EXPECT_EQ(clockOf("tasks", r, "title"), c.clockAfter);
        }
    }
}

TEST_F(EngineTest, RowsThisDeviceLacks) {
    // Never seen here: a placeholder row with "" and 0 for the required columns, then the value.
    receive({change("tasks", QStringLiteral("new"), "description", "From afar", hlc(1000))});
    // Title and project are empty and both times are 0, while priority shows 4: it is not a
    // required column, so the placeholder leaves it at its default.
    EXPECT_EQ(
        device->rows(QStringLiteral("SELECT title, project_id, created_at, updated_at, description, priority "
                                    "FROM tasks WHERE id = 'new'")),
        QStringList{QStringLiteral(" |  | 0 | 0 | From afar | 4")});

    // Removed here after the change was made: not applied, its clock still recorded.
    device->exec(QStringLiteral("INSERT INTO field_clock VALUES ('tasks', 'gone', '_present', ?)"),
                 hlc(3000));
    // A missing row that has a "_present" clock was removed here, while one without it, like "new"
    // above, was not seen before. The removal at 3000 is later than this title at 2000, so no
    // placeholder is made.
    receive({change("tasks", QStringLiteral("gone"), "title", "Back?", hlc(2000))});
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = 'gone'")), 0);
    EXPECT_EQ(clockOf("tasks", QStringLiteral("gone"), "title"), hlc(2000));

    // Removed here before the change was made: it stays removed, since other devices drop it too.
    receive({change("tasks", QStringLiteral("gone"), "title", "Later", hlc(4000))});
    // Although 4000 is above the removal's 3000, a plain cell does not bring a removed row back;
    // that takes a change to "_present".
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = 'gone'")), 0);
    EXPECT_EQ(clockOf("tasks", QStringLiteral("gone"), "title"), hlc(4000));

    // Its presence does bring it back.
    receive({change("tasks", QStringLiteral("gone"), "_present", true, hlc(5000))});
    // The presence at 5000 is newer than the removal at 3000, so the row exists again.
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = 'gone'")), 1);
}

TEST_F(EngineTest, ARemoteTaskDeletionTakesItsLinksRemindersAndCellClocks) {
    addTask(QStringLiteral("t1"));
    addTask(QStringLiteral("t2"));
    // Both tasks get the same label and a reminder each, so what is left of t2 shows that the
    // clean-up is limited to the deleted task.
    device->script(QStringLiteral(
        "INSERT INTO task_labels VALUES ('t1', 'l1'), ('t2', 'l1');"
        "INSERT INTO reminders (created_at, updated_at, id, task_id, spec) VALUES (1, 1, 'r1', 't1', '10m'),"
        " (1, 1, 'r2', 't2', '10m');"));
    // This round sends the captured inserts and so records cell clocks for t1; without them the
    // check that the deletion drops them would prove nothing.
    receive({});
    ASSERT_FALSE(clockOf("tasks", QStringLiteral("t1"), "title").startsWith(QLatin1Char('<')));

    // The stamp lies far beyond the present, so that the deletion beats the clocks just recorded
    // from the wall clock.
    receive({change("tasks", QStringLiteral("t1"), "_present", false, hlc(9000000000000))});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT id FROM tasks ORDER BY id")),
              QStringList{QStringLiteral("t2")});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT task_id FROM task_labels")),
              QStringList{QStringLiteral("t2")});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT id FROM reminders")), QStringList{QStringLiteral("r2")});
    // The "_present" clock has to survive: it marks the row as removed and keeps older cells from
    // creating it again.
    EXPECT_EQ(device->rows(QStringLiteral("SELECT col FROM field_clock WHERE row_id = 't1'")),
              QStringList{QStringLiteral("_present")});

    // A link to that task arriving afterwards goes too, as it did where the task was deleted.
    receive({change("task_labels", QStringLiteral("t1|l2"), "_present", true, hlc(9000000000001))});
    // The id "t1|l2" joins task and label. The link is newer than the deletion and still goes,
    // since its task no longer exists.
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM task_labels WHERE task_id = 't1'")), 0);
}

TEST_F(EngineTest, AReminderSplitAcrossPagesArrivesWhole) {
    addTask(QStringLiteral("t1"));
    addTask(QStringLiteral("gone"));
    clearOutbox();
    // The page ends right after the reminder's presence, beside a task deletion and another
    // reminder's change.
    receive({change("reminders", QStringLiteral("r1"), "_present", true, hlc(1000, 1)),
             change("reminders", QStringLiteral("r2"), "spec", "60m", hlc(1000, 2)),
             change("tasks", QStringLiteral("gone"), "_present", false, hlc(1000, 3))});
    // Both reminders still have an empty task_id. The clean-up after the task deletion in the same
    // page must take that as "not known yet" and not as a task that is gone, or the cells in the
    // next page would find no row.
    EXPECT_EQ(device->rows(QStringLiteral("SELECT id, task_id FROM reminders ORDER BY id")),
              (QStringList{QStringLiteral("r1 | "), QStringLiteral("r2 | ")}));
    receive({change("reminders", QStringLiteral("r1"), "task_id", "t1", hlc(1000, 4)),
             change("reminders", QStringLiteral("r1"), "spec", "30m", hlc(1000, 5)),
             change("reminders", QStringLiteral("r1"), "created_at", 7, hlc(1000, 6))});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT task_id, spec, created_at FROM reminders WHERE id = 'r1'")),
              QStringList{QStringLiteral("t1 | 30m | 7")});
    // A reminder of a task that is gone still goes.
    receive({change("reminders", QStringLiteral("r2"), "task_id", "gone", hlc(1000, 7))});
    // Now r2 names a task that was deleted, and it goes; r1 points to t1, which exists, and stays.
    EXPECT_EQ(device->rows(QStringLiteral("SELECT id FROM reminders")), QStringList{QStringLiteral("r1")});
}

TEST_F(EngineTest, ValuesAndLinkIds) {
    addTask(QStringLiteral("t1"));
    // The outbox is not cleared here, so the large stamps are needed to beat the waiting cells of
    // the new task. A true is stored as 1 and a null as SQL NULL. The link id is split at its
    // first bar: "t1|l|x" gives task "t1" and label "l|x".
    receive({change("tasks", QStringLiteral("t1"), "is_collapsed", true, hlc(9000000000000)),
             change("task_labels", QStringLiteral("t1|l|x"), "_present", true, hlc(9000000000001)),
             change("tasks", QStringLiteral("t1"), "duration_minutes", 45, hlc(9000000000002)),
             change("tasks", QStringLiteral("t1"), "due_date", nullptr, hlc(9000000000003))});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT is_collapsed, duration_minutes, due_date FROM tasks")),
              QStringList{QStringLiteral("1 | 45 | <null>")});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT task_id, label_id FROM task_labels")),
              QStringList{QStringLiteral("t1 | l|x")});
}

TEST_F(EngineTest, AppliedChangesAreNeitherCapturedNorLoggedAndRaiseTheFloor) {
    device->setMeta(meta::kLog, QStringLiteral("1"));
    const qint64 future = 4000000000000; // beyond any wall clock of this test
    receive({change("projects", QStringLiteral("p1"), "_present", true, hlc(future)),
             change("projects", QStringLiteral("p1"), "name", "Shared", hlc(future - 5))});
    // The applied rows must not be queued again, or devices would send each other's changes back
    // and forth.
    EXPECT_EQ(await(engine->pending()), 0);
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM activity")), 0);
    // Both switches must read 1 again after the round; left at 0, the user's later edits would be
    // neither queued nor logged.
    EXPECT_EQ(device->meta(meta::kCapture), QStringLiteral("1"));
    EXPECT_EQ(device->meta(meta::kLog), QStringLiteral("1"));
    // The floor is one above the highest stamp applied, not the last one: the name came later in
    // the reply but with a stamp 5 ms lower.
    EXPECT_EQ(device->meta(meta::kHlcFloor), QString::number(future + 1));

    // Later local stamps sort after what was applied.
    device->exec(QStringLiteral("UPDATE projects SET name = 'Mine' WHERE id = 'p1'"));
    const QString stamped = device->text(QStringLiteral("SELECT hlc FROM outbox WHERE col = 'name'"));
    // The wall clock is far behind 4000000000001, so the 13 digits of the stamp come from the
    // floor. Without it the local edit would sort before the remote name and lose on other
    // devices.
    EXPECT_TRUE(stamped.startsWith(QString::number(future + 1)));
}

TEST_F(EngineTest, ChangesThatCanNeverApplyAreSkippedAndTheRoundGoesOn) {
    addTask(QStringLiteral("t1"));
    // The value 2 is not a boolean, and "no-bar" cannot be split into a task and a label. The good
    // title stands after both, to show that the round carries on.
    const SyncReport report =
        receive({change("tasks", QStringLiteral("t1"), "is_collapsed", 2, hlc(9000000000000)),
                 change("task_labels", QStringLiteral("no-bar"), "_present", true, hlc(9000000000001)),
                 change("tasks", QStringLiteral("t1"), "title", "Still applied", hlc(9000000000002))},
                std::nullopt, 12);
    ASSERT_EQ(report.skipped.size(), 2);
    EXPECT_EQ(report.skipped[0].change.c, QStringLiteral("is_collapsed"));
    EXPECT_EQ(report.skipped[0].reason,
              QStringLiteral("The value for tasks.is_collapsed is not true or false"));
    EXPECT_EQ(report.skipped[1].reason, QStringLiteral("A label link id must hold \"|\""));
    EXPECT_EQ(title(QStringLiteral("t1")), QStringLiteral("Still applied"));
    EXPECT_EQ(device->text(QStringLiteral("SELECT is_collapsed FROM tasks")), QStringLiteral("0"));
    // The cursor moves past the skipped changes; if it stayed, the server would send them again in
    // each later round.
    EXPECT_EQ(device->meta(meta::kCursor), QStringLiteral("12"));
    // A skipped change records no clock, so a proper value with a lower stamp can still reach this
    // cell.
    EXPECT_NE(clockOf("tasks", QStringLiteral("t1"), "is_collapsed"), hlc(9000000000000));
}

// Values that SQLite's loose typing would have stored, each refused with its reason, and
// values of the same columns that must still pass.
TEST_F(EngineTest, RemoteValuesThatDoNotFitTheirColumnAreSkippedAndNothingStoredChanges) {
    addTask(QStringLiteral("t1"));
    device->script(QStringLiteral(
        "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'l1', 'Home', 7);"
        "INSERT INTO projects (created_at, updated_at, id, name, color, view_options) VALUES "
        "(1, 1, 'p1', 'Work', 4283826044, '{\"layout\":\"board\"}')"));
    // A snapshot of the three tables, compared as a whole, also catches a refused value that ended
    // up in some other column.
    const auto stored = [&] {
        return device->rows(QStringLiteral("SELECT * FROM tasks")) +
               device->rows(QStringLiteral("SELECT * FROM labels")) +
               device->rows(QStringLiteral("SELECT * FROM projects"));
    };
    const QStringList before = stored();
    struct Bad {
        const char* table;
        const char* row;
        const char* column;
        Json value;
    };
    // Several rows sit just outside a limit whose inside is tried further down: 14401 minutes
    // against 14400, a colour with no alpha, 0x00ff0000, against 0xff000000, and the view options
    // "[1]" against "{}". February 30 has the right form and fails because there is no such day.
    const Bad bad[] = {
        {"tasks", "t1", "priority", "high"},
        {"tasks", "t1", "priority", 0},
        {"tasks", "t1", "priority", 99},
        {"tasks", "t1", "priority", 2.5},
        {"tasks", "t1", "duration_minutes", -5},
        {"tasks", "t1", "duration_minutes", 14401},
        {"tasks", "t1", "completed_at", "yesterday"},
        {"tasks", "t1", "sort_order", "abc"},
        {"tasks", "t1", "due_date", "2026-02-30"},
        {"tasks", "t1", "deadline", "soon"},
        {"tasks", "t1", "due_time", "25:00"},
        {"tasks", "t1", "recurrence", "every blue moon"},
        {"tasks", "t1", "title", 42},
        {"tasks", "t1", "project_id", nullptr},
        {"tasks", "t1", "created_at", Json(std::numeric_limits<qint64>::max())},
        {"labels", "l1", "name", 42},
        {"labels", "l1", "color", "blue"},
        {"labels", "l1", "color", -1},
        {"labels", "l1", "is_favorite", "yes"},
        {"reminders", "r-new", "spec", "soon"},
        {"labels", "l1", "name", ""},
        {"labels", "l1", "name", " \t"},
        {"projects", "p1", "name", ""},
        {"tasks", "t1", "title", "  "},
        {"projects", "p1", "color", 0},
        {"labels", "l1", "color", 0x00ff0000},
        {"projects", "p1", "view_options", "{not json"},
        {"projects", "p1", "view_options", "[1]"},
        {"projects", "p1", "view_options", ""},
    };
    QList<SyncChange> changes;
    // The stamp grows by one millisecond per change. Several changes hit the same cell, so this
    // makes sure that a refusal comes from the value and not from a clock that lost.
    qint64 ms = 9000000000000;
    for (const Bad& b : bad)
        changes << change(b.table, QString::fromLatin1(b.row), b.column, b.value, hlc(ms++));
    // A valid change at the very end shows that the refusals before it did not stop the round.
    changes << change("tasks", QStringLiteral("t1"), "description", "applied after them", hlc(ms++));
    clearOutbox();
    const SyncReport report = receive(changes, std::nullopt, 21);

    // Skipped changes are reported in the order in which they arrived, which lets the loop compare
    // them with the table by index.
    ASSERT_EQ(report.skipped.size(), qsizetype(std::size(bad)));
    for (int i = 0; i < report.skipped.size(); ++i) {
        SCOPED_TRACE(writeJson(bad[i].value).toStdString());
        EXPECT_EQ(report.skipped[i].change.c, QString::fromLatin1(bad[i].column));
        EXPECT_TRUE(report.skipped[i].reason.startsWith(
            QStringLiteral("The value for ") + QString::fromLatin1(bad[i].table) + QLatin1Char('.') +
            QString::fromLatin1(bad[i].column) + QStringLiteral(" is ")))
            << report.skipped[i].reason.toStdString();
    }
    // Takes back the one change that was meant to apply, so that what remains should equal the
    // snapshot.
    device->exec(QStringLiteral("UPDATE tasks SET description = '' WHERE id = 't1'"));
    EXPECT_EQ(stored(), before);
    // The reminder "r-new" did not exist, and a refused value must not leave an empty row behind.
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM reminders")), 0) << "no placeholder row";
    EXPECT_EQ(device->meta(meta::kCursor), QStringLiteral("21"));

    // The same stamps go on climbing, so these win over what came before. A boolean may also
    // arrive as the number 1, a name may have spaces around it as long as it is not blank, and
    // view options may be null.
    const QList<SyncChange> good = {
        change("tasks", QStringLiteral("t1"), "priority", 1, hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "duration_minutes", 14400, hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "due_date", "2026-03-01", hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "due_time", "09:30", hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "recurrence", "every day", hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "completed_at", 1700000000, hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "is_collapsed", true, hlc(ms++)),
        change("tasks", QStringLiteral("t1"), "section_id", nullptr, hlc(ms++)),
        change("labels", QStringLiteral("l1"), "color", 4294967295LL, hlc(ms++)),
        change("labels", QStringLiteral("l1"), "is_favorite", 1, hlc(ms++)),
        change("labels", QStringLiteral("l1"), "name", " Errands ", hlc(ms++)),
        change("reminders", QStringLiteral("r1"), "spec", "30m", hlc(ms++)),
        change("projects", QStringLiteral("p1"), "color", 0xff000000LL, hlc(ms++)),
        change("projects", QStringLiteral("p1"), "view_options", "{}", hlc(ms++)),
        change("filters", QStringLiteral("f1"), "view_options", nullptr, hlc(ms++)),
    };
    const SyncReport accepted = receive(good);
    // value(0) gives a default entry when the list is empty, so the message can be built in the
    // passing case too.
    EXPECT_TRUE(accepted.skipped.isEmpty()) << accepted.skipped.value(0).reason.toStdString();
    EXPECT_EQ(
        device->rows(QStringLiteral("SELECT priority, duration_minutes, due_date, due_time, recurrence, "
                                    "completed_at, is_collapsed FROM tasks")),
        QStringList{QStringLiteral("1 | 14400 | 2026-03-01 | 09:30 | every day | 1700000000 | 1")});
    EXPECT_EQ(device->rows(QStringLiteral("SELECT color, view_options FROM projects WHERE id = 'p1'")),
              QStringList{QStringLiteral("4278190080 | {}")});
}

// The Inbox always exists and has no parent: a remote change does not remove, trash or move
// it, and the tasks in it keep their project.
TEST_F(EngineTest, TheInboxOutlivesEveryRemoteChange) {
    addTask(QStringLiteral("t1"));
    const QString inbox = QStringLiteral("SELECT * FROM projects WHERE id = 'inbox'");
    const QStringList before = device->rows(inbox);
    ASSERT_EQ(before.size(), 1);
    // The new name is the one change accepted: the Inbox row can be edited, but not removed,
    // trashed or given a parent.
    const SyncReport report =
        receive({change("projects", QStringLiteral("inbox"), "_present", false, hlc(9000000000000)),
                 change("projects", QStringLiteral("inbox"), "deleted_at", 1700000000, hlc(9000000000001)),
                 change("projects", QStringLiteral("inbox"), "parent_id", "p1", hlc(9000000000002)),
                 change("projects", QStringLiteral("inbox"), "name", "Eingang", hlc(9000000000003))});
    ASSERT_EQ(report.skipped.size(), 3);
    EXPECT_EQ(report.skipped[0].reason, QStringLiteral("The Inbox cannot be deleted"));
    EXPECT_EQ(report.skipped[1].reason, QStringLiteral("The Inbox cannot be deleted"));
    EXPECT_EQ(report.skipped[2].reason, QStringLiteral("The Inbox cannot be moved"));
    EXPECT_EQ(
        device->rows(QStringLiteral("SELECT name, deleted_at, parent_id FROM projects WHERE id = 'inbox'")),
        QStringList{QStringLiteral("Eingang | <null> | <null>")});
    // The join finds the task only while the project it names exists, so it would show an Inbox
    // that had been removed for a moment with its tasks left behind.
    EXPECT_EQ(device->number(QStringLiteral(
                  "SELECT COUNT(*) FROM tasks t JOIN projects p ON p.id = t.project_id WHERE t.id = 't1'")),
              1);

    // Its trash mark and parent can still be cleared.
    receive({change("projects", QStringLiteral("inbox"), "deleted_at", nullptr, hlc(9000000000004)),
             change("projects", QStringLiteral("inbox"), "parent_id", nullptr, hlc(9000000000005))});
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = 'inbox'")), 1);
}

// A row that arrives without a colour it may keep shows in the colour a new one gets here.
TEST_F(EngineTest, ARowWhoseColourIsRefusedTakesTheNewRowsColour) {
    // The project's colour 0 is refused, while the label and the filter come with no colour at
    // all; both ways end at the default.
    receive({change("projects", QStringLiteral("p9"), "_present", true, hlc(9000000000000)),
             change("projects", QStringLiteral("p9"), "color", 0, hlc(9000000000001)),
             change("labels", QStringLiteral("l9"), "_present", true, hlc(9000000000002)),
             change("filters", QStringLiteral("f9"), "_present", true, hlc(9000000000003))});
    // The result must not be the 0 that a placeholder puts into required numbers, since that value
    // is refused as a colour. Projects and filters share one default, and labels have another.
    EXPECT_EQ(
        device->rows(QStringLiteral("SELECT id, color FROM projects WHERE id = 'p9' UNION ALL "
                                    "SELECT id, color FROM labels UNION ALL SELECT id, color FROM filters")),
        (QStringList{QStringLiteral("p9 | 4283929212"), QStringLiteral("l9 | 4287460788"),
                     QStringLiteral("f9 | 4283929212")}));
}

TEST_F(EngineTest, SharesReplaceTheLocalSetOnlyWhenSent) {
    const QList<Json> shares = {
        Json::parse(R"({"projectId":"p1","ownerId":"u1","myRole":"admin","members":[]})"),
        Json::parse(R"({"projectId":"p2","myRole":"admin"})"),                            // no owner: refused
        Json::parse(R"({"projectId":"p3","ownerId":"u1","myRole":"admin","members":7})"), // malformed
    };
    // Of the three shares only p1 can be read; the other two are dropped without failing the
    // round.
    receive({}, shares);
    EXPECT_EQ(device->rows(QStringLiteral("SELECT project_id, my_role FROM shared_projects")),
              QStringList{QStringLiteral("p1 | admin")});
    // A reply without a list leaves the stored shares as they are, while an empty list, next,
    // removes them. Treating the two alike would either lose shares or keep ones that had ended.
    receive({});
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM shared_projects")), 1);
    receive({}, QList<Json>{});
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM shared_projects")), 0);
}

TEST_F(EngineTest, AFailedRoundChangesNothingAndEarlierRoundsStay) {
    for (int i = 0; i < 600; ++i)
        device->exec(QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value, hlc) VALUES "
                                    "('tasks', ?, 'title', '\"x\"', ?)"),
                     QStringLiteral("t%1").arg(i), hlc(1000 + i, i));
    int calls = 0;
    // The first round sends 500 of the 600 changes and is stored; the second fails before anything
    // of it is written, so 600 - 500 = 100 are still waiting.
    transport.reply = [&](const SyncRequest&) {
        if (++calls == 2)
            throw SyncTransportException(QStringLiteral("The server did not answer in time"));
        SyncResponse r;
        r.cursor = 5;
        r.more = true;
        r.changes = {change("tasks", QStringLiteral("x"), "_present", true, hlc(2000))};
        return r;
    };
    const auto e = failure<SyncTransportException>(engine->run());
    ASSERT_TRUE(e);
    EXPECT_EQ(await(engine->pending()), 100);
    // The cursor and the row of the first round were committed together, so the next run can
    // continue from 5 without missing "x".
    EXPECT_EQ(device->meta(meta::kCursor), QStringLiteral("5"));
    EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = 'x'")), 1);
}

// A round's commit need not wait for the disk (the server gives all of it again), but the
// connection is the one the user's edits commit on: they keep waiting for it, whatever the
// round's end.
TEST_F(EngineTest, TheConnectionCommitsAtFullDurabilityAgainAfterEveryRound) {
    const auto level = [&] { return device->number(QStringLiteral("PRAGMA synchronous")); };
    const auto queue = [&](const char* row) {
        device->exec(QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value, hlc) VALUES "
                                    "('tasks', ?, 'title', '\"x\"', ?)"),
                     QString::fromLatin1(row), hlc(1000));
    };
    ASSERT_EQ(level(), 2); // FULL, as the file is opened
    queue("sent");
    EXPECT_EQ(run(engine->run()).sent, 1);
    EXPECT_EQ(level(), 2);

    // A round whose commit fails half-way.
    device->exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON field_clock BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger refuses the clock that is written for a sent change, so the round fails after
    // the request, while its result is being stored.
    queue("kept");
    ASSERT_TRUE(failure<SqlException>(engine->run()));
    EXPECT_EQ(level(), 2);
    // The removal from the outbox was rolled back with the rest, so the change will be sent again;
    // dropping it first would have lost the edit.
    EXPECT_EQ(await(engine->pending()), 1);
}

TEST_F(EngineTest, AnUnreadableWaitingChangeFailsTheRoundWithoutLosingIt) {
    device->exec(QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value, hlc) VALUES "
                                "('tasks', 't', 'title', '{broken', ?)"),
                 hlc(1));
    // The broken text is JSON that cannot be parsed. The run fails instead of skipping the change,
    // and the row stays in the outbox.
    const auto e = failure<FormatException>(engine->run());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith(QStringLiteral("A waiting change cannot be read"))) << e->what();
    EXPECT_EQ(await(engine->pending()), 1);
}

// A first sync queues the whole database; if each round read all that waits, the sync would
// take the square of the database's size. The pages a round reads follow what it moves.
TEST_F(EngineTest, ARoundReadsInStepWithWhatItMovesNotWithWhatWaits) {
    await(engine->enable()); // a paired device's outbox, indexes included
    const auto pagesOfOneRound = [&](int waiting) {
        clearOutbox();
        // Fills the outbox with rows w0 up to w(waiting - 1) in one statement. The printf pads to
        // 13 and 10 digits, because stamps compare correctly only in that fixed-width form.
        device->exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO outbox(tbl, row_id, col, value, hlc) SELECT 'tasks', 'w' || i, "
                           "'title', '\"waiting\"', printf('%013d-%010d-here', 1000 + i, i) FROM n"),
            waiting - 1);
        // New rows of another device, and a cell whose newer edit waits here.
        QList<SyncChange> remote;
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("r%1-%2").arg(waiting).arg(i);
            remote << change("tasks", id, "_present", true, hlc(5000, i))
                   << change("tasks", id, "title", "From afar", hlc(5000, i))
                   << change("tasks", id, "priority", 2, hlc(5000, i));
        }
        // The stamp of 10 ms is older than the edit waiting for the same cell. That edit is the
        // last one in the outbox, so looking for it by reading from the front would cost more the
        // more there is waiting.
        remote << change("tasks", QStringLiteral("w%1").arg(waiting - 1), "title", "Older", hlc(10));
        transport.reply = [remote](const SyncRequest&) {
            SyncResponse r;
            r.changes = remote;
            return r;
        };
        // Adds up page cache hits and misses, which together are the pages asked for. With reset
        // set, SQLite clears the counters after reading them; that is done right before the run so
        // that the setup is not counted.
        const auto pages = [&](bool reset) {
            return await(device->db().run([reset](Connection& c) {
                int hits = 0, misses = 0, high = 0;
                sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &high, reset);
                sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, reset);
                return hits + misses;
            }));
        };
        // The last argument limits the run to one round; without it the run would go on until the
        // outbox is empty, and the count would follow the amount waiting by design.
        SyncEngine oneRound(device->db(), transport, 1);
        pages(true);
        const SyncReport report = run(oneRound.run());
        const int read = pages(false);
        EXPECT_EQ(report.sent, SyncEngine::kBatch);
        EXPECT_EQ(report.received, remote.size());
        EXPECT_EQ(device->text(QStringLiteral("SELECT title FROM tasks WHERE id = ?"),
                               QStringLiteral("r%1-0").arg(waiting)),
                  QStringLiteral("From afar"));
        EXPECT_EQ(device->number(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id LIKE 'w%'")), 0)
            << "the waiting edit is newer than the remote one";
        EXPECT_EQ(await(oneRound.pending()), waiting - SyncEngine::kBatch);
        return read;
    };
    // Measured past the sizes at which the outbox's trees gain a level, and after a first round
    // (which finds no cell clocks yet), with ten times as much waiting.
    (void)pagesOfOneRound(20000);
    const int few = pagesOfOneRound(20000);
    const int many = pagesOfOneRound(200000);
    // Ten times as much waiting may cost at most half as many pages again: if 20,000 took 1000
    // pages, 200,000 must stay under 1500. A full read of the outbox would come out near ten times
    // as many.
    EXPECT_LT(many, few + few / 2) << few << " pages with 20,000 waiting, " << many << " with 200,000";
}

// Here the engines talk to the test server through real clients. The fixture holds just the server
// and one account; the tests create their own devices.
class EngineServerTest : public test::TempDatabaseTest {
protected:
    test::TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
};

// Two devices of a new account, both paired and in step, sharing task "t" titled "Old".
struct TwoPaired {
    explicit TwoPaired(test::TestSyncServer& server)
        : account(server.addUser(QStringLiteral("Bo")))
        , apiA(server.url(), server.addDevice(account))
        , apiB(server.url(), server.addDevice(account)) {
        // The task is written before sync is turned on, so it is enable() that queues it. Device a
        // then sends it and device b fetches it, which is why a runs first.
        a.exec(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES "
                              "(1, 1, 't', 'Old', 'inbox')"));
        await(engineA.enable());
        await(engineB.enable());
        (void)run(engineA.run());
        (void)run(engineB.run());
    }
    // Declared in the order of need: the databases lie in the directory, and the engines use a
    // database and a client. Destruction runs the other way, so the engines go before what they
    // use. Each pair has an account of its own, so loops can reuse one server.
    QTemporaryDir dir;
    test::Device a{dir.filePath(QStringLiteral("a.sqlite"))};
    test::Device b{dir.filePath(QStringLiteral("b.sqlite"))};
    QString account;
    ServerApi apiA;
    ServerApi apiB;
    SyncEngine engineA{a.db(), apiA};
    SyncEngine engineB{b.db(), apiB};
};

TEST_F(EngineServerTest, EnableSendsEverythingAndAResetTakesTheServersContent) {
    test::Device a(dbPath(QStringLiteral("a.sqlite")));
    test::Device b(dbPath(QStringLiteral("b.sqlite")));
    ServerApi apiA(server.url(), server.addDevice(user));
    ServerApi apiB(server.url(), server.addDevice(user));
    SyncEngine engineA(a.db(), apiA);
    SyncEngine engineB(b.db(), apiB);

    // The task is already in the trash, to show that the first upload includes trashed rows and
    // their deletion time.
    a.exec(
        QStringLiteral("INSERT INTO tasks (created_at, updated_at, deleted_at, id, title, project_id) VALUES "
                       "(1, 2, 3, 'trashed', 'Old', 'inbox')"));
    EXPECT_FALSE(await(engineA.enabled()));
    // This index is there while the device is paired: enable() creates it, a reset keeps it and
    // disable() removes it.
    const QString unstamped =
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox_unstamped'");
    EXPECT_EQ(a.number(unstamped), 0);
    await(engineA.enable());
    EXPECT_TRUE(await(engineA.enabled()));
    EXPECT_EQ(a.number(unstamped), 1) << "a paired device stamps through its index";
    EXPECT_GT(await(engineA.pending()), 0);
    const SyncReport sent = run(engineA.run());
    EXPECT_EQ(await(engineA.pending()), 0);
    // The server's log grew by exactly the number the report gives, so nothing was sent twice or
    // left out of the count.
    EXPECT_EQ(server.log(user).size(), sent.sent);

    // Device b gets a task, a clock floor and a share of its own, to see which of them a reset
    // keeps.
    b.exec(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES "
                          "(1, 1, 'local-only', 'Mine', 'inbox')"));
    b.setMeta(meta::kHlcFloor, QStringLiteral("77"));
    await(b.db().saveShares({ShareInfo{QStringLiteral("p"), QStringLiteral("u9"), ShareRole::member, {}}}));
    const SyncReport reset = run(engineB.resetFromServer());
    EXPECT_EQ(reset.received, sent.sent);
    // The task made only on b is gone and was not uploaded: a reset discards local content instead
    // of merging it.
    EXPECT_EQ(b.rows(QStringLiteral("SELECT id, title, deleted_at FROM tasks")),
              QStringList{QStringLiteral("trashed | Old | 3")});
    EXPECT_EQ(b.number(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = 'inbox'")), 1);
    // What the reset fetched was not captured as edits, otherwise the whole content would now be
    // queued to go back.
    EXPECT_EQ(await(engineB.pending()), 0);
    EXPECT_EQ(b.meta(meta::kCapture), QStringLiteral("1"));
    EXPECT_EQ(b.number(unstamped), 1);
    // The floor may rise but not fall. If it fell, new edits could get stamps below ones this
    // device has already given out.
    EXPECT_GE(b.meta(meta::kHlcFloor).toLongLong(), 77);
    // Shared projects come from the server's records with the next reply, here none.
    EXPECT_EQ(b.number(QStringLiteral("SELECT COUNT(*) FROM shared_projects")), 0);

    await(engineA.disable());
    EXPECT_FALSE(await(engineA.enabled()));
    EXPECT_EQ(a.number(unstamped), 0);
    EXPECT_EQ(a.meta(meta::kCursor), QStringLiteral("0"));
    EXPECT_EQ(a.number(QStringLiteral("SELECT COUNT(*) FROM field_clock")), 0);
    // disable() was called without an account, so later edits are not recorded. With an account
    // named they would be, as the test of edits made while unpaired shows.
    a.exec(QStringLiteral("UPDATE tasks SET title = 'Unsynced' WHERE id = 'trashed'"));
    EXPECT_EQ(await(engineA.pending()), 0);
}

// A waiting change that every device's reply reader refuses would stop every other device's
// pulls for good; it stays here, and the rest of the outbox still travels.
TEST_F(EngineServerTest, ChangesNoReaderAcceptsStayHereAndHoldNobodyUp) {
    struct Row {
        const char* name;
        QString sql;
        QString cell; // table and row of the changes held back
        const char* reason;
    };
    const QString longId(201, QLatin1Char('x'));
    // Both inputs are one past their limit: 34,134 code units against 34,133, and an id of 201
    // characters against 200.
    const Row rows[] = {
        {"a text over 34,133 code units",
         QStringLiteral("UPDATE tasks SET description = '%1' WHERE id = 't'").arg(QString(34134, u'd')),
         QStringLiteral("tasks t"), "Value too large"},
        {"a row id over 200 characters",
         QStringLiteral(
             "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, '%1', 'L', 5)")
             .arg(longId),
         QStringLiteral("labels ") + longId, "Bad row id"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TwoPaired pair(server);
        test::Device& a = pair.a;
        test::Device& b = pair.b;
        SyncEngine& engineA = pair.engineA;
        SyncEngine& engineB = pair.engineB;

        a.script(row.sql);
        a.exec(QStringLiteral("UPDATE tasks SET title = 'Travels' WHERE id = 't'"));
        const SyncReport sent = run(engineA.run());
        EXPECT_FALSE(sent.unsent.isEmpty());
        // For the label, the id is part of each of its changes, so the whole row is held back. For
        // the task it is the description alone, and the title still travels.
        for (const SkippedChange& held : sent.unsent) {
            EXPECT_EQ(held.change.t + u' ' + held.change.r, row.cell);
            EXPECT_EQ(held.reason, QString::fromLatin1(row.reason));
        }
        // Changes held back also leave the outbox; they are named in the report and are not tried
        // again with each run.
        EXPECT_EQ(await(engineA.pending()), 0);

        (void)run(engineB.run());
        EXPECT_EQ(b.text(QStringLiteral("SELECT title FROM tasks WHERE id = 't'")),
                  QStringLiteral("Travels"));
        // The other device has an empty description in both cases: it got neither the long text
        // nor a shortened one.
        EXPECT_EQ(b.text(QStringLiteral("SELECT description FROM tasks WHERE id = 't'")), QString());
    }
}

// One device moves x under y, the other y under x, before either syncs: the rows would hold a
// loop that the lists show cut at its smallest id but every move and copy refuses. Applying
// the second move cuts it there, as a change that reaches the other device too.
TEST_F(EngineServerTest, CrossMovesEndAsOneTreeOnEveryDevice) {
    for (const char* table : {"tasks", "projects"}) {
        SCOPED_TRACE(table);
        TwoPaired pair(server);
        test::Device& a = pair.a;
        test::Device& b = pair.b;
        const QString t = QString::fromLatin1(table);
        const QString add = t == QStringLiteral("tasks")
                                ? QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, "
                                                 "project_id) VALUES (1, 1, '%1', 'T', 'inbox');")
                                : QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, "
                                                 "color) VALUES (1, 1, '%1', 'P', 4283929212);");
        // Both rows are created on a and synced first, so that the two moves afterwards start from
        // the same state on both devices.
        a.script(add.arg(QStringLiteral("y")) + add.arg(QStringLiteral("x")));
        (void)run(pair.engineA.run());
        (void)run(pair.engineB.run());

        const QString move =
            QStringLiteral("UPDATE ") + t + QStringLiteral(" SET parent_id = ? WHERE id = ?");
        const QString moves = QStringLiteral("SELECT COUNT(*) FROM activity WHERE event = 'move'");
        a.exec(move, QStringLiteral("y"), QStringLiteral("x"));
        b.exec(move, QStringLiteral("x"), QStringLiteral("y"));
        // Counts the moves logged so far, before the devices learn of each other's, so that an
        // entry added by applying or cutting would show.
        const qint64 logged = a.number(moves) + b.number(moves);
        (void)run(pair.engineA.run());
        (void)run(pair.engineB.run()); // joins the moves and cuts the loop
        // In a single run b sends its own move, receives the other one, cuts the loop and sends
        // the cut. Left waiting, the cut would not reach a in the run that follows.
        EXPECT_EQ(await(pair.engineB.pending()), 0) << "the cut went out in the same pass";
        (void)run(pair.engineA.run());

        const QString parents = QStringLiteral("SELECT id, parent_id FROM ") + t +
                                QStringLiteral(" WHERE id IN ('x', 'y') ORDER BY id");
        // The loop is cut at its smallest id: x loses its parent, and y stays under x.
        const QStringList tree{QStringLiteral("x | <null>"), QStringLiteral("y | x")};
        EXPECT_EQ(a.rows(parents), tree);
        EXPECT_EQ(b.rows(parents), tree);
        EXPECT_EQ(b.number(moves), logged) << "the cut is no one's move";
        EXPECT_EQ(a.number(moves), logged);

        // Moving a task under y and copying x both refuse a loop, so their success shows that the
        // stored tree is whole. Projects are checked by their rows alone.
        if (t == QStringLiteral("tasks")) {
            Repo repo(b.db());
            EXPECT_NO_THROW(await(repo.moveTask(QStringLiteral("t"), QStringLiteral("inbox"), std::nullopt,
                                                QStringLiteral("y"))));
            EXPECT_NO_THROW((void)await(repo.duplicateTask(QStringLiteral("x"))));
        }
    }
}

// A device's clock that steps back (set right after running fast) stamps its next edit of a
// cell below its own last one; that edit is still the cell's value everywhere.
TEST_F(EngineServerTest, AnEditAfterTheClockSteppedBackBeatsTheDevicesEarlierOne) {
    const QString fast =
        QString::number(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000).rightJustified(13, u'0');
    // The earlier stamp sits in a different place in the two passes: still in the outbox when both
    // edits wait, already among the recorded clocks when the first was sent. The second edit has
    // to beat it in both.
    for (const bool sentBetween : {false, true}) {
        SCOPED_TRACE(sentBetween ? "the first edit sent before the step" : "both edits waiting");
        TwoPaired pair(server);
        test::Device& a = pair.a;
        test::Device& b = pair.b;
        SyncEngine& engineA = pair.engineA;
        SyncEngine& engineB = pair.engineB;

        // The first edit is stamped while the clock runs an hour ahead, the second once it is right.
        const qint64 before =
            a.number(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'outbox'"));
        a.exec(QStringLiteral("UPDATE tasks SET title = 'First' WHERE id = 't'"));
        // Characters 1 to 13 of a stamp are its time, so substr from 14 keeps the counter and the
        // device. The sequence number taken before the edit limits this to the rows the edit
        // added.
        a.exec(QStringLiteral("UPDATE outbox SET hlc = ? || substr(hlc, 14) WHERE seq > ?"), fast, before);
        if (sentBetween)
            (void)run(engineA.run());
        a.exec(QStringLiteral("UPDATE tasks SET title = 'Second' WHERE id = 't'"));
        (void)run(engineA.run());
        (void)run(engineB.run());

        EXPECT_EQ(b.text(QStringLiteral("SELECT title FROM tasks WHERE id = 't'")), QStringLiteral("Second"));
        // A later edit elsewhere still wins over it.
        b.exec(QStringLiteral("UPDATE tasks SET title = 'Third' WHERE id = 't'"));
        (void)run(engineB.run());
        (void)run(engineA.run());
        // Device b's wall clock is also an hour behind the first edit. Its stamp still sorts last,
        // because applying a change raises the floor for later local ones.
        EXPECT_EQ(a.text(QStringLiteral("SELECT title FROM tasks WHERE id = 't'")), QStringLiteral("Third"));
    }
}

// What a device holds when it pairs goes to the account without undoing what the account
// already holds: a new device leaves the Inbox as the others set it, and one that unpairs
// and pairs again brings back neither its old values nor what was deleted meanwhile.
TEST_F(EngineServerTest, PairingAddsTheDevicesRowsWithoutUndoingTheAccounts) {
    // The engine uses the device and the client, so it comes last and is destroyed first. Pointers
    // let the array start out empty and be filled in the loop.
    struct Peer {
        std::unique_ptr<test::Device> device;
        std::unique_ptr<ServerApi> api;
        std::unique_ptr<SyncEngine> engine;
    };
    Peer peers[3]; // a syncs throughout, b unpairs and pairs again, c pairs last
    for (int i = 0; i < 3; ++i) {
        peers[i].device = std::make_unique<test::Device>(dbPath(QStringLiteral("d%1.sqlite").arg(i)));
        peers[i].api = std::make_unique<ServerApi>(server.url(), server.addDevice(user));
        peers[i].engine = std::make_unique<SyncEngine>(peers[i].device->db(), *peers[i].api);
    }
    test::Device& a = *peers[0].device;
    test::Device& b = *peers[1].device;
    // One turn is not enough: what c sends at the end of a turn reaches a and b in the next.
    // Devices that are not paired are passed over, since run() would refuse them.
    const auto syncAll = [&] {
        for (int turn = 0; turn < 3; ++turn)
            for (Peer& p : peers)
                if (await(p.engine->enabled()))
                    (void)run(p.engine->run());
    };
    a.script(QStringLiteral(
        "INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES (1, 1, 'kept', 'Old', "
        "'inbox');"
        "INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES (1, 1, 'trashed', 'T', "
        "'inbox');"
        "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, 'gone', 'L', 5);"));
    await(peers[0].engine->enable());
    await(peers[1].engine->enable());
    syncAll();
    // No account is named here, so pairing again starts over: b's old values go under the lowest
    // clock and lose to the account's.
    await(peers[1].engine->disable());

    // While b is away the account changes in the ways that b's old copy could undo: a new title, a
    // trashed task, a deleted label and a changed Inbox.
    a.script(QStringLiteral("UPDATE tasks SET title = 'New' WHERE id = 'kept';"
                            "UPDATE tasks SET deleted_at = 9 WHERE id = 'trashed';"
                            "DELETE FROM labels WHERE id = 'gone';"
                            "UPDATE projects SET color = 4278190087, is_favorite = 1 WHERE id = 'inbox';"));
    syncAll();
    b.exec(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES "
                          "(2, 2, 'b-only', 'Made while unpaired', 'inbox')"));
    await(peers[1].engine->enable());
    await(peers[2].engine->enable());
    syncAll();

    // Turns each row into one line of text, so the three tables compare as a single sorted list.
    // The expected list has no label line, which shows that the deleted label did not come back
    // from b.
    const QString content = QStringLiteral(
        "SELECT id || ' ' || title || ' ' || ifnull(deleted_at, '-') FROM tasks UNION ALL "
        "SELECT 'label ' || id FROM labels UNION ALL "
        "SELECT 'inbox ' || color || ' ' || is_favorite FROM projects WHERE id = 'inbox' ORDER BY 1");
    const QStringList expected = {QStringLiteral("b-only Made while unpaired -"),
                                  QStringLiteral("inbox 4278190087 1"), QStringLiteral("kept New -"),
                                  QStringLiteral("trashed T 9")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(peers[i].device->rows(content), expected) << "device " << i;
}

// A device unpairs and edits: paired again with the same account its edit is the newest value
// everywhere; with another account, or one unknown at the unpairing, it starts over, and every
// cell it holds goes under the lowest clock (the account's values win).
TEST_F(EngineServerTest, OnlyTheSameAccountGetsTheEditsMadeWhileUnpaired) {
    struct Case {
        const char* name;
        QString unpairedFrom;
        QString pairedWith;
        QString title;
    };
    const Case cases[] = {
        {"the same account", QStringLiteral("acct"), QStringLiteral("acct"), QStringLiteral("Mine")},
        {"another account", QStringLiteral("acct"), QStringLiteral("other"), QStringLiteral("Theirs")},
        {"an account unknown at the unpairing", QString(), QStringLiteral("acct"), QStringLiteral("Theirs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoPaired p(server);
        p.a.exec(QStringLiteral("UPDATE tasks SET title = 'Theirs' WHERE id = 't'"));
        (void)run(p.engineA.run());
        (void)run(p.engineB.run());
        // The name given here is remembered and compared with the one passed to enable() later; an
        // empty name stands for an account that is not known.
        await(p.engineB.disable(c.unpairedFrom));
        EXPECT_FALSE(await(p.engineB.enabled()));
        EXPECT_EQ(p.b.number(QStringLiteral("SELECT COUNT(*) FROM field_clock")), 0);
        p.b.exec(QStringLiteral("UPDATE tasks SET title = 'Mine' WHERE id = 't'"));
        const QString edits =
            QStringLiteral("SELECT COUNT(*) FROM outbox WHERE tbl = 'tasks' AND col = 'title'");
        // Edits go on being recorded after the unpairing if the account is known, since they may
        // still be wanted there. Otherwise nothing is kept.
        EXPECT_EQ(p.b.number(edits), c.unpairedFrom.isEmpty() ? 0 : 1) << "recorded, unsent";

        // The name goes to the engine alone; the client keeps its token, so in all three cases
        // both devices still reach the same account on the server.
        await(p.engineB.enable(c.pairedWith));
        EXPECT_EQ(p.b.number(edits), 1) << "one row for the cell";
        // The lowest clock has thirteen zeros as its time, which the pattern filters out. With the
        // same account, the recorded title is the one change that keeps a real stamp; in the other
        // cases none does, so "Theirs" wins on both devices.
        const QString realClocks = QStringLiteral(
            "SELECT COUNT(*) FROM outbox WHERE tbl = 'tasks' AND hlc NOT LIKE '0000000000000-%'");
        EXPECT_EQ(p.b.number(realClocks), c.title == QStringLiteral("Mine") ? 1 : 0);
        (void)run(p.engineB.run());
        (void)run(p.engineA.run());
        (void)run(p.engineB.run());
        EXPECT_EQ(p.a.text(QStringLiteral("SELECT title FROM tasks WHERE id = 't'")), c.title);
        EXPECT_EQ(p.b.text(QStringLiteral("SELECT title FROM tasks WHERE id = 't'")), c.title);
        EXPECT_EQ(await(p.engineB.pending()), 0);
    }
}

// Turning sync on, counting and turning it off work on the local database alone, so they need no
// server; only run() is refused. Since no account is named, disable() empties the outbox.
TEST(MemoryTransportEngine, CountsAndSwitchesOffWithoutAServer) {
    QTemporaryDir dir;
    test::Device d(dir.filePath(QStringLiteral("m.sqlite")));
    MemoryTransport none;
    SyncEngine engine(d.db(), none);
    await(engine.enable());
    EXPECT_GT(await(engine.pending()), 0);
    EXPECT_TRUE(failure<UnsupportedOperationException>(engine.run()));
    await(engine.disable());
    EXPECT_EQ(await(engine.pending()), 0);
}

} // namespace
} // namespace kelvarin
