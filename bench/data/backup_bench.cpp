// The whole-account operations at the size of a long-used account: exporting it as a
// backup bundle and replacing it from one, on an unpaired and on a paired device (where
// the sync triggers record every deleted and inserted row).
#include "data/database.h"
#include "data/migration.h"
#include "data/repository/repo.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

// Resident set figures of this process in KiB ("VmRSS", "VmHWM").
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The backup file of the account written as the automatic backup writes it: streamed (1), the
// bundle's records going to the file in pieces as the rows are read, or whole (0), the bundle
// and its text built in memory first. `added_peak_MB` is how far the resident set's peak rose
// above the resident set before the write (the peak is reset first); the files are the same.
void BM_BackupFile(benchmark::State& state) {
    ensureApp();
    const bool streamed = state.range(1) != 0;
    Account account(int(state.range(0)), false);
    const QString path = account.dir.filePath(QStringLiteral("backup.json"));
    double added = 0;
    qint64 size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        reset.close();
        const qint64 before = statusKb("VmRSS:");
        state.ResumeTiming();
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        if (streamed) {
            wait(account.repo.exportBundleTo([&file](const QString& piece) { file.write(piece.toUtf8()); }));
        } else {
            const QByteArray text = wait(account.repo.exportBundle()).toJsonString().toUtf8();
            file.write(text);
        }
        file.commit();
        state.PauseTiming();
        added = double(statusKb("VmHWM:") - before) / 1024.0;
        size = QFileInfo(path).size();
        state.ResumeTiming();
    }
    state.counters["added_peak_MB"] = added;
    state.counters["file_MB"] = double(size) / 1e6;
}

} // namespace

BENCHMARK(BM_BackupFile)
    ->ArgNames({"tasks", "streamed"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_ExportBundle)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceAll)
    ->ArgNames({"tasks", "paired"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
