// The day's first start: the app over a file of 100,000 tasks with automatic backups on and
// no backup of today yet, so that it writes one, beside the same start with today's backup
// already written. Each run is a process of its own (the start-up child of
// startup_bench.cpp), from its spawn until Today is painted, its first notification pass has
// begun and it has gone quiet (under a millisecond of processor time in 50 ms).
#include "app_start.h"

#include "data/database.h"
#include "data/sql.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include <unistd.h>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// `quiet_ms` is the median from spawn until quiet, `cpu_ms` the processor time of all the
// process's threads until then, `peak_MB` its largest resident set, `painted_ms` the moment
// Today was painted; `backup_MB` the size of today's backup file at the end (the one it
// wrote, or the stand-in of the written run).
void BM_DayFirstStart(benchmark::State& state) {
    const int tasks = int(state.range(0));
    const bool written = state.range(1) != 0;
    QTemporaryDir dir;
    const QString seed = dir.filePath(QStringLiteral("seed.sqlite"));
    QFile::copy(seededFile(tasks), seed);
    {
        // The seeded files have backups off.
        Connection c(seed);
        c.execute(QStringLiteral("UPDATE settings SET value = 'true' WHERE key = 'backup.auto'"));
    }
    const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
    QStringList args{QStringLiteral("--start-up"), path, QStringLiteral("rows"), QStringLiteral("peak")};
    if (written)
        args.append(QStringLiteral("backup-written"));
    std::vector<double> quiet, cpu, peak, painted, backup;
    for (auto _ : state) {
        QFile::remove(path);
        QFile::copy(seed, path);
        if (QFile copy(path); copy.open(QIODevice::ReadWrite))
            ::fsync(copy.handle());
        std::map<QString, qint64> m = spawnMeasured(QCoreApplication::applicationFilePath(), args);
        if (!m.count(QStringLiteral("peak"))) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        const qint64 spawn = m[QStringLiteral("spawn")];
        quiet.push_back(double(m[QStringLiteral("done")] - spawn) / 1e6);
        state.SetIterationTime(quiet.back() / 1e3);
        painted.push_back(double(m[QStringLiteral("painted")] - spawn) / 1e6);
        cpu.push_back(double(m[QStringLiteral("cpu")]) / 1e6);
        peak.push_back(double(m[QStringLiteral("peak")]) / 1024.0);
        backup.push_back(double(m[QStringLiteral("backup")]) / 1e6);
    }
    state.counters["tasks"] = tasks;
    state.counters["quiet_ms"] = median(quiet);
    state.counters["painted_ms"] = median(painted);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["peak_MB"] = median(peak);
    state.counters["backup_MB"] = median(backup);
}
BENCHMARK(BM_DayFirstStart)
    ->ArgNames({"tasks", "written"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
