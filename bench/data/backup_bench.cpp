// The whole-account operations at the size of a long-used account: exporting it as a
// backup bundle and replacing it from one, on an unpaired and on a paired device (where
// the sync triggers record every deleted and inserted row).
#include "data/database.h"
#include "data/migration.h"
#include "data/repository/repo.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

using bench::ensureApp;
using bench::wait;

// n tasks over 20 projects with 5 sections each; every task has a label link, every
// tenth a comment and a reminder, every fifth is done with a completion record.
void seed(AppDatabase& db, int n) {
    wait(db.transaction([n](Connection& c) {
        for (int p = 0; p < 20; ++p) {
            c.execute(
                QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                               "VALUES (1, 1, ?, ?, 4283215696, ?)"),
                QStringLiteral("p%1").arg(p), QStringLiteral("Project %1").arg(p), qint64(p + 1));
            for (int s = 0; s < 5; ++s)
                c.execute(
                    QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, "
                                   "sort_order) VALUES (1, 1, ?, ?, ?, ?)"),
                    QStringLiteral("s%1-%2").arg(p).arg(s), QStringLiteral("p%1").arg(p),
                    QStringLiteral("Section %1").arg(s), qint64(s));
        }
        for (int l = 0; l < 10; ++l)
            c.execute(QStringLiteral(
                          "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, ?, "
                          "?, 1)"),
                      QStringLiteral("l%1").arg(l), QStringLiteral("label%1").arg(l));
        for (int i = 0; i < n; ++i) {
            const QString id = QStringLiteral("t%1").arg(i);
            const bool done = i % 5 == 0;
            c.execute(QStringLiteral(
                          "INSERT INTO tasks (created_at, updated_at, id, title, description, project_id, "
                          "section_id, priority, due_date, completed_at, sort_order) "
                          "VALUES (?, ?, ?, ?, 'Some words about it', ?, ?, ?, ?, ?, ?)"),
                      qint64(1700000000 + i), qint64(1700000000 + i), id,
                      QStringLiteral("Seeded task %1").arg(i), QStringLiteral("p%1").arg(i % 20),
                      QStringLiteral("s%1-%2").arg(i % 20).arg(i % 5), qint64(i % 4 + 1),
                      QStringLiteral("2026-12-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                      done ? std::optional<qint64>(1700000000 + i) : std::nullopt, qint64(i));
            c.execute(QStringLiteral("INSERT INTO task_labels (task_id, label_id) VALUES (?, ?)"), id,
                      QStringLiteral("l%1").arg(i % 10));
            if (i % 10 == 0) {
                c.execute(
                    QStringLiteral("INSERT INTO comments (created_at, updated_at, id, task_id, body) VALUES "
                                   "(1, 1, ?, ?, 'A comment')"),
                    QStringLiteral("c%1").arg(i), id);
                c.execute(
                    QStringLiteral("INSERT INTO reminders (created_at, updated_at, id, task_id, spec) VALUES "
                                   "(1, 1, ?, ?, '30m')"),
                    QStringLiteral("r%1").arg(i), id);
            }
            if (done)
                c.execute(
                    QStringLiteral("INSERT INTO completions (id, task_id, completed_at) VALUES (?, ?, ?)"),
                    QStringLiteral("d%1").arg(i), id, qint64(1700000000 + i));
        }
    }));
}

struct Account {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    Account(int n, bool paired) {
        seed(db, n);
        wait(db.metaSet(QStringLiteral("capture"), paired ? QStringLiteral("1") : QStringLiteral("0")));
        // As pairing leaves it.
        if (paired)
            wait(db.run([](Connection& c) { ensureUnstampedIndex(c); }));
    }
};

void BM_ExportBundle(benchmark::State& state) {
    ensureApp();
    Account account(int(state.range(0)), false);
    qsizetype tasks = 0;
    for (auto _ : state)
        tasks = wait(account.repo.exportBundle()).tasks.size();
    state.counters["tasks"] = double(tasks);
}

// Restores the account's own export over itself, as a restore of the latest backup does.
void BM_ReplaceAll(benchmark::State& state) {
    ensureApp();
    const bool paired = state.range(1) != 0;
    Account account(int(state.range(0)), paired);
    const Bundle bundle = wait(account.repo.exportBundle());
    for (auto _ : state) {
        wait(account.repo.replaceAll(bundle));
        if (paired) {
            // A sync round would have sent these; keep each iteration's outbox the same size.
            state.PauseTiming();
            wait(account.db.run([](Connection& c) { c.execute(QStringLiteral("DELETE FROM outbox")); }));
            state.ResumeTiming();
        }
    }
    state.counters["tasks"] = double(bundle.tasks.size());
}

} // namespace

BENCHMARK(BM_ExportBundle)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceAll)
    ->ArgNames({"tasks", "paired"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
