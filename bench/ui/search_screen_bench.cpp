// One keystroke in the search page over 10,000 open tasks, from the key event to the
// repainted result list: the query is matched against the page's index and the matches
// are handed to the entry list. The comment search that each keystroke also starts runs on
// the database worker; its answer is taken between rounds, outside the measurement.
#include "open_tasks_world.h"

#include "ui/kit/overlay_host.h"
#include "ui/screens/search_screen.h"
#include "ui/state/app_scope.h"
#include "ui/views/entry_list.h"

#include <QLineEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

void keystrokeToRepaintedResults(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld();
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
BENCHMARK(keystrokeToRepaintedResults)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
