// The sync engine at volume, on databases made by the app: one round that applies 100,000
// remote cell changes (10,000 new tasks of 10 cells each), and pushing 100,000 waiting
// outbox rows to a server that takes everything (200 rounds of 500).
#include "data/database.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include "bench_support.h"
#include "finish_task.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kelvarin {
namespace {

using bench::ensureApp;
using bench::finish;
using bench::wait;

// A server that answers every push with the same prepared reply.
class FixedServer : public SyncTransport {
public:
    // Set before the engine runs and copied into each answer, whatever the request holds. Left at
    // its default, it is a reply without changes, as the push benchmark uses it.
    SyncResponse reply;
    QCoro::Task<SyncResponse> sync(SyncRequest) override { co_return reply; }
};

// The app's database with recording on, as pairing leaves it.
std::unique_ptr<AppDatabase> pairedDatabase(const QString& path) {
    auto db = std::make_unique<AppDatabase>(path);
    MemoryTransport none;
    SyncEngine engine(*db, none);
    // Must be waited for, since the engine and its transport end with this function; only the
    // database goes on, and callers make their own engine over it.
    wait(engine.enable());
    return db;
}

// Both numbers are padded to a fixed width, so that clocks sort as text in the order of their
// numbers: 1765000000000 and 7 give 1765000000000-0000000007-remote.
QString clock(qint64 ms, qint64 seq) {
    return QStringLiteral("%1-%2-remote").arg(ms, 13, 10, QLatin1Char('0')).arg(seq, 10, 10, QLatin1Char('0'));
}

QList<SyncChange> remoteTasks(int tasks) {
    QList<SyncChange> out;
    out.reserve(tasks * 10);
    qint64 seq = 0;
    const qint64 ms = 1765000000000;
    for (int i = 0; i < tasks; ++i) {
        const QString id = QStringLiteral("remote-task-%1").arg(i);
        // The sequence runs on across tasks and gives every cell a clock of its own: the title of
        // task 3 gets 32. The ten calls below must stay in step with the reserve above and with
        // the division by ten in BM_ApplyRemoteChanges.
        const auto add = [&](const char* column, Json value) {
            out.append(SyncChange{QStringLiteral("tasks"), id, QString::fromLatin1(column), std::move(value),
                                  clock(ms, ++seq)});
        };
        add("_present", true);
        add("title", "Remote task " + std::to_string(i));
        add("description", "From another device");
        add("project_id", "inbox");
        add("priority", 1 + i % 4);
        add("due_date", "2026-12-20");
        add("sort_order", i);
        add("created_at", 1765000000);
        add("updated_at", 1765000000);
        add("is_collapsed", false);
    }
    return out;
}

void BM_ApplyRemoteChanges(benchmark::State& state) {
    ensureApp();
    FixedServer server;
    server.reply.cursor = 1;
    server.reply.changes = remoteTasks(int(state.range(0)) / 10);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // The reply is the same in every iteration, so each needs a new database in which none of
        // its changes has been applied yet.
        auto db = pairedDatabase(dir.filePath(QStringLiteral("kelvarin.sqlite")));
        SyncEngine engine(*db, server);
        state.ResumeTiming();
        const SyncReport report = finish(engine.run());
        benchmark::DoNotOptimize(report.received);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    // Items are cells, not tasks: 100000 for the 10000 tasks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Real time, because the main thread sleeps in finish while it waits and its CPU time would miss
// that part.
BENCHMARK(BM_ApplyRemoteChanges)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A file with exactly `rows` waiting outbox rows, written by the triggers.
QString outboxTemplate(QTemporaryDir& dir, int rows) {
    const QString path = dir.filePath(QStringLiteral("template.sqlite"));
    auto db = pairedDatabase(path);
    wait(db->run([rows](Connection& c) {
        c.transaction([&] {
            // Drops whatever enabling has queued, so that only rows from the inserts below are
            // counted.
            c.execute(QStringLiteral("DELETE FROM outbox"));
            int i = 0;
            // How many outbox rows the triggers write for a task is not assumed: tasks go in by
            // the hundred until there are enough rows, and the surplus is cut off afterwards.
            for (;;) {
                auto q = c.select(QStringLiteral("SELECT COUNT(*) FROM outbox"));
                if (q.step() && q.int64(0) >= rows)
                    break;
                for (int k = 0; k < 100; ++k, ++i)
                    c.execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id, "
                                             "sort_order) VALUES (1, 1, ?, ?, 'inbox', ?)"),
                              QStringLiteral("local-%1").arg(i), QStringLiteral("Task %1").arg(i), i);
            }
            // The subquery finds the last row to keep. With 3 wanted of the rows 11 to 15, offset
            // 2 gives 13, and 14 and 15 are deleted. The loop has made sure that such a row
            // exists.
            c.execute(QStringLiteral("DELETE FROM outbox WHERE seq > (SELECT seq FROM outbox ORDER BY seq "
                                     "LIMIT 1 OFFSET ?)"),
                      rows - 1);
        });
    }));
    // Closed before the path is handed out, because BM_PushOutbox copies this one file.
    db.reset();
    return path;
}

void BM_PushOutbox(benchmark::State& state) {
    ensureApp();
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const QString source = outboxTemplate(dir, rows);
    FixedServer server;
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("run%1.sqlite").arg(++copy));
        // Pushing uses up the waiting rows, so each iteration starts from a new copy of the
        // template.
        QFile::copy(source, path);
        auto db = std::make_unique<AppDatabase>(path);
        wait(db->metaGet(QStringLiteral("capture")));
        // The division drops a remainder, so the extra round makes room for a last, partly filled
        // batch: 100000 rows in batches of 500 allow 201 rounds.
        SyncEngine engine(*db, server, rows / SyncEngine::kBatch + 1);
        state.ResumeTiming();
        const SyncReport report = finish(engine.run());
        state.PauseTiming();
        // A pass that stopped early would look fast, so a wrong count is reported as an error
        // instead of a time.
        if (report.sent != rows)
            state.SkipWithError("not every row was sent");
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PushOutbox)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace kelvarin
