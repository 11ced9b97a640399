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
    // Each round types "k" and erases it again; both texts match the same tasks.
    struct Case {
        const char* label;
        const char* query;
    };
    static const Case cases[] = {
        {"words, a few hundred matches", "review mil"},
        {"filter, a few hundred matches", "p1 & search: mil"},
        {"words, every task matches", "item"},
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
    for (auto _ : state) {
        key(page->field(), Qt::Key_K, QStringLiteral("k"));
        list->viewport()->repaint();
        key(page->field(), Qt::Key_Backspace, QString());
        list->viewport()->repaint();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = list->entryCount();
    state.counters["keystrokes"] = benchmark::Counter(double(state.iterations()) * 2);
    state.SetLabel(std::string(c.label) + ", 2 keystrokes and 2 paints per iteration");
}
BENCHMARK(keystrokeToRepaintedResults)
    ->ArgsProduct({{0, 1, 2}, {kOpenTasks}})
    ->Args({2, 100000})
    ->ArgNames({"case", "tasks"})
    ->Unit(benchmark::kMillisecond);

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
