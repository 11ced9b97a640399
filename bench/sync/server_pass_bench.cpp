// A pass of 200 sync rounds against the in-process test server over real sockets on
// 127.0.0.1, as the user's "sync now" runs it: the pull of 200 pages of one change each.
// Reports the connections the pass opened beside its wall time.
#include "core/json.h"
#include "data/database.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoroTask>

#include "bench_support.h"
#include "finish_task.h"
#include "test_sync_server.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace kelvarin {
namespace {

using bench::ensureApp;
using bench::finish;
using bench::wait;

// Both the number of changes put on the server and the number the pass must bring back.
constexpr int kRounds = 200;

void BM_SyncPassOverSockets(benchmark::State& state) {
    ensureApp();
    double connections = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test::TestSyncServer server;
        const QString user = server.addUser(QStringLiteral("Ada"));
        const QString token = server.addDevice(user, QStringLiteral("Laptop"));
        // With one change to a page, each of the 200 changes costs a round of its own.
        server.setPageCap(1);
        // Every change is the title of a different task. The counter in its clock is padded to ten
        // digits, so the clocks also rise when compared as text: the first is
        // 1765000000000-0000000001-remote.
        for (int i = 0; i < kRounds; ++i)
            server.injectChange(user,
                                test::TestSyncServer::Json{{"t", "tasks"},
                                                           {"r", "remote-" + std::to_string(i)},
                                                           {"c", "title"},
                                                           {"v", "Task " + std::to_string(i)},
                                                           {"h", QStringLiteral("1765000000000-%1-remote")
                                                                     .arg(i + 1, 10, 10, QLatin1Char('0'))
                                                                     .toStdString()}});
        QTemporaryDir dir;
        auto db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("kelvarin.sqlite")));
        {
            // Recording is switched on through a transport in memory, so this step opens no
            // connection to the server. The block ends this engine before the measured one is
            // made.
            MemoryTransport none;
            SyncEngine enabling(*db, none);
            wait(enabling.enable());
        }
        const int before = server.connections();
        state.ResumeTiming();
        {
            ServerApi api(server.url(), token);
            // One round more than there are pages, so that the limit does not end the pass before
            // the last change is in.
            SyncEngine engine(*db, api, kRounds + 1);
            const SyncReport report = finish(engine.run());
            benchmark::DoNotOptimize(report.received);
            // Stops the clock inside the block, so that closing the engine and its connections is
            // not timed.
            state.PauseTiming();
            if (report.received != kRounds)
                state.SkipWithError("the pass did not bring every change");
        }
        connections += server.connections() - before;
        db.reset();
        state.ResumeTiming();
    }
    // The library divides the sum by the iterations: 10 connections over 5 passes show as 2.
    state.counters["connections"] = benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SyncPassOverSockets)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kelvarin
