/*
 * Checks what opening a database file does to it: a new file gets the whole schema, versions 1 to
 * 6 are raised to 7, missing rows and indexes come back, and version 8 is refused. Most tests put
 * a file into some state with SQL through open() or raw(), close it and open it again, so that the
 * opening steps run on that state; rows(), number(), objects() and metaGet() then read the
 * outcome. Tests of a failed, refused or concurrent open call openSchema() themselves on a
 * connection they hold. The last two go through AppDatabase and await its futures.
 */
#include "storage_fixture.h"

#include "core/clock.h"
#include "core/regex.h"
#include "data/activity_triggers.h"
#include "data/sync_triggers.h"

#include "test_support.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

namespace kelvarin {
namespace {

// The CREATE TABLE statements of the schema as it stood at `version` (1 to 6): the
// tables and columns that the later upgrade blocks add are left out.
QStringList oldSchema(const AppDatabaseDefinition& def, int version) {
    QSet<QString> laterTables;
    QSet<QPair<QString, QString>> laterColumns;
    for (const UpgradeBlock& b : upgradeBlocks()) {
        // The bound is exclusive: for version 6, a block with below 6 is skipped because such a
        // file already has its changes, while one with below 7 counts as later.
        if (version >= b.below)
            continue;
        for (const QString& t : b.tables)
            laterTables.insert(t);
        // Columns are kept as pairs of table and column name, so a column of the same name in
        // another table stays in the old schema.
        for (const auto& c : b.columns)
            laterColumns.insert(c);
    }
    QStringList out;
    for (const TableInfo* t : def.allTables()) {
        if (laterTables.contains(t->actualTableName()))
            continue;
        // This is a copy, so the shorter column list does not reach the definition that
        // openSchema() is given afterwards.
        TableSpec spec = t->spec();
        QList<ColumnDefinition> kept;
        for (const ColumnDefinition& c : spec.columns)
            if (!laterColumns.contains({spec.sqlName, c.name}))
                kept << c;
        spec.columns = kept;
        out << spec.createStatement();
    }
    // Nothing in the statements records the version; the caller has to set user_version itself
    // before the file passes for an old one.
    return out;
}

class DatabaseOpenTest : public test::StorageTest {};

TEST_F(DatabaseOpenTest, NewFileHasTheWholeSchema) {
    // The clock is fixed before open(), because the Inbox row is written during the opening and
    // its created_at is compared below with this exact second.
    ScopedClock clock(test::local(2026, 3, 4, 9, 30));
    Connection& c = open();
    EXPECT_EQ(userVersion(c), 7);
    // SQLite lists its internal tables, whose names start with sqlite_, in the same catalogue;
    // taking them off leaves the schema's own 18.
    EXPECT_EQ(objects("table") - objects("table", "sqlite_%"), 18);
    // Exactly the schema's ten indexes and those of trashed and of repeating tasks, each as its
    // statement made it.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                            "ORDER BY rowid")),
        (QStringList{"CREATE INDEX tasks_project ON tasks (project_id)",
                     "CREATE INDEX tasks_parent ON tasks (parent_id)",
                     "CREATE INDEX tasks_due ON tasks (due_date)",
                     "CREATE INDEX comments_task ON comments (task_id)",
                     "CREATE INDEX reminders_task ON reminders (task_id)",
                     "CREATE INDEX completions_at ON completions (completed_at)",
                     "CREATE INDEX project_comments_project ON project_comments (project_id)",
                     "CREATE INDEX activity_at ON activity (at_ms)",
                     "CREATE INDEX attachments_comment ON attachments (comment_id)",
                     "CREATE INDEX reactions_comment ON reactions (comment_id)",
                     "CREATE INDEX tasks_trashed ON tasks (deleted_at) WHERE deleted_at IS NOT NULL",
                     "CREATE INDEX tasks_repeating ON tasks (due_date) WHERE recurrence IS NOT NULL AND "
                     "recurrence <> ''"}));
    // The counts are exact, so a trigger lost from or added to either group fails here; the
    // upgrade test expects the same two numbers of an old file.
    EXPECT_EQ(objects("trigger", "sync_%"), 121);
    EXPECT_EQ(objects("trigger", "act_%"), 21);
    EXPECT_EQ(rows(QStringLiteral("SELECT key FROM sync_meta ORDER BY key")),
              (QStringList{"capture", "cursor", "device", "hlc_floor", "log"}));
    EXPECT_TRUE(Regex(QStringLiteral("^[0-9a-f]{16}$")).test(metaGet(c, meta::kDevice)));
    EXPECT_EQ(metaGet(c, meta::kCapture), QStringLiteral("0"));
    EXPECT_EQ(metaGet(c, meta::kLog), QStringLiteral("1"));
    // The last column compares the two times inside SQL and reads 1 when they are equal, which
    // keeps the expected row free of a time stamp.
    EXPECT_EQ(rows(QStringLiteral("SELECT id, name, color, is_favorite, is_archived, sort_order, parent_id, "
                                  "view_options, deleted_at, created_at = updated_at FROM projects")),
              QStringList{"inbox | Inbox | 4284975815 | 0 | 0 | 0 | <null> | <null> | <null> | 1"});
    EXPECT_EQ(number(QStringLiteral("SELECT created_at FROM projects")),
              test::local(2026, 3, 4, 9, 30).toSecsSinceEpoch());
    // The Inbox is never logged.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM activity")), 0);
}

TEST_F(DatabaseOpenTest, ReopeningKeepsWhatIsStoredAndRepairsWhatIsMissing) {
    Connection& c = open();
    const QString device = metaGet(c, meta::kDevice);
    metaSet(c, meta::kCursor, QStringLiteral("42"));
    // Values that a new Inbox would not have: if the next open wrote the row afresh instead of
    // repairing it, the name, colour or updated_at would give it away.
    c.execute(QStringLiteral("UPDATE projects SET name = 'Start', color = 7, updated_at = 5, deleted_at = 9 "
                             "WHERE id = 'inbox'"));
    c.execute(QStringLiteral("DELETE FROM sync_meta WHERE key = 'log'"));
    close();

    Connection& again = open();
    EXPECT_EQ(metaGet(again, meta::kDevice), device);
    EXPECT_EQ(metaGet(again, meta::kCursor), QStringLiteral("42"));
    // Only the deleted key gets its starting value again; the cursor, set to 42 before closing,
    // was left alone.
    EXPECT_EQ(metaGet(again, meta::kLog), QStringLiteral("1"));
    // A trashed Inbox comes back with only its trash mark cleared.
    EXPECT_EQ(rows(QStringLiteral("SELECT name, color, updated_at, deleted_at FROM projects")),
              QStringList{"Start | 7 | 5 | <null>"});

    // The second round removes the rows altogether. The file is already at version 7, so what
    // restores them cannot depend on an upgrade being due.
    again.execute(QStringLiteral("DELETE FROM sync_meta WHERE key = 'device'"));
    again.execute(QStringLiteral("DELETE FROM projects"));
    close();
    Connection& third = open();
    EXPECT_EQ(userVersion(third), 7);
    // The old device id is gone from the file, so a new one is made and must differ from it.
    EXPECT_NE(metaGet(third, meta::kDevice), device);
    // Equal times show that the row was newly inserted; the repaired one above kept its updated_at
    // of 5.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM projects WHERE id = 'inbox' AND created_at = "
                                    "updated_at")),
              1);
}

// The start-up purge finds old trash without reading every task: a file made before the index
// of trashed tasks gets it at its next open, and the purge's read walks it.
TEST_F(DatabaseOpenTest, EveryFileHasTheIndexThePurgeOfOldTrashReads) {
    Connection& c = open();
    // Dropping the index leaves user_version at 7, so its return shows that each open checks for
    // it, not just an upgrade.
    c.executeScript(QStringLiteral("DROP INDEX tasks_trashed"));
    close();
    open();
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'tasks_trashed'")), 1);
    // The query has to repeat deleted_at IS NOT NULL to match the condition of the partial index.
    // A plan row holds id, parent, an unused number and the detail; SEARCH with both bounds means
    // that only a stretch of the index is read, where SCAN would mean all of it.
    EXPECT_EQ(
        rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid, id FROM tasks WHERE deleted_at IS NOT NULL "
                            "AND deleted_at < 5")),
        QStringList{QStringLiteral(
            "3 | 0 | 0 | SEARCH tasks USING INDEX tasks_trashed (deleted_at>? AND deleted_at<?)")});
}

// The calendar's first read of some days finds the repeating tasks due before them without
// stepping over the overdue ones: a file made before the index gets it at its next open, and
// that read's second term searches it.
TEST_F(DatabaseOpenTest, EveryFileHasTheIndexOfRepeatingTasksTheCalendarReads) {
    Connection& c = open();
    c.executeScript(QStringLiteral("DROP INDEX tasks_repeating"));
    close();
    open();
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'tasks_repeating'")), 1);
    const QStringList plan = rows(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT rowid FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL AND "
        "(due_date BETWEEN '2026-03-01' AND '2026-03-31' OR (due_date < '2026-03-01' AND recurrence IS NOT "
        "NULL AND recurrence <> ''))"));
    // Each side of the OR gets plan lines of its own, and the ids in front depend on the shape of
    // the whole plan. So any line may match, and only its end is compared.
    EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const QString& line) {
        return line.endsWith(QStringLiteral("SEARCH tasks USING INDEX tasks_repeating (due_date<?)"));
    })) << plan.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DatabaseOpenTest, OnlyAPairedFileKeepsTheOutboxIndexes) {
    const auto outboxIndexes = [this] {
        return rows(
            QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'outbox_%' ORDER BY name"));
    };
    Connection& c = open();
    EXPECT_EQ(outboxIndexes(), QStringList());
    // A file paired by an earlier build that lost the index gets it back at the next open.
    metaSet(c, meta::kCapture, QStringLiteral("1"));
    close();
    open();
    // Opening restores outbox_unstamped alone; outbox_cell appears only after the call to
    // ensureOutboxCellIndex() below.
    EXPECT_EQ(outboxIndexes(), QStringList{"outbox_unstamped"});
    // The 12 indexes of a new file and outbox_unstamped make 13. Indexes that SQLite creates by
    // itself for keys have no sql text and are not counted.
    EXPECT_EQ(
        number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")),
        13);
    ensureOutboxCellIndex(conn());
    EXPECT_EQ(outboxIndexes(), (QStringList{"outbox_cell", "outbox_unstamped"}));
    // Unpaired, they go again and stay gone.
    dropUnstampedIndex(conn());
    // Capture must be 0 before the file is closed, or the next open would take it for a paired one
    // and create outbox_unstamped again, as it did above.
    metaSet(conn(), meta::kCapture, QStringLiteral("0"));
    close();
    open();
    EXPECT_EQ(outboxIndexes(), QStringList());
}

TEST_F(DatabaseOpenTest, EveryOlderVersionUpgradesWithItsRowsIntact) {
    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE(version);
        const QString name = QStringLiteral("v%1.sqlite").arg(version);
        // Each version has a file of its own, and raw() gives a connection on which no schema has
        // been built, so the old tables can be created by hand.
        Connection& old = raw(name);
        for (const QString& statement : oldSchema(m_def, version))
            old.executeScript(statement);
        old.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
        // Both inserts name only columns that exist in all six old versions, since the same
        // statements run for each of them.
        old.execute(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) "
                                   "VALUES (1, 2, 'p', 'Work', 5)"));
        old.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) "
                                   "VALUES (1, 2, 't', 'Old task', 'p')"));
        close();

        Connection& c = open(name);
        EXPECT_EQ(userVersion(c), 7);
        for (const TableInfo* t : m_def.allTables()) {
            QStringList columns;
            auto q = c.select(QStringLiteral("SELECT name FROM pragma_table_info(?)"), t->actualTableName());
            while (q.step())
                columns << q.text(0);
            QStringList expected;
            for (const ColumnDefinition& col : t->columns())
                expected << col.name;
            // Added columns stand last in an upgraded table.
            EXPECT_EQ(QSet<QString>(columns.begin(), columns.end()),
                      QSet<QString>(expected.begin(), expected.end()))
                << t->actualTableName().toStdString();
        }
        // The old files had no indexes, and the upgrade creates none; every open makes sure of
        // the indexes of trashed and of repeating tasks.
        EXPECT_EQ(objects("index") - objects("index", "sqlite_%"), 2);
        EXPECT_EQ(objects("index", "tasks_trashed"), 1);
        EXPECT_EQ(objects("index", "tasks_repeating"), 1);
        EXPECT_EQ(objects("trigger", "sync_%"), 121);
        EXPECT_EQ(objects("trigger", "act_%"), 21);
        // The old row was inserted without due_time and assignee_id, so both must read as null and
        // the rest as it was written.
        EXPECT_EQ(rows(QStringLiteral("SELECT id, title, project_id, due_time, assignee_id FROM tasks")),
                  QStringList{"t | Old task | p | <null> | <null>"});
        // The old file had no Inbox; opening adds it beside the project that was there.
        EXPECT_EQ(rows(QStringLiteral("SELECT id FROM projects ORDER BY id")), (QStringList{"inbox", "p"}));
        EXPECT_EQ(metaGet(c, meta::kLog), QStringLiteral("1"));
        close();
    }
}

TEST_F(DatabaseOpenTest, AFailedUpgradeLeavesTheFileAsItWasAndCanBeRetried) {
    Connection& old = raw();
    for (const QString& statement : oldSchema(m_def, 6))
        old.executeScript(statement);
    // A column that the upgrade will try to add already exists: the upgrade fails midway.
    old.executeScript(QStringLiteral("ALTER TABLE comments ADD COLUMN author_id TEXT"));
    old.executeScript(QStringLiteral("PRAGMA user_version = 6"));
    EXPECT_THROW(openSchema(m_def, old), SqlException);
    EXPECT_EQ(userVersion(old), 6);
    // The column and the table checked here belong to the upgrade from 6. With neither present and
    // the version still 6, the steps done before the failure were undone together with it.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM pragma_table_info('tasks') WHERE name = "
                                    "'assignee_id'")),
              0);
    EXPECT_EQ(objects("table", "reactions"), 0);

    // Once the clash is gone the same connection is used again, so the failed try must not have
    // left a transaction open on it.
    old.executeScript(QStringLiteral("ALTER TABLE comments DROP COLUMN author_id"));
    EXPECT_NO_THROW(openSchema(m_def, old));
    EXPECT_EQ(userVersion(old), 7);
}

TEST_F(DatabaseOpenTest, ASecondOpenerWaitingForTheLockFindsTheSchemaDone) {
    // Version 0 is an empty file that needs the whole schema, version 6 one that needs an upgrade;
    // both paths have to stand a second opener.
    for (const int version : {0, 6}) {
        SCOPED_TRACE(version);
        const QString path = dbPath(QStringLiteral("race%1.sqlite").arg(version));
        Connection first(path);
        for (const QString& statement : version ? oldSchema(m_def, version) : QStringList())
            first.executeScript(statement);
        first.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));

        std::promise<void> blocked;
        std::future<void> isBlocked = blocked.get_future();
        std::once_flag signalled;
        // The busy handler calls this at every try and the thread once more at its end, but a
        // promise can be set only once and would throw the second time.
        auto signal = [&] { std::call_once(signalled, [&] { blocked.set_value(); }); };
        QString failure;
        std::thread second;
        // The first opener holds the write lock while it builds the schema; the second one has
        // read the old version by then and waits for the lock.
        first.transaction([&] {
            openSchema(m_def, first);
            second = std::thread([&] {
                try {
                    Connection other(path);
                    // SQLite hands the handler a plain pointer and the number of earlier calls.
                    // The pointer leads to signal, which stays valid because the thread is joined
                    // before this round of the loop ends.
                    sqlite3_busy_handler(
                        other.handle(),
                        [](void* p, int tries) {
                            (*static_cast<decltype(signal)*>(p))();
                            sqlite3_sleep(1);
                            // A nonzero result makes SQLite try again, zero gives up with a busy
                            // error. With at least 1 ms of sleep per call, that is after some 10 s
                            // or more.
                            return tries < 10000 ? 1 : 0;
                        },
                        &signal);
                    openSchema(m_def, other);
                } catch (const KelvarinException& e) {
                    // An exception that left the thread function would end the whole program, so
                    // its message is kept and checked after the join.
                    failure = e.message();
                }
                // If the second opener ends without ever meeting the lock, this releases the wait
                // below, which would otherwise last for ever.
                signal();
            });
            // The lock is held until the second opener has run into it, so it must have started
            // before the new schema was committed.
            isBlocked.wait();
        });
        // The join has to follow the commit: inside the transaction the second opener would wait
        // for a lock that is not released until it ends.
        second.join();
        // No error means that the second opener looked at the version again once it had the lock.
        // Repeating the upgrade would fail on a column that already exists, as in the test above.
        EXPECT_EQ(failure, QString());
        EXPECT_EQ(userVersion(first), 7);
    }
}

TEST_F(DatabaseOpenTest, NewerSchemaIsRefusedUntouched) {
    Connection& c = raw();
    c.executeScript(QStringLiteral("CREATE TABLE x (a); PRAGMA user_version = 8"));
    EXPECT_THROW(openSchema(m_def, c), KelvarinException);
    EXPECT_EQ(userVersion(c), 8);
    // The refusal comes before anything is created, so the file holds no table of the schema.
    EXPECT_EQ(objects("table", "projects"), 0);
}

TEST_F(DatabaseOpenTest, ANewerFileIsLeftByteForByteAsItWas) {
    const QString path = dbPath(QStringLiteral("newer.sqlite"));
    {
        // The file keeps its rollback journal, so a switch to WAL would change bytes in its header
        // and show in the comparison. The block closes this connection before the bytes are read.
        Connection c(path, 10000, Connection::Journal::Later);
        c.executeScript(
            QStringLiteral("CREATE TABLE x (a); INSERT INTO x VALUES (1); PRAGMA user_version = 8"));
    }
    auto contents = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    {
        // The database is destroyed before the file is read again, so anything written while
        // closing would be noticed too.
        AppDatabase db(path);
        EXPECT_THROW(test::await(db.metaGet(QStringLiteral("log"))), KelvarinException);
        // The second request shows that the first refusal does not leave a connection behind that
        // later requests could use.
        EXPECT_THROW(test::await(db.metaGet(QStringLiteral("log"))), KelvarinException)
            << "refused at every try";
    }
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST_F(DatabaseOpenTest, AppDatabaseOpensLazilyOnItsWorker) {
    AppDatabase db(dbPath(QStringLiteral("app.sqlite")));
    EXPECT_EQ(AppDatabase::schemaVersion, 7);
    EXPECT_EQ(test::await(db.metaGet(QStringLiteral("log"))), QStringLiteral("1"));
    // A key that is not stored gives an empty string, not an exception.
    EXPECT_EQ(test::await(db.metaGet(QStringLiteral("nothing"))), QString());
    // The closure runs on the worker with its connection and returns the text by value, so the
    // query does not leave that thread.
    EXPECT_EQ(test::await(db.run([](Connection& c) {
                  auto q = c.select(QStringLiteral("SELECT name FROM projects WHERE id = 'inbox'"));
                  return q.step() ? q.text(0) : QString();
              })),
              QStringLiteral("Inbox"));
}

} // namespace
} // namespace kelvarin
