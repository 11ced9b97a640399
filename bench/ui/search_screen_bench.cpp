// One keystroke in the search page over 10,000 open tasks (100,000 too where every task
// matches), from the key event to the
// repainted result list: the query is matched against the page's index and the matches
// are handed to the entry list. The comment search that each keystroke also starts runs on
// the database worker; its answer is taken between rounds, outside the measurement.
#include "open_tasks_world.h"

#include "ui/kit/overlay_host.h"
#include "ui/screens/search_screen.h"
#include "ui/state/app_scope.h"
#include "ui/views/entry_list.h"
#include "ui/views/entry_rows.h"

#include <QLineEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <variant>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

void keystrokeToRepaintedResults(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld(int(state.range(1)));
    // Each round types a letter and erases it again. Both texts match the same tasks, but
    // in the third case the letter leaves no match and erasing it brings every task back.
    struct Case {
        const char* label;
        const char* query;
        Qt::Key key;
        const char* text;
    };
    static const Case cases[] = {
        {"words, a few hundred matches", "review mil", Qt::Key_K, "k"},
        {"filter, a few hundred matches", "p1 & search: mil", Qt::Key_K, "k"},
        {"words, every task matches, then none", "item", Qt::Key_K, "k"},
        {"words, every task matches", "ite", Qt::Key_M, "m"},
    };
    const Case& c = cases[state.range(0)];
    const QString query = QString::fromUtf8(c.query);
    QWidget window;
    window.resize(900, 800);
    new OverlayHost(&window);
    AppScope scope(&window, *w.catalog, w.repo);
    auto* page = new SearchScreen(&window);
    page->resize(900, 800);
    window.show();
    page->field()->setText(query);
    EntryList* list = page->results();
    spin([&] { return list->entryCount() > 1; });
    // The first layout measures every row; it is not a keystroke's.
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    int typedEntries = 0;
    for (auto _ : state) {
        key(page->field(), c.key, QString::fromUtf8(c.text));
        list->viewport()->repaint();
        typedEntries = list->entryCount();
        key(page->field(), Qt::Key_Backspace, QString());
        list->viewport()->repaint();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = list->entryCount();
    state.counters["typed"] = typedEntries; // entries with the letter typed
    state.counters["keystrokes"] = benchmark::Counter(double(state.iterations()) * 2);
    // The time of one keystroke and its paint, in seconds (the goals are per key).
    state.counters["per_key"] = benchmark::Counter(double(state.iterations()) * 2,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(c.label) + ", 2 keystrokes and 2 paints per iteration");
}
BENCHMARK(keystrokeToRepaintedResults)
    ->ArgsProduct({{0, 1, 2, 3}, {kOpenTasks}})
    ->Args({2, 100000})
    ->Args({3, 100000})
    ->ArgNames({"case", "tasks"})
    ->Unit(benchmark::kMillisecond);

// The first key in a search page just opened over every open task, all of which match it,
// until the results are painted: the page's index is already built, the result list is not.
void firstKeystrokeToRepaintedResults(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld(int(state.range(0)));
    QWidget window;
    window.resize(900, 800);
    new OverlayHost(&window);
    AppScope scope(&window, *w.catalog, w.repo);
    window.show();
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new SearchScreen(&window);
        page->resize(900, 800);
        page->show();
        spin([&] { return page->indexedTasks() == int(w.open.size()); });
        QCoreApplication::processEvents();
        state.ResumeTiming();
        key(page->field(), Qt::Key_I, QStringLiteral("i"));
        page->results()->viewport()->repaint();
        state.PauseTiming();
        state.counters["entries"] = page->results()->entryCount();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(firstKeystrokeToRepaintedResults)->Arg(kOpenTasks)->Arg(100000)->Unit(benchmark::kMillisecond);

// A title written through the Repo until the search page, where every task matches, has
// painted that row again: the delivery, the index following it, the matching and the paint.
void writeToRepaintedResults(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld(int(state.range(0)));
    QWidget window;
    window.resize(900, 800);
    new OverlayHost(&window);
    AppScope scope(&window, *w.catalog, w.repo);
    auto* page = new SearchScreen(&window);
    page->resize(900, 800);
    window.show();
    page->field()->setText(QStringLiteral("item"));
    EntryList* list = page->results();
    spin([&] { return list->entryCount() > 1; });
    list->setReportPaints(true);
    const QString id = QStringLiteral("t0");
    bool painted = false;
    QString wanted;
    static int n = 0; // across runs, so that every write changes the title
    QObject::connect(list, &EntryList::taskPainted, page, [&](const QString& t) {
        if (t != id || wanted.isEmpty())
            return;
        const int row = list->indexOfTask(id);
        if (row >= 0 && std::get<TaskEntry>(list->entry(row)).row.task->title == wanted)
            painted = true;
    });
    for (auto _ : state) {
        wanted = QStringLiteral("Renamed item %1").arg(++n);
        painted = false;
        w.repo.updateTask(id, TaskEdit{.title = wanted});
        spin([&] { return painted; });
    }
    state.counters["entries"] = list->entryCount();
}
BENCHMARK(writeToRepaintedResults)
    ->Arg(kOpenTasks)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
