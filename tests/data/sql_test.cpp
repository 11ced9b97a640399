/*
 * Checks the SQLite connection layer against a real database file: which tables a statement reads
 * and writes, when changes are announced, how nested transactions end, how statements are cached,
 * how values are bound, and which errors come out. The fixture opens a connection, creates a small
 * schema and then installs a handler that appends each announced table set to a list. Tests run
 * SQL through the connection and compare that list, the rows left behind and the thrown codes with
 * what they expect. Because the list only grows, a test clears it after its setup statements when
 * it wants to see one step alone.
 */
#include "core/rule_exception.h"
#include "data/sql.h"

#include "data_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

namespace kelvarin {
namespace {

using test::TempDatabaseTest;

// QSet has no fixed iteration order, so names are sorted before they are compared with a literal
// list. Expected lists must therefore be written in alphabetical order, as in {"projects",
// "tasks"}.
QStringList sorted(const QSet<QString>& s) {
    QStringList l(s.begin(), s.end());
    l.sort();
    return l;
}

class SqlTest : public TempDatabaseTest {
protected:
    void SetUp() override {
        // The base class goes first because the connection opened next takes its path from
        // dbPath().
        TempDatabaseTest::SetUp();
        conn = std::make_unique<Connection>(dbPath());
        conn->executeScript(
            QStringLiteral("CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL, project_id TEXT);"
                           "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL);"
                           "CREATE TABLE activity (id INTEGER PRIMARY KEY, what TEXT);"
                           "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "CREATE TABLE outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
                           "CREATE TRIGGER log_title AFTER UPDATE OF title ON tasks BEGIN "
                           "  INSERT INTO activity(what) VALUES (NEW.title); END;"));
        // Installed only after the schema script, so creating the tables and the trigger leaves
        // nothing in the list when a test body starts.
        conn->setAnnounceHandler([this](const QSet<QString>& t) { announced.append(sorted(t)); });
    }

    // Only prepares the statement and never steps it, so a DELETE or UPDATE passed in changes no
    // rows. The sets must already be known at prepare time.
    TableSets setsOf(const QString& sql) {
        auto q = conn->prepare(sql);
        return q.tables();
    }

    std::unique_ptr<Connection> conn;
    // One entry per handler call, each entry being that call's sorted table names. A single
    // announcement of two tables is {{"a", "b"}}, while two separate announcements would be
    // {{"a"}, {"b"}}.
    QList<QStringList> announced;
};

TEST_F(SqlTest, AuthorizerLearnsReadAndWriteSets) {
    struct Case {
        const char* name;
        const char* sql;
        QStringList reads;
        QStringList writes;
    };
    // Reads lists the tables that must be found, not the full set. The count case names no column
    // of tasks, yet the table still has to appear as read; the delete case reads projects through
    // its WHERE clause.
    const Case cases[] = {
        {"join",
         "SELECT t.title, p.name FROM tasks t JOIN projects p ON p.id = t.project_id",
         {"projects", "tasks"},
         {}},
        {"count", "SELECT count(*) FROM tasks", {"tasks"}, {}},
        {"subquery",
         "SELECT id FROM tasks WHERE project_id IN (SELECT id FROM projects)",
         {"projects", "tasks"},
         {}},
        // The trigger's insert into activity is not the statement's own write.
        {"update with trigger", "UPDATE tasks SET title = 'x' WHERE id = 'a'", {"tasks"}, {"tasks"}},
        {"upsert",
         "INSERT INTO settings(key, value) VALUES ('k', 'v') ON CONFLICT(key) DO UPDATE SET value = "
         "excluded.value",
         {},
         {"settings"}},
        // sqlite_sequence is SQLite's own bookkeeping.
        {"autoincrement", "INSERT INTO outbox(v) VALUES ('x')", {}, {"outbox"}},
        {"delete", "DELETE FROM projects WHERE id = 'p'", {"projects"}, {"projects"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TableSets sets = setsOf(QString::fromUtf8(c.sql));
        // Writes must match exactly, which also rules out activity and sqlite_sequence. Reads are
        // checked for containment below, so a further table reported there passes unless its name
        // starts with sqlite_.
        EXPECT_EQ(sorted(sets.writes), c.writes);
        for (const QString& r : c.reads)
            EXPECT_TRUE(sets.reads.contains(r)) << r.toStdString();
        for (const QString& r : sets.reads)
            EXPECT_FALSE(r.startsWith(QStringLiteral("sqlite_"))) << r.toStdString();
    }
}

TEST_F(SqlTest, UpdateWhoseTriggerWritesAnotherTableAnnouncesOnlyItsOwn) {
    conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 'old')"));
    announced.clear();
    conn->execute(QStringLiteral("UPDATE tasks SET title = ? WHERE id = ?"), QStringLiteral("new"), "a");
    EXPECT_EQ(announced, (QList<QStringList>{{"tasks"}}));
    // One row in activity proves that the trigger did fire, so its absence from the announcement
    // is not just a trigger that never ran.
    auto q = conn->select(QStringLiteral("SELECT count(*) FROM activity"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 1);
}

TEST_F(SqlTest, InsertsAlwaysAnnounceUpdatesAndDeletesOnlyWhenARowChanged) {
    conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 'old')"));
    struct Row {
        const char* sql;
        QList<QStringList> expected;
    };
    // The rows run in order against the same data. Task 'a' must survive until the last entry,
    // because the two conflicting inserts need it as their duplicate; they change no row and are
    // still expected to announce tasks.
    const Row rows[] = {
        {"UPDATE tasks SET title = 'x' WHERE id = 'missing'", {}},
        {"DELETE FROM projects WHERE id = 'missing'", {}},
        {"UPDATE tasks SET title = 'x' WHERE id = 'a'", {{"tasks"}}},
        {"INSERT OR IGNORE INTO tasks(id, title) VALUES ('a', 'dup')", {{"tasks"}}},
        {"INSERT INTO tasks(id, title) VALUES ('a', 'y') ON CONFLICT(id) DO NOTHING", {{"tasks"}}},
        {"DELETE FROM tasks WHERE id = 'a'", {{"tasks"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sql);
        announced.clear();
        // Runs after the clear, so anything it caused to be announced would be counted against the
        // expected list of this row.
        conn->executeScript(QStringLiteral("SELECT 1")); // nothing pending
        conn->execute(QString::fromLatin1(r.sql));
        EXPECT_EQ(announced, r.expected);
    }
    // Inside a transaction a no-op update adds nothing to what commits.
    announced.clear();
    conn->transaction(
        [&] { conn->execute(QStringLiteral("UPDATE projects SET name = 'n' WHERE id = 'none'")); });
    // Also fails if the commit calls the handler with an empty set, since that would append an
    // empty list.
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(SqlTest, AnnouncesAtTheOutermostCommitOnly) {
    conn->transaction([&] {
        conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
        conn->transaction(
            [&] { conn->execute(QStringLiteral("INSERT INTO projects(id, name) VALUES ('p', 'n')")); });
        EXPECT_TRUE(announced.isEmpty()) << "nothing before the outer commit";
    });
    // The inner transaction's table joins the outer one's, and the handler is called once with
    // both.
    EXPECT_EQ(announced, (QList<QStringList>{{"projects", "tasks"}}));
}

TEST_F(SqlTest, RolledBackWorkAnnouncesNothing) {
    // The exception has to pass through transaction() to the caller as the same type, with the
    // insert undone on the way.
    EXPECT_THROW(conn->transaction([&] {
        conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
        throw RuleException(QStringLiteral("no"));
    }),
                 RuleException);
    EXPECT_TRUE(announced.isEmpty());

    // A savepoint rolled back inside a committed transaction takes its tables with it.
    conn->transaction([&] {
        conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('b', 't')"));
        // Catching inside the outer body lets that body return normally, so the outer transaction
        // commits although the inner one was rolled back.
        try {
            conn->transaction([&] {
                conn->execute(QStringLiteral("INSERT INTO projects(id, name) VALUES ('p', 'n')"));
                throw RuleException(QStringLiteral("inner"));
            });
        } catch (const RuleException&) {
        }
    });
    EXPECT_EQ(announced, (QList<QStringList>{{"tasks"}}));
    auto q =
        conn->select(QStringLiteral("SELECT (SELECT count(*) FROM tasks), (SELECT count(*) FROM projects)"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 1) << "only b: a was rolled back";
    EXPECT_EQ(q.int64(1), 0);
}

TEST_F(SqlTest, AfterSqlitesOwnRollbackEveryStatementFailsUntilTheOutermostLevelEnds) {
    // The value 1 is in place before the loop, so inserting 1 again always breaks the UNIQUE rule.
    // The row is committed here and must outlive each case.
    conn->executeScript(QStringLiteral("CREATE TABLE u (x UNIQUE); INSERT INTO u VALUES (1);"));
    // The level whose body catches the conflict and goes on, and whether the conflict
    // happened in a savepoint of its own below that level.
    struct Case {
        const char* name;
        int catchingLevel;
        bool conflictInSavepoint;
    } cases[] = {
        {"outermost body, its own statement", 1, false}, {"outermost body, a savepoint below", 1, true},
        {"nested body, its own statement", 2, false},    {"nested body, a savepoint below", 2, true},
        {"third level, a savepoint below", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        announced.clear();
        QStringList caught;
        // Notes the statement's name only when it throws. A statement that goes through leaves a
        // gap in caught, which the comparison after the transaction then reports.
        auto expectAbort = [&](const char* what, auto&& statement) {
            try {
                statement();
            } catch (const SqlException& e) {
                caught << QString::fromLatin1(what);
                EXPECT_EQ(e.code(), SQLITE_ABORT) << what;
            }
        };
        auto catchingBody = [&] {
            try {
                // OR ROLLBACK ends the whole transaction, not just the innermost level.
                const auto conflict = [&] {
                    conn->execute(QStringLiteral("INSERT OR ROLLBACK INTO u VALUES (1)"));
                };
                // With a savepoint of its own, the error crosses an extra transaction() whose
                // savepoint SQLite has already discarded. Cleaning up that level must not replace
                // the original constraint error, so the same code is expected on both paths.
                if (c.conflictInSavepoint)
                    conn->transaction(conflict);
                else
                    conflict();
            } catch (const SqlException& e) {
                caught << QStringLiteral("conflict");
                EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
            }
            // The body goes on as if only its own statement had failed.
            expectAbort("write", [&] {
                // SQLite is back in autocommit mode at this point. If the connection let this
                // insert through, 'b' would be stored permanently, outside the transaction the
                // body believes it is in.
                conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('b', 't')"));
            });
            expectAbort("read",
                        [&] { (void)conn->select(QStringLiteral("SELECT count(*) FROM tasks")).step(); });
            // Were this to run, it would remove the seeded row, and the count of u checked further
            // down would be 0 instead of 1.
            expectAbort("script", [&] { conn->executeScript(QStringLiteral("DELETE FROM u")); });
            expectAbort("savepoint", [&] { conn->transaction([] {}); });
        };
        // Opens nested levels by recursion until the catching one, which needs a std::function so
        // that the lambda can call itself. With catchingLevel 3, the call below opens level 1,
        // level(1) inserts 'a' and opens level 2, level(2) opens level 3, and level(3) runs the
        // catching body; the conflict then sits in a fourth level.
        std::function<void(int)> level = [&](int depth) {
            if (depth == 1)
                conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
            if (depth == c.catchingLevel)
                catchingBody();
            else
                conn->transaction([&] { level(depth + 1); });
        };
        // The catching body swallows its own errors and returns normally, so the exception must
        // come from transaction() itself. A caller is thus never told that lost work was
        // committed.
        EXPECT_THROW(conn->transaction([&] { level(1); }), SqlException);
        // The exact list shows that the conflict came first and that the four later statements
        // were each refused, in the order they were tried.
        EXPECT_EQ(caught, (QStringList{"conflict", "write", "read", "script", "savepoint"}));
        EXPECT_TRUE(announced.isEmpty());
        EXPECT_FALSE(conn->inTransaction());
        auto q =
            conn->select(QStringLiteral("SELECT (SELECT count(*) FROM tasks), (SELECT count(*) FROM u)"));
        ASSERT_TRUE(q.step());
        // Zero means that 'a' went with SQLite's rollback and that 'b' was never written.
        EXPECT_EQ(q.int64(0), 0);
        EXPECT_EQ(q.int64(1), 1);

        // The connection works again once the outermost level is gone.
        conn->transaction(
            [&] { conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('c', 't')")); });
        EXPECT_EQ(announced, (QList<QStringList>{{"tasks"}}));
        // Empties tasks so that the next case can insert 'c' again and count from zero. The
        // announcement this causes is dropped by the clear at the top of the loop.
        conn->execute(QStringLiteral("DELETE FROM tasks"));
    }
}

TEST_F(SqlTest, OneStatementAtATimeAndReadsChangeNoRows) {
    struct Case {
        const char* sql;
        bool accepted;
    };
    // Whitespace and comments may follow the first statement, but further SQL may not, even when
    // it would not parse.
    const Case cases[] = {
        {"INSERT INTO tasks(id, title) VALUES ('a', 't'); INSERT INTO tasks(id, title) VALUES ('b', 't')",
         false},
        {"DELETE FROM tasks; DROP TABLE tasks", false},
        {"SELECT 1; SELEC nonsense", false},
        {"SELECT 1;", true},
        {"SELECT 1;  \n\t", true},
        {"SELECT 1; -- a note", true},
        {"SELECT 1 /* a note */ ;", true},
    };
    for (const Case& c : cases) {
        if (c.accepted)
            EXPECT_NO_THROW(conn->execute(QString::fromUtf8(c.sql))) << c.sql;
        else
            EXPECT_THROW(conn->execute(QString::fromUtf8(c.sql)), SqlException) << c.sql;
    }
    // This select also depends on tasks still existing, which the second refused text would have
    // dropped.
    auto q = conn->select(QStringLiteral("SELECT count(*) FROM tasks"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 0) << "nothing of a refused text ran";

    EXPECT_EQ(conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't'), ('b', 't')")), 2);
    EXPECT_EQ(conn->execute(QStringLiteral("SELECT id FROM tasks")), 0);
    EXPECT_EQ(conn->execute(QStringLiteral("UPDATE tasks SET title = 'u' WHERE id = 'a'")), 1);
    EXPECT_EQ(conn->execute(QStringLiteral("PRAGMA user_version")), 0);
}

TEST_F(SqlTest, SilentWritesAnnounceNothingAndExplicitAnnouncementsWaitForCommit) {
    conn->executeSilently(QStringLiteral("INSERT INTO settings(key, value) VALUES (?, ?)"), "k", "v");
    EXPECT_TRUE(announced.isEmpty());
    conn->transaction([&] {
        // The names are taken as given: labels is not a table in this schema and is still
        // announced.
        conn->announce({QStringLiteral("tasks"), QStringLiteral("labels")});
        EXPECT_TRUE(announced.isEmpty());
    });
    EXPECT_EQ(announced, (QList<QStringList>{{"labels", "tasks"}}));
    announced.clear();
    // With no transaction open there is no commit to wait for, so the handler is called before
    // announce() returns.
    conn->announce({QStringLiteral("projects")});
    EXPECT_EQ(announced, (QList<QStringList>{{"projects"}}));
}

TEST_F(SqlTest, CachedStatementKeepsItsSetsAcrossReprepare) {
    const QString sql = QStringLiteral("SELECT title FROM tasks WHERE id = ?");
    {
        auto q = conn->prepare(sql);
        EXPECT_TRUE(q.tables().reads.contains(QStringLiteral("tasks")));
    }
    // A schema change expires every statement; SQLite re-prepares inside step().
    conn->executeScript(QStringLiteral("CREATE TABLE extra (x);"));
    conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
    auto q = conn->select(sql, "a");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), QStringLiteral("t"));
    // An exact match, so the sets may be neither lost nor enlarged when SQLite compiles the
    // statement anew.
    EXPECT_EQ(sorted(q.tables().reads), QStringList{"tasks"});
}

TEST_F(SqlTest, BusyCachedStatementIsNotSharedByANestedUse) {
    for (int i = 0; i < 3; ++i)
        conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES (?, 't')"), QString::number(i));
    const QString sql = QStringLiteral("SELECT id FROM tasks ORDER BY id");
    // Stays in the middle of its result while the loop runs the same SQL again. If both shared one
    // statement, the inner loop would move or exhaust the outer position, and seen would not end
    // as 0, 1, 2.
    auto outer = conn->select(sql);
    QStringList seen;
    while (outer.step()) {
        auto inner = conn->select(sql);
        int n = 0;
        while (inner.step())
            ++n;
        EXPECT_EQ(n, 3);
        seen.append(outer.text(0));
    }
    EXPECT_EQ(seen, (QStringList{"0", "1", "2"}));
}

TEST_F(SqlTest, CacheEvictionSparesStatementsInUse) {
    conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
    auto held = conn->select(QStringLiteral("SELECT id FROM tasks"));
    // The number makes each text different, so each prepare needs its own entry and the total goes
    // past the cache size. The held statement is the oldest and has not been stepped yet, so it
    // must still be usable afterwards.
    for (int i = 0; i < Connection::kCacheSize + 50; ++i)
        (void)conn->prepare(QStringLiteral("SELECT %1").arg(i));
    ASSERT_TRUE(held.step());
    EXPECT_EQ(held.text(0), QStringLiteral("a"));
}

TEST_F(SqlTest, TypedBindsAndReadsRoundTrip) {
    // Columns without a declared type have no conversion rule, so each value is stored with the
    // type it was bound as.
    conn->executeScript(QStringLiteral("CREATE TABLE v (a, b, c, d, e, f);"));
    const QString text = QStringLiteral("Grüße \"x\" 😀");
    // The explicit length keeps the leading zero byte from ending the data early.
    const QByteArray blob("\0\1\2", 3);
    conn->execute(QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?)"),
                  std::numeric_limits<qint64>::min(), 2.5, text, blob, std::nullopt, true);
    auto q = conn->select(QStringLiteral("SELECT a, b, c, d, e, f FROM v"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), std::numeric_limits<qint64>::min());
    EXPECT_EQ(q.real(1), 2.5);
    EXPECT_EQ(q.text(2), text);
    EXPECT_EQ(q.blob(3), blob);
    EXPECT_TRUE(q.isNull(4));
    EXPECT_EQ(q.value(4), SqlValue{});
    EXPECT_EQ(q.int64(5), 1);
    // Column numbers start at 0, and an unknown name gives -1 rather than an exception.
    EXPECT_EQ(q.columnIndex(QStringLiteral("d")), 3);
    EXPECT_EQ(q.columnIndex(QStringLiteral("zz")), -1);
    EXPECT_FALSE(q.step());
}

TEST_F(SqlTest, ARowSetReadsBackEachValueAsItsBindWould) {
    // Empty texts and blobs are neither NULL nor each other; a lone surrogate converts as in a bind.
    const QList<SqlValue> values{SqlValue{},
                                 SqlValue(qint64(-7)),
                                 SqlValue(std::numeric_limits<qint64>::max()),
                                 SqlValue(2.5),
                                 SqlValue(QString()),
                                 SqlValue(QStringLiteral("plain")),
                                 SqlValue(QStringLiteral("Grüße 😀")),
                                 SqlValue(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")),
                                 SqlValue(QByteArray()),
                                 SqlValue(QByteArray("\0\1", 2))};
    // A single column, read back as c0. Each value goes into this set and also through an ordinary
    // bind, and the two resulting texts must agree.
    RowSet set(1);
    QStringList viaBind;
    for (const SqlValue& v : values) {
        set.append(v);
        // The typeof and quote pair keeps look-alikes apart: NULL gives "null NULL", empty text
        // "text ''" and an empty blob "blob X''". The SQL numbers its parameter from 1, while
        // bindValue counts from 0.
        auto b = conn->prepare(QStringLiteral("SELECT typeof(?1) || ' ' || quote(?1)"));
        b.bindValue(0, v);
        ASSERT_TRUE(b.step());
        viaBind << b.text(0);
    }
    // Ordering by rowid returns the values in the order they were appended, which the list
    // comparison depends on.
    const QString read =
        QStringLiteral("SELECT typeof(c0) || ' ' || quote(c0) FROM kelvarin_rows(?) ORDER BY rowid");
    QStringList viaSet;
    auto q = conn->prepare(read);
    q.bindRows(0, set);
    while (q.step())
        viaSet << q.text(0);
    EXPECT_EQ(viaSet, viaBind);

    // Nothing bound reads as no rows; without its argument the table cannot be read at all.
    auto unbound = conn->prepare(read);
    EXPECT_FALSE(unbound.step());
    EXPECT_THROW((void)conn->prepare(QStringLiteral("SELECT c0 FROM kelvarin_rows")), SqlException);
}

TEST_F(SqlTest, ErrorsCarrySqliteTextAndLeaveTheConnectionUsable) {
    conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
    try {
        conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
        FAIL() << "duplicate key accepted";
    } catch (const SqlException& e) {
        // The extended result code is expected here, which tells a primary key clash from other
        // constraint failures.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
        EXPECT_TRUE(e.message().contains(QStringLiteral("UNIQUE constraint failed: tasks.id"))) << e.what();
    }
    EXPECT_THROW((void)conn->prepare(QStringLiteral("SELEC nonsense")), SqlException);
    // The failed cached statement works again.
    EXPECT_EQ(conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('b', 't')")), 1);
}

TEST_F(SqlTest, AFullDiskAndAReadOnlyFileSayWhatTheUserCanDo) {
    struct Case {
        const char* name;
        const char* setUp;
        int code;
        QString text;
    } cases[] = {
        {"no room left", "PRAGMA max_page_count = 1", SQLITE_FULL,
         QStringLiteral("The disk is full. Free some space and try again.")},
        {"not writable", "PRAGMA query_only = 1", SQLITE_READONLY,
         QStringLiteral("The database file cannot be written to. Check its permissions.")},
    };
    // SQLite does not lower the page limit below the file's current size, so existing data stays
    // readable and only growth fails. The 20000-character title forces that growth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn->executeScript(QString::fromLatin1(c.setUp));
        try {
            conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES (?, ?)"), QStringLiteral("big"),
                          QString(20000, QLatin1Char('x')));
            ADD_FAILURE() << "the write went through";
        } catch (const SqlException& e) {
            // The low byte of an extended code is the primary code, so a more specific variant of
            // the same error is accepted too.
            EXPECT_EQ(e.code() & 0xff, c.code);
            EXPECT_EQ(e.message(), c.text);
        }
        // Lifts both limits whichever case ran; otherwise the next case or the final insert would
        // fail for the wrong reason.
        conn->executeScript(QStringLiteral("PRAGMA query_only = 0; PRAGMA max_page_count = 1073741823"));
    }
    EXPECT_EQ(conn->execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('after', 't')")), 1);
}

TEST_F(SqlTest, OpensInWalModeWithABusyTimeout) {
    {
        auto q = conn->select(QStringLiteral("PRAGMA journal_mode"));
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), QStringLiteral("wal"));
    }
    // Another connection meets the open write transaction as a busy error once its timeout
    // is over, and writes after the commit.
    Connection other(dbPath(), 1);
    // The insert takes the write lock, and the transaction holds it while the second connection
    // tries. WAL mode lets readers work beside a writer but still allows only one writer.
    conn->transaction([&] {
        conn->execute(QStringLiteral("INSERT INTO projects(id, name) VALUES ('p', 'n')"));
        try {
            other.execute(QStringLiteral("INSERT INTO projects(id, name) VALUES ('q', 'n')"));
            ADD_FAILURE() << "second writer got in";
        } catch (const SqlException& e) {
            EXPECT_EQ(e.code() & 0xff, SQLITE_BUSY);
        }
    });
    // The same id 'q' is accepted now, which also shows that the refused attempt left no row
    // behind.
    EXPECT_EQ(other.execute(QStringLiteral("INSERT INTO projects(id, name) VALUES ('q', 'n')")), 1);
}

} // namespace
} // namespace kelvarin
