// Opening a project whose tasks all sit in one list (no sections; every tenth task a sub-task,
// every third dated, every seventh with a description), at 10,000 and 100,000 tasks, until the
// list has painted its first rows:
// - projectScreenOpenUntilPainted: the project screen pushed on a stack, its query, grouping,
//   entries, layout and the first paint through the event loop, as a user opens it;
// - projectQueryDelivered: its query alone, from the listen to the first delivery;
// - projectListShownUntilPainted: the rest: the delivered tasks handed to a new collection view,
//   grouped, turned into entries, laid out and painted;
// - bareListViewUntilPainted: the floor, a bare QListView (uniform rows) over the same rows as
//   plain text;
// - projectListShortThenFullUntilPainted: the whole list handed to a list that shows its first
//   200 rows, as after an early first delivery, until painted again;
// - projectScreenWholeListAfterTop: the screen shows the top of its list first; from that paint
//   until the whole list has come and painted, with the longest turn of the event loop meanwhile;
// - projectTopDelivered: the top the screen reads first, alone;
// - projectScreenReopenedRightAfterClose: the screen opened, painted and closed at once, as a
//   user who went back, then opened again: from the second push until its first paint (the
//   first screen's reads of the whole list were still under way when it closed).
// All of them: --benchmark_filter='UntilPainted|QueryDelivered|WholeListAfterTop|TopDelivered|Reopened';
// the list alone: --benchmark_filter='projectList'.
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/place_screens.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/entry_list.h"
#include "ui/views/task_collection.h"
#include "ui/views/task_tree.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QWidget>

#include "bench_support.h"
#include "one_project_rows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace kelvarin;

namespace {

struct OneListWorld {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    TaskList tasks;

    explicit OneListWorld(int count) {
        bench::wait(db.run([count](Connection& c) { bench::insertOneProject(c, count); }));
        catalog = std::make_unique<Catalog>(repo);
        bench::spin([&] { return catalog->project(QStringLiteral("p")).has_value(); });
        window.resize(900, 800);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        window.show();
        Subscription sub =
            repo.watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList& v) { tasks = v; });
        bench::spin([&] { return tasks.size() == count; });
        // The Catalog's own first reads are done before anything is measured.
        bench::wait(db.run([](Connection&) {}));
        QCoreApplication::processEvents();
    }
};

OneListWorld& world(int count) {
    static std::map<int, OneListWorld*> made;
    OneListWorld*& w = made[count];
    if (!w)
        w = new OneListWorld(count);
    return *w;
}

// Turns the event loop until `list` has painted a task row.
void spinUntilPainted(EntryList* list) {
    bool painted = false;
    const QMetaObject::Connection c =
        QObject::connect(list, &EntryList::taskPainted, list, [&painted] { painted = true; });
    bench::spin([&] { return painted; });
    QObject::disconnect(c);
}

// Pushes the project screen on `stack` and waits for its first paint; the entries shown.
int openProjectScreen(NavStack* stack) {
    QWidget* screen =
        stack->push([](QWidget* parent) { return makeProjectScreen(parent, QStringLiteral("p"), false); });
    EntryList* list = screen->findChild<EntryList*>();
    list->setReportPaints(true);
    spinUntilPainted(list);
    return list->entryCount();
}

NavStack* shownStack(QWidget& window) {
    auto* stack = new NavStack(&window);
    stack->resize(window.size());
    stack->show();
    QCoreApplication::processEvents();
    return stack;
}

// Closes the screen on `stack` and waits for the worker: the list's full read goes on after the
// first paint, and the next open starts after it, as an open does that a user makes.
void closeAndSettle(OneListWorld& w, NavStack* stack) {
    delete stack;
    bench::wait(w.db.run([](Connection&) {}));
    QCoreApplication::processEvents();
}

// One open before the measured ones, so that the first measured open finds the worker idle and
// the caches warm, as every later one does.
void warmUp(OneListWorld& w) {
    NavStack* stack = shownStack(w.window);
    (void)openProjectScreen(stack);
    closeAndSettle(w, stack);
}

void projectScreenOpenUntilPainted(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    warmUp(w);
    int entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NavStack* stack = shownStack(w.window);
        state.ResumeTiming();
        entries = openProjectScreen(stack);
        state.PauseTiming();
        closeAndSettle(w, stack);
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.SetLabel(QStringLiteral("%1 tasks, push to first paint").arg(state.range(0)).toStdString());
}
BENCHMARK(projectScreenOpenUntilPainted)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

void projectScreenReopenedRightAfterClose(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    warmUp(w);
    int entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NavStack* first = shownStack(w.window);
        (void)openProjectScreen(first);
        delete first;
        NavStack* stack = shownStack(w.window);
        state.ResumeTiming();
        entries = openProjectScreen(stack);
        state.PauseTiming();
        closeAndSettle(w, stack);
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.SetLabel(
        QStringLiteral("%1 tasks, push after a close to first paint").arg(state.range(0)).toStdString());
}
BENCHMARK(projectScreenReopenedRightAfterClose)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// After the top of the list has painted, until the whole list is there and has painted again;
// `longest_turn_ms` is the longest the window went without handling its events meanwhile, and
// `top_first` the share of opens whose top painted before the whole list came.
void projectScreenWholeListAfterTop(benchmark::State& state) {
    const int count = int(state.range(0));
    OneListWorld& w = world(count);
    warmUp(w);
    qint64 longest = 0;
    int topFirst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NavStack* stack = shownStack(w.window);
        QWidget* screen = stack->push(
            [](QWidget* parent) { return makeProjectScreen(parent, QStringLiteral("p"), false); });
        auto* view = screen->findChild<TaskCollectionView*>();
        EntryList* list = view->list();
        list->setReportPaints(true);
        spinUntilPainted(list);
        const auto whole = [&] {
            return !view->collection().firstRowsOnly && view->collection().tasks.size() == count;
        };
        topFirst += whole() ? 0 : 1;
        state.ResumeTiming();
        bool painted = false;
        const QMetaObject::Connection c =
            QObject::connect(list, &EntryList::taskPainted, list, [&painted] { painted = true; });
        bool seenWhole = whole();
        QElapsedTimer turn;
        while (!seenWhole || !painted) {
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longest = std::max(longest, turn.nsecsElapsed());
            if (!seenWhole && whole()) {
                seenWhole = true;
                painted = false;
            }
        }
        QObject::disconnect(c);
        state.PauseTiming();
        closeAndSettle(w, stack);
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = double(longest) / 1e6;
    state.counters["top_first"] = double(topFirst) / double(state.iterations());
    state.SetLabel(QStringLiteral("%1 tasks, top painted to whole list painted").arg(count).toStdString());
}
BENCHMARK(projectScreenWholeListAfterTop)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

void projectListShownUntilPainted(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new TaskCollectionView(&w.window);
        view->resize(w.window.size());
        view->list()->setReportPaints(true);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        TaskCollection c;
        c.tasks = w.tasks;
        c.defaultGrouping = Grouping::section;
        c.projectId = QStringLiteral("p");
        view->setCollection(c);
        view->show();
        spinUntilPainted(view->list());
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(
        QStringLiteral("%1 tasks, delivered list to first paint").arg(state.range(0)).toStdString());
}
BENCHMARK(projectListShownUntilPainted)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// A list first shown with the top rows of the project (an early delivery of 200), then handed
// the whole list: from the second delivery until the list has painted again.
void projectListShortThenFullUntilPainted(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    TaskList front;
    for (qsizetype i = 0; i < 200; ++i)
        front.append(w.tasks.row(i));
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new TaskCollectionView(&w.window);
        view->resize(w.window.size());
        view->list()->setReportPaints(true);
        TaskCollection c;
        c.tasks = front;
        c.defaultGrouping = Grouping::section;
        c.projectId = QStringLiteral("p");
        view->setCollection(c);
        view->show();
        spinUntilPainted(view->list());
        c.tasks = w.tasks;
        state.ResumeTiming();
        view->setCollection(c);
        spinUntilPainted(view->list());
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(
        QStringLiteral("%1 tasks after 200, full delivery to paint").arg(state.range(0)).toStdString());
}
BENCHMARK(projectListShortThenFullUntilPainted)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// The End key pressed right after the first paint, until the last row is painted: the rows not
// measured yet are measured down to it first.
void endKeyRightAfterOpen(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new TaskCollectionView(&w.window);
        view->resize(w.window.size());
        EntryList* list = view->list();
        list->setReportPaints(true);
        TaskCollection c;
        c.tasks = w.tasks;
        c.defaultGrouping = Grouping::section;
        c.projectId = QStringLiteral("p");
        view->setCollection(c);
        view->show();
        spinUntilPainted(list);
        list->setFocus(Qt::TabFocusReason);
        const QString last = w.tasks.row(w.tasks.size() - 1)->id;
        state.ResumeTiming();
        bool painted = false;
        QObject::connect(list, &EntryList::taskPainted, list,
                         [&](const QString& id) { painted |= id == last; });
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        bench::spin([&] { return painted; });
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(
        QStringLiteral("%1 tasks, End until the last row is painted").arg(state.range(0)).toStdString());
}
BENCHMARK(endKeyRightAfterOpen)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// One more task toggled into a selection (and out again) while the list is scrolled to its middle,
// each until the list is repainted: the rows keep their heights while a selection lasts.
void toggleInSelectionScrolledDeep(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    auto* host = new QWidget(&w.window);
    host->resize(w.window.size());
    auto* selection = new Selection(host);
    new SelectionScope(host, *selection);
    auto* view = new TaskCollectionView(host);
    view->resize(host->size());
    EntryList* list = view->list();
    list->setReportPaints(true);
    TaskCollection c;
    c.tasks = w.tasks;
    c.defaultGrouping = Grouping::section;
    c.projectId = QStringLiteral("p");
    view->setCollection(c);
    host->show();
    spinUntilPainted(list);
    selection->toggle(w.tasks.row(0)->id);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    list->viewport()->repaint();
    const QString id = std::get<TaskEntry>(list->entry(list->indexAt(QPoint(10, 10)).row())).row.task->id;
    for (auto _ : state) {
        selection->toggle(id);
        list->viewport()->repaint();
    }
    delete host;
    QCoreApplication::processEvents();
    state.SetLabel(
        QStringLiteral("%1 tasks, a toggle and a repaint per iteration").arg(state.range(0)).toStdString());
}
BENCHMARK(toggleInSelectionScrolledDeep)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// The screen's query alone: from the listen to the first delivery on this thread.
void projectQueryDelivered(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    for (auto _ : state) {
        bool delivered = false;
        Subscription sub =
            w.repo.watchProjectTasks(QStringLiteral("p")).listen([&](const TaskList&) { delivered = true; });
        bench::spin([&] { return delivered; });
        state.PauseTiming();
        sub.cancel();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(QStringLiteral("%1 tasks, listen to first delivery").arg(state.range(0)).toStdString());
}
BENCHMARK(projectQueryDelivered)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// The top of the screen's list alone, as the screen reads it before the whole list.
void projectTopDelivered(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    qsizetype rows = 0;
    for (auto _ : state) {
        QFuture<TaskList> top = w.repo.readProjectTop(QStringLiteral("p"), QStringList(), true, 80);
        bench::spin([&] { return top.isFinished(); });
        rows = top.result().size();
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(QStringLiteral("%1 tasks, the top of the list").arg(state.range(0)).toStdString());
}
BENCHMARK(projectTopDelivered)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

// The rows' titles as plain text.
class TitleModel : public QAbstractListModel {
public:
    explicit TitleModel(TaskList tasks)
        : m_tasks(std::move(tasks)) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_tasks.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? QVariant(m_tasks.row(index.row())->title) : QVariant();
    }

private:
    TaskList m_tasks;
};

class PaintSpy : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable bool painted = false;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        painted = true;
    }
};

void bareListViewUntilPainted(benchmark::State& state) {
    OneListWorld& w = world(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new QListView(&w.window);
        view->resize(w.window.size());
        view->setUniformItemSizes(true);
        auto* spy = new PaintSpy(view);
        view->setItemDelegate(spy);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        auto* model = new TitleModel(w.tasks);
        model->setParent(view);
        view->setModel(model);
        view->show();
        bench::spin([&] { return spy->painted; });
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(QStringLiteral("%1 tasks, floor").arg(state.range(0)).toStdString());
}
BENCHMARK(bareListViewUntilPainted)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
