// A saved filter's screen over 10,000 and 100,000 open tasks: its answer to a Catalog notification that
// changes nothing it reads, and one title written until the screen shows it (the query compiled again, every
// task matched, the matches grouped and handed to the list in place).
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/screens/place_screens.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/entry_list.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace kelvarin;

namespace {

// Open tasks in three projects, every fifth with one of four labels, a third of them
// dated, and two saved filters: one branch and three branches.
struct World {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    std::unique_ptr<Catalog> catalog;
    QWidget window;
    NavStack* stack = nullptr;
    QString single;
    QString several;

    explicit World(int count) {
        const QString tasks =
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority, due_date, "
                "sort_order) SELECT 1000 + i, 1000 + i, 't' || i, 'Task number ' || i, "
                "CASE i % 3 WHEN 0 THEN 'work' WHEN 1 THEN 'home' ELSE 'club' END, i % 4 + 1, "
                "CASE WHEN i % 3 = 0 THEN '2026-12-' || printf('%02d', i % 28 + 1) ELSE NULL END, i "
                "FROM n")
                .arg(count - 1);
        bench::wait(db.run([tasks](Connection& c) {
            for (const char* sql : {
                     "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES "
                     "(1, 1, 'work', 'Work', 1), (1, 1, 'home', 'Home', 2), (1, 1, 'club', 'Club', 3)",
                     "INSERT INTO labels (created_at, updated_at, id, name, color) VALUES "
                     "(1, 1, 'l0', 'errand', 1), (1, 1, 'l1', 'call', 1), (1, 1, 'l2', 'read', 1), "
                     "(1, 1, 'l3', 'buy', 1)",
                 })
                c.prepare(QString::fromLatin1(sql), Announce::No).execute();
            c.prepare(tasks, Announce::No).execute();
            c.prepare(QStringLiteral("INSERT INTO task_labels (task_id, label_id) SELECT id, 'l' || "
                                     "(CAST(substr(id, 2) AS INTEGER) % 4) FROM tasks WHERE "
                                     "CAST(substr(id, 2) AS INTEGER) % 5 = 0"),
                      Announce::No)
                .execute();
        }));
        catalog = std::make_unique<Catalog>(repo);
        single =
            bench::wait(repo.createFilter(1, QStringLiteral("Focus"), QStringLiteral("(p1 | p2) & !#Club")));
        several = bench::wait(repo.createFilter(
            1, QStringLiteral("Mix"), QStringLiteral("p1, #Work & @errand, due before: next week")));
        bench::spin([&] { return catalog->filter(several).has_value() && catalog->labels().size() == 4; });
        window.resize(900, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new NavStack(&window);
        layout->addWidget(stack);
        new OverlayHost(&window);
        new AppScope(&window, *catalog, repo);
        window.show();
    }
};

// One world per size, made on first use and kept for the run.
World& world(int count) {
    static std::map<int, World*> made;
    World*& w = made[count];
    if (!w)
        w = new World(count);
    return *w;
}

void filterScreenRebuild(benchmark::State& state) {
    const int count = int(state.range(2));
    World& w = world(count);
    const QString id = state.range(0) == 0 ? w.single : w.several;
    QWidget* screen = w.stack->push([id](QWidget* parent) { return makeFilterScreen(parent, id); });
    auto shown = [screen] {
        for (EntryList* list : screen->findChildren<EntryList*>()) {
            for (int i = 0; list->isVisible() && i < list->entryCount(); ++i) {
                if (std::holds_alternative<TaskEntry>(list->entry(i)))
                    return true;
            }
        }
        return false;
    };
    bench::spin(shown);
    Rebuilder* rebuilder = screen->findChild<Rebuilder*>();
    if (!rebuilder) {
        state.SkipWithError("the screen does not follow the Catalog");
        return;
    }
    const bool write = state.range(1) == 1;
    static int n = 0; // across runs, so that every write changes the title
    const QList<EntryList*> lists = screen->findChildren<EntryList*>();
    const auto writeTitle = [&] {
        const QString wanted = QStringLiteral("Renamed %1").arg(++n);
        w.repo.updateTask(QStringLiteral("t0"), TaskEdit{.title = wanted});
        bench::spin([&] {
            for (EntryList* list : lists) {
                const int row = list->isVisible() ? list->indexOfTask(QStringLiteral("t0")) : -1;
                if (row >= 0 && std::get<TaskEntry>(list->entry(row)).row.task->title == wanted)
                    return true;
            }
            return false;
        });
    };
    // Untimed: the screen's first layout of every row, so that the first timed write does not
    // pay for it (at 100,000 tasks the benchmark may run that write alone).
    if (write)
        writeTitle();
    for (auto _ : state) {
        if (!write) {
            Q_EMIT w.catalog->changed();
            rebuilder->flush();
            continue;
        }
        writeTitle();
    }
    w.stack->replaceAll([](QWidget* parent) { return new QWidget(parent); });
    // Outside an event loop a replaced screen's deferred deletion never comes by itself, and a
    // screen left alive would keep following its queries through the runs that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.SetLabel(
        QStringLiteral("%1 open tasks, %2, %3")
            .arg(count)
            .arg(state.range(0) == 0 ? QStringLiteral("one branch") : QStringLiteral("three branches"))
            .arg(write ? QStringLiteral("one title written") : QStringLiteral("unchanged notification"))
            .toStdString());
}
BENCHMARK(filterScreenRebuild)->ArgsProduct({{0, 1}, {0, 1}, {10000, 100000}})->Unit(benchmark::kMillisecond);

} // namespace
