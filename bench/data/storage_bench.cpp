// Storage: a bulk insert of tasks in one transaction, and the time from a one-row write's
// commit to the delivery of a watched query's new result.
#include "bench_support.h"
#include "data/database.h"
#include "data/migration.h"
#include "data/sync_meta.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>

using namespace kelvarin;

namespace {

using Clock = std::chrono::steady_clock;

using bench::ensureApp;

TasksCompanion sampleTask(int i, const QDateTime& now) {
    auto t = TasksCompanion::insert(now, now, QStringLiteral("task-%1").arg(i),
                                    QStringLiteral("Task number %1").arg(i),
                                    i % 10 ? QStringLiteral("inbox") : QStringLiteral("work"));
    t.priority = qint64(1 + i % 4);
    t.sortOrder = qint64(i);
    if (i % 3 == 0)
        t.dueDate = QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    return t;
}

void fillTasks(Connection& c, int n) {
    const QDateTime now = QDateTime::currentDateTime();
    c.transaction([&] {
        for (int i = 0; i < n; ++i)
            insertRow(c, sampleTask(i, now));
    });
}

void BM_InsertTasksInOneTransaction(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir dir;
    AppDatabaseDefinition db;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("insert-%1.sqlite").arg(round++));
        auto c = std::make_unique<Connection>(path);
        db.createSchema(*c);
        state.ResumeTiming();
        fillTasks(*c, n);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertTasksInOneTransaction)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same insert into a database opened as the app opens it: the activity log's triggers
// write a row per task, and with range(1) the sync capture triggers fill the outbox too.
void BM_InsertTasksWithTriggers(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir dir;
    AppDatabaseDefinition db;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("triggers-%1.sqlite").arg(round++));
        auto c = std::make_unique<Connection>(path);
        openSchema(db, *c);
        metaSet(*c, meta::kCapture, state.range(1) ? QStringLiteral("1") : QStringLiteral("0"));
        if (state.range(1))
            ensureUnstampedIndex(*c); // as pairing leaves it
        state.ResumeTiming();
        fillTasks(*c, n);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertTasksWithTriggers)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"rows", "capture"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// range(0): 0 = step through the rows only, 1 = map each row to a Task record, 2 = the
// bare C read of the same columns (every value fetched, nothing built), the floor that
// row mapping is measured against.
void BM_ReadAllTasks(benchmark::State& state) {
    QTemporaryDir dir;
    AppDatabaseDefinition db;
    Connection c(dir.filePath(QStringLiteral("read.sqlite")));
    db.createSchema(c);
    fillTasks(c, 100000);
    // Each task its own moments, as in a database used for a long time (edited a third of them).
    c.execute(QStringLiteral("UPDATE tasks SET created_at = created_at - 60 * rowid, "
                             "updated_at = updated_at - 60 * rowid + 7 * (rowid % 3)"));
    c.execute(QStringLiteral("PRAGMA mmap_size = %1").arg(state.range(1)));
    const QByteArray sql = "SELECT * FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL "
                           "ORDER BY sort_order, created_at";
    const int mode = int(state.range(0));
    for (auto _ : state) {
        qint64 n = 0;
        if (mode == 2) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(c.handle(), sql.constData(), int(sql.size()), &stmt, nullptr);
            qint64 sum = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(stmt);
                for (int i = 0; i < columns; ++i) {
                    switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_INTEGER:
                        sum += sqlite3_column_int64(stmt, i);
                        break;
                    case SQLITE_TEXT:
                        sum += *sqlite3_column_text(stmt, i) + sqlite3_column_bytes(stmt, i);
                        break;
                    default:
                        break;
                    }
                }
                ++n;
            }
            sqlite3_finalize(stmt);
            benchmark::DoNotOptimize(sum);
        } else {
            auto q = c.select(QString::fromLatin1(sql));
            if (mode == 1) {
                n = readRows<Task>(q).size();
            } else {
                while (q.step())
                    ++n;
            }
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ReadAllTasks)
    ->ArgsProduct({{0, 1, 2}, {0, 256 << 20}})
    ->ArgNames({"read", "mmap"})
    ->Unit(benchmark::kMillisecond);

// range(0): rows in the table; range(1): what the watch reads: 0 = the count of open tasks,
// 1 = all open tasks as records, read again after each commit, 2 = one task by its id (the
// cost of the plumbing alone), 3 = all open tasks as the app's watched list, which patches
// its last result with the rows the commit wrote.
void BM_WatchLatencyAfterCommit(benchmark::State& state) {
    ensureApp();
    const int n = int(state.range(0));
    const int kind = int(state.range(1));
    QTemporaryDir dir;
    AppDatabase app(dir.filePath(QStringLiteral("watch.sqlite")),
                    [](AppDatabase& d, Connection& c) { d.createSchema(c); });
    app.run([n](Connection& c) { fillTasks(c, n); }).waitForFinished();
    std::atomic<qint64> committedAt{0};
    int deliveries = 0;
    Clock::time_point deliveredAt;
    auto delivered = [&] {
        deliveredAt = Clock::now();
        ++deliveries;
    };
    Subscription sub;
    if (kind == 3) {
        const RowListQuery open{QStringLiteral("tasks"),
                                QStringLiteral("deleted_at IS NULL AND completed_at IS NULL"),
                                {},
                                {{QStringLiteral("sort_order")}, {QStringLiteral("created_at")}}};
        sub = app.watchRows<Task>(open).listen([&](const TaskList&) { delivered(); });
    } else {
        sub = app.watch([kind](Connection& c) -> qint64 {
                     if (kind == 2)
                         return selectRows<Task>(c, QStringLiteral("SELECT * FROM tasks WHERE id = ?"),
                                                 "task-1")
                             .size();
                     if (kind == 1) {
                         auto q = c.select(QStringLiteral(
                             "SELECT * FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL "
                             "ORDER BY sort_order, created_at"));
                         return readRows<Task>(q).size();
                     }
                     auto q = c.select(QStringLiteral(
                         "SELECT count(*) FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL"));
                     q.step();
                     return q.int64(0);
                 })
                  .listen([&](const qint64&) { delivered(); });
    }
    auto waitFor = [&](int count) {
        while (deliveries < count) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (deliveries < count)
                QThread::yieldCurrentThread();
        }
    };
    waitFor(1);
    int i = n;
    for (auto _ : state) {
        const int expected = deliveries + 1;
        const QDateTime now = QDateTime::currentDateTime();
        app.run([&committedAt, task = sampleTask(i++, now)](Connection& c) {
            insertRow(c, task);
            committedAt = Clock::now().time_since_epoch().count();
        });
        waitFor(expected);
        const auto commit = Clock::time_point(Clock::duration(committedAt.load()));
        state.SetIterationTime(std::chrono::duration<double>(deliveredAt - commit).count());
    }
}
BENCHMARK(BM_WatchLatencyAfterCommit)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"rows", "query"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
