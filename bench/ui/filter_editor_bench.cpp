// One keystroke in the filter editor's query field with 10,000 open tasks: the query is
// compiled against the Catalog's environment and the open tasks are counted again, which
// must fit in one frame (16 ms). Measured alone (compile, count, both), and from the key
// event to the repainted count line on a real page.
#include "open_tasks_world.h"

#include "core/filter.h"
#include "ui/editing/filter_editor.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

// Two queries a keystroke apart, both compiling: every round compiles and counts afresh.
const QString kQuery = QStringLiteral("(today | overdue | no date) & p1 & !#\"Project 3\" & search: mil");
const QString kQueryTyped = kQuery + QLatin1Char('k');

int count(const CompiledFilter& filter, const OpenTasksWorld& w) {
    int n = 0;
    for (const Task& t : w.open) {
        if (filter.matches(w.catalog->filterTask(t)))
            ++n;
    }
    return n;
}

// The environment is taken from the Catalog at every keystroke, as the page does.
void filterCompile(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld();
    int i = 0;
    for (auto _ : state) {
        CompiledFilter f = parseFilter(i++ % 2 ? kQueryTyped : kQuery, w.catalog->filterEnv());
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(filterCompile)->Unit(benchmark::kMicrosecond);

void filterCount(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld();
    const CompiledFilter f = parseFilter(kQueryTyped, w.catalog->filterEnv());
    int n = 0;
    for (auto _ : state) {
        n = count(f, w);
        benchmark::DoNotOptimize(n);
    }
    state.counters["matches"] = n;
    state.SetLabel("10,000 open tasks");
}
BENCHMARK(filterCount)->Unit(benchmark::kMillisecond);

void filterCompileAndCount(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld();
    int i = 0;
    for (auto _ : state) {
        const CompiledFilter f = parseFilter(i++ % 2 ? kQueryTyped : kQuery, w.catalog->filterEnv());
        benchmark::DoNotOptimize(count(f, w));
    }
    state.SetLabel("10,000 open tasks");
}
BENCHMARK(filterCompileAndCount)->Unit(benchmark::kMillisecond);

// A real page over the Repo and Catalog: each round types "k" and erases it, painting the
// count line after each of the two keystrokes.
void keystrokeToRepaintedCount(benchmark::State& state) {
    OpenTasksWorld& w = openTasksWorld();
    QWidget window;
    window.resize(900, 800);
    new OverlayHost(&window);
    AppScope scope(&window, *w.catalog, w.repo);
    auto* page = new FilterEditorPage(std::nullopt, kQuery, &window);
    page->resize(900, 800);
    window.show();
    auto countLine = [page]() -> QLabel* {
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text().endsWith(QLatin1String("right now.")))
                return l;
        }
        return nullptr;
    };
    // The page's own watch of the open tasks has delivered once it counts more than nothing.
    spin([&] { return countLine() && !countLine()->text().startsWith(QLatin1String("0 ")); });
    QLabel* line = countLine();
    auto* field = page->findChild<QPlainTextEdit*>();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        key(field, Qt::Key_K, QStringLiteral("k"));
        line->repaint();
        key(field, Qt::Key_Backspace, QString());
        line->repaint();
    }
    state.counters["keystrokes"] = benchmark::Counter(double(state.iterations()) * 2);
    state.SetLabel("2 keystrokes and 2 paints per iteration, 10,000 open tasks");
}
BENCHMARK(keystrokeToRepaintedCount)->Unit(benchmark::kMillisecond);

} // namespace
