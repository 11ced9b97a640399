// The calendar over a large list of dated open tasks (the argument: 10,000 or 100,000), of
// which 500 fall in this week and 5,000 in the month's 42 cells: the week's time grid and the
// month grid opened (a new view handed every scheduled task, laid out and painted), and a
// write through the Repo until the grid has painted its change (the write, the watched list's
// patch and delivery, the view's update and the paint). Goals: open within 16 ms at 10,000 and
// 50 ms at 100,000, a write within 16 ms at both.
//
// calendarScreenOpen counts from the screen's push to the grid painted with the shown days'
// rows, its watched query included, as a user opens the calendar; `whole_ms` is the mean time
// until every scheduled task has come and painted as well.
//
// Read a write's wall time ("Time"): the worker's patch of the watched list is part of the
// round trip, while the CPU column counts only this thread, which turns the event loop while
// it waits. The write moves a task's time, so that its row moves in the scheduled order.
//   kelvarin_ui_bench --benchmark_filter='(timeGrid|monthGrid)(Open|WriteToRepaint)/|calendarScreenOpen'
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/calendar/calendar_view.h"
#include "ui/calendar/day_column.h"
#include "ui/calendar/month_grid.h"
#include "ui/calendar/time_grid.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/calendar_screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

using namespace kelvarin;

namespace {

constexpr int kWeek = 500;
constexpr int kMonth = 5000;

struct ScaleWorld {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    QStringList week;
    QStringList month;
    TaskList tasks;
    Subscription sub;

    explicit ScaleWorld(int size) {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        week = daysOf(CalendarMode::week, today, 1);
        month = daysOf(CalendarMode::month, today, 1);
        // The week's 500 tasks from 06:00 in quarter hours, a tenth untimed; 4,500 more on the
        // month's other cells; the rest on the 2,000 days after the month's last cell.
        const int rest = size - kMonth;
        bench::wait(db.run([this, rest](Connection& c) {
            c.prepare(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                          "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                          "SELECT 1, 1, 'p' || i, 'Project ' || i, 0xFF000000 + i * 777777, i FROM n"),
                      Announce::No)
                .execute();
            const auto run = [&](int count, const QString& prefix, const QString& due,
                                 const QList<SqlValue>& args) {
                const QString insert =
                    QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1) "
                        "INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority, "
                        "due_date, due_time, duration_minutes, sort_order) "
                        "SELECT 1000 + i, 1000 + i, ? || i, 'Task number ' || i, 'p' || (i % 20 + 1), "
                        "i % 4 + 1, ") +
                    due +
                    QStringLiteral(
                        ", CASE WHEN i % 10 = 0 THEN NULL ELSE printf('%02d:%02d', 6 + (i * 7) % 16, "
                        "((i * 13) % 4) * 15) END, 15 + (i * 11) % 8 * 15, i FROM n");
                auto q = c.prepare(insert, Announce::No);
                QList<SqlValue> all{qint64(count), prefix};
                all.append(args);
                q.bindList(all);
                q.execute();
            };
            run(kWeek, QStringLiteral("w"), QStringLiteral("date(?, '+' || (i % 7) || ' days')"),
                {week.first()});
            // The month's cells outside the week.
            QStringList others;
            for (const QString& d : std::as_const(month))
                if (!week.contains(d))
                    others.append(d);
            run(kMonth - kWeek, QStringLiteral("m"),
                QStringLiteral("json_extract(?, '$[' || (i % ") + QString::number(others.size()) +
                    QStringLiteral(") || ']')"),
                {QString::fromUtf8(jsonTexts(others))});
            run(rest, QStringLiteral("r"), QStringLiteral("date(?, '+' || (1 + i % 2000) || ' days')"),
                {month.last()});
        }));
        catalog = std::make_unique<Catalog>(repo);
        bench::spin([&] { return catalog->inbox().has_value(); });
        window.resize(1400, 900);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        window.show();
        sub = repo.watchScheduled().listen([this](const TaskList& v) { tasks = v; });
        bench::spin([&] { return tasks.size() == qsizetype(kMonth + rest); });
    }

    // A JSON array of texts, for json_extract.
    static QByteArray jsonTexts(const QStringList& texts) {
        QByteArray out = "[";
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0)
                out += ',';
            out += '"' + texts[i].toUtf8() + '"';
        }
        return out + ']';
    }

    void setMode(CalendarMode mode) {
        bench::wait(catalog->setCalendarMode(mode));
        bench::spin([&] { return catalog->calendarMode() == mode; });
    }
};

// Kept to the end of the program (the application object goes first).
ScaleWorld& world(int size) {
    static auto* worlds = new std::map<int, ScaleWorld*>;
    ScaleWorld*& w = (*worlds)[size];
    if (!w)
        w = new ScaleWorld(size);
    return *w;
}

// The view takes the shared rows; a view that takes a list of values is handed a copy, as
// its screens did.
template <class View> void hand(View* view, const TaskList& tasks) {
    if constexpr (requires { view->setTasks(tasks); })
        view->setTasks(tasks);
    else
        view->setTasks(tasks.toList());
}

CalendarView* newView(ScaleWorld& w) {
    auto* view = new CalendarView({}, &w.window);
    view->resize(1400, 900);
    view->show();
    return view;
}

void open(benchmark::State& state, CalendarMode mode) {
    ScaleWorld& w = world(int(state.range(0)));
    w.setMode(mode);
    for (auto _ : state) {
        CalendarView* view = newView(w);
        hand(view, w.tasks);
        view->repaint();
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(w.tasks.size()) + " scheduled tasks; frame 16.7 ms");
}

void timeGridOpen(benchmark::State& state) {
    open(state, CalendarMode::week);
}
BENCHMARK(timeGridOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void monthGridOpen(benchmark::State& state) {
    open(state, CalendarMode::month);
}
BENCHMARK(monthGridOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The due time of a task in this week moved through the Repo (its row moves in the scheduled
// order) until the grid's cell or column shows the new time and has painted.
void writeToRepaint(benchmark::State& state, CalendarMode mode) {
    ScaleWorld& w = world(int(state.range(0)));
    w.setMode(mode);
    CalendarView* view = newView(w);
    QString wanted;
    bool shown = false;
    const QString id = QStringLiteral("w8");
    const QString day = w.week.value(8 % 7);
    const auto holds = [&] {
        if (auto* grid = qobject_cast<TimeGrid*>(view->grid())) {
            for (const grid::BlockItem& item : grid->column(day)->items())
                if (item.task.id == id)
                    return item.task.dueTime == wanted;
        } else if (auto* grid = qobject_cast<MonthGrid*>(view->grid())) {
            for (const MonthEntry& e : grid->cell(day)->data().items)
                if (e.task().id == id)
                    return e.task().dueTime == wanted;
        }
        return false;
    };
    Subscription sub = w.repo.watchScheduled().listen([&](const TaskList& v) {
        hand(view, v);
        view->repaint();
        shown = holds();
    });
    bench::spin([&] { return view->tasks().size() == w.tasks.size(); });
    int n = 0;
    for (auto _ : state) {
        ++n;
        wanted = QStringLiteral("%1:%2")
                     .arg(7 + n % 12, 2, 10, QLatin1Char('0'))
                     .arg((n % 4) * 15, 2, 10, QLatin1Char('0'));
        shown = false;
        w.repo.updateTask(id, TaskEdit{.dueTime = Value<QString>(wanted)});
        bench::spin([&] { return shown; });
    }
    sub.cancel();
    delete view;
    state.SetLabel(std::to_string(w.tasks.size()) + " scheduled tasks; frame 16.7 ms");
}

void timeGridWriteToRepaint(benchmark::State& state) {
    writeToRepaint(state, CalendarMode::week);
}
BENCHMARK(timeGridWriteToRepaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30);

void monthGridWriteToRepaint(benchmark::State& state) {
    writeToRepaint(state, CalendarMode::month);
}
BENCHMARK(monthGridWriteToRepaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30);

// Notes when anything inside `inside` first paints while each of two conditions holds.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* inside, std::function<bool()> first, std::function<bool()> second)
        : m_inside(inside)
        , m_first(std::move(first))
        , m_second(std::move(second)) {
        QCoreApplication::instance()->installEventFilter(this);
        clock.start();
    }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    QElapsedTimer clock;
    qint64 firstNs = -1;
    qint64 secondNs = -1;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint || !o->isWidgetType() ||
            (o != m_inside && !m_inside->isAncestorOf(static_cast<QWidget*>(o))))
            return false;
        if (firstNs < 0 && m_first())
            firstNs = clock.nsecsElapsed();
        if (secondNs < 0 && m_second())
            secondNs = clock.nsecsElapsed();
        return false;
    }

private:
    QWidget* m_inside;
    std::function<bool()> m_first;
    std::function<bool()> m_second;
};

// Whether the view holds a task due on one of its shown days.
bool showsRows(CalendarView* view) {
    const QStringList days = view->days();
    for (qsizetype i = 0; i < view->tasks().size(); ++i) {
        const auto& due = view->tasks().row(i)->dueDate;
        if (due && days.contains(*due))
            return true;
    }
    return false;
}

void screenOpen(benchmark::State& state, CalendarMode mode) {
    ScaleWorld& w = world(int(state.range(0)));
    w.setMode(mode);
    const qsizetype all = w.tasks.size();
    qint64 wholeNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* stack = new NavStack(&w.window);
        stack->resize(w.window.size());
        stack->show();
        QCoreApplication::processEvents();
        CalendarView* view = nullptr;
        PaintWatch watch(
            &w.window, [&] { return view && showsRows(view); },
            [&] { return view && view->tasks().size() == all; });
        state.ResumeTiming();
        watch.clock.start();
        auto* screen = static_cast<CalendarScreen*>(
            stack->push([](QWidget* parent) { return new CalendarScreen(parent); }));
        view = screen->view();
        bench::spin([&] { return watch.firstNs >= 0; });
        state.PauseTiming();
        bench::spin([&] { return watch.secondNs >= 0; });
        wholeNs += watch.secondNs;
        delete stack;
        bench::wait(w.db.run([](Connection&) {}));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["whole_ms"] = double(wholeNs) / 1e6 / double(state.iterations());
    state.SetLabel(std::to_string(all) + " scheduled tasks, push to painted rows");
}

void calendarScreenOpenWeek(benchmark::State& state) {
    screenOpen(state, CalendarMode::week);
}
BENCHMARK(calendarScreenOpenWeek)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1);

void calendarScreenOpenMonth(benchmark::State& state) {
    screenOpen(state, CalendarMode::month);
}
BENCHMARK(calendarScreenOpenMonth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace
