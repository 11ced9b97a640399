// Today over 60,000 overdue tasks and five due today: start-up until Today is painted with its
// first rows, in this process and in one of its own; the peak memory; and, in the started app
// with Today scrolled to its end, one quick add of a task due today and one rename of an
// overdue task, each until its row is painted.
#include "app_start.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/coro_future.h"
#include "ui/kit/after_frame.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/views/entry_list.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QFile>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

constexpr int kOverdue = 60000;
constexpr int kDueToday = 5;

// Made once: ten projects and the Inbox, 60,000 tasks overdue by 1 to 400 days, five due today.
const QString& overdueSeed() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("overdue.sqlite"));
        AppDatabase db(file);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        bench::wait(db.run([today](Connection& c) {
            c.transaction([&] {
                seedProjects(c);
                auto q = c.prepare(
                    QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                        "INSERT INTO tasks (created_at, updated_at, id, title, project_id, priority, "
                        "due_date, "
                        "sort_order) "
                        "SELECT 1000 + i, 1000 + i, 't' || i, "
                        "CASE WHEN i < ? THEN 'Overdue task ' ELSE 'Due today ' END || i, "
                        "CASE WHEN i % 11 = 0 THEN 'inbox' ELSE 'p' || (i % 10 + 1) END, i % 4 + 1, "
                        "CASE WHEN i < ? THEN date(?, '-' || (1 + i % 400) || ' days') ELSE ? END, i FROM n"),
                    Announce::No);
                q.bindList({kOverdue + kDueToday - 1, kOverdue, kOverdue, today, today});
                q.execute();
            });
        }));
        return file;
    }();
    return path;
}

EntryList* todayList(AppRuntime& app) {
    auto* today = app.window ? app.window->findChild<QWidget*>(QStringLiteral("todayScreen")) : nullptr;
    return today ? today->findChild<EntryList*>() : nullptr;
}

void nextFrame(AppRuntime& app) {
    bool drawn = false;
    afterNextFrame(app.window.get(), [&drawn] { drawn = true; });
    bench::spin([&] { return drawn; });
}

// The started app's Today, scrolled to its end, where the last overdue rows, the "Today"
// header and today's rows show.
class TodayAtEnd {
public:
    explicit TodayAtEnd(AppRuntime& app)
        : m_app(app)
        , m_list(todayList(app)) {
        scrollToEnd();
        for (int i = 0; i < m_list->entryCount(); ++i) {
            const ListEntry& e = m_list->entry(i);
            if (const auto* t = std::get_if<TaskEntry>(&e))
                m_shown.insert(t->row.task->id);
            else if (const auto* h = std::get_if<HeaderEntry>(&e); h && h->label == QLatin1String("Today"))
                m_lastOverdue = std::get<TaskEntry>(m_list->entry(i - 1)).row.task->id;
        }
        m_list->setReportPaints(true);
        m_painted = QObject::connect(m_list, &EntryList::taskPainted, m_list, [this](const QString& id) {
            // Only a new row or the renamed one can show the title.
            if (m_wanted.isEmpty() || (id != m_lastOverdue && m_shown.contains(id)))
                return;
            const int row = m_list->indexOfTask(id);
            if (row >= 0 && std::get<TaskEntry>(m_list->entry(row)).row.task->title == m_wanted) {
                m_wanted.clear();
                m_shown.insert(id);
            }
        });
    }

    ~TodayAtEnd() {
        QObject::disconnect(m_painted);
        m_list->setReportPaints(false);
    }
    TodayAtEnd(const TodayAtEnd&) = delete;
    TodayAtEnd& operator=(const TodayAtEnd&) = delete;

    // Added rows push the end down once they are laid out.
    void scrollToEnd() {
        QScrollBar* bar = m_list->verticalScrollBar();
        for (int tries = 0; tries < 10 && (tries == 0 || bar->value() != bar->maximum()); ++tries) {
            m_list->doItemsLayout();
            m_list->scrollToBottom();
            nextFrame(m_app);
        }
    }

    // What the quick-add sheet writes for "<title> today p1": a p1 task sorts first among
    // today's, so it shows under the "Today" header.
    void add(const QString& title) {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        untilPainted(title,
                     [&] { (void)m_app.repo->addTask(title, NewTask{.priority = 1, .dueDate = today}); });
    }

    void renameLastOverdue(const QString& title) {
        untilPainted(title, [&] { m_app.repo->updateTask(m_lastOverdue, TaskEdit{.title = title}); });
    }

private:
    void untilPainted(const QString& title, const std::function<void()>& write) {
        m_wanted = title;
        write();
        QDeadlineTimer limit(60000);
        bench::spin([&] { return m_wanted.isEmpty() || limit.hasExpired(); });
        if (!m_wanted.isEmpty())
            qFatal("the row of \"%s\" was not painted within a minute", qPrintable(title));
    }

    AppRuntime& m_app;
    EntryList* m_list;
    QSet<QString> m_shown;
    QString m_lastOverdue;
    QString m_wanted;
    QMetaObject::Connection m_painted;
};

void BM_TodayOverdueStartUpToPainted(benchmark::State& state) {
    startUpFrom(state, overdueSeed(), todayPainted(false));
    state.counters["overdue"] = kOverdue;
}
BENCHMARK(BM_TodayOverdueStartUpToPainted)->Iterations(3)->Unit(benchmark::kMillisecond);

// As BM_ProcessStartUpToWorkDone; compare BM_ProcessBareWindowToFirstFrame.
void BM_TodayOverdueProcessStartUp(benchmark::State& state) {
    processStartUp(state, overdueSeed(), false);
    state.counters["overdue"] = kOverdue;
}
BENCHMARK(BM_TodayOverdueProcessStartUp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 0: from the start until Today is painted and two seconds have passed; 1: with one add and
// one rename on Today before those two seconds.
void BM_TodayOverduePeakMemory(benchmark::State& state) {
    QStringList what{overdueSeed(), QStringLiteral("rows")};
    if (state.range(0) == 1)
        what.append(QStringLiteral("writes"));
    peakMemory(state, what);
}
BENCHMARK(BM_TodayOverduePeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// 0: one quick add of a task due today, 1: one rename of an overdue task; each until its row
// is painted, in the app started over the file.
void BM_TodayOverdueWriteRepainted(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
    QFile::copy(overdueSeed(), path);
    auto app = std::make_unique<AppRuntime>();
    if (const auto failure =
            bench::wait(toFuture(startUp(*app, benchOptions(path, dir.filePath(QStringLiteral("docs"))))))) {
        state.SkipWithError(failure->message.toStdString().c_str());
        return;
    }
    std::function<bool(AppRuntime&)> painted = todayPainted(false);
    bench::spin([&] { return painted(*app); });
    {
        TodayAtEnd today(*app);
        const bool add = state.range(0) == 0;
        int n = 0;
        for (auto _ : state) {
            const QString title =
                (add ? QStringLiteral("Call the office %1") : QStringLiteral("Renamed %1")).arg(++n);
            if (add) {
                state.PauseTiming();
                today.scrollToEnd();
                state.ResumeTiming();
                today.add(title);
            } else
                today.renameLastOverdue(title);
        }
        state.SetLabel(add ? "quick add due today" : "rename overdue");
    }
    app.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TodayOverdueWriteRepainted)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

void kelvarin::bench::todayAddAndRename(AppRuntime& app) {
    TodayAtEnd today(app);
    today.add(QStringLiteral("Call the office"));
    today.scrollToEnd();
    today.renameLastOverdue(QStringLiteral("Renamed"));
}
