// The detail page of a busy task: 50 sub-tasks and 200 comments, 40 of them carrying a
// 1600 x 1200 photo. From building the page until its first full paint (rows, tiles, cards
// and thumbnails all shown), and from one comment written through the Repo until the page
// shows it and has painted again.
#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/attachment_store.h"
#include "ui/editing/task_detail.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/task_tile.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

// Times a task page against a real database and window. One World, built at first use, holds the
// storage, Repo, Catalog and window for both benchmarks, and each of them makes its own
// TaskDetailPage as a child of that window. World::complete() is the shared finish line: spin
// polls it until the visible rows, comments and thumbnails reach exact counts. Because of that, a
// benchmark that adds data must take it out again before anyone waits for kComments.
constexpr int kSubtasks = 50;
constexpr int kComments = 200;
constexpr int kPhotoEvery = 5; // 40 of the 200

using bench::spin;

// Searches the whole tree below root by type and object name. isVisible() is false while any
// ancestor is hidden, so widgets that were built but not yet shown do not count.
template <class W> int shown(const QWidget* root, const QString& name) {
    int n = 0;
    for (const W* w : root->findChildren<W*>(name)) {
        if (w->isVisible())
            ++n;
    }
    return n;
}

// A photo-like picture that JPEG cannot shrink to nothing: gradients and a grid.
QImage photo(int seed) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1600, 1200);
    // The modulo keeps the hue within 0 to 359: seed 4 gives 148 here and 268 for the far corner.
    // Callers use seeds 5 apart, which moves the hue by 185 each time, so the 40 photos all start
    // from different hues.
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setPen(QColor(255, 255, 255, 90));
    for (int x = seed % 23; x < 1600; x += 23)
        p.drawLine(x, 0, 1600 - x, 1200);
    return image;
}

struct World {
    // Members are destroyed in reverse order, so the directory must come first: the database file
    // and the attachments live in it. The window comes after the Catalog and Repo, so its children
    // go before the objects they were given.
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    Catalog catalog{repo};
    AttachmentStore store{repo, dir.filePath(QStringLiteral("attachments"))};
    QWidget window;
    QString taskId;

    World() {
        catalog.attachments = &store;
        spin([&] { return catalog.inbox().has_value(); });
        taskId = bench::wait(
            repo.addTask(QStringLiteral("Plan the trip"),
                         NewTask{.description = QStringLiteral("Flights, hotel and the tickets.")}));
        for (int i = 0; i < kSubtasks; ++i) {
            const QString id = bench::wait(
                repo.addTask(QStringLiteral("Sub-task %1").arg(i + 1), NewTask{.parentId = taskId}));
            // Completes sub-tasks 0, 3, up to 48, 17 in all. complete() still expects all 50
            // tiles, so the page has to show finished ones too.
            if (i % 3 == 0)
                (void)bench::wait(repo.completeTask(id));
        }
        for (int i = 0; i < kComments; ++i) {
            // True for i = 4, 9, up to 199. An attached photo has to appear as a comment as well,
            // since complete() waits for 200 comments while only 160 are written as text.
            if (i % kPhotoEvery == kPhotoEvery - 1) {
                const QString file = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
                photo(i).save(file, "JPEG", 85);
                (void)bench::wait(
                    store.attachFile(taskId, file, QStringLiteral("photo-%1.jpg").arg(i), std::nullopt));
            } else {
                (void)bench::wait(
                    repo.addComment(taskId, QStringLiteral("Comment %1 about the plan, with a few more "
                                                           "words so that it wraps like a real one.")
                                                .arg(i + 1)));
            }
        }
        window.resize(900, 1000);
        new OverlayHost(&window);
        new AppScope(&window, catalog, repo);
        window.show();
        QCoreApplication::processEvents();
    }

    // The page must be a TaskDetailPage, as the cast is unchecked. loaded() comes first and spares
    // the tree searches until the data is there. The thumbnail count is fixed, so added comments
    // must not carry photos.
    [[nodiscard]] bool complete(const QWidget* page, int comments) const {
        const auto* p = static_cast<const TaskDetailPage*>(page);
        return p->loaded() && shown<TaskTile>(page, QStringLiteral("subtask")) == kSubtasks &&
               shown<QFrame>(page, QStringLiteral("comment")) == comments &&
               shown<QToolButton>(page, QStringLiteral("thumbnail")) == kComments / kPhotoEvery;
    }
};

World& world() {
    static World w;
    return w;
}

void firstFullPaint(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto* page = new TaskDetailPage(w.taskId, &w.window);
        page->resize(w.window.size());
        page->show();
        spin([&] { return w.complete(page, kComments); });
        // repaint() paints before it returns, which puts the paint inside the measured time;
        // update() would only queue it.
        w.window.repaint();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("50 sub-tasks, 200 comments, 40 photos");
}
BENCHMARK(firstFullPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void addedCommentToRepaint(benchmark::State& state) {
    World& w = world();
    auto* page = new TaskDetailPage(w.taskId, &w.window);
    page->resize(w.window.size());
    page->show();
    // The first load is waited for before the loop, so only the change to an existing page is
    // timed.
    spin([&] { return w.complete(page, kComments); });
    for (auto _ : state) {
        const QString id = bench::wait(w.repo.addComment(w.taskId, QStringLiteral("One more")));
        spin([&] { return w.complete(page, kComments + 1); });
        w.window.repaint();
        state.PauseTiming();
        bench::wait(w.repo.deleteComment(id));
        // Without this wait the page could still show 201 comments when the next iteration begins,
        // and its wait would end at once on the old state.
        spin([&] { return w.complete(page, kComments); });
        state.ResumeTiming();
    }
    delete page;
    QCoreApplication::processEvents();
    state.SetLabel("write, three watched queries, rebuild and paint");
}
BENCHMARK(addedCommentToRepaint)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
