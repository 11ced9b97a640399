// The project screen's list read in full, on the calling thread (so CPU time is the read's own):
// every open task of one project, in the list's order, as the watched list's first run gives it.
// The same rows as the project screen's benchmarks in bench/ui (every tenth task a sub-task,
// every third dated, every seventh with a description).
// - projectListFullRead/order:0: sort_order follows insertion, as when tasks are only added;
// - projectListFullRead/order:1: sort_order shuffled with many ties, as after much reordering.
// Filter: --benchmark_filter=projectListFullRead
#include "bench_support.h"
#include "one_project_rows.h"
#include "data/database.h"
#include "data/watched_rows.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace kelvarin;

namespace {

struct ProjectFile {
    QTemporaryDir dir;
    std::unique_ptr<Connection> c;

    ProjectFile(int count, bool shuffled) {
        const QString path = dir.filePath(QStringLiteral("project.sqlite"));
        c = std::make_unique<Connection>(path);
        AppDatabaseDefinition().createSchema(*c);
        c->transaction([&] {
            bench::insertOneProject(*c, count,
                                    shuffled ? QStringLiteral("(i * 7919) % (%1 / 3)").arg(count)
                                             : QStringLiteral("i"));
        });
    }
};

ProjectFile& file(int count, bool shuffled) {
    static std::map<std::pair<int, bool>, std::unique_ptr<ProjectFile>> made;
    auto& f = made[{count, shuffled}];
    if (!f)
        f = std::make_unique<ProjectFile>(count, shuffled);
    return *f;
}

void projectListFullRead(benchmark::State& state) {
    ProjectFile& f = file(int(state.range(1)), state.range(0) != 0);
    const RowListQuery query{QStringLiteral("tasks"),
                             QStringLiteral("deleted_at IS NULL AND project_id = ? AND completed_at IS NULL"),
                             {QStringLiteral("p")},
                             {{QStringLiteral("sort_order")}, {QStringLiteral("created_at")}}};
    qsizetype rows = 0;
    for (auto _ : state) {
        RowListWatch<Task> list(query);
        ChangesSince changes;
        rows = list.run(*f.c, changes).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(projectListFullRead)
    ->ArgsProduct({{0, 1}, {10000, 100000}})
    ->ArgNames({"order", "tasks"})
    ->Unit(benchmark::kMillisecond);

} // namespace
