// The activity page over a log of 10,000 or 100,000 entries about the 10,000 open tasks: from
// opening to the first 200 rows painted, and "Show older" from the press until the new page is
// painted. Both include the undo checks that each build asks the database for the rows near
// the view (the tasks' rows are read).
//
// showOlder/<log entries>/<rows shown>: the list is scrolled to its end, where the button is,
// so that the new rows are the ones painted. Under `valgrind --tool=callgrind
// --collect-atstart=no` only the press to paint is counted, on the main thread.
#include "open_tasks_world.h"

#include "ui/kit/overlay_host.h"
#include "ui/settings/activity_list.h"
#include "ui/settings/activity_screen.h"
#include "ui/state/app_scope.h"

#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

// Adds, edits, completions, moves and priority changes, 8 minutes apart back from now (at
// 100,000 entries that reaches about 18 months back), so that the rows spread over many day
// headings.
OpenTasksWorld& activityWorld(int entries) {
    static int logged = 0;
    OpenTasksWorld* world = &openTasksWorld();
    if (logged == entries)
        return *world;
    logged = entries;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    wait(world->db.run([now, entries](Connection& c) {
        c.prepare(QStringLiteral("DELETE FROM activity"), Announce::No).execute();
        auto insert = c.prepare(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO activity (id, event, entity_type, entity_id, project_id, title, field, "
                "old_value, new_value, at_ms, device) SELECT printf('%032d', i), "
                "CASE i % 5 WHEN 0 THEN 'add' WHEN 2 THEN 'complete' WHEN 3 THEN 'move' ELSE 'edit' END, "
                "'task', 't' || (i % 10000), 'p' || (i % 40), "
                "'Entry ' || i || ' about a task with a longer title', "
                "CASE i % 5 WHEN 1 THEN 'title' WHEN 3 THEN 'project_id' WHEN 4 THEN 'priority' END, "
                "CASE i % 5 WHEN 1 THEN 'Old title ' || i WHEN 3 THEN 'inbox' WHEN 4 THEN '1' END, "
                "CASE i % 5 WHEN 1 THEN 'New title ' || i WHEN 3 THEN 'p' || (i % 40) WHEN 4 THEN '4' "
                "END, "
                "? - i * 480000, 'bench' FROM n"),
            Announce::No);
        insert.bindList({sqlValue(entries - 1), sqlValue(now)});
        insert.execute();
    }));
    return *world;
}

struct Page {
    explicit Page(OpenTasksWorld& w) {
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        new OverlayHost(window.get());
        new AppScope(window.get(), *w.catalog, w.repo);
        screen = new ActivityScreen(window.get());
        screen->resize(900, 800);
        window->show();
    }
    // The query answered with `rows` entries, every undo check answered, and the view painted.
    void waitFor(int rows) const {
        spin([&] {
            return screen->entries() && screen->entries()->size() == rows && screen->pendingChecks() == 0;
        });
        screen->list()->viewport()->repaint();
    }
    std::unique_ptr<QWidget> window;
    ActivityScreen* screen = nullptr;
};

void openToFirstPage(benchmark::State& state) {
    OpenTasksWorld& w = activityWorld(int(state.range(0)));
    int checks = 0;
    for (auto _ : state) {
        Page page(w);
        page.waitFor(ActivityScreen::kPage);
        checks = page.screen->undoChecks();
        state.PauseTiming();
        page.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = ActivityScreen::kPage;
    state.counters["undo checks"] = checks;
}
BENCHMARK(openToFirstPage)->ArgName("log")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void pressToPaint(Page& page, QPushButton* older, int rows) {
    CALLGRIND_TOGGLE_COLLECT;
    older->click();
    page.waitFor(rows);
    CALLGRIND_TOGGLE_COLLECT;
}

void showOlder(benchmark::State& state) {
    OpenTasksWorld& w = activityWorld(int(state.range(0)));
    const int shown = int(state.range(1));
    int checks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Page page(w);
        page.waitFor(ActivityScreen::kPage);
        while (page.screen->limit() < shown) {
            page.screen->showOlder();
            page.waitFor(page.screen->limit());
        }
        ActivityList* list = page.screen->list();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        page.waitFor(shown);
        auto* older = page.screen->findChild<QPushButton*>(QStringLiteral("showOlder"));
        const int before = page.screen->undoChecks();
        state.ResumeTiming();
        pressToPaint(page, older, shown + ActivityScreen::kPage);
        state.PauseTiming();
        checks = page.screen->undoChecks() - before;
        page.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["new undo checks"] = checks;
}
BENCHMARK(showOlder)
    ->ArgNames({"log", "shown"})
    ->Args({10000, 200})
    ->Args({10000, 1800})
    ->Args({100000, 200})
    ->Args({100000, 1800})
    ->Unit(benchmark::kMillisecond);

} // namespace
