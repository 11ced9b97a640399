// What the sync capture triggers cost a bulk edit: the same update of every task with
// capture on (one outbox row per changed cell) and off, at 1,000 to 100,000 rows. The
// cost per row should stay flat.
#include "data/database.h"
#include "data/migration.h"
#include "data/sync_meta.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace kelvarin {
namespace {

void bulkUpdate(benchmark::State& state, bool capture) {
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    AppDatabaseDefinition def;
    Connection c(dir.filePath(QStringLiteral("bench.sqlite")));
    openSchema(def, c);
    metaSet(c, meta::kLog, QStringLiteral("0"));
    c.transaction([&] {
        for (int i = 0; i < rows; ++i)
            c.execute(
                QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES "
                               "(1, 1, ?, 'Task', 'inbox')"),
                QStringLiteral("t%1").arg(i));
    });
    metaSet(c, meta::kCapture, capture ? QStringLiteral("1") : QStringLiteral("0"));
    if (capture)
        ensureUnstampedIndex(c); // as pairing leaves it
    int round = 0;
    for (auto _ : state) {
        c.transaction([&] {
            c.execute(QStringLiteral("UPDATE tasks SET priority = ?, updated_at = ?"), 1 + round % 3,
                      round + 2);
        });
        ++round;
        state.PauseTiming();
        c.execute(QStringLiteral("DELETE FROM outbox"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_BulkUpdateCaptureOn(benchmark::State& state) {
    bulkUpdate(state, true);
}
void BM_BulkUpdateCaptureOff(benchmark::State& state) {
    bulkUpdate(state, false);
}

BENCHMARK(BM_BulkUpdateCaptureOn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkUpdateCaptureOff)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvarin
