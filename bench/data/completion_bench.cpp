// The cost a user feels when ticking off a repeating task on the Today list: the
// completion record, the advance, the commit and the next delivery of the watched list.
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

// Nine in ten tasks done, three in ten without a date, the open ones due from a month ago
// to a year ahead; every tenth task has a sub-task.
void seed(AppDatabase& db, int n, const QDate& today) {
    wait(db.transaction([n, today](Connection& c) {
        QRandomGenerator rng(11);
        const QString sql =
            QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, "
                           "parent_id, priority, due_date, completed_at, sort_order) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < n; ++i) {
            const bool done = rng.bounded(10) != 0;
            const bool dated = rng.bounded(10) >= 3;
            const QDate due = today.addDays(int(rng.bounded(365)) - 30);
            const std::optional<QString> parent =
                i % 10 == 9 ? std::optional<QString>(QStringLiteral("seed-%1").arg(i - 1)) : std::nullopt;
            c.execute(sql, qint64(1700000000 + i), qint64(1700000000 + i), QStringLiteral("seed-%1").arg(i),
                      QStringLiteral("Seeded task %1").arg(i), QStringLiteral("project-%1").arg(i % 20),
                      parent, int(rng.bounded(4)) + 1,
                      dated ? std::optional<QString>(due.toString(Qt::ISODate)) : std::nullopt,
                      done ? std::optional<qint64>(1700000000 + i) : std::nullopt, qint64(i));
        }
    }));
}

void BM_CompleteRepeatingThenToday(benchmark::State& state) {
    ensureApp();
    const int n = int(state.range(0));
    const QDate today = QDate::currentDate();
    const QString todayText = today.toString(Qt::ISODate);
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("kelvarin.sqlite")));
    Repo repo(db);
    seed(db, n - 1, today);
    NewTask args;
    args.dueDate = todayText;
    args.recurrence = QStringLiteral("every day");
    const QString id = wait(repo.addTask(QStringLiteral("Water the plants"), args));

    int received = 0;
    qsizetype rows = 0;
    Subscription sub = repo.watchToday(todayText).listen([&](const TaskList& tasks) {
        ++received;
        rows = tasks.size();
    });
    while (received == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    for (auto _ : state) {
        int before = received;
        const CompletionOutcome out = wait(repo.completeTask(id));
        while (received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        // Back to today, so that every round completes the same occurrence.
        before = received;
        wait(repo.undoCompletion(out));
        while (received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
    }
    state.counters["today_rows"] = double(rows);
}

} // namespace

BENCHMARK(BM_CompleteRepeatingThenToday)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
