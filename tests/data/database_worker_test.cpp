/*
 * Exercises a worker that runs closures on its own thread against one connection, and a read
 * beside it on a separate connection. A test posts a closure with run() or transaction() and
 * awaits the future; a committed write announces the tables it touched, the watches on them run
 * again on the worker, and their results reach the listener through the test thread's event loop.
 * So spinUntil() waits for a delivery that must come, while an empty request followed by settle()
 * shows that none came. Later tests cover cancelling, failing opens and shutdown.
 */
#include "core/rule_exception.h"
#include "data/aside_read.h"
#include "data/database_worker.h"

#include "data_support.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;
using test::settle;
using test::spinUntil;

// This is the open step of most workers here. It runs at every open, also on a file that already
// has the tables, hence IF NOT EXISTS.
void createTables(Connection& c) {
    c.executeScript(
        QStringLiteral("CREATE TABLE IF NOT EXISTS tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL);"
                       "CREATE TABLE IF NOT EXISTS labels (id TEXT PRIMARY KEY, name TEXT NOT NULL);"));
}

// The file's bytes; null when there is no file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// count(*) gives exactly one row even for an empty table, so the result of step() needs no check.
qint64 countTasks(Connection& c) {
    auto q = c.select(QStringLiteral("SELECT count(*) FROM tasks"));
    q.step();
    return q.int64(0);
}

// Gives each test a new folder and a worker on a file in it. The folder belongs to the base class
// and so is destroyed after the worker, which has let go of its file by then.
class WorkerTest : public test::TempDatabaseTest {
protected:
    void SetUp() override {
        TempDatabaseTest::SetUp();
        worker = std::make_unique<DatabaseWorker>(dbPath(), createTables);
    }
    // Returns once the row is written and throws SqlException for an id that is already there.
    // Waiting keeps the event loop going, so a watch may deliver while this call runs.
    void insertTask(const QString& id) {
        await(worker->run([id](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES (?, 't')"), id);
        }));
    }
    std::unique_ptr<DatabaseWorker> worker;
};

TEST_F(WorkerTest, RequestsRunOnTheWorkerAndCarryResultsAndErrors) {
    QThread* caller = QThread::currentThread();
    auto where = worker->run([](Connection&) { return QThread::currentThread(); });
    EXPECT_NE(await(where), caller);

    // The result type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    auto failing = worker->run([](Connection&) -> int { throw RuleException(QStringLiteral("Nope.")); });
    try {
        await(failing);
        FAIL() << "no exception";
    } catch (const RuleException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nope."));
    }

    // A failing transaction writes nothing.
    auto tx = worker->transaction([](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
        // The same id breaks the primary key. The first insert had succeeded by then, so the count
        // of 0 below shows that it was rolled back.
        c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('a', 't')"));
    });
    EXPECT_THROW(await(tx), SqlException);
    EXPECT_EQ(await(worker->run(countTasks)), 0);
}

// A read beside the worker waits for the gate, then sees what the worker committed, and
// writes nothing.
TEST_F(WorkerTest, AnAsideReadWaitsForItsGateAndOnlyReads) {
    insertTask(QStringLiteral("a"));
    QPromise<void> gate;
    gate.start();
    auto [read, count] = AsideRead::start(dbPath(), gate.future(), countTasks);
    EXPECT_FALSE(count.isFinished());
    // This row is written after the read was requested but before its gate opens; a count of 2
    // instead of 1 proves that the read did not start early.
    insertTask(QStringLiteral("b"));
    gate.finish();
    EXPECT_EQ(await(count), 2);

    // The gate is already open here, so the only thing that can stop the insert is the connection
    // of the read itself.
    auto [writer, wrote] = AsideRead::start(dbPath(), QtFuture::makeReadyFuture(), [](Connection& c) {
        return c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('c', 't')"));
    });
    EXPECT_THROW(await(wrote), SqlException);
    EXPECT_EQ(await(worker->run(countTasks)), 2);
}

// Without a file in WAL mode, or when the gate fails, there is no read, and the file is left
// as it was.
TEST_F(WorkerTest, AnAsideReadGivesUpWhereItCouldHoldUpTheWorker) {
    insertTask(QStringLiteral("a"));
    {
        Connection rollback(dbPath(QStringLiteral("rollback.sqlite")), 10000, Connection::Journal::Later);
        // The tables are there, so the count would succeed if the read went ahead; only the
        // journal mode stands in its way.
        createTables(rollback);
    }
    QPromise<void> failed;
    failed.start();
    // The future of this promise ends with an exception and without ever having opened the gate.
    failed.setException(std::make_exception_ptr(RuleException(QStringLiteral("The open step failed."))));
    failed.finish();
    struct Case {
        const char* name;
        QString path;
        QFuture<void> gate;
    };
    // Each case has a single obstacle: the first two have an open gate, and the third uses the
    // worker's own file, which could be read if the gate had not failed.
    const Case cases[] = {
        {"a missing file", dbPath(QStringLiteral("missing.sqlite")), QtFuture::makeReadyFuture()},
        {"a rollback journal", dbPath(QStringLiteral("rollback.sqlite")), QtFuture::makeReadyFuture()},
        {"a failed gate", dbPath(), failed.future()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = readAll(c.path);
        auto [read, count] = AsideRead::start(c.path, c.gate, countTasks);
        // The failed gate too is reported as SqlException, although the gate itself carried a
        // RuleException.
        EXPECT_THROW(await(count), SqlException);
        read.reset();
        EXPECT_EQ(readAll(c.path), before);
        // The bytes were null only for the missing file, and opening a database with SQLite's
        // usual flags would create it; it must still be missing.
        EXPECT_EQ(QFileInfo::exists(c.path), !before.isNull());
    }
}

TEST_F(WorkerTest, AFailingOpenStepFailsTheRequestAndTheNextRequestOpensAgain) {
    // A plain int is enough: the worker changes it while opening, and the test reads it only after
    // the awaited requests are done.
    int opens = 0;
    DatabaseWorker flaky(dbPath(QStringLiteral("b.sqlite")), [&opens](Connection& c) {
        if (++opens == 1)
            throw RuleException(QStringLiteral("cannot open"));
        createTables(c);
    });
    EXPECT_THROW(await(flaky.run([](Connection&) { return 1; })), RuleException);
    EXPECT_EQ(await(flaky.run(countTasks)), 0);
    EXPECT_EQ(await(flaky.run(countTasks)), 0);
    // The first request fails with open 1, the second succeeds with open 2, and the third uses
    // that connection again.
    EXPECT_EQ(opens, 2) << "opened again after the failure, then kept open";
}

TEST_F(WorkerTest, OpenedTellsTheEndOfTheFirstOpenOnly) {
    // Opened, whatever the request that opened it then did.
    QFuture<void> opened = worker->opened();
    EXPECT_FALSE(opened.isFinished()) << "nothing opens before the first request";
    // The request fails only after the file was opened, so opened() must end without an error all
    // the same.
    EXPECT_THROW(await(worker->run([](Connection&) -> int { throw RuleException(QStringLiteral("no")); })),
                 RuleException);
    ASSERT_TRUE(opened.isFinished());
    EXPECT_NO_THROW(opened.waitForFinished());

    // A failed first open fails it for good, though the next request opens the file.
    int opens = 0;
    DatabaseWorker flaky(dbPath(QStringLiteral("b.sqlite")), [&opens](Connection& c) {
        if (++opens == 1)
            throw RuleException(QStringLiteral("cannot open"));
        createTables(c);
    });
    EXPECT_THROW(await(flaky.run(countTasks)), RuleException);
    EXPECT_EQ(await(flaky.run(countTasks)), 0);
    // Asked for after the second open succeeded, the future still carries the failure of the first
    // one.
    EXPECT_THROW(flaky.opened().waitForFinished(), RuleException);

    // A worker that stops unopened does not leave it waiting.
    QFuture<void> never;
    {
        // No request is posted, so the file is never opened and the destructor has to finish the
        // future, with an SqlException.
        DatabaseWorker unused(dbPath(QStringLiteral("c.sqlite")), createTables);
        never = unused.opened();
    }
    ASSERT_TRUE(never.isFinished());
    EXPECT_THROW(never.waitForFinished(), SqlException);
}

TEST_F(WorkerTest, WatchReRunsAfterEachAnnouncingCommitAlsoWhenUnchanged) {
    QList<qint64> results;
    auto sub = worker->watch(countTasks).listen([&](const qint64& n) { results.append(n); });
    // The first result comes without any write. Waiting for it keeps the later results apart, so
    // that each can be matched to the write that caused it.
    ASSERT_TRUE(spinUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results, QList<qint64>{0});

    insertTask(QStringLiteral("a"));
    ASSERT_TRUE(spinUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results.last(), 1);

    // A write to tasks that changes nothing the query sees still re-emits.
    await(worker->run([](Connection& c) { c.execute(QStringLiteral("UPDATE tasks SET title = title")); }));
    ASSERT_TRUE(spinUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results.last(), 1);

    // A table the query does not read, and a silent write, wake nothing.
    await(worker->run([](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO labels(id, name) VALUES ('l', 'n')"));
        // The row is stored but not announced, so the watch does not count it until something else
        // makes it run.
        c.executeSilently(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('s', 't')"));
    }));
    // An explicit announcement does.
    worker->announce({QStringLiteral("tasks")});
    ASSERT_TRUE(spinUntil([&] { return results.size() == 4; }));
    settle();
    // The values come from the first run, the insert, the unchanged update and the announcement.
    // The last is 2 because it also counts the row written silently.
    EXPECT_EQ(results, (QList<qint64>{0, 1, 1, 2}));
}

TEST_F(WorkerTest, AWatchWithDeclaredTablesFollowsOnlyThose) {
    QList<qint64> results;
    // The query reads labels in its condition, but declares that it follows tasks only.
    auto sub = worker
                   ->watch(
                       [](Connection& c) {
                           // The label inserted below is named n, not x, so the count would stay
                           // the same even if the query ran again.
                           auto q = c.select(QStringLiteral("SELECT count(*) FROM tasks WHERE NOT EXISTS "
                                                            "(SELECT 1 FROM labels WHERE name = 'x')"));
                           q.step();
                           return q.int64(0);
                       },
                       QSet<QString>{QStringLiteral("tasks")})
                   .listen([&](const qint64& n) { results.append(n); });
    ASSERT_TRUE(spinUntil([&] { return results.size() == 1; }));
    await(worker->run(
        [](Connection& c) { c.execute(QStringLiteral("INSERT INTO labels(id, name) VALUES ('l', 'n')")); }));
    settle();
    // A watch emits after every run, changed or not, so a second run caused by the label would
    // have made this 2.
    EXPECT_EQ(results.size(), 1);
    insertTask(QStringLiteral("a"));
    ASSERT_TRUE(spinUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results.last(), 1);
}

TEST_F(WorkerTest, OneTransactionGivesOneRerun) {
    QList<qint64> results;
    auto sub = worker->watch(countTasks).listen([&](const qint64& n) { results.append(n); });
    ASSERT_TRUE(spinUntil([&] { return results.size() == 1; }));
    // Five inserts share one commit, so the watch may see only the final 5 and none of the counts
    // from 1 to 4.
    await(worker->transaction([](Connection& c) {
        for (int i = 0; i < 5; ++i)
            c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES (?, 't')"), QString::number(i));
    }));
    ASSERT_TRUE(spinUntil([&] { return results.size() == 2; }));
    // Requests run in the order they were posted. When this empty one is done, a surplus re-run
    // queued before it has run too, and settle() delivers its result.
    await(worker->run([](Connection&) {}));
    settle();
    EXPECT_EQ(results, (QList<qint64>{0, 5}));
}

TEST_F(WorkerTest, AWatchSeesOnlyItsOwnConnectionsWrites) {
    // A second worker on the same file has a connection of its own, and its writes are announced
    // only to its own watches.
    DatabaseWorker other(dbPath(), createTables);
    QList<qint64> results;
    auto sub = worker->watch(countTasks).listen([&](const qint64& n) { results.append(n); });
    ASSERT_TRUE(spinUntil([&] { return results.size() == 1; }));

    await(other.run(
        [](Connection& c) { c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES ('x', 't')")); }));
    // A round trip through our worker: any re-run caused by the other write would be queued by now.
    EXPECT_EQ(await(worker->run(countTasks)), 1);
    settle();
    EXPECT_EQ(results, QList<qint64>{0});
}

TEST_F(WorkerTest, PausedWatchRunsOnceOnResumeAndCancelStopsIt) {
    QList<qint64> results;
    auto sub = worker->watch(countTasks).listen([&](const qint64& n) { results.append(n); });
    ASSERT_TRUE(spinUntil([&] { return results.size() == 1; }));
    sub.pause();
    insertTask(QStringLiteral("a"));
    insertTask(QStringLiteral("b"));
    settle();
    // Neither write delivers anything during the pause, and they are not made up for one by one:
    // after resume() a single run gives 2, and 1 never appears.
    EXPECT_EQ(results, QList<qint64>{0});
    sub.resume();
    ASSERT_TRUE(spinUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results.last(), 2);

    // The old subscription ends when it is replaced. The insert, the round trip and settle() after
    // it would bring out a run that still happened.
    sub = Subscription(); // cancels
    insertTask(QStringLiteral("c"));
    await(worker->run([](Connection&) {}));
    settle();
    EXPECT_EQ(results.size(), 2);
}

TEST_F(WorkerTest, AFailingWatchDeliversTheErrorAndGoesOn) {
    int calls = 0;
    QStringList events;
    auto stream = worker->watch([&calls](Connection& c) {
        // The second run is the one woken by the first insert. It throws before it reads any
        // table, yet the watch must still follow tasks for the next insert.
        if (++calls == 2)
            throw RuleException(QStringLiteral("bad row"));
        return countTasks(c);
    });
    auto sub = stream.listen([&](const qint64& n) { events.append(QString::number(n)); },
                             [&](std::exception_ptr e) {
                                 try {
                                     std::rethrow_exception(e);
                                 } catch (const KelvarinException& k) {
                                     events.append(k.message());
                                 }
                             });
    ASSERT_TRUE(spinUntil([&] { return events.size() == 1; }));
    insertTask(QStringLiteral("a"));
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    insertTask(QStringLiteral("b"));
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    // The error takes the place of the count 1, and the next insert delivers 2, so one failure
    // does not end the stream.
    EXPECT_EQ(events, (QStringList{"0", "bad row", "2"}));
    // A stream takes one listener only; a second call throws although the first subscription is
    // still there.
    EXPECT_THROW((void)stream.listen([](const qint64&) {}), StreamStateException);
}

TEST_F(WorkerTest, ACancelCompletesOnlyOnceTheWorkerHasDroppedTheQuery) {
    auto owned = std::make_shared<int>(7);
    // The weak pointer tells when the last copy of the closure is destroyed without keeping it
    // alive itself.
    std::weak_ptr<int> held = owned;
    auto stream = worker->watch([owned](Connection& c) { return countTasks(c) + *owned; });
    // From here on the closure held by the watch is the only owner of the number.
    owned.reset();
    QList<qint64> results;
    auto sub = stream.listen([&](const qint64& n) { results.append(n); });
    ASSERT_TRUE(spinUntil([&] { return results.size() == 1; }));

    // Keep the worker busy so that the cancel cannot reach it yet.
    std::promise<void> release;
    // A shared future can be copied into the closure, which a plain one cannot.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    auto blocker = worker->run([released, &busy](Connection&) {
        busy.set_value();
        released.wait();
    });
    // The cancel may only follow once the blocker is really running; before that the worker could
    // still handle it at once.
    busy.get_future().wait();
    QFuture<void> cancelled = sub.cancel();
    // The query may be in use on the worker, so the cancel is not complete, and the closure not
    // destroyed, until the worker gets to it.
    EXPECT_FALSE(cancelled.isFinished());
    EXPECT_FALSE(held.expired());
    // The release has to come before the wait for the cancel, since the worker can do nothing for
    // it while it is blocked.
    release.set_value();
    await(cancelled);
    EXPECT_TRUE(held.expired()) << "the query closure outlived the cancel";
    // The blocker refers to a local promise, so it has to be finished before the test returns.
    await(blocker);
}

// A watch cancelled while its long read runs stops at the read's next step and delivers
// nothing; the next request on the worker waits for none of the rest.
TEST_F(WorkerTest, ACancelledReadStopsAtItsNextStepAndNeverDelivers) {
    // Large enough that the read is still far from its end when the cancel arrives.
    constexpr qint64 kRows = 5'000'000;
    std::atomic<qint64> stepped{0};
    std::atomic<bool> finished{false};
    auto stream = worker->watch([&](Connection& c) {
        // The recursive query makes its rows by counting, so a long read needs no stored data.
        auto q = c.select(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                         "WHERE i < ?) SELECT i FROM n"),
                          kRows);
        qint64 n = 0;
        while (q.step())
            stepped.store(++n);
        finished = true;
        return n;
    });
    int delivered = 0;
    int failed = 0;
    auto sub = stream.listen([&](const qint64&) { ++delivered; }, [&](std::exception_ptr) { ++failed; });
    // One step must have been taken, so that the cancel meets a running read and not one still
    // waiting in the queue.
    ASSERT_TRUE(spinUntil([&] { return stepped.load() > 0; }));
    (void)sub.cancel();
    // This request stands behind the cancelled read, so once it is done the read has ended and the
    // counters no longer change.
    await(worker->run([](Connection&) {}));
    settle();
    EXPECT_FALSE(finished.load()) << "the read went on to its end after the cancel";
    EXPECT_LT(stepped.load(), kRows);
    EXPECT_EQ(delivered, 0);
    // The stopped read is not reported as an error either; the listener hears nothing at all.
    EXPECT_EQ(failed, 0);

    // The worker and its statements go on as before.
    QList<qint64> counts;
    auto next = worker->watch(countTasks).listen([&](const qint64& n) { counts.append(n); });
    // The first run of the watch was posted before this insert and so counts 0; the insert then
    // causes the second run, which counts 1.
    insertTask(QStringLiteral("a"));
    ASSERT_TRUE(spinUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (QList<qint64>{0, 1}));
}

TEST_F(WorkerTest, AFailedOpenStepIsNotRunAgainByTheWatchesItsWritesWoke) {
    const QString path = dbPath(QStringLiteral("o.sqlite"));
    std::atomic<int> opens{0};
    DatabaseWorker broken(path, [&opens](Connection& c) {
        createTables(c);
        // Only the first open writes a row. That touches the table the watch follows, just before
        // the same open step fails.
        if (++opens == 1)
            c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES (?, 't')"), QString::number(opens));
        throw RuleException(QStringLiteral("cannot open"));
    });
    int errors = 0;
    // The tables are declared because the query never gets to run, so they could not be learnt
    // from it.
    auto sub = broken.watch(countTasks, QSet<QString>{QStringLiteral("tasks")})
                   .listen([](const qint64&) {}, [&](std::exception_ptr) { ++errors; });
    ASSERT_TRUE(spinUntil([&] { return errors == 1; }));
    EXPECT_THROW(await(broken.run(countTasks)), RuleException);
    settle();
    // If the row written in the failed open had woken the watch, that run would have opened the
    // file a third time and brought a second error.
    EXPECT_EQ(opens, 2) << "one open for the watch, one for the request";
    EXPECT_EQ(errors, 1);
}

TEST_F(WorkerTest, ARequestDuringShutdownRunsOrFailsButIsNeverLost) {
    // Held by a plain pointer so that the destructor can be run at a chosen moment, while the
    // posting closure is still at work.
    auto* w = new DatabaseWorker(dbPath(QStringLiteral("s.sqlite")), createTables);
    QList<QFuture<int>> posted;
    std::promise<void> started;
    // Posts from the worker itself until the stop refuses one, racing the destructor.
    auto poster = w->run([w, &posted, &started](Connection&) {
        started.set_value();
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QFuture<int> f = w->run([](Connection&) { return 1; });
            posted.append(f);
            // The posted requests cannot run while this closure occupies the worker, so one that
            // is already finished was refused.
            if (f.isFinished())
                break;
        }
    });
    // The deletion starts only when the closure is running, so that the two really overlap.
    started.get_future().wait();
    delete w;
    // The destructor waited for the closure, so from here on the list is no longer written to and
    // can be read from this thread.
    ASSERT_TRUE(poster.isFinished());
    ASSERT_FALSE(posted.isEmpty());
    int ran = 0;
    int refused = 0;
    for (QFuture<int>& f : posted) {
        ASSERT_TRUE(f.isFinished());
        // A stored result means that the request ran. One without a result must carry an
        // exception, which waitForFinished() throws.
        if (f.resultCount() == 1) {
            ++ran;
            continue;
        }
        try {
            f.waitForFinished();
            ADD_FAILURE() << "a request was dropped without an error";
        } catch (const SqlException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The database is closed."));
            ++refused;
        }
    }
    // The loop ends at the first refusal, so there is exactly one, and the requests posted before
    // it must all have run.
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(ran + refused, posted.size());
}

TEST_F(WorkerTest, DestroyingTheWorkerFinishesQueuedRequests) {
    auto* w = new DatabaseWorker(dbPath(QStringLiteral("d.sqlite")), createTables);
    QList<QFuture<void>> pending;
    // The closures are queued without waiting, so most of them may still be pending when the
    // worker is deleted.
    for (int i = 0; i < 20; ++i)
        pending.append(w->run([i](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO tasks(id, title) VALUES (?, 't')"), QString::number(i));
        }));
    QList<qint64> seen;
    auto sub = w->watch(countTasks).listen([&](const qint64& n) { seen.append(n); });
    delete w;
    // There is no waiting here: the futures must already be finished when the destructor returns.
    for (auto& f : pending)
        EXPECT_TRUE(f.isFinished());
    settle(); // deliveries after the worker is gone are harmless
    // This worker gets no open step, so the table and its 20 rows can only come from the file the
    // first one left.
    DatabaseWorker again(dbPath(QStringLiteral("d.sqlite")));
    EXPECT_EQ(await(again.run(countTasks)), 20);
}

} // namespace
} // namespace kelvarin
