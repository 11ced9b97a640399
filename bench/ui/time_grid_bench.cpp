// A week of 500 tasks in the time grid: one pointer move during a drag until the preview has
// painted, and the repaint after a write (the watched list delivered with one task moved, the
// columns rendered again and painted). Both should stay within one 16 ms frame.
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/calendar/time_grid.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

constexpr int kWeekTasks = 500;

struct GridWorld {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    QStringList days;
    TaskList tasks;
    TimeGrid* grid = nullptr;

    GridWorld() {
        for (int i = 0; i < 7; ++i)
            days.append(QDate(2026, 12, 14).addDays(i).toString(Qt::ISODate));
        // Timed tasks from 06:00 to 21:45 in quarter hours, 15 to 120 minutes long, a tenth
        // of them untimed; five projects of different colours.
        bench::wait(db.run([](Connection& c) {
            c.prepare(
                 QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
                                "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                                "SELECT 1, 1, 'p' || i, 'Project ' || i, 4278190080 + i * 2345678, i FROM n"),
                 Announce::No)
                .execute();
            c.prepare(
                 QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
                     "INSERT INTO tasks (created_at, updated_at, id, title, project_id, due_date, due_time, "
                     "duration_minutes, sort_order) SELECT 1000 + i, 1000 + i, 't' || i, "
                     "'Meeting about the item number ' || i, 'p' || (i % 5 + 1), "
                     "date('2026-12-14', '+' || (i % 7) || ' days'), "
                     "CASE WHEN i % 10 = 0 THEN NULL ELSE printf('%02d:%02d', 6 + (i * 7) % 16, "
                     "((i * 13) % 4) * 15) END, 15 + (i * 11) % 8 * 15, i FROM n"),
                 Announce::No)
                .execute();
        }));
        catalog = std::make_unique<Catalog>(repo);
        bench::spin([&] { return catalog->projects().size() >= 5; });
        Subscription sub = repo.watchScheduled().listen([&](const TaskList& v) { tasks = v; });
        bench::spin([&] { return tasks.size() == kWeekTasks; });
        window.resize(1400, 900);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        grid = new TimeGrid(days, tasks, {}, {}, {}, &window);
        grid->setGeometry(0, 0, 1400, 900);
        window.show();
        bench::spin([&] { return grid->isVisible(); });
        QCoreApplication::processEvents();
    }
};

GridWorld& world() {
    static GridWorld* w = new GridWorld;
    return *w;
}

void send(QWidget* target, QEvent::Type type, const QPointF& global, Qt::MouseButtons buttons) {
    QMouseEvent e(type, target->mapFromGlobal(global), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The paint the move asked for (the preview layer and the strip) happens in the loop pass.
void pointerMoveDuringADrag(benchmark::State& state) {
    GridWorld& w = world();
    grid::DayColumn* column = w.grid->column(w.days[2]);
    const int index = int(column->items().size() / 2);
    const QString id = column->items().at(index).task.id;
    const QRectF box = column->blockBox(index);
    // Right of the check, above the resize edge: a move.
    const QPointF start = column->mapToGlobal(QPointF(box.left() + box.width() * 0.7, box.top() + 6));
    send(column, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(column, QEvent::MouseMove, start + QPointF(0, 20), Qt::LeftButton);
    if (!w.grid->isDragging()) {
        state.SkipWithError("the drag did not start");
        return;
    }
    const int before = w.grid->dragLayer()->paints();
    int i = 0;
    for (auto _ : state) {
        ++i;
        const QPointF p = start + QPointF((i % 40) * 9.0, (i % 17) * 11.0);
        send(column, QEvent::MouseMove, p, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Back where it was: the release writes nothing.
    send(column, QEvent::MouseMove, start, Qt::LeftButton);
    send(column, QEvent::MouseButtonRelease, start, Qt::NoButton);
    state.counters["layer paints"] = double(w.grid->dragLayer()->paints() - before) / double(i);
    state.SetLabel("7 days, 500 tasks, dragging " + id.toStdString());
}
BENCHMARK(pointerMoveDuringADrag)->Unit(benchmark::kMillisecond);

// One task moved to another time (as the watched list delivers it after the write), then the
// grid rendered and painted in full.
void repaintAfterAWrite(benchmark::State& state) {
    GridWorld& w = world();
    TaskList tasks = w.tasks;
    int n = 0;
    for (auto _ : state) {
        const qsizetype at = (n * 37) % tasks.size();
        Task t = tasks.at(at);
        t.dueTime = QStringLiteral("%1:%2")
                        .arg(7 + n % 12, 2, 10, QLatin1Char('0'))
                        .arg((n % 4) * 15, 2, 10, QLatin1Char('0'));
        tasks.replace(at, std::move(t));
        ++n;
        w.grid->setTasks(tasks, {});
        w.grid->repaint();
    }
    w.grid->setTasks(w.tasks, {});
    state.SetLabel("7 days, 500 tasks");
}
BENCHMARK(repaintAfterAWrite)->Unit(benchmark::kMillisecond);

} // namespace
