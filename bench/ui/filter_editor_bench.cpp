// One keystroke in the filter editor's query field with 10,000 open tasks: the query is
// compiled against the Catalog's environment and the open tasks are counted again, which
// must fit in one frame (16 ms). Measured alone (compile, count, both), and from the key
// event to the repainted count line on a real page.
#include "core/filter.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/filter_editor.h"
#include "ui/kit/app_scope.h"
#include "ui/kit/overlay_host.h"
#include "ui/shell/catalog.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

constexpr int kTasks = 10000;

// Two queries a keystroke apart, both compiling: every round compiles and counts afresh.
const QString kQuery = QStringLiteral("(today | overdue | no date) & p1 & !#\"Project 3\" & search: mil");
const QString kQueryTyped = kQuery + QLatin1Char('k');

template <class T> T waitFor(QFuture<T> f) {
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if constexpr (std::is_void_v<T>)
        f.waitForFinished();
    else
        return f.result();
}

template <class P> void spin(P done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void exec(AppDatabase& db, const QString& sql) {
    waitFor(db.run([sql](Connection& c) { c.prepare(sql, Announce::No).execute(); }));
}

// 40 projects with 3 sections each, 30 labels on every fourth task, 10,000 open tasks
// (half dated around today, titles from a small vocabulary), and the Catalog over them.
struct World {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QList<Task> open;

    World() {
        exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39) "
                                "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                                "SELECT 1, 1, 'p' || i, 'Project ' || i, 1, i + 1 FROM n"));
        exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
                                "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                                "SELECT 1, 1, 's' || i, 'p' || (i / 3), 'Section ' || (i % 3), i % 3 FROM n"));
        exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
                                "INSERT INTO labels (created_at, updated_at, id, name, color) "
                                "SELECT 1, 1, 'l' || i, 'label' || i, 1 FROM n"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        exec(db, QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
                     "w(k, word) AS (VALUES (0, 'call'), (1, 'buy'), (2, 'email'), (3, 'plan'), (4, 'review'), "
                     "(5, 'fix'), (6, 'write'), (7, 'milk'), (8, 'garden'), (9, 'taxes'), (10, 'report')) "
                     "INSERT INTO tasks (created_at, updated_at, id, title, description, project_id, section_id, "
                     "priority, due_date, sort_order) "
                     "SELECT 1000 + i, 1000 + i, 't' || i, "
                     "(SELECT word FROM w WHERE k = i % 11) || ' ' || (SELECT word FROM w WHERE k = (i / 11) % 11) "
                     "|| ' item ' || i, "
                     "CASE WHEN i % 3 = 0 THEN 'notes about the next steps' ELSE '' END, "
                     "'p' || (i % 40), CASE WHEN i % 2 = 0 THEN 's' || ((i % 40) * 3 + i % 3) ELSE NULL END, "
                     "i % 4 + 1, CASE WHEN i % 2 = 0 THEN date('%2', ((i % 30) - 10) || ' days') ELSE NULL END, "
                     "i FROM n")
                     .arg(kTasks - 1)
                     .arg(today));
        exec(db, QStringLiteral("INSERT INTO task_labels (task_id, label_id) "
                                "SELECT id, 'l' || (CAST(substr(id, 2) AS INTEGER) % 30) FROM tasks "
                                "WHERE CAST(substr(id, 2) AS INTEGER) % 4 = 0"));
        catalog = std::make_unique<Catalog>(repo);
        spin([&] { return catalog->labels().size() == 30 && catalog->sections().size() >= 120; });
        Subscription sub = repo.watchAllOpen().listen([&](const QList<Task>& v) { open = v; });
        spin([&] { return open.size() == kTasks; });
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

int count(const CompiledFilter& filter, const World& w) {
    int n = 0;
    for (const Task& t : w.open) {
        if (filter.matches(w.catalog->filterTask(t)))
            ++n;
    }
    return n;
}

// The environment is taken from the Catalog at every keystroke, as the page does.
void filterCompile(benchmark::State& state) {
    World& w = world();
    int i = 0;
    for (auto _ : state) {
        CompiledFilter f = parseFilter(i++ % 2 ? kQueryTyped : kQuery, w.catalog->filterEnv());
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(filterCompile)->Unit(benchmark::kMicrosecond);

void filterCount(benchmark::State& state) {
    World& w = world();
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
    World& w = world();
    int i = 0;
    for (auto _ : state) {
        const CompiledFilter f = parseFilter(i++ % 2 ? kQueryTyped : kQuery, w.catalog->filterEnv());
        benchmark::DoNotOptimize(count(f, w));
    }
    state.SetLabel("10,000 open tasks");
}
BENCHMARK(filterCompileAndCount)->Unit(benchmark::kMillisecond);

void key(QWidget* target, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// A real page over the Repo and Catalog: each round types "k" and erases it, painting the
// count line after each of the two keystrokes.
void keystrokeToRepaintedCount(benchmark::State& state) {
    World& w = world();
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
