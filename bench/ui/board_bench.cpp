// A project's board of 10 columns over many tasks (the argument: 10,000 or 100,000), sorted by
// hand so that every column has its slots: the first build until the board is painted, a write
// until its card is painted again, and one pointer move of a card dragged over another column.
// Goals: open within 16 ms at 10,000 and 33 ms at 100,000; a write within 8 ms and 16 ms.
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/board_layout.h"
#include "ui/views/task_collection.h"
#include "ui/views/task_drag.h"

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

using namespace kelvarin;

namespace {

constexpr int kSections = 9; // and No section: 10 columns

struct World {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    TaskList tasks;
    int size;

    explicit World(int size)
        : size(size) {
        bench::wait(db.run([size](Connection& c) {
            c.prepare(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) "
                                     "VALUES (1, 1, 'p', 'Big', 1)"),
                      Announce::No)
                .execute();
            c.prepare(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                          "SELECT 1, 1, 's' || i, 'p', 'Section ' || i, i FROM n")
                          .arg(kSections),
                      Announce::No)
                .execute();
            c.prepare(QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO tasks (created_at, updated_at, id, title, project_id, section_id, "
                          "priority, due_date, sort_order) SELECT 1000 + i, 1000 + i, 't' || i, "
                          "'Task number ' || i, 'p', CASE WHEN i % 10 = 0 THEN NULL ELSE 's' || (i % 10) "
                          "END, i % 4 + 1, CASE WHEN i % 3 = 0 THEN '2026-12-' || printf('%02d', i % 28 + 1) "
                          "ELSE NULL END, i FROM n")
                          .arg(size - 1),
                      Announce::No)
                .execute();
        }));
        catalog = std::make_unique<Catalog>(repo);
        bench::spin([&] { return catalog->sectionsOf(QStringLiteral("p")).size() == kSections; });
        window.resize(1400, 800);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        Subscription sub =
            repo.watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList& v) { tasks = v; });
        bench::spin([&] { return tasks.size() == size; });
    }

    // Shown and exposed, so that a repaint paints (an unexposed window skips it).
    void show() {
        window.show();
        bench::spin([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    }

    TaskCollection collection(const TaskList& with) const {
        TaskCollection c;
        c.tasks = with;
        c.options.layout = ViewLayout::board;
        c.options.sort = SortBy::manual;
        c.defaultGrouping = Grouping::section;
        c.projectId = QStringLiteral("p");
        return c;
    }
};

// Kept to the end of the program (the application object goes first).
World& world(int size) {
    static auto* worlds = new std::map<int, World*>;
    World*& w = (*worlds)[size];
    if (!w)
        w = new World(size);
    return *w;
}

std::string label(const World& w, const char* what) {
    return "10 columns, " + std::to_string(w.size) + " tasks, " + what;
}

// The board's grouping alone: each task's grouping facts, the ten groups and their order; the part
// of boardOpen that grows with every task of the project rather than with the cards in view.
void boardGroups(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    const TaskCollection c = w.collection(w.tasks);
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        QList<TaskGroup<Task>> groups = c.groups(*w.catalog, true, now);
        benchmark::DoNotOptimize(groups);
        state.PauseTiming();
        groups = {}; // released outside the timing, as the open leaves its groups standing
        state.ResumeTiming();
    }
    state.SetLabel(label(w, "grouped by section, sorted by hand"));
}
BENCHMARK(boardGroups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The board handed its groups, laid out and painted; the groups are computed outside the timing
// (boardOpen measures them too).
void boardFirstBuild(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    w.show();
    const TaskCollection c = w.collection(w.tasks);
    const QList<TaskGroup<Task>> groups = c.groups(*w.catalog, true, QDateTime::currentDateTime());
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new QWidget(&w.window);
        page->resize(1400, 800);
        page->show();
        state.ResumeTiming();
        auto* board = new BoardLayout(page);
        board->resize(1400, 800);
        board->show();
        board->setCollection(c, groups);
        QApplication::sendPostedEvents();
        page->repaint();
        state.PauseTiming();
        if (board->columns().first()->cards()->paintedCards() == 0)
            state.SkipWithError("the board was not painted");
        delete page;
        state.ResumeTiming();
    }
    state.SetLabel(label(w, "build, layout and paint"));
}
BENCHMARK(boardFirstBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The board opened as its screen opens it: a new collection view handed the query's tasks,
// grouped by section, built, laid out and painted.
void boardOpen(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    w.show();
    const TaskCollection c = w.collection(w.tasks);
    for (auto _ : state) {
        auto* view = new TaskCollectionView(&w.window);
        view->resize(1400, 800);
        view->show();
        view->setCollection(c);
        QApplication::sendPostedEvents();
        view->repaint();
        state.PauseTiming();
        if (view->board()->columns().first()->cards()->paintedCards() == 0)
            state.SkipWithError("the board was not painted");
        delete view;
        state.ResumeTiming();
    }
    state.SetLabel(label(w, "grouped, built, laid out and painted; frame 16.7 ms"));
}
BENCHMARK(boardOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The round trip of one title written through the Repo until its card is painted again: the
// write, the watched query, grouping, the board's update in place and the paint.
void boardWriteToRepaintedCard(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    w.show();
    auto* view = new TaskCollectionView(&w.window);
    view->resize(1400, 800);
    view->show();
    Subscription sub = w.repo.watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList& v) {
        view->setCollection(w.collection(v));
    });
    bench::spin([&] { return view->board() && !view->board()->columns().isEmpty(); });
    BoardCards* cards = view->board()->column(GroupKey{Grouping::section, QStringLiteral("s1")})->cards();
    const QString id = cards->card(0).id;
    QString wanted;
    bool painted = false;
    QObject::connect(cards, &BoardCards::cardPainted, view, [&](const QString& t) {
        if (t == id && !wanted.isEmpty() && cards->card(0).title == wanted)
            painted = true;
    });
    int n = 0;
    for (auto _ : state) {
        wanted = QStringLiteral("Renamed %1").arg(++n);
        painted = false;
        w.repo.updateTask(id, TaskEdit{.title = wanted});
        bench::spin([&] { return painted; });
    }
    sub.cancel();
    delete view;
    state.SetLabel(label(w, "the first card of a column"));
}
BENCHMARK(boardWriteToRepaintedCard)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

// One pointer move of a dragged card between two slots of another column: the hovered target,
// the slot's growth and the repaint that shows it.
void boardDragPointerMove(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    w.show();
    auto* board = new BoardLayout(&w.window);
    board->resize(1400, 800);
    board->show();
    const TaskCollection c = w.collection(w.tasks);
    board->setCollection(c, c.groups(*w.catalog, true, QDateTime::currentDateTime()));
    QApplication::sendPostedEvents();
    BoardColumn* from = board->columns().at(0);
    BoardColumn* to = board->columns().at(1);
    BoardCards* cards = to->cards();
    const QPoint start = from->cards()->viewport()->mapToGlobal(from->cards()->cardRect(0).center());
    TaskDragController* drag = TaskDragController::start(from->cards(), from->cards()->card(0), start);
    const QPoint a = cards->viewport()->mapToGlobal(cards->slotRect(3).center());
    const QPoint b = cards->viewport()->mapToGlobal(cards->slotRect(5).center());
    bool flip = false;
    for (auto _ : state) {
        drag->moveTo((flip = !flip) ? a : b);
        board->repaint();
    }
    drag->cancel();
    delete board;
    state.SetLabel(label(w, "slot to slot"));
}
BENCHMARK(boardDragPointerMove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
