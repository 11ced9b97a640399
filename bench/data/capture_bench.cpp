// What the sync capture triggers cost a bulk edit: the same 10,000-row update with
// capture on (one outbox row per changed cell) and off.
#include "data/database.h"
#include "data/migration.h"
#include "data/sync_meta.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace kelvarin {
namespace {

void bulkUpdate(benchmark::State& state, bool capture) {
    QTemporaryDir dir;
    AppDatabaseDefinition def;
    Connection c(dir.filePath(QStringLiteral("bench.sqlite")));
    openSchema(def, c);
    metaSet(c, meta::kLog, QStringLiteral("0"));
    c.transaction([&] {
        for (int i = 0; i < 10000; ++i)
            c.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES "
                                     "(1, 1, ?, 'Task', 'inbox')"),
                      QStringLiteral("t%1").arg(i));
    });
    metaSet(c, meta::kCapture, capture ? QStringLiteral("1") : QStringLiteral("0"));
    int round = 0;
    for (auto _ : state) {
        c.transaction([&] {
            c.execute(QStringLiteral("UPDATE tasks SET priority = ?, updated_at = ?"), 1 + round % 3, round + 2);
        });
        ++round;
        state.PauseTiming();
        c.execute(QStringLiteral("DELETE FROM outbox"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_BulkUpdate10kCaptureOn(benchmark::State& state) { bulkUpdate(state, true); }
void BM_BulkUpdate10kCaptureOff(benchmark::State& state) { bulkUpdate(state, false); }

BENCHMARK(BM_BulkUpdate10kCaptureOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkUpdate10kCaptureOff)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvarin
