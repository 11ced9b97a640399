// One project's list of 10,000 tasks (100,000 too for the write round trip and the unchanged notification;
// five sections, every tenth task a sub-task): building the groups, the rows and the entries, handing them
// to the entry list, the round trip from a write to the repainted row, and the project screen's answer to a
// Catalog notification that changes nothing it reads.
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/screens/place_screens.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/entry_list.h"
#include "ui/views/task_collection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace kelvarin;

namespace {

// The database, the Catalog and a window with the app scope, shared by the benchmarks.
struct World {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    TaskList tasks;

    explicit World(int count) {
        bench::wait(db.run([count](Connection& c) {
            c.prepare(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) "
                                     "VALUES (1, 1, 'p', 'Big', 1)"),
                      Announce::No)
                .execute();
            c.prepare(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
                          "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                          "SELECT 1, 1, 's' || i, 'p', 'Section ' || i, i FROM n"),
                      Announce::No)
                .execute();
            c.prepare(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO tasks (created_at, updated_at, id, title, project_id, section_id, "
                          "parent_id, "
                          "priority, due_date, sort_order) SELECT 1000 + i, 1000 + i, 't' || i, 'Task number "
                          "' || i, "
                          "'p', CASE WHEN i % 6 = 0 THEN NULL ELSE 's' || (i % 5 + 1) END, "
                          "CASE WHEN i % 10 = 9 THEN 't' || (i - 1) ELSE NULL END, i % 4 + 1, "
                          "CASE WHEN i % 3 = 0 THEN '2026-12-' || printf('%02d', i % 28 + 1) ELSE NULL END, "
                          "i FROM n")
                          .arg(count - 1),
                      Announce::No)
                .execute();
        }));
        // Sub-tasks share their parent's section.
        bench::wait(db.run([](Connection& c) {
            c.prepare(QStringLiteral("UPDATE tasks SET section_id = (SELECT p.section_id FROM tasks p WHERE "
                                     "p.id = tasks.parent_id) WHERE parent_id IS NOT NULL"),
                      Announce::No)
                .execute();
        }));
        catalog = std::make_unique<Catalog>(repo);
        bench::spin([&] { return catalog->sectionsOf(QStringLiteral("p")).size() == 5; });
        window.resize(900, 800);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        Subscription sub =
            repo.watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList& v) { tasks = v; });
        bench::spin([&] { return tasks.size() == count; });
    }

    TaskCollection collection() const {
        TaskCollection c;
        c.tasks = tasks;
        c.defaultGrouping = Grouping::section;
        c.projectId = QStringLiteral("p");
        return c;
    }
};

// One world per size, made on first use and kept for the run.
World& world(int count = 10000) {
    static std::map<int, World*> made;
    World*& w = made[count];
    if (!w)
        w = new World(count);
    return *w;
}

void buildGroupsRowsAndEntries(benchmark::State& state) {
    World& w = world();
    const TaskCollection c = w.collection();
    for (auto _ : state) {
        const QList<TaskGroup<Task>> groups = c.groups(*w.catalog, false, QDateTime::currentDateTime());
        const ListPlan plan = listEntries(c, groups, w.catalog->sections(), currentScheme().error);
        benchmark::DoNotOptimize(plan.entries.size());
    }
    state.SetLabel("10,000 tasks, 5 sections");
}
BENCHMARK(buildGroupsRowsAndEntries)->Unit(benchmark::kMillisecond);

// The list first shown, then handed the same entries again (a rebuild with nothing changed).
void entryListFirstBuildAndRebuild(benchmark::State& state) {
    World& w = world();
    const TaskCollection c = w.collection();
    const QList<TaskGroup<Task>> groups = c.groups(*w.catalog, false, QDateTime::currentDateTime());
    const ListPlan plan = listEntries(c, groups, w.catalog->sections(), currentScheme().error);
    const bool rebuild = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new QWidget(&w.window);
        page->resize(900, 800);
        auto* list = new EntryList(page);
        list->resize(900, 800);
        page->show();
        if (rebuild) {
            list->setEntries(plan.entries);
            list->doItemsLayout();
        }
        state.ResumeTiming();
        list->setEntries(plan.entries);
        list->doItemsLayout();
        list->viewport()->repaint();
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
    state.SetLabel(rebuild ? "rebuild in place" : "first build, layout and paint");
}
BENCHMARK(entryListFirstBuildAndRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A title written through the Repo until the project's list has painted that row again: the
// write, the watched query's re-run, grouping, the in-place update and the paint.
void writeToRepaintedRow(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    w.window.show();
    auto* view = new TaskCollectionView(&w.window);
    view->resize(900, 800);
    view->show();
    Subscription sub = w.repo.watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList& v) {
        TaskCollection c = w.collection();
        c.tasks = v;
        view->setCollection(c);
    });
    bench::spin([&] { return view->list()->entryCount() > 0; });
    view->list()->setReportPaints(true);
    const QString id =
        std::get<TaskEntry>(view->list()->entry(view->list()->indexOfTask(QStringLiteral("t0"))))
            .row.task->id;
    bool painted = false;
    QString wanted;
    static int n = 0; // across runs, so that every write changes the title
    QObject::connect(view->list(), &EntryList::taskPainted, view, [&](const QString& t) {
        if (t != id || wanted.isEmpty())
            return;
        const int row = view->list()->indexOfTask(id);
        if (row >= 0 && std::get<TaskEntry>(view->list()->entry(row)).row.task->title == wanted)
            painted = true;
    });
    for (auto _ : state) {
        wanted = QStringLiteral("Renamed %1").arg(++n);
        painted = false;
        w.repo.updateTask(id, TaskEdit{.title = wanted});
        bench::spin([&] { return painted; });
    }
    sub.cancel();
    delete view;
    state.SetLabel(QStringLiteral("%1 tasks, row t0 on screen").arg(state.range(0)).toStdString());
}
BENCHMARK(writeToRepaintedRow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The project screen shown, then one Catalog notification with nothing changed (as the heartbeat's
// settings write delivers 13 of them): every rebuild the screen runs for it.
void unchangedNotification(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    w.window.show();
    auto* stack = new NavStack(&w.window);
    stack->resize(900, 800);
    stack->show();
    QWidget* screen =
        stack->push([](QWidget* parent) { return makeProjectScreen(parent, QStringLiteral("p"), false); });
    bench::spin([&] {
        for (EntryList* list : screen->findChildren<EntryList*>())
            if (list->isVisible() && list->entryCount() > 0)
                return true;
        return false;
    });
    const QList<Rebuilder*> rebuilders = screen->findChildren<Rebuilder*>();
    int runs = 0;
    for (auto _ : state) {
        Q_EMIT w.catalog->changed();
        for (Rebuilder* r : rebuilders) {
            runs += r->pending() ? 1 : 0;
            r->flush();
        }
    }
    delete stack;
    state.counters["rebuilds"] = benchmark::Counter(runs, benchmark::Counter::kAvgIterations);
    state.SetLabel(QStringLiteral("%1 tasks, project screen").arg(state.range(0)).toStdString());
}
BENCHMARK(unchangedNotification)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
