// The month view over 10,000 dated open tasks of which 200 repeat: the first build and paint
// of the view, a rebuild after one task changed (what each watched-list delivery costs), a
// rebuild with nothing changed (each Catalog notification), and a write through the Repo
// until the month has painted the change.
#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/calendar/calendar_view.h"
#include "ui/calendar/month_grid.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QDate>
#include <QTemporaryDir>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

constexpr int kTasks = 10000;

struct World {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    TaskList tasks;
    Subscription sub;

    World() {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        bench::wait(db.run([today](Connection& c) {
            c.prepare(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                          "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                          "SELECT 1, 1, 'p' || i, 'Project ' || i, 0xFF000000 + i * 777777, i FROM n"),
                      Announce::No)
                .execute();
            // Due days spread over 120 days around today, every third task at a time of day; the
            // first 200 repeat daily, weekly or monthly.
            auto q = c.prepare(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
                    "INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority, due_date, "
                    "due_time, recurrence, sort_order) "
                    "SELECT 1000 + i, 1000 + i, 't' || i, 'Task number ' || i, 'p' || (i % 20 + 1), i % 4 + "
                    "1, "
                    "date(?, (i % 120 - 60) || ' days'), "
                    "CASE WHEN i % 3 = 0 THEN printf('%02d:%02d', 8 + i % 10, (i % 4) * 15) END, "
                    "CASE WHEN i < 200 THEN CASE i % 3 WHEN 0 THEN 'every day' WHEN 1 THEN 'every week' "
                    "ELSE 'every month' END END, i FROM n"),
                Announce::No);
            q.bindList({today});
            q.execute();
        }));
        catalog = std::make_unique<Catalog>(repo);
        bench::wait(catalog->setCalendarMode(CalendarMode::month));
        bench::spin([&] { return catalog->calendarMode() == CalendarMode::month && catalog->inbox(); });
        window.resize(1280, 800);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        window.show();
        sub = repo.watchScheduled().listen([this](const TaskList& v) { tasks = v; });
        bench::spin([&] { return tasks.size() == kTasks; });
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

CalendarView* newView(World& w) {
    auto* view = new CalendarView({}, &w.window);
    view->resize(1280, 800);
    view->show();
    return view;
}

// A new view handed the tasks, laid out and painted.
void monthFirstPaint(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        CalendarView* view = newView(w);
        view->setTasks(w.tasks);
        view->repaint();
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    state.SetLabel("10,000 tasks, 200 repeating; frame 16.7 ms");
}
BENCHMARK(monthFirstPaint)->Unit(benchmark::kMillisecond);

// The shown view handed a list with one task renamed (0), or the same list (1), then painted.
void monthRebuild(benchmark::State& state) {
    World& w = world();
    CalendarView* view = newView(w);
    view->setTasks(w.tasks);
    view->repaint();
    TaskList changed = w.tasks;
    const bool same = state.range(0) == 1;
    int n = 0;
    for (auto _ : state) {
        if (!same) {
            Task t = changed.at(5);
            t.title = QStringLiteral("Renamed %1").arg(++n);
            changed.replace(5, std::move(t));
        }
        view->setTasks(changed);
        view->repaint();
    }
    delete view;
    state.SetLabel(same ? "nothing changed (a Catalog notification)" : "one task changed");
}
BENCHMARK(monthRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A title written through the Repo until the month grid holds it: the write, the scheduled
// query's re-run and delivery, the rebuild and the paint.
void monthWriteToRepaint(benchmark::State& state) {
    World& w = world();
    CalendarView* view = newView(w);
    Subscription sub = w.repo.watchScheduled().listen([view](const TaskList& v) {
        view->setTasks(v);
        view->repaint();
    });
    bench::spin([&] { return view->tasks().size() == kTasks; });
    const Task target = w.tasks.at(10);
    int n = 0;
    for (auto _ : state) {
        const QString wanted = QStringLiteral("Renamed %1").arg(++n);
        w.repo.updateTask(target.id, TaskEdit{.title = wanted});
        bench::spin([&] {
            for (const Task& t : view->tasks())
                if (t.id == target.id)
                    return t.title == wanted;
            return false;
        });
    }
    sub.cancel();
    delete view;
    state.SetLabel("10,000 tasks; the query re-run dominates");
}
BENCHMARK(monthWriteToRepaint)->Unit(benchmark::kMillisecond)->Iterations(20);

// The repeat copies of the 42 shown days, computed afresh and from the cache.
void monthRepeatCopies(benchmark::State& state) {
    World& w = world();
    const QStringList days = daysOf(CalendarMode::month, QDate::currentDate().toString(Qt::ISODate), 1);
    const QDateTime now = QDateTime::currentDateTime();
    RepeatCopyCache cache;
    const bool cached = state.range(0) == 1;
    for (auto _ : state) {
        const QList<RepeatCopy> copies =
            cached ? cache.copies(w.tasks, days, now) : repeatCopies(w.tasks, days, now);
        benchmark::DoNotOptimize(copies.size());
    }
    state.SetLabel(cached ? "cached" : "fresh");
}
BENCHMARK(monthRepeatCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
