/*
 * Runs the triggers in a real database and checks the rows they leave behind. Two values in
 * sync_meta steer them: log lets changes be written to activity, and capture lets changed cells be
 * queued in outbox. The activity and capture fixtures open a database and bring these into a known
 * state; the tests then run plain SQL and compare what was recorded. The last group covers
 * withoutCapture and withoutLog, which turn a value off for the length of a body and must restore
 * it on success and on failure, and saveShares, which replaces a table's rows in one transaction.
 */
#include "storage_fixture.h"

#include "core/json.h"
#include "core/regex.h"
#include "core/rule_exception.h"
#include "core/sharing.h"
#include "data/sync_triggers.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

class ActivityTriggersTest : public test::StorageTest {
protected:
    // Adding the task is itself logged, so the activity table is emptied afterwards and each test
    // starts with one task and no history.
    void SetUp() override {
        StorageTest::SetUp();
        open();
        addTask(QStringLiteral("t"), QStringLiteral("Buy milk"));
        conn().execute(QStringLiteral("DELETE FROM activity"));
    }
    // Sorted by rowid because the ids are random: rowid gives the order in which the rows were
    // written. A database NULL reads as <null>, which keeps it apart from empty text.
    QStringList log() {
        return rows(QStringLiteral("SELECT event, entity_type, entity_id, project_id, title, field, old_value, "
                                   "new_value FROM activity ORDER BY rowid"));
    }
};

TEST_F(ActivityTriggersTest, TaskChangesWriteOneRowEach) {
    struct Row {
        const char* name;
        QString sql;
        QStringList expected;
    };
    // Longer than the 500 characters the triggers keep, so the long description case shows the
    // cut: 800 go in and 500 are logged.
    const QString longA(800, u'a'), longB(800, u'b');
    // The project and title in a log row are those after the change, so the renamed task appears
    // under its new title. An update that sets a column to the value it already has, NULL to NULL
    // included, gives no row.
    const Row table[] = {
        {"same title", QStringLiteral("UPDATE tasks SET title = 'Buy milk'"), {}},
        {"new title", QStringLiteral("UPDATE tasks SET title = 'Buy oat milk'"),
         {"edit | task | t | inbox | Buy oat milk | title | Buy milk | Buy oat milk"}},
        {"priority", QStringLiteral("UPDATE tasks SET priority = 1"),
         {"edit | task | t | inbox | Buy milk | priority | 4 | 1"}},
        {"null to a date", QStringLiteral("UPDATE tasks SET due_date = '2026-03-05'"),
         {"edit | task | t | inbox | Buy milk | due_date | <null> | 2026-03-05"}},
        {"long description", QStringLiteral("UPDATE tasks SET description = '%1'").arg(longA),
         {"edit | task | t | inbox | Buy milk | description |  | " + QString(500, u'a')}},
        {"section to none", QStringLiteral("UPDATE tasks SET section_id = NULL"), {}},
        {"move section", QStringLiteral("UPDATE tasks SET section_id = 's1'"),
         {"move | task | t | inbox | Buy milk | section_id | <null> | s1"}},
        {"two fields", QStringLiteral("UPDATE tasks SET title = 'X', priority = 2"),
         {"edit | task | t | inbox | X | title | Buy milk | X", "edit | task | t | inbox | X | priority | 4 | 2"}},
        {"complete without record", QStringLiteral("UPDATE tasks SET completed_at = 2000"),
         {"complete | task | t | inbox | Buy milk | <null> | <null> | <null>"}},
        {"trash", QStringLiteral("UPDATE tasks SET deleted_at = 2000"),
         {"delete | task | t | inbox | Buy milk | <null> | <null> | <null>"}},
        {"snooze is not logged", QStringLiteral("UPDATE tasks SET snoozed_until = 2000"), {}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        conn().execute(QStringLiteral("DELETE FROM activity"));
        // Each row runs in a transaction that is rolled back, so rows start from the same task.
        EXPECT_THROW(conn().transaction([&] {
            conn().executeScript(r.sql);
            QStringList got = log();
            // One statement can fire several triggers, and SQLite does not promise their order, so
            // both sides are sorted before comparing. The two fields case depends on this.
            got.sort();
            QStringList want = r.expected;
            want.sort();
            EXPECT_EQ(got, want);
            throw std::runtime_error("roll back");
        }), std::runtime_error);
    }
}

TEST_F(ActivityTriggersTest, CompletionRestoreAndSameStatementTime) {
    Connection& c = conn();
    // A completion record first, then the completed time within two seconds: logged once.
    c.execute(QStringLiteral("INSERT INTO completions (id, task_id, completed_at) VALUES ('c1', 't', 5000)"));
    // This time is 1 away from the completion record at 5000, inside the limit of 2, so the update
    // adds no second complete row.
    c.execute(QStringLiteral("UPDATE tasks SET completed_at = 5001, updated_at = 5001"));
    // The repeat advance written with the same completion moment is not an edit.
    c.execute(QStringLiteral("UPDATE tasks SET due_date = '2026-03-06', updated_at = 5001"));
    // Clearing the time is logged as uncomplete although the completion record is still in its
    // table.
    c.execute(QStringLiteral("UPDATE tasks SET completed_at = NULL"));
    c.execute(QStringLiteral("UPDATE tasks SET deleted_at = 6000"));
    c.execute(QStringLiteral("UPDATE tasks SET deleted_at = NULL"));
    // Six statements leave four rows: the completed time and the due date written at 5001 are both
    // covered by the record at 5000.
    EXPECT_EQ(log(), (QStringList{
                         "complete | task | t | inbox | Buy milk | <null> | <null> | <null>",
                         "uncomplete | task | t | inbox | Buy milk | <null> | <null> | <null>",
                         "delete | task | t | inbox | Buy milk | <null> | <null> | <null>",
                         "restore | task | t | inbox | Buy milk | <null> | <null> | <null>",
                     }));
    // A completion may name a task that does not exist. It is still logged, with no project and an
    // empty title.
    c.execute(QStringLiteral("INSERT INTO completions (id, task_id, completed_at) VALUES ('c2', 'gone', 1)"));
    EXPECT_EQ(log().last(), QStringLiteral("complete | task | gone | <null> |  | <null> | <null> | <null>"));

    c.execute(QStringLiteral("DELETE FROM activity"));
    c.execute(QStringLiteral("UPDATE tasks SET title = 'A', description = 'B', deadline = '2026-04-01'"));
    // Three triggers fire for this one statement. SQLite gives 'now' a single value while a
    // statement runs, so the three rows share one time and can be recognised as one change.
    EXPECT_EQ(number(QStringLiteral("SELECT count(DISTINCT at_ms) FROM activity")), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM activity")), 3);
    EXPECT_EQ(text(QStringLiteral("SELECT DISTINCT device FROM activity")), metaGet(c, meta::kDevice));
    // The id is 16 random bytes written as hex, hence 32 lower case characters.
    EXPECT_TRUE(Regex(QStringLiteral("^[0-9a-f]{32}$")).test(text(QStringLiteral("SELECT id FROM activity"))));
}

TEST_F(ActivityTriggersTest, ProjectsAndTheLogSwitch) {
    Connection& c = conn();
    // Past 500 characters on purpose: a project's name is logged whole, unlike the edited text of
    // a task.
    const QString longName(700, u'n');
    c.execute(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'p', "
                             "'Work', 1)"));
    c.execute(QStringLiteral("UPDATE projects SET name = ? WHERE id = 'p'"), longName);
    c.execute(QStringLiteral("UPDATE projects SET is_archived = 1 WHERE id = 'p'"));
    c.execute(QStringLiteral("UPDATE projects SET deleted_at = 9 WHERE id = 'p'"));
    c.execute(QStringLiteral("UPDATE projects SET deleted_at = NULL WHERE id = 'p'"));
    const QStringList got = log();
    ASSERT_EQ(got.size(), 5);
    // For a project, the entity id and the project id are the same value.
    EXPECT_EQ(got[0], QStringLiteral("add | project | p | p | Work | <null> | <null> | <null>"));
    EXPECT_EQ(got[1], "edit | project | p | p | " + longName + " | name | Work | " + longName);
    EXPECT_EQ(got[2], "edit | project | p | p | " + longName + " | is_archived | 0 | 1");
    EXPECT_TRUE(got[3].startsWith(QStringLiteral("delete | project | p")));
    EXPECT_TRUE(got[4].startsWith(QStringLiteral("restore | project | p")));

    // Off has two forms, a value of '0' and no row at all, and the triggers must stay quiet for
    // both.
    for (const char* off : {"UPDATE sync_meta SET value = '0' WHERE key = 'log'", "DELETE FROM sync_meta WHERE key = 'log'"}) {
        SCOPED_TRACE(off);
        c.execute(QStringLiteral("DELETE FROM activity"));
        c.executeScript(QString::fromLatin1(off));
        // The task count makes the id differ between the rounds: quiet-1 in the first, quiet-2 in
        // the second.
        addTask(QStringLiteral("quiet-%1").arg(number(QStringLiteral("SELECT count(*) FROM tasks"))));
        EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM activity")), 0);
        metaSet(c, meta::kLog, QStringLiteral("1"));
    }
    // The triggers exist since the database was opened. Creating them again must neither fail nor
    // leave a second set.
    createActivityTriggers(c);
    EXPECT_EQ(objects("trigger", "act_%"), 21);
}

class CaptureTriggersTest : public test::StorageTest {
protected:
    // An unpaired database has capture at "0", so without this the triggers would queue nothing.
    void SetUp() override {
        StorageTest::SetUp();
        open();
        metaSet(conn(), meta::kCapture, QStringLiteral("1"));
    }
    qint64 outboxCount() { return number(QStringLiteral("SELECT count(*) FROM outbox")); }
};

TEST_F(CaptureTriggersTest, InsertsUpdatesAndDeletesOfSyncedCells) {
    Connection& c = conn();
    // Activity rows are synced as well, so with the log on, adding a task would queue the cells of
    // its history row too. Turning it off leaves the task's own 20 rows: its presence and 19
    // columns.
    metaSet(c, meta::kLog, QStringLiteral("0"));
    addTask(QStringLiteral("t"));
    EXPECT_EQ(outboxCount(), 20);
    // The trigger that queues a row also stamps it, so no empty clock is left once the statement
    // is done.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM outbox WHERE hlc = ''")), 0);
    // Values are stored as JSON: text is quoted, even when it is empty, while the presence is a
    // bare true.
    EXPECT_EQ(rows(QStringLiteral("SELECT col, value FROM outbox ORDER BY seq LIMIT 3")),
              (QStringList{"_present | true", "title | \"Task\"", "description | \"\""}));
    const QString device = metaGet(c, meta::kDevice);
    const QString first = text(QStringLiteral("SELECT hlc FROM outbox ORDER BY seq LIMIT 1"));
    // A clock is 13 digits of time, a counter padded to 10 digits and the device. The fixed widths
    // let plain text comparison follow time and then counter.
    EXPECT_TRUE(Regex(QStringLiteral("^\\d{13}-0000000001-") + device + u'$').test(first)) << first.toStdString();

    metaSet(c, meta::kLog, QStringLiteral("1"));
    addTask(QStringLiteral("u"));
    // The second task is logged, so 11 rows come on top of its 20: the presence and the 10 columns
    // of one activity row.
    EXPECT_EQ(outboxCount(), 20 + 20 + 11);

    struct Row {
        const char* name;
        QString sql;
        QStringList cells;
    };
    // These cases are not rolled back, so each one runs on what the one before it left. Writing
    // the same title queues nothing, and the quote and the line break in the new title come out as
    // JSON escapes.
    const Row table[] = {
        {"same title", QStringLiteral("UPDATE tasks SET title = 'Task' WHERE id = 't'"), {}},
        {"title and priority", QStringLiteral("UPDATE tasks SET title = 'Q\"\n', priority = 1 WHERE id = 't'"),
         {"tasks | t | priority | 1", "tasks | t | title | \"Q\\\"\\n\""}},
        {"unsynced column", QStringLiteral("UPDATE tasks SET snoozed_until = 5 WHERE id = 't'"), {}},
        {"label link removed", QStringLiteral("DELETE FROM task_labels"), {"task_labels | t|l | _present | false"}},
    };
    metaSet(c, meta::kLog, QStringLiteral("0"));
    // Inserted ahead of the loop so that the last case has a link to delete. The rows this insert
    // queues are cleared at the start of the first round.
    c.execute(QStringLiteral("INSERT INTO task_labels (task_id, label_id) VALUES ('t', 'l')"));
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        c.execute(QStringLiteral("DELETE FROM outbox"));
        c.executeScript(r.sql);
        // Sorting by column name gives the two cells of the title and priority case a fixed order.
        EXPECT_EQ(rows(QStringLiteral("SELECT tbl, row_id, col, value FROM outbox ORDER BY col")), r.cells);
    }

    c.execute(QStringLiteral("DELETE FROM outbox"));
    // With capture off, neither an insert nor an update may reach the outbox.
    metaSet(c, meta::kCapture, QStringLiteral("0"));
    addTask(QStringLiteral("v"));
    c.execute(QStringLiteral("UPDATE tasks SET title = 'Off'"));
    EXPECT_EQ(outboxCount(), 0);
}

TEST_F(CaptureTriggersTest, ClockFloorSequenceAndSeeding) {
    Connection& c = conn();
    metaSet(c, meta::kLog, QStringLiteral("0"));
    // The largest value of 13 digits, so it lies above the current time in milliseconds. The stamp
    // must take its time part from this floor and not fall back to the earlier real time.
    metaSet(c, meta::kHlcFloor, QStringLiteral("9999999999999"));
    addTask(QStringLiteral("t"));
    EXPECT_TRUE(text(QStringLiteral("SELECT hlc FROM outbox ORDER BY seq DESC LIMIT 1"))
                    .startsWith(QStringLiteral("9999999999999-")));
    const qint64 top = number(QStringLiteral("SELECT max(seq) FROM outbox"));
    c.execute(QStringLiteral("DELETE FROM outbox"));
    c.execute(QStringLiteral("INSERT INTO outbox (tbl, row_id, col, value) VALUES ('x', 'y', 'z', 'null')"));
    // Emptying the outbox must not restart its numbering: a new row has to get a seq above those
    // used before, since seq is also the counter inside the clock.
    EXPECT_GT(number(QStringLiteral("SELECT seq FROM outbox")), top);
    // A row inserted straight into the outbox keeps an empty clock: the stamping is done in the
    // triggers on the synced tables.
    EXPECT_EQ(text(QStringLiteral("SELECT hlc FROM outbox")), QString());

    // Called twice so that the second call meets a full set of triggers; the count must still be
    // that of one set.
    createSyncTriggers(c);
    createSyncTriggers(c);
    EXPECT_EQ(objects("trigger", "sync_%"), 121);

    // Seeding: capture off, outbox emptied, then every synced cell of every row.
    metaSet(c, meta::kCapture, QStringLiteral("0"));
    c.execute(QStringLiteral("DELETE FROM outbox"));
    // Capture is off by now, so removing the tasks queues nothing and the outbox stays empty for
    // the seed.
    c.execute(QStringLiteral("DELETE FROM tasks"));
    // Written as b and then a, against the order of the ids, so the check below can tell sorting
    // from insertion order.
    for (const char* id : {"b", "a"})
        c.execute(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, ?, "
                                 "'P', 1)"),
                  QString::fromLatin1(id));
    // The statements run in list order; the last is the clock, which stamps the rows the others
    // have just queued.
    for (const QString& s : seedOutboxStatements())
        c.executeScript(s);
    // Row by row in id order, whatever order the rows were written in: each row's presence,
    // then its columns in the table's order.
    QStringList cells;
    // The inbox is a project the database already has, so it is seeded along with the two added
    // here.
    for (const char* id : {"a", "b", "inbox"}) {
        cells << QStringLiteral("%1 | _present").arg(QLatin1String(id));
        for (const QString& col : *syncedColumnsOf(QStringLiteral("projects")))
            cells << QStringLiteral("%1 | %2").arg(QLatin1String(id), col);
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT row_id, col FROM outbox WHERE tbl = 'projects' ORDER BY seq")),
              cells);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM outbox WHERE tbl = 'projects' AND col = '_present'")), 3);
    // Three projects with a presence and 10 columns each make 33. The whole outbox holds the same
    // number, so no other table contributed a row.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM outbox WHERE tbl = 'projects'")), 33);
    EXPECT_EQ(outboxCount(), 33);
    // One clock statement stamped the entire seed, so its rows share one time part and differ in
    // their counters.
    EXPECT_EQ(number(QStringLiteral("SELECT count(DISTINCT substr(hlc, 1, 13)) FROM outbox")), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM outbox WHERE hlc = ''")), 0);
}

// The engine queues a pairing's rows numbered and stamped as they go in; they must be the
// rows of the seed above, in its order, with the clock that seq gives at the lowest time.
TEST_F(CaptureTriggersTest, TheNumberedSeedQueuesTheSeedsRowsWithTheirClocks) {
    Connection& c = conn();
    metaSet(c, meta::kLog, QStringLiteral("0"));
    // The tasks, and the labels below, are added in reverse order of their ids, so a seed in
    // insertion order would not match.
    for (const char* id : {"t2", "t1"})
        addTask(QString::fromLatin1(id));
    // Quotes, a line break and a NULL are the values for which two ways of writing JSON are most
    // likely to differ.
    c.execute(
        QStringLiteral("UPDATE tasks SET description = 'say \"hi\"\n', due_date = NULL WHERE id = 't1'"));
    for (const char* label : {"l2", "l1"}) {
        c.execute(QStringLiteral(
                      "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, ?, ?, 1)"),
                  QString::fromLatin1(label), QString::fromLatin1(label));
        c.execute(QStringLiteral("INSERT INTO task_labels (task_id, label_id) VALUES ('t1', ?)"),
                  QString::fromLatin1(label));
    }
    // From here the outbox is filled by the seed statements alone; with capture on, changes to
    // synced tables would mix in rows of their own.
    metaSet(c, meta::kCapture, QStringLiteral("0"));
    // The two runs get different seq values, so the position is taken relative to the smallest
    // one. For the same reason just the first 14 characters of the clock are compared, the time
    // and its dash, without the counter.
    const QString cells = QStringLiteral(
        "SELECT seq - (SELECT min(seq) FROM outbox), tbl, row_id, col, value, substr(hlc, 1, 14) FROM outbox "
        "ORDER BY seq");
    // Counts the rows whose clock is not time zero with their own seq and the given device. For
    // seq 7 the expected clock is 0000000000000-0000000007-dev. IS NOT also counts a clock that is
    // NULL.
    const QString clocksOff = QStringLiteral(
        "SELECT count(*) FROM outbox WHERE hlc IS NOT printf('%013d-%010d-%s', 0, seq, 'dev')");

    c.execute(QStringLiteral("DELETE FROM outbox"));
    // The clock statement is left out because it would stamp the present time; the update after
    // the loop writes the clocks at time zero instead.
    for (const QString& s : seedOutboxStatements())
        if (s != clockStatement())
            c.executeScript(s);
    c.execute(QStringLiteral("UPDATE outbox SET hlc = printf('%013d-%010d-%s', 0, seq, 'dev')"));
    const QStringList seeded = rows(cells);
    // Read before the outbox is emptied, because the numbered run has to go on from this value.
    const qint64 before = number(QStringLiteral("SELECT max(seq) FROM outbox"));
    // Makes sure the comparison covers a real amount of data; two empty results would match as
    // well.
    ASSERT_GT(seeded.size(), 40);

    c.execute(QStringLiteral("DELETE FROM outbox"));
    qint64 last = before;
    // Each statement is given the last number used and adds its row count to it, so the next one
    // continues without a gap. With last at 100 and 40 rows queued, the following statement starts
    // at 101 + 40.
    for (const QString& s : numberedSeedStatements())
        last += c.executeSilently(s, last, QStringLiteral("dev"));
    EXPECT_EQ(rows(cells), seeded);
    // The numbering must begin right after the old maximum and end at the running total, so
    // neither a gap at the start nor a wrong count goes unnoticed.
    EXPECT_EQ(number(QStringLiteral("SELECT min(seq) FROM outbox")), before + 1);
    EXPECT_EQ(number(QStringLiteral("SELECT max(seq) FROM outbox")), last);
    EXPECT_EQ(number(clocksOff), 0);
    // The outbox's own numbering goes on after them.
    c.execute(QStringLiteral("INSERT INTO outbox (tbl, row_id, col, value) VALUES ('x', 'y', 'z', 'null')"));
    EXPECT_EQ(number(QStringLiteral("SELECT max(seq) FROM outbox")), last + 1);
}

class SwitchesTest : public test::StorageTest {};

TEST_F(SwitchesTest, SwitchOffIsUndoneWithTheBodyAndOnlyActsWhenOn) {
    Connection& c = open();
    // Unpaired: capture stays "0" and the body runs.
    bool ran = false;
    // The body has to run even when there is nothing to switch off, and capture must not be turned
    // on afterwards as a side effect.
    withoutCapture(c, [&] { ran = true; EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("0")); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("0"));

    metaSet(c, meta::kCapture, QStringLiteral("1"));
    // The result of the body is passed through to the caller.
    const int answer = withoutCapture(c, [&] {
        EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("0"));
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("1"));

    // A failing body: its writes and the switch-off go back together.
    EXPECT_THROW(withoutCapture(c,
                                [&] {
                                    // Written before the throw, so the rollback has something to
                                    // undo; the check on this id below shows that it did.
                                    addTask(QStringLiteral("half"));
                                    throw RuleException(QStringLiteral("boom"));
                                }),
                 RuleException);
    EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("1"));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM tasks WHERE id = 'half'")), 0);

    // Nested, with the log row missing: both read "0" inside, and come back after.
    c.execute(QStringLiteral("DELETE FROM sync_meta WHERE key = 'log'"));
    // Inside both bodies the task insert would otherwise write to activity and to outbox. The two
    // counts at the end of this part show that it reached neither.
    withoutLog(c, [&] {
        withoutCapture(c, [&] {
            EXPECT_EQ(metaGet(c, meta::kLog), QStringLiteral("0"));
            EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("0"));
            addTask(QStringLiteral("quiet"));
        });
    });
    // The log row was absent before, yet it comes back as "1" and not as absent: leaving
    // withoutLog turns the log on instead of restoring what it found.
    EXPECT_EQ(metaGet(c, meta::kLog), QStringLiteral("1"));
    EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("1"));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM activity WHERE entity_id = 'quiet'")), 0);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM outbox WHERE row_id = 'quiet'")), 0);

    // A failing body leaves the log on even when it was missing or odd before: the rollback
    // alone would bring back a row that the triggers read as off.
    for (const char* before : {"", "2"}) {
        SCOPED_TRACE(before);
        if (*before)
            metaSet(c, meta::kLog, QString::fromLatin1(before));
        else
            c.execute(QStringLiteral("DELETE FROM sync_meta WHERE key = 'log'"));
        // The failure must still reach the caller after the log has been turned on again. A value
        // of "2" counts as off because the triggers compare with '1'.
        EXPECT_THROW(withoutLog(c, [&] { throw RuleException(QStringLiteral("boom")); }), RuleException);
        EXPECT_EQ(metaGet(c, meta::kLog), QStringLiteral("1"));
    }
}

TEST_F(SwitchesTest, AnotherConnectionCannotWriteWhileASwitchIsOff) {
    Connection& c = open();
    metaSet(c, meta::kCapture, QStringLiteral("1"));
    // Everything here runs on one thread, so the lock cannot be released while this connection
    // waits. It has to run into its timeout, which is why that is kept short.
    Connection other(dbPath(QStringLiteral("db.sqlite")), 50);
    withoutCapture(c, [&] {
        // The switch-off holds the write lock: the other connection's write waits and,
        // here with a short timeout, fails instead of escaping capture.
        EXPECT_THROW(other.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, "
                                                  "project_id) VALUES (1, 1, 'x', 'X', 'inbox')")),
                     SqlException);
        // And it still sees capture on, since the switch-off is not committed.
        EXPECT_EQ(metaGet(other, meta::kCapture), QStringLiteral("1"));
    });
}

TEST_F(SwitchesTest, SaveSharesReplacesTheRowsAtomically) {
    Connection& c = open();
    // Builds a share in which just the project id and the members vary; the owner and the role are
    // the same unless a test changes them afterwards.
    auto share = [](const char* id, QList<ShareMember> members) {
        return ShareInfo{QString::fromLatin1(id), QStringLiteral("owner-1"), ShareRole::member, std::move(members)};
    };
    // The name combines a letter outside ASCII, quotes, a backslash and a line break, so both the
    // stored JSON and the way back are tested on characters that need care.
    const ShareMember tricky{QStringLiteral("u2"), QStringLiteral("Zoë \"Z\" \\ \nNew"), ShareRole::admin};
    saveShares(c, {share("p1", {}), share("p2", {tricky})});
    EXPECT_EQ(rows(QStringLiteral("SELECT project_id, owner_id, my_role, members_json FROM shared_projects "
                                  "ORDER BY project_id")),
              (QStringList{"p1 | owner-1 | member | []",
                           R"(p2 | owner-1 | member | [{"id":"u2","name":"Zoë \"Z\" \\ \nNew","role":"admin"}])"}));
    const Json stored = parseJson(text(QStringLiteral("SELECT members_json FROM shared_projects WHERE project_id = 'p2'")));
    // Reading the stored text back must give the same name, which shows that the escaping is
    // undone in full.
    EXPECT_EQ(ShareMember::fromJson(stored[0])->name, tricky.name);

    ShareInfo changed = share("p2", {});
    changed.myRole = ShareRole::viewer;
    // The new list replaces the old one: p1 is no longer in it and disappears, and p2 takes its
    // new role. p3 is given twice and the later entry wins.
    saveShares(c, {changed, share("p3", {}), share("p3", {tricky})});
    // An empty member list is stored as [] with length 2, so the last column is 0 for p2 and 1 for
    // p3, whose second entry had a member.
    EXPECT_EQ(rows(QStringLiteral("SELECT project_id, my_role, length(members_json) > 2 FROM shared_projects "
                                  "ORDER BY project_id")),
              (QStringList{"p2 | viewer | 0", "p3 | member | 1"}));

    // A failure inside the transaction leaves the previous rows.
    c.executeScript(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON shared_projects WHEN NEW.project_id = "
                                   "'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger refuses the new row. Both earlier rows, p2 and p3, must still be there, so their
    // removal has to be undone together with the failed insert.
    EXPECT_THROW(saveShares(c, {share("bad", {})}), SqlException);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM shared_projects")), 2);
    // An empty list is a valid new state and clears the table.
    saveShares(c, {});
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM shared_projects")), 0);
}

} // namespace
} // namespace kelvarin
