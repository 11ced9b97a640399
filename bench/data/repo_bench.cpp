// The cost a user feels when adding a task while the Today list is shown: the write, its
// commit, the re-run of the watched query and the delivery of its new result. And the start-up
// purge of old trash over such a database with a few dozen trashed tasks, none of them old
// enough (the usual start), which every start waits for before Today's read.
#include "data/database.h"
#include "data/repository/repo.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

using bench::ensureApp;
using bench::wait;

// A long-used database: nine in ten tasks done, three in ten without a date, the open ones
// due from a month ago to a year ahead.
void seed(AppDatabase& db, int n, const QDate& today) {
    wait(db.transaction([n, today](Connection& c) {
        QRandomGenerator rng(7);
        const QString sql = QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, "
                                           "project_id, priority, due_date, completed_at, "
                                           "sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < n; ++i) {
            const bool done = rng.bounded(10) != 0;
            const bool dated = rng.bounded(10) >= 3;
            const QDate due = today.addDays(int(rng.bounded(365)) - 30);
            c.execute(sql, qint64(1700000000 + i), qint64(1700000000 + i), QStringLiteral("seed-%1").arg(i),
                      QStringLiteral("Seeded task %1").arg(i), QStringLiteral("project-%1").arg(i % 20),
                      int(rng.bounded(4)) + 1,
                      dated ? std::optional<QString>(due.toString(Qt::ISODate)) : std::nullopt,
                      done ? std::optional<qint64>(1700000000 + i) : std::nullopt, qint64(i));
        }
    }));
}

void BM_AddTaskThenToday(benchmark::State& state) {
    ensureApp();
    const int n = int(state.range(0));
    const QDate today(2026, 12, 15);
    const QString todayText = today.toString(Qt::ISODate);
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("kelvarin.sqlite")));
    Repo repo(db);
    seed(db, n, today);

    int received = 0;
    qsizetype rows = 0;
    Subscription sub = repo.watchToday(todayText).listen([&](const TaskList& tasks) {
        ++received;
        rows = tasks.size();
    });
    while (received == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    NewTask args;
    args.dueDate = todayText;
    for (auto _ : state) {
        const int before = received;
        QFuture<QString> added = repo.addTask(QStringLiteral("Call the bank"), args);
        while (received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(added);
    }
    state.counters["today_rows"] = double(rows);
}

void BM_PurgeOldTrashAtStart(benchmark::State& state) {
    ensureApp();
    const int n = int(state.range(0));
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("kelvarin.sqlite")));
    Repo repo(db);
    seed(db, n, QDate::currentDate());
    // Trashed a day ago: kept.
    wait(db.run([](Connection& c) {
        c.execute(QStringLiteral(
            "UPDATE tasks SET deleted_at = strftime('%s', 'now') - 86400 WHERE rowid % 2000 = 0"));
    }));
    for (auto _ : state)
        wait(repo.purgeOldTrash());
}

} // namespace

BENCHMARK(BM_PurgeOldTrashAtStart)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddTaskThenToday)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
