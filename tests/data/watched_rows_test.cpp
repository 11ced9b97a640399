// Watched row lists patch their last result from the rows a commit changed. Whatever the
// writes, each delivery must be exactly what running the list's query again gives: the same
// rows in the same order. Random write sequences from fixed seeds compare the two.
#include "data/database.h"

#include "data_support.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace kelvarin {
namespace {

using test::await;
using test::spinUntil;

// Tasks with no assignee pass for whichever user is stored. A missing setting makes the subquery
// NULL, and COALESCE keeps the comparison from turning NULL with it. The filter reads settings as
// well as tasks, so a row can enter or leave the list though the task itself was not written.
const QString kUser = QStringLiteral("(assignee_id IS NULL OR assignee_id = COALESCE((SELECT value FROM "
                                     "settings WHERE key = 'sync.userid'), ''))");

// The same subquery as the one inside kUser. The two texts belong together: a guard that read
// something else would not notice the change that moves rows in or out through kUser.
const QString kUserGuard = QStringLiteral("SELECT value FROM settings WHERE key = 'sync.userid'");

// One watched list together with the name that failure messages print for it.
struct ListCase {
    const char* name;
    RowListQuery query;
    // Handed to watchRows as its second argument. The unguarded user list names tasks alone
    // although its filter also reads settings; Writer::step announces tasks after its writes, so
    // that list is woken after a settings write too.
    std::optional<QSet<QString>> readsFrom;
};

// The positions matter: other tests take lists()[0] as the plain open list and lists()[2] as the
// guarded one, so new cases belong at the end.
QList<ListCase> lists() {
    const QString open = QStringLiteral("deleted_at IS NULL AND completed_at IS NULL");
    return {
        {"all open", {"tasks", open, {}, {{"sort_order"}, {"created_at"}}}, std::nullopt},
        {"due by date for this user",
         {"tasks",
          open + " AND due_date IS NOT NULL AND due_date <= ? AND " + kUser,
          {QStringLiteral("2026-03-04")},
          {{"due_date"}, {"due_time", false, RowOrder::Nulls::Last}, {"priority"}, {"sort_order"}}},
         QSet<QString>{QStringLiteral("tasks")}},
        {"due by date for this user, guarded",
         {"tasks",
          open + " AND due_date IS NOT NULL AND due_date <= ? AND " + kUser,
          {QStringLiteral("2026-03-04")},
          {{"due_date"}, {"due_time", false, RowOrder::Nulls::Last}, {"priority"}, {"sort_order"}},
          {kUserGuard}},
         std::nullopt},
        {"completed latest first",
         {"tasks", "deleted_at IS NULL AND completed_at IS NOT NULL", {}, {{"completed_at", true}}},
         std::nullopt},
        {"one project",
         {"tasks",
          "deleted_at IS NULL AND project_id = ?",
          {QStringLiteral("p1")},
          {{"sort_order"}, {"created_at"}}},
         std::nullopt},
    };
}

// Ties go by rowid, as in the watch's own full run.
QList<Task> rerun(Connection& c, const RowListQuery& query) {
    // When the query has an order, its SQL already ends in an ORDER BY clause that ", rowid"
    // extends; without one the clause has to be started here. Leaving rowid out would let SQLite
    // return ties in any order, and the comparison with a delivery would mean nothing.
    auto q = c.prepare(query.sql() + (query.order.isEmpty() ? QStringLiteral(" ORDER BY rowid")
                                                            : QStringLiteral(", rowid")));
    q.bindList(query.args);
    return readRows<Task>(q);
}

// Joins the ids with spaces, for a delivered TaskList and a re-run's QList alike, so that a failed
// comparison prints both orders. The chunk test splits the text at spaces again, so ids must not
// contain any.
template <class List> QString ids(const List& tasks) {
    QStringList out;
    for (const Task& t : tasks)
        out.append(t.id);
    return out.join(u' ');
}

// A type of its own lets step() catch just the rollback it asked for, while a real database error
// still passes through and fails the test.
struct Rollback {};

// Random writes over a small pool of ids and small value ranges, so that rows move into and
// out of the lists, across their orders and onto ties.
class Writer {
public:
    // A seed repeats its writes within one build, but not surely across compilers: the results of
    // uniform_int_distribution and the order in which call arguments are evaluated are left to the
    // implementation.
    explicit Writer(unsigned seed)
        : m_rng(seed) {}

    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    // chance(30) is true for the draws 0 to 29; 0 percent is never true and 100 always.
    bool chance(int percent) { return pick(100) < percent; }

    // The value arrives already drawn, so a null uses up as many random draws as a value does.
    SqlValue orMaybeNull(SqlValue v, int nullPercent) { return chance(nullPercent) ? SqlValue() : v; }
    // Thirty ids, t0 to t29, are few enough that inserts often meet a row that exists, while
    // updates and deletes also name rows that do not and so change nothing.
    QString id() { return QStringLiteral("t%1").arg(pick(30)); }
    // Mostly integers from 0 to 9, which makes ties common. One draw in forty gives a real and one
    // in forty a text, since SQLite sorts 2.5 between 2 and 3 and text after every number, and a
    // patch has to place such rows the same way.
    SqlValue sortOrder() {
        const int r = pick(40);
        if (r == 0)
            return 2.5;
        if (r == 1)
            return QStringLiteral("x");
        return qint64(pick(10));
    }
    // Days 1 to 7, with the lists' limit at day 4, so dates fall on both sides of it and on it.
    // The day must stay a single digit to fit the pattern, and null dates drop out of the due
    // lists.
    SqlValue dueDate() { return orMaybeNull(QStringLiteral("2026-03-0%1").arg(1 + pick(7)), 30); }
    // The hours 8 to 10 are padded to two digits because the column is compared as text: "09:00"
    // sorts before "10:00", but "9:00" would sort after it. Half are null, to exercise the order
    // that puts nulls last.
    SqlValue dueTime() {
        return orMaybeNull(QStringLiteral("%1:00").arg(8 + pick(3), 2, 10, QLatin1Char('0')), 50);
    }
    // About two thirds stay null and so open; the others belong to the completed list.
    SqlValue completedAt() { return orMaybeNull(qint64(1 + pick(200)), 65); }
    // "me" and "you" are the two users that operation() writes into the settings, so switching the
    // user moves such rows in or out. Four draws in six give no assignee, which suits either user.
    SqlValue assignee() {
        const int r = pick(6);
        return r == 0   ? SqlValue(QStringLiteral("me"))
               : r == 1 ? SqlValue(QStringLiteral("you"))
                        : SqlValue();
    }

    // IGNORE leaves a row that already has the id as it was, a write that changes nothing. REPLACE
    // deletes that row and inserts a new one, which may get another rowid and with it another
    // place among its ties. The keyword is put into the text because SQL cannot bind it.
    void insert(Connection& c, bool replace) {
        c.execute(QStringLiteral(
                      "INSERT OR %1 INTO tasks (created_at, updated_at, id, title, project_id, sort_order, "
                      "due_date, due_time, priority, completed_at, deleted_at, assignee_id) "
                      "VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(replace ? QStringLiteral("REPLACE") : QStringLiteral("IGNORE")),
                  qint64(1000 + pick(1000)), id(), QStringLiteral("Task %1").arg(pick(1000)),
                  pick(2) ? QStringLiteral("p1") : QStringLiteral("p2"), sortOrder(), dueDate(), dueTime(),
                  1 + pick(4), completedAt(), orMaybeNull(qint64(5), 85), assignee());
    }

    // Writes a single column, so that a change of sort key, of membership or of mere content is
    // also tried by itself.
    void update(Connection& c) {
        static const char* columns[] = {"sort_order",   "created_at", "due_date",   "due_time",    "priority",
                                        "completed_at", "deleted_at", "project_id", "assignee_id", "title"};
        // pick's argument must equal the number of entries in columns. Column names cannot be
        // bound either, but they come from this fixed table.
        const QString column = QString::fromLatin1(columns[pick(10)]);
        SqlValue v;
        if (column == u"sort_order")
            v = sortOrder();
        else if (column == u"created_at")
            v = qint64(1000 + pick(1000));
        else if (column == u"due_date")
            v = dueDate();
        else if (column == u"due_time")
            v = dueTime();
        else if (column == u"priority")
            v = qint64(1 + pick(4));
        else if (column == u"completed_at")
            v = completedAt();
        else if (column == u"deleted_at")
            v = orMaybeNull(qint64(5), 70);
        else if (column == u"project_id")
            v = pick(2) ? QStringLiteral("p1") : QStringLiteral("p2");
        else if (column == u"assignee_id")
            v = assignee();
        else
            v = QStringLiteral("Edited %1").arg(pick(1000));
        // Giving a whole priority group one value creates many ties in a single statement. When
        // the column is priority itself, the group merges into another or stays as it is.
        if (chance(20)) // several rows at once
            c.execute(QStringLiteral("UPDATE tasks SET %1 = ? WHERE priority = ?").arg(column), v,
                      1 + pick(4));
        else
            c.execute(QStringLiteral("UPDATE tasks SET %1 = ? WHERE id = ?").arg(column), v, id());
    }

    // The draw falls into bands: 30 percent insert or ignore, 8 replace, 32 update, 10 delete one
    // row, 2 delete the whole table, 6 add a label, 5 switch the user and 7 update through
    // executeSilently. Emptying the table is kept rare so that the lists have time to fill again.
    void operation(Connection& c) {
        const int r = pick(100);
        if (r < 30)
            insert(c, false);
        else if (r < 38)
            insert(c, true);
        else if (r < 70)
            update(c);
        else if (r < 80)
            c.execute(QStringLiteral("DELETE FROM tasks WHERE id = ?"), id());
        else if (r < 82)
            c.execute(QStringLiteral("DELETE FROM tasks"));
        else if (r < 88) // the test triggers move or add rows of their own
            c.execute(
                QStringLiteral(
                    "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, ?, 'l', ?)"),
                QStringLiteral("l%1").arg(m_labels++), pick(5));
        else if (r < 93)
            c.execute(
                QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('sync.userid', ?)"),
                pick(2) ? QStringLiteral("me") : QStringLiteral("you"));
        else
            c.executeSilently(QStringLiteral("UPDATE tasks SET priority = ? WHERE id = ?"), 1 + pick(4),
                              id());
    }

    // One request: some operations, in a transaction or not, with a savepoint rolled back.
    void step(Connection& c) {
        // Drawn once, before the body runs, so the loop's limit stays fixed while the operations
        // draw from the same generator.
        const int count = 1 + pick(3);
        auto body = [&] {
            for (int i = 0; i < count; ++i)
                operation(c);
            if (chance(25)) {
                // The catch has to sit inside the body. If Rollback got out of it, the outer
                // transaction would be undone as well, and the operations before the savepoint
                // would be lost with it.
                try {
                    c.transaction([&] {
                        operation(c);
                        operation(c);
                        // Leaves the inner transaction after both writes are done, so the lists
                        // must show neither of them, even though the rows were touched on the way.
                        throw Rollback{};
                    });
                } catch (const Rollback&) {
                }
            }
        };
        if (chance(50))
            c.transaction(body);
        else
            body();
        // Every step wakes the lists, also one whose writes changed no row.
        c.announce({QStringLiteral("tasks")});
    }

private:
    // Shared by step(), which runs inside db.run, and the test body, which draws between steps.
    // The test awaits each step before it draws again, so the two do not use the generator at
    // once.
    std::mt19937 m_rng;
    // Numbers the label ids. It keeps counting when an insert is rolled back, so no id is used
    // twice and the plain INSERT cannot collide.
    int m_labels = 0;
};

// Supplies the database path of the tests below; the random test makes a directory per seed
// instead, since it needs a new database for each.
class WatchedRowsTest : public test::TempDatabaseTest {};

// Runs eight seeds of sixty steps and, after each step, compares every list with a fresh run of
// its query.
TEST_F(WatchedRowsTest, EveryDeliveryIsWhatARerunGives) {
    const auto cases = lists();
    for (unsigned seed = 1; seed <= 8; ++seed) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.sqlite"));
        AppDatabase db(path);
        await(db.run([](Connection& c) {
            // These triggers change tasks from a statement that names only labels. Colour 3 raises
            // sort_order for the rows of priority 3. Colour 0 also writes a task whose id comes
            // from the length of the label's id: l7 gives t2 and l12 gives t3, so it often
            // replaces a row that is there.
            c.executeScript(QStringLiteral(
                "CREATE TRIGGER test_bump AFTER INSERT ON labels BEGIN "
                "UPDATE tasks SET sort_order = sort_order + 1 WHERE priority = NEW.color; END;"
                "CREATE TRIGGER test_spawn AFTER INSERT ON labels WHEN NEW.color = 0 BEGIN "
                "INSERT OR REPLACE INTO tasks (created_at, updated_at, id, title, project_id, sort_order) "
                "VALUES (1500, 1, 't' || (length(NEW.id) % 30), 'Spawned', 'p1', 3); END;"));
        }));
        Connection other(path); // another connection's commits reach the lists only with a re-run

        // Sized before any listener exists, because the listeners write by index.
        std::vector<TaskList> latest(size_t(cases.size()));
        std::vector<int> received(size_t(cases.size()), 0);
        QStringList failures;
        // Declared after the containers its listeners write to, so it is destroyed before them.
        std::vector<Subscription> subscriptions;
        for (int i = 0; i < cases.size(); ++i) {
            subscriptions.push_back(db.watchRows<Task>(cases[i].query, cases[i].readsFrom)
                                        .listen(
                                            [&latest, &received, i](const TaskList& rows) {
                                                latest[size_t(i)] = rows;
                                                ++received[size_t(i)];
                                            },
                                            [&failures](std::exception_ptr error) {
                                                // An exception_ptr can be examined only by throwing
                                                // it again; the message is kept so that the test's
                                                // own body can report it.
                                                try {
                                                    std::rethrow_exception(error);
                                                } catch (const KelvarinException& e) {
                                                    failures.append(e.message());
                                                }
                                            }));
        }
        auto allReceived = [&](int count) {
            return std::all_of(received.begin(), received.end(), [count](int n) { return n >= count; });
        };
        // The first deliveries must be in before any step, or a late one would be counted as the
        // answer to a write.
        ASSERT_TRUE(spinUntil([&] { return allReceived(1); }));

        Writer writer(seed);
        for (int step = 1; step <= 60; ++step) {
            if (writer.chance(5))
                other.execute(QStringLiteral("UPDATE tasks SET sort_order = sort_order + 1 WHERE id = ?"),
                              writer.id());
            // Read before the step starts, since the delivery may arrive before await returns. One
            // list's count serves for all of them: they start level, and each step is expected to
            // bring every list the same number of deliveries.
            const int target = received[0] + 1;
            await(db.run([&writer](Connection& c) { writer.step(c); }));
            // An error also ends the wait, so the next check shows its message instead of a bare
            // timeout.
            ASSERT_TRUE(spinUntil([&] { return allReceived(target) || !failures.isEmpty(); }))
                << "seed " << seed << ", step " << step;
            ASSERT_TRUE(failures.isEmpty())
                << failures.join(u'\n').toStdString() << ", seed " << seed << ", step " << step;
            for (int i = 0; i < cases.size(); ++i) {
                // Nothing writes between the delivery and this run, so both describe the same
                // state of the table.
                const auto fresh = await(db.run([q = cases[i].query](Connection& c) { return rerun(c, q); }));
                const auto& got = latest[size_t(i)];
                // Ids come first because they print a readable difference in order or membership;
                // the comparison of whole rows after it catches a row that is in its place but
                // holds old values.
                ASSERT_EQ(ids(got), ids(fresh)) << cases[i].name << ", seed " << seed << ", step " << step;
                ASSERT_TRUE(got.toList() == fresh) << cases[i].name << ", seed " << seed << ", step " << step;
            }
        }
    }
}

// A list patched purely from reports of single rows could miss such a delete and go on showing the
// three tasks.
TEST_F(WatchedRowsTest, AWholeTableDeleteWithoutTriggersEmptiesTheList) {
    // Without triggers SQLite may empty a table at once instead of row by row.
    AppDatabase db(dbPath(), [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    TaskList latest;
    int received = 0;
    Subscription sub = db.watchRows<Task>(lists()[0].query).listen([&](const TaskList& rows) {
        latest = rows;
        ++received;
    });
    ASSERT_TRUE(spinUntil([&] { return received == 1; }));
    await(db.run([](Connection& c) {
        for (const char* id : {"a", "b", "c"})
            c.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) "
                                     "VALUES (1, 1, ?, 'T', 'p1')"),
                      QString::fromLatin1(id));
    }));
    // The three inserts of one request are expected as a single delivery. Were they delivered one
    // by one, the second delivery would not yet hold three rows.
    ASSERT_TRUE(spinUntil([&] { return received == 2; }));
    ASSERT_EQ(latest.size(), 3);
    await(db.run([](Connection& c) { c.execute(QStringLiteral("DELETE FROM tasks")); }));
    ASSERT_TRUE(spinUntil([&] { return received == 3; }));
    EXPECT_TRUE(latest.isEmpty()) << ids(latest).toStdString();
}

// Checks by identity, not by value, which rows of a new delivery are the very ones delivered
// before.
TEST_F(WatchedRowsTest, APatchSharesTheRowsItDidNotChange) {
    AppDatabase db(dbPath(), [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    // unicode() turns the ids into the sort values 97 to 100, so the list starts as a b c d; ?1
    // lets one bound value serve as both id and sort key.
    await(db.run([](Connection& c) {
        for (const char* id : {"a", "b", "c", "d"})
            c.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, "
                                     "sort_order) VALUES (1, 1, ?1, 'T', 'p1', unicode(?1))"),
                      QString::fromLatin1(id));
    }));
    QList<TaskList> received;
    Subscription sub =
        db.watchRows<Task>(lists()[0].query).listen([&](const TaskList& rows) { received.append(rows); });
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));

    // One title edited and one row moved to the end: the two are read again, the rest shared.
    await(db.run([](Connection& c) {
        c.execute(QStringLiteral("UPDATE tasks SET title = 'Edited' WHERE id = 'b'"));
        // 1000 is above d's 100, so a goes last.
        c.execute(QStringLiteral("UPDATE tasks SET sort_order = 1000 WHERE id = 'a'"));
    }));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    // These references hold until the next delivery is appended to received, which may move its
    // elements; the check at the end therefore indexes the list again.
    const TaskList& before = received[0];
    const TaskList& after = received[1];
    ASSERT_EQ(ids(after), QStringLiteral("b c d a"));
    EXPECT_EQ(after[0].title, QStringLiteral("Edited"));
    // The order went from a b c d to b c d a, so new rows 0, 1, 2 and 3 are compared with old rows
    // 1, 2, 3 and 0. The written b and a must be new objects, c and d the old ones.
    EXPECT_FALSE(after.row(0).sameRow(before.row(1)));
    EXPECT_TRUE(after.row(1).sameRow(before.row(2)));
    EXPECT_TRUE(after.row(2).sameRow(before.row(3)));
    EXPECT_FALSE(after.row(3).sameRow(before.row(0)));
    EXPECT_EQ(before[1].title, QStringLiteral("T")) << "a delivered row never changes";

    // A written row the list does not hold leaves the whole list as it was delivered.
    await(db.run([](Connection& c) {
        // completed_at is set, so the open list's filter refuses the row. A delivery still
        // follows, and it must share the previous list as a whole.
        c.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, "
                                 "completed_at) VALUES (1, 1, 'x', 'T', 'p1', 5)"));
    }));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 3; }));
    EXPECT_TRUE(received[2].isSharedWith(received[1]));
}

// A full run puts the rows in order itself: each order must come out as SQLite's ORDER BY (ties
// by rowid) has it, over values of every kind, rows stored out of their order and more rows than
// a chunk.
TEST_F(WatchedRowsTest, AFullRunOrdersRowsAsSqliteDoes) {
    AppDatabase db(dbPath(), [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    await(db.run([](Connection& c) {
        // 3 and 3.0 compare equal across integer and real, so they tie and fall to the next key or
        // rowid. The largest qint64, about 9.22e18, lies just below 9.3e18. Blobs sort after text,
        // and the one with a zero byte needs its length given, as a plain C string would end
        // there.
        const QList<SqlValue> sortValues{qint64(3),
                                         qint64(3),
                                         qint64(-5),
                                         qint64(0),
                                         2.5,
                                         3.0,
                                         -0.5,
                                         std::numeric_limits<qint64>::max(),
                                         std::numeric_limits<qint64>::min(),
                                         9.3e18,
                                         -1e300,
                                         QStringLiteral("x"),
                                         QStringLiteral("X"),
                                         QStringLiteral(""),
                                         QByteArray("\0b", 2),
                                         QByteArray("a")};
        const QList<SqlValue> dueDates{SqlValue(), QStringLiteral("2026-03-02"), QStringLiteral("2026-03-01"),
                                       SqlValue(), QStringLiteral("2026-03-02")};
        c.transaction([&] {
            // 1009 is prime and does not divide 7919, so the 600 rowids are distinct and lie
            // between 1 and 1009: i = 0, 1, 2 give 1, 857, 704.
            for (int i = 0; i < 600; ++i) {
                // Row ids in neither the lists' order nor the order of insertion.
                const qint64 rowid = (qint64(i) * 7919) % 1009 + 1;
                // The values repeat at different periods (16 sort values, 3 creation times, 4
                // priorities, a due date held for three rows), so rows that tie on one key differ
                // on others.
                c.execute(QStringLiteral("INSERT INTO tasks (rowid, created_at, updated_at, id, title, "
                                         "project_id, sort_order, due_date, priority) "
                                         "VALUES (?, ?, 1, ?, 'T', 'p1', ?, ?, ?)"),
                          rowid, qint64(1000 + i % 3), QStringLiteral("t%1").arg(i),
                          sortValues[i % sortValues.size()], dueDates[(i / 3) % dueDates.size()],
                          qint64(1 + i % 4));
            }
        });
    }));
    const QString where = QStringLiteral("deleted_at IS NULL");
    // Priority alone leaves 150 rows in each tie, and the empty order leaves everything to rowid.
    const QList<QList<RowOrder>> orders{
        {{"sort_order"}, {"created_at"}},
        {{"sort_order", true}},
        {{"due_date"}, {"priority", true}, {"sort_order"}},
        {{"due_date", false, RowOrder::Nulls::Last}, {"created_at", true}},
        {{"due_date", true, RowOrder::Nulls::First}, {"sort_order", true}},
        {{"priority"}},
        {},
    };
    for (const QList<RowOrder>& order : orders) {
        const RowListQuery query{QStringLiteral("tasks"), where, {}, order};
        // An optional tells "nothing delivered yet" from an empty list. It is declared before the
        // subscription, so it outlives the listener that fills it.
        std::optional<TaskList> got;
        Subscription sub = db.watchRows<Task>(query).listen([&](const TaskList& rows) { got = rows; });
        ASSERT_TRUE(spinUntil([&] { return got.has_value(); }));
        const auto fresh = await(db.run([query](Connection& c) { return rerun(c, query); }));
        EXPECT_EQ(ids(*got), ids(fresh)) << query.sql().toStdString();
    }
}

// Lists longer than a chunk of rows: edits that keep every row's place replace only those rows;
// moves across chunks, adds and removes at chunk borders merge anew. Each delivery must be what a
// re-run gives, and a list delivered before never changes.
TEST_F(WatchedRowsTest, AListOfSeveralChunksIsPatchedAsARerunGives) {
    AppDatabase db(dbPath(), [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    const qsizetype k = TaskList::kChunk;
    // The recursion stops once i reaches the bound value, so ids run from t0 to t(3k + 9) and the
    // fourth chunk holds ten rows. Sort values in steps of ten leave gaps to move rows into: 2575
    // falls between t257 and t258.
    await(db.run([k](Connection& c) {
        c.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO tasks (created_at, updated_at, id, title, project_id, sort_order) "
                           "SELECT 1, 1, 't' || i, 'T', 'p1', 10 * i FROM n"),
            qint64(3 * k + 9));
    }));
    const RowListQuery query = lists()[0].query;
    QList<TaskList> received;
    Subscription sub = db.watchRows<Task>(query).listen([&](const TaskList& rows) { received.append(rows); });
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));

    struct Case {
        const char* name;
        const char* sql;
        QStringList inPlace; // the rows replaced where they were; empty when rows moved
    };
    // The cases run in this order on one database and build on each other: t600 stays at the front
    // once moved there, and t10 has already changed place when its title is edited. The ids at the
    // borders assume chunks of 256 rows, t255 being the last row of the first.
    const QList<Case> cases{
        {"a title in the second chunk", "UPDATE tasks SET title = 'Edited' WHERE id = 't300'", {"t300"}},
        {"titles on both sides of a chunk's border",
         "UPDATE tasks SET title = 'Both' WHERE id IN ('t255', 't256')",
         {"t255", "t256"}},
        {"a row moved from the first chunk to the last",
         "UPDATE tasks SET sort_order = 7005 WHERE id = 't3'",
         {}},
        {"a row moved to the front", "UPDATE tasks SET sort_order = -1 WHERE id = 't600'", {}},
        {"a row moved within its chunk", "UPDATE tasks SET sort_order = 35 WHERE id = 't10'", {}},
        {"a row moved to the last place of its chunk's stretch",
         "UPDATE tasks SET sort_order = 2555 WHERE id = 't200'",
         {}},
        {"two rows moved past each other across a chunk's border",
         "UPDATE tasks SET sort_order = CASE id WHEN 't250' THEN 2605 ELSE 2495 END "
         "WHERE id IN ('t250', 't262')",
         {}},
        {"a row moved within the last chunk", "UPDATE tasks SET sort_order = 7705 WHERE id = 't772'", {}},
        {"a row removed at a chunk's border", "DELETE FROM tasks WHERE id = 't257'", {}},
        {"a row added at a chunk's border",
         "INSERT INTO tasks (created_at, updated_at, id, title, project_id, sort_order) "
         "VALUES (1, 1, 'new', 'T', 'p1', 2575)",
         {}},
        {"a row added that ties with one on every sort value",
         "INSERT INTO tasks (created_at, updated_at, id, title, project_id, sort_order) "
         "VALUES (1, 1, 'tie', 'T', 'p1', 3000)",
         {}},
        {"a row moved onto another's sort values",
         "UPDATE tasks SET sort_order = 1000 WHERE id = 't700'",
         {}},
        {"a row completed", "UPDATE tasks SET completed_at = 5 WHERE id = 't511'", {}},
        {"a title and a move at once",
         "UPDATE tasks SET title = CASE id WHEN 't10' THEN 'Edited' ELSE title END, "
         "sort_order = CASE id WHEN 't700' THEN 15 ELSE sort_order END WHERE id IN ('t10', 't700')",
         {}},
        {"the last row removed", "DELETE FROM tasks WHERE id = 't776'", {}},
        {"a title in the last chunk", "UPDATE tasks SET title = 'Last' WHERE id = 't775'", {"t775"}},
    };
    for (const Case& c : cases) {
        // A copy, not a reference, because the coming delivery appends to received and may move
        // its elements.
        const TaskList before = received.last();
        // The values are taken out before the write, so a patch that altered shared rows in place
        // would show as a difference below.
        const QList<Task> was = before.toList();
        const qsizetype count = received.size();
        await(db.run([sql = QString::fromLatin1(c.sql)](Connection& conn) { conn.execute(sql); }));
        ASSERT_TRUE(spinUntil([&] { return received.size() == count + 1; })) << c.name;
        const TaskList& after = received.last();
        const QList<Task> fresh = await(db.run([&query](Connection& conn) { return rerun(conn, query); }));
        ASSERT_EQ(ids(after), ids(fresh)) << c.name;
        EXPECT_TRUE(after.toList() == fresh) << c.name;
        EXPECT_TRUE(before.toList() == was) << c.name << ": the list delivered before changed";
        // Patched, not read again: the first row, which no case writes, is still the same row.
        const qsizetype first = ids(after).split(' ').indexOf(before[0].id);
        // The old first row need not be first any more: when t600 moves to the front, t0 is found
        // at 1.
        ASSERT_GE(first, 0) << c.name;
        EXPECT_TRUE(after.row(first).sameRow(before.row(0))) << c.name << ": read again in full";
        // As many rows as before: every chunk after the last changed place is still the last
        // list's, so that a walk over both can pass it over.
        if (after.size() == before.size()) {
            qsizetype lastChanged = -1;
            for (qsizetype i = 0; i < after.size(); ++i)
                if (!after.row(i).sameRow(before.row(i)))
                    lastChanged = i;
            // Starts at the first chunk border past the last changed row: with chunks of 256, a
            // change in row 300 gives (300 / 256 + 1) * 256 = 512. A change in the last chunk
            // leaves nothing to check.
            for (qsizetype at = (lastChanged / k + 1) * k; at < after.size(); at += k)
                EXPECT_TRUE(after.sharesChunkAt(before, at)) << c.name << ", the chunk from row " << at;
        }
        if (c.inPlace.isEmpty())
            continue;
        ASSERT_EQ(after.size(), before.size()) << c.name;
        // Checks both directions: a row named in inPlace must be a new object, and any other must
        // be the one delivered before.
        for (qsizetype i = 0; i < after.size(); ++i)
            EXPECT_EQ(after.row(i).sameRow(before.row(i)), !c.inPlace.contains(after[i].id))
                << c.name << ", row " << i << " (" << after[i].id.toStdString() << ")";
    }
}

// A guarded list stays patched through settings writes that leave its guard (the heartbeat's)
// and reads again in full when the guard changes: each delivery is what a re-run gives.
TEST_F(WatchedRowsTest, AGuardedListIsPatchedWhileItsGuardReadsTheSame) {
    AppDatabase db(dbPath(), [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    const RowListQuery query = lists()[2].query;
    // Makes sure that index 2 is still the guarded list; with another list there, the test would
    // say nothing about guards.
    ASSERT_EQ(query.guards, QList<QString>{kUserGuard});
    await(db.run([](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ('sync.userid', 'me')"));
        // Rows a and b get no assignee, as the CASE has no ELSE, and c belongs to "you". The three
        // tie on the list's order and go by rowid, so a stays first for any user, while c joins
        // the list when the user becomes "you".
        for (const char* id : {"a", "b", "c"})
            c.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, "
                                     "due_date, assignee_id) VALUES (1, 1, ?1, 'T', 'p1', '2026-03-01', "
                                     "CASE ?1 WHEN 'c' THEN 'you' END)"),
                      QString::fromLatin1(id));
    }));
    QList<TaskList> received;
    Subscription sub = db.watchRows<Task>(query).listen([&](const TaskList& rows) { received.append(rows); });
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    struct Case {
        const char* name;
        const char* write;
        bool patched; // the first row is still the one delivered before
    };
    // The order counts: the second case needs the user still to be "me", and the last removes the
    // "you" that the third wrote.
    const Case cases[] = {
        {"another setting", "INSERT OR REPLACE INTO settings (key, value) VALUES ('sync.lastSeen', '5')",
         true},
        {"the user written as it was", "UPDATE settings SET value = 'me' WHERE key = 'sync.userid'", true},
        {"another user", "UPDATE settings SET value = 'you' WHERE key = 'sync.userid'", false},
        {"no user", "DELETE FROM settings WHERE key = 'sync.userid'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype seen = received.size();
        // A task write after the settings write wakes the list.
        await(db.run([&c](Connection& conn) {
            conn.execute(QString::fromLatin1(c.write));
            // The added dot makes b differ in each case, so there is a real change to patch in; a
            // is left unwritten for the identity check below.
            conn.execute(QStringLiteral("UPDATE tasks SET title = title || '.' WHERE id = 'b'"));
        }));
        ASSERT_TRUE(spinUntil([&] { return received.size() > seen; }));
        const TaskList& got = received.last();
        const auto fresh = await(db.run([&query](Connection& conn) { return rerun(conn, query); }));
        EXPECT_EQ(ids(got), ids(fresh));
        EXPECT_TRUE(got.toList() == fresh);
        const TaskList& before = received[seen - 1];
        // row(0) below needs a row to exist, so an empty list has to stop the test here.
        ASSERT_FALSE(got.isEmpty());
        // Compared with the expected flag, so it fails both when a patch reads a again and when a
        // changed guard leaves the old row in place.
        EXPECT_EQ(got.row(0).sameRow(before.row(0)), c.patched);
    }
}

} // namespace
} // namespace kelvarin
