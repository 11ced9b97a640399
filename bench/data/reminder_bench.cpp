// What the notification schedule reads after every burst of writes, over 100,000 tasks in
// nine projects, 60 % dated (2,000 due today, 2,000 overdue), one in ten dated ones with a
// time, one in twenty with a reminder: every open dated task as a full record (as it was),
// the schedule's own columns of all of them, the tasks that can fire before the horizon or at
// all, and what one write makes it read again.
#include "core/clock.h"
#include "core/reminder.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/schedule_reads.h"

#include "bench_support.h"

#include <QDate>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

using bench::ensureApp;
using bench::wait;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Repo> repo;
    QDateTime now;
};

World& world() {
    static World* w = [] {
        ensureApp();
        auto* out = new World;
        out->db = std::make_unique<AppDatabase>(out->dir.filePath(QStringLiteral("kelvarin.sqlite")));
        out->repo = std::make_unique<Repo>(*out->db);
        out->now = QDateTime(QDate(2026, 12, 15), QTime(9, 0));
        const QDate today = out->now.date();
        wait(out->db->transaction([today](Connection& c) {
            QRandomGenerator rng(11);
            const QString task = QStringLiteral(
                "INSERT INTO tasks (created_at, updated_at, id, title, project_id, due_date, due_time, "
                "completed_at, sort_order) VALUES (1, 1, ?, ?, ?, ?, ?, ?, ?)");
            const QString reminder =
                QStringLiteral("INSERT INTO reminders (created_at, updated_at, id, task_id, "
                               "spec) VALUES (1, 1, ?, ?, ?)");
            for (int i = 0; i < 100'000; ++i) {
                std::optional<QString> due;
                if (i < 2'000)
                    due = today.toString(Qt::ISODate);
                else if (i < 4'000)
                    due = today.addDays(-1 - int(rng.bounded(30))).toString(Qt::ISODate);
                else if (rng.bounded(100) < 56)
                    due = today.addDays(int(rng.bounded(730)) - 365).toString(Qt::ISODate);
                const bool timed = due && rng.bounded(10) == 0;
                const bool done = i >= 4'000 && rng.bounded(10) == 0;
                const QString id = QStringLiteral("t%1").arg(i);
                c.execute(
                    task, id, QStringLiteral("Task number %1").arg(i), QStringLiteral("p%1").arg(i % 9), due,
                    timed
                        ? std::optional<QString>(QStringLiteral("%1:30").arg(8 + i % 10, 2, 10, QChar(u'0')))
                        : std::nullopt,
                    done ? std::optional<qint64>(2) : std::nullopt, qint64(i));
                if (due && rng.bounded(20) == 0)
                    c.execute(reminder, id + QStringLiteral("-r"), id,
                              timed ? QStringLiteral("30m") : QStringLiteral("09:00"));
            }
        }));
        return out;
    }();
    return *w;
}

// The read as it was: every open dated or snoozed task as a whole record.
void BM_ScheduleReadFullRecords(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const auto tasks = wait(w.db->run([](Connection& c) {
            QHash<QString, QList<ReminderSpec>> specs;
            auto q = c.select(QStringLiteral("SELECT task_id, spec FROM reminders WHERE deleted_at IS NULL"));
            while (q.step()) {
                if (const auto spec = ReminderSpec::decode(q.text(1)))
                    specs[q.text(0)].append(*spec);
            }
            QList<ReminderTask> out;
            for (const Task& t : selectRows<Task>(
                     c,
                     QStringLiteral("SELECT * FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL "
                                    "AND (due_date IS NOT NULL OR snoozed_until IS NOT NULL)")))
                out.append(
                    ReminderTask{t.id, t.title, t.dueDate, t.dueTime, specs.value(t.id), t.snoozedUntil});
            return out;
        }));
        benchmark::DoNotOptimize(upcomingFires(tasks, w.now, 30));
        state.counters["tasks"] = double(tasks.size());
    }
}
BENCHMARK(BM_ScheduleReadFullRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScheduleReadReminderTasks(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const auto tasks = wait(w.repo->reminderTasks());
        benchmark::DoNotOptimize(upcomingFires(tasks, w.now, 30));
        state.counters["tasks"] = double(tasks.size());
    }
}
BENCHMARK(BM_ScheduleReadReminderTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tasks that can fire before the schedule's horizon (the start of the day after tomorrow).
void BM_ScheduleReadWindow(benchmark::State& state) {
    World& w = world();
    const QDateTime horizon(w.now.date().addDays(2), QTime(0, 0));
    for (auto _ : state) {
        const auto tasks = wait(scheduleTasksInWindow(*w.repo, w.now, horizon, 30));
        QList<ReminderTask> inputs;
        for (const ScheduleTask& t : tasks)
            inputs.append(t.task);
        benchmark::DoNotOptimize(upcomingFires(inputs, w.now, 30));
        state.counters["tasks"] = double(tasks.size());
    }
}
BENCHMARK(BM_ScheduleReadWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every task that can fire at all: the read when too few fires lie before the horizon.
void BM_ScheduleReadAllThatFire(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const auto tasks = wait(scheduleTasksInWindow(*w.repo, w.now, std::nullopt, 30));
        QList<ReminderTask> inputs;
        for (const ScheduleTask& t : tasks)
            inputs.append(t.task);
        benchmark::DoNotOptimize(upcomingFires(inputs, w.now, 30));
        state.counters["tasks"] = double(tasks.size());
    }
}
BENCHMARK(BM_ScheduleReadAllThatFire)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a write to one task and one reminder makes the schedule read again.
void BM_ScheduleReadOneWrite(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(wait(scheduleTasksOfRows(*w.repo, {1234}, {56})));
}
BENCHMARK(BM_ScheduleReadOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The digest's count of today's tasks: the first value of the Today watch, or a count.
void BM_DigestCountByWatch(benchmark::State& state) {
    World& w = world();
    const QString today = w.now.date().toString(Qt::ISODate);
    for (auto _ : state) {
        qsizetype n = -1;
        Subscription sub = w.repo->watchToday(today).listen([&](const TaskList& tasks) { n = tasks.size(); });
        bench::spin([&] { return n >= 0; });
        state.counters["today"] = double(n);
    }
}
BENCHMARK(BM_DigestCountByWatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DigestCountByQuery(benchmark::State& state) {
    World& w = world();
    const QString today = w.now.date().toString(Qt::ISODate);
    for (auto _ : state)
        state.counters["today"] = wait(countToday(*w.repo, today));
}
BENCHMARK(BM_DigestCountByQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

// The change signal's query, run after every write to tasks or reminders: as it was, and now.
void changeQuery(benchmark::State& state, const QString& sql) {
    World& w = world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(wait(w.db->run([sql](Connection& c) {
            auto q = c.select(sql);
            return q.step() ? q.int64(0) : 0;
        })));
    }
}
void BM_ReminderChangeQueryCountsAndMaxima(benchmark::State& state) {
    changeQuery(
        state,
        QStringLiteral("SELECT (SELECT COUNT(*) FROM tasks) AS a, (SELECT IFNULL(MAX(updated_at), 0) FROM "
                       "tasks) AS b, (SELECT COUNT(*) FROM reminders) AS c, (SELECT "
                       "IFNULL(MAX(updated_at), 0) FROM reminders) AS d"));
}
BENCHMARK(BM_ReminderChangeQueryCountsAndMaxima)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReminderChangeQueryRowids(benchmark::State& state) {
    changeQuery(state, QStringLiteral("SELECT (SELECT IFNULL(MAX(rowid), 0) FROM tasks), (SELECT "
                                      "IFNULL(MAX(rowid), 0) FROM reminders)"));
}
BENCHMARK(BM_ReminderChangeQueryRowids)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
