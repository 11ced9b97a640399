// The filter "(today | overdue) & #Work" evaluated over the open tasks as the app holds them
// (the rows `Repo::watchAllOpen` delivers, read through the Catalog as a saved filter, the
// filter editor and the search page read them), 10,000 and 100,000 of them; beside it the
// floor: a plain loop over the same rows that tests the same conditions written out by hand.
// The filter is compiled once, outside the measurement; now is 10:00 today.
//
// BM_FilterOverOpenTasksFacts matches the same rows with their compact facts (the project's
// place, the due day and minute as numbers), as the filter screen and the filter editor hold
// them beside the list and match the whole list at once; BM_FilterFactsMade is what making them costs once
// for a new list; and BM_FilterFloorOverCompactRows is the floor for that: a plain loop over rows of three
// numbers.
//   kelvarin_ui_bench --benchmark_filter='BM_Filter'
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/state/catalog.h"

#include "bench_support.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace kelvarin;

namespace {

const QString kQuery = QStringLiteral("(today | overdue) & #Work");

// Work (a tenth of the tasks) with a sub-project, 38 other projects, 30 labels on every
// fourth task; four tasks in five dated within a month around today, a third of those with
// a time on the half hour.
struct World {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    TaskList open;
    QDateTime now{QDate::currentDate(), QTime(10, 0)};

    explicit World(int count) {
        const QString today = now.date().toString(Qt::ISODate);
        const QStringList sql{
            QStringLiteral(
                "INSERT INTO projects (created_at, updated_at, id, name, color, parent_id, sort_order) "
                "VALUES (1, 1, 'work', 'Work', 1, NULL, 1), (1, 1, 'meet', 'Meetings', 1, 'work', 2)"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 37) "
                           "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                           "SELECT 1, 1, 'p' || i, 'Project ' || i, 1, i + 3 FROM n"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
                           "INSERT INTO labels (created_at, updated_at, id, name, color) "
                           "SELECT 1, 1, 'l' || i, 'Label' || i, 1 FROM n"),
            // Put together by hand: the times' "%02d" would read as a placeholder of arg().
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
                QString::number(count - 1) +
                QStringLiteral(
                    ") INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority, "
                    "due_date, due_time, sort_order) "
                    "SELECT 1000 + i, 1000 + i, 't' || i, 'Task number ' || i, "
                    "CASE i % 10 WHEN 0 THEN 'work' WHEN 5 THEN 'meet' ELSE 'p' || (i % 38) END, "
                    "i % 4 + 1, CASE WHEN i % 5 <> 2 THEN date('") +
                today +
                QStringLiteral(
                    "', ((i * 7) % 61 - 30) || ' days') END, "
                    "CASE WHEN i % 5 <> 2 AND i % 3 = 0 THEN printf('%02d:30', i % 24) END, i FROM n"),
            QStringLiteral("INSERT INTO task_labels (task_id, label_id) SELECT id, 'l' || "
                           "(CAST(substr(id, 2) AS INTEGER) % 30) FROM tasks WHERE "
                           "CAST(substr(id, 2) AS INTEGER) % 4 = 0"),
        };
        bench::wait(db.run([sql](Connection& c) {
            for (const QString& s : sql)
                c.prepare(s, Announce::No).execute();
        }));
        catalog = std::make_unique<Catalog>(repo);
        bench::spin([&] { return catalog->labels().size() == 30 && catalog->projects().size() >= 40; });
        Subscription sub = repo.watchAllOpen().listen([&](const TaskList& v) { open = v; });
        bench::spin([&] { return open.size() == count; });
    }

    [[nodiscard]] CompiledFilter compile() const {
        FilterEnv env = catalog->filterEnv();
        env.now = now;
        return parseFilter(kQuery, env);
    }
};

World& world(int count) {
    static auto* worlds = new std::map<int, World*>;
    World*& w = (*worlds)[count];
    if (!w)
        w = new World(count);
    return *w;
}

void report(benchmark::State& state, const World& w, qint64 matched) {
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(state.iterations() * w.open.size());
}

// Whether `matched` is what the filter itself finds over the open tasks, read as copies.
bool agreesWithTheFilter(const World& w, const CompiledFilter& filter, qint64 matched) {
    qint64 expected = 0;
    for (const Task& t : w.open)
        expected += filter.matches(w.catalog->filterTask(t)) ? 1 : 0;
    return expected == matched;
}

// As the app matches its rows: each read in place.
void BM_FilterOverOpenTasks(benchmark::State& state) {
    const World& w = world(int(state.range(0)));
    const CompiledFilter filter = w.compile();
    qint64 matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const Task& t : w.open)
            matched += filter.matches(w.catalog->filterFields(t, filter)) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
    }
    report(state, w, matched);
}
BENCHMARK(BM_FilterOverOpenTasks)->Arg(10000)->Arg(100000)->ArgName("tasks")->Unit(benchmark::kMillisecond);

// The same through a copy of each row (`Catalog::filterTask`), as every row was matched before.
void BM_FilterOverOpenTasksCopied(benchmark::State& state) {
    const World& w = world(int(state.range(0)));
    const CompiledFilter filter = w.compile();
    qint64 matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const Task& t : w.open)
            matched += filter.matches(w.catalog->filterTask(t)) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
    }
    report(state, w, matched);
}
BENCHMARK(BM_FilterOverOpenTasksCopied)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->Unit(benchmark::kMillisecond);

// The floor, for these rows (real dates, times on the half hour, now on the hour): due today,
// or before today, or today at a time before now; and in Work.
void BM_FilterFloorOverOpenTasks(benchmark::State& state) {
    const World& w = world(int(state.range(0)));
    const QString today = w.now.date().toString(Qt::ISODate);
    const QString clock = w.now.time().toString(QStringLiteral("HH:mm"));
    const QString work = QStringLiteral("work");
    qint64 matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const Task& t : w.open) {
            const bool dueToday = t.dueDate && *t.dueDate == today;
            const bool overdue =
                t.dueDate && (*t.dueDate < today || (dueToday && t.dueTime && *t.dueTime < clock));
            matched += (dueToday || overdue) && t.projectId == work ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    const CompiledFilter filter = w.compile();
    if (!agreesWithTheFilter(w, filter, matched))
        state.SkipWithError("the loop and the filter disagree");
    report(state, w, matched);
}
BENCHMARK(BM_FilterFloorOverOpenTasks)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->Unit(benchmark::kMillisecond);

void BM_FilterOverOpenTasksFacts(benchmark::State& state) {
    const World& w = world(int(state.range(0)));
    const CompiledFilter filter = w.compile();
    quint64 stamp = 0;
    const std::vector<FilterFacts> facts = w.catalog->filterFactsOf(w.open, &stamp);
    if (stamp != filter.projectsStamp)
        state.SkipWithError("the facts were made against other projects");
    const auto fields = [&](qsizetype i) {
        return w.catalog->filterFields(w.open[i], filter, facts[size_t(i)]);
    };
    qint64 matched = 0;
    for (auto _ : state) {
        const std::vector<char> verdicts = filter.verdicts(facts, fields);
        matched = std::count(verdicts.begin(), verdicts.end(), char(1));
        benchmark::DoNotOptimize(matched);
    }
    if (!agreesWithTheFilter(w, filter, matched))
        state.SkipWithError("the facts and the rows disagree");
    report(state, w, matched);
}
BENCHMARK(BM_FilterOverOpenTasksFacts)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->Unit(benchmark::kMillisecond);

void BM_FilterFactsMade(benchmark::State& state) {
    const World& w = world(int(state.range(0)));
    for (auto _ : state) {
        quint64 stamp = 0;
        benchmark::DoNotOptimize(w.catalog->filterFactsOf(w.open, &stamp));
    }
    report(state, w, 0);
}
BENCHMARK(BM_FilterFactsMade)->Arg(10000)->Arg(100000)->ArgName("tasks")->Unit(benchmark::kMillisecond);

// The floor over compact rows: the project as a number, the due day and minute as numbers.
void BM_FilterFloorOverCompactRows(benchmark::State& state) {
    const World& w = world(int(state.range(0)));
    struct Row {
        qint32 project;
        qint32 day;
        qint16 minute;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(w.open.size()));
    const auto dayOf = [](const std::optional<QString>& d) {
        return d ? qint32(QDate::fromString(*d, Qt::ISODate).toJulianDay()) : qint32(-1);
    };
    for (const Task& t : w.open) {
        const QTime time = t.dueTime ? QTime::fromString(*t.dueTime, QStringLiteral("HH:mm")) : QTime();
        rows.push_back({t.projectId == QLatin1String("work") ? 1 : 0, dayOf(t.dueDate),
                        qint16(time.isValid() ? time.hour() * 60 + time.minute() : -1)});
    }
    const qint32 today = qint32(w.now.date().toJulianDay());
    const qint32 clock = qint32(w.now.time().hour() * 60 + w.now.time().minute());
    qint64 matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const Row& r : rows) {
            const bool dated = r.day >= 0;
            const bool overdue =
                dated && (r.day < today || (r.day == today && r.minute >= 0 && r.minute < clock));
            matched += (r.project == 1 && dated && (r.day == today || overdue)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    const CompiledFilter filter = w.compile();
    if (!agreesWithTheFilter(w, filter, matched))
        state.SkipWithError("the loop and the filter disagree");
    report(state, w, matched);
}
BENCHMARK(BM_FilterFloorOverCompactRows)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->Unit(benchmark::kMillisecond);

} // namespace
