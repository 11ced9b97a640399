// The activity page over a log of 10,000 entries about the 10,000 open tasks: from opening to
// the first 200 rows painted, and from "Show older" at 1,800 rows to 2,000 rows painted. Both
// include the undo checks that each build asks the database for the rows near the view (the
// tasks' rows are read).
#include "open_tasks_world.h"

#include "ui/kit/overlay_host.h"
#include "ui/settings/activity_list.h"
#include "ui/settings/activity_screen.h"
#include "ui/state/app_scope.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

constexpr int kEntries = 10000;

// Adds, edits, completions, moves and priority changes, 8 minutes apart back from now, so that
// the rows spread over about two months of day headings.
OpenTasksWorld& activityWorld() {
    static OpenTasksWorld* w = [] {
        OpenTasksWorld* world = &openTasksWorld();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        wait(world->db.run([now](Connection& c) {
            c.prepare(QStringLiteral("DELETE FROM activity"), Announce::No).execute();
            auto insert = c.prepare(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "INSERT INTO activity (id, event, entity_type, entity_id, project_id, title, field, "
                    "old_value, "
                    "new_value, at_ms, device) SELECT printf('%032d', i), "
                    "CASE i % 5 WHEN 0 THEN 'add' WHEN 2 THEN 'complete' WHEN 3 THEN 'move' ELSE 'edit' END, "
                    "'task', 't' || i, 'p' || (i % 40), 'Entry ' || i || ' about a task with a longer "
                    "title', "
                    "CASE i % 5 WHEN 1 THEN 'title' WHEN 3 THEN 'project_id' WHEN 4 THEN 'priority' END, "
                    "CASE i % 5 WHEN 1 THEN 'Old title ' || i WHEN 3 THEN 'inbox' WHEN 4 THEN '1' END, "
                    "CASE i % 5 WHEN 1 THEN 'New title ' || i WHEN 3 THEN 'p' || (i % 40) WHEN 4 THEN '4' "
                    "END, "
                    "? - i * 480000, 'bench' FROM n"),
                Announce::No);
            insert.bindList({sqlValue(kEntries - 1), sqlValue(now)});
            insert.execute();
        }));
        return world;
    }();
    return *w;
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
    // The query answered with `rows` entries and every undo check answered.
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
    OpenTasksWorld& w = activityWorld();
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
BENCHMARK(openToFirstPage)->Unit(benchmark::kMillisecond);

void showOlderTo2000(benchmark::State& state) {
    OpenTasksWorld& w = activityWorld();
    int checks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Page page(w);
        page.waitFor(ActivityScreen::kPage);
        while (page.screen->limit() < 1800) {
            page.screen->showOlder();
            page.waitFor(page.screen->limit());
        }
        const int before = page.screen->undoChecks();
        state.ResumeTiming();
        page.screen->showOlder();
        page.waitFor(2000);
        state.PauseTiming();
        checks = page.screen->undoChecks() - before;
        page.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = 2000;
    state.counters["new undo checks"] = checks;
}
BENCHMARK(showOlderTo2000)->Unit(benchmark::kMillisecond);

} // namespace
