// Start-up to the first frame, and on to Today painted with its first rows, over databases of
// 0, 10,000 and 100,000 tasks, beside a bare Qt window's first frame in the same run. The desktop's
// notifications, keyring and launcher entry are replaced by quiet stand-ins, and automatic backups are off,
// so the figures are the app's own. The same start in a process of its own, from its spawn until its
// start-up work is done, beside a bare window program's first frame; and the peak memory of each.
#include "app_start.h"

#include "data/database.h"
#include "platform/auto_backup.h"
#include "platform/coro_future.h"
#include "platform/secure_store.h"
#include "platform/toast_backend.h"
#include "ui/kit/after_frame.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/catalog.h"
#include "ui/views/entry_list.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace kelvarin;
using namespace kelvarin::bench;

namespace {

// One database per size, made once: ten projects, every tenth task a sub-task, one in
// fifty due today, one in twenty completed.
const QString& seeded(int tasks) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    if (auto it = paths.find(tasks); it != paths.end())
        return it->second;
    const QString path = dir.filePath(QStringLiteral("seed-%1.sqlite").arg(tasks));
    {
        AppDatabase db(path);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        bench::wait(db.run([tasks, today](Connection& c) {
            c.transaction([&] {
                seedProjects(c);
                if (tasks == 0)
                    return;
                auto q = c.prepare(
                    QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                        "INSERT INTO tasks (created_at, updated_at, id, title, project_id, parent_id, "
                        "priority, "
                        "due_date, completed_at, sort_order) "
                        "SELECT 1000 + i, 1000 + i, 't' || i, 'Task number ' || i, "
                        "CASE WHEN i % 11 = 0 THEN 'inbox' ELSE 'p' || (i % 10 + 1) END, "
                        "CASE WHEN i % 10 = 9 THEN 't' || (i - 1) ELSE NULL END, i % 4 + 1, "
                        "CASE WHEN i % 50 = 0 THEN ? WHEN i % 3 = 0 THEN '2027-01-' || printf('%02d', i % 28 "
                        "+ 1) "
                        "ELSE NULL END, CASE WHEN i % 20 = 7 THEN 2000 + i ELSE NULL END, i FROM n"),
                    Announce::No);
                q.bindList({tasks - 1, today});
                q.execute();
                // Sub-tasks live in their parent's project.
                c.prepare(QStringLiteral("UPDATE tasks SET project_id = (SELECT p.project_id FROM tasks p "
                                         "WHERE p.id = tasks.parent_id) WHERE parent_id IS NOT NULL"),
                          Announce::No)
                    .execute();
            });
        }));
    }
    return paths.emplace(tasks, path).first->second;
}

} // namespace

namespace kelvarin::bench {

const QString& seededFile(int tasks) {
    return seeded(tasks);
}

void seedProjects(Connection& c) {
    // The lock's mark, as every start on the file after its first leaves it without a PIN.
    c.prepare(QStringLiteral("INSERT INTO settings (key, value) VALUES ('backup.auto', 'false'), "
                             "('lock.on', 'false')"),
              Announce::No)
        .execute();
    c.prepare(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
                             "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                             "SELECT 1, 1, 'p' || i, 'Project ' || i, 4280391411, i FROM n"),
              Announce::No)
        .execute();
}

StartOptions benchOptions(const QString& path, const QString& documents) {
    StartOptions options;
    options.databasePath = path;
    options.documentsFolder = documents;
    options.toastBackend = [] { return std::make_unique<QuietToasts>(); };
    options.secureStore = [] { return std::make_unique<MemorySecureStore>(); };
    options.shortcutStep = [] { return QtFuture::makeReadyFuture(true); };
    options.windowSize = kWindow;
    return options;
}

void startUpFrom(benchmark::State& state, const QString& seed,
                 const std::function<bool(AppRuntime&)>& ready) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(seed, path);
        auto app = std::make_unique<AppRuntime>();
        const StartOptions options = benchOptions(path, dir.filePath(QStringLiteral("docs")));
        state.ResumeTiming();

        const std::optional<StartFailure> failure = bench::wait(toFuture(startUp(*app, options)));
        if (failure) {
            state.SkipWithError(failure->message.toStdString().c_str());
            break;
        }
        std::function<bool(AppRuntime&)> check = ready; // a fresh copy for every start
        bench::spin([&] { return check(*app); });

        state.PauseTiming();
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

namespace {

// Today stands with its rows (its empty state over no tasks) in the window.
bool todayStands(AppRuntime& app, bool empty) {
    if (!app.window)
        return false;
    auto* today = app.window->findChild<QWidget*>(QStringLiteral("todayScreen"));
    EntryList* list = today ? today->findChild<EntryList*>() : nullptr;
    return list && list->isVisible() && (empty || list->entryCount() > 0);
}

} // namespace

// True once Today stands with its rows (its empty state over no tasks) and a frame has shown
// them; each start asks a fresh one.
std::function<bool(AppRuntime&)> todayPainted(bool empty) {
    return [empty, painted = std::shared_ptr<bool>()](AppRuntime& app) mutable {
        if (painted)
            return *painted;
        if (!app.started || !todayStands(app, empty))
            return false;
        painted = std::make_shared<bool>(false);
        afterNextFrame(app.window.get(), [painted = painted] { *painted = true; });
        return false;
    };
}

// Peak memory (the largest resident set) of the running app, from its start until Today is
// painted and its start-up work has settled, beside a bare window of the same size. Each runs
// in a process of its own: this program again, with the argument that peakMemoryChild reads.
void peakMemory(benchmark::State& state, const QStringList& what) {
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--peak-memory")} + what);
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        const qint64 kb = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLongLong();
        state.counters["peak_MB"] = double(kb) / 1024.0;
    }
}

// A field of /proc/self/status in KiB, -1 when it cannot be read.
long long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 cpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs a measuring program to its end: the moments it prints ("name nanoseconds" lines, on
// the steady clock every process shares), with "spawn" the moment it was started. Empty
// when it failed.
std::map<QString, qint64> spawnMeasured(const QString& program, const QStringList& args) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 spawn = steadyNs();
    child.start(program, args);
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    std::map<QString, qint64> moments{{QStringLiteral("spawn"), spawn}};
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            moments[QString::fromLatin1(parts[0])] = parts[1].toLongLong();
    }
    return moments;
}

void processStartUp(benchmark::State& state, const QString& seed, bool empty) {
    double loaded = 0, painted = 0, scheduled = 0, cpu = 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
    for (auto _ : state) {
        // A fresh copy before the spawn: copying the file is not the app's work, and nor is
        // writing the copy out, which the app's first commit would otherwise wait for.
        QFile::remove(path);
        QFile::copy(seed, path);
        if (QFile copy(path); copy.open(QIODevice::ReadWrite))
            ::fsync(copy.handle());
        std::map<QString, qint64> m = spawnMeasured(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--start-up"), path, empty ? QStringLiteral("empty") : QStringLiteral("rows")});
        if (m.size() < 6) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        const qint64 spawn = m[QStringLiteral("spawn")];
        state.SetIterationTime(double(m[QStringLiteral("done")] - spawn) / 1e9);
        loaded += double(m[QStringLiteral("main")] - spawn) / 1e6;
        painted += double(m[QStringLiteral("painted")] - spawn) / 1e6;
        scheduled += double(m[QStringLiteral("scheduled")] - spawn) / 1e6;
        cpu += double(m[QStringLiteral("cpu")]) / 1e6;
    }
    state.counters["main_ms"] = benchmark::Counter(loaded, benchmark::Counter::kAvgIterations);
    state.counters["painted_ms"] = benchmark::Counter(painted, benchmark::Counter::kAvgIterations);
    state.counters["scheduled_ms"] = benchmark::Counter(scheduled, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

} // namespace kelvarin::bench

namespace {

// From a fresh copy of the seeded file until `ready` holds for the started app.
void startUpUntil(benchmark::State& state, const std::function<bool(AppRuntime&)>& ready) {
    const int tasks = int(state.range(0));
    startUpFrom(state, seeded(tasks), ready);
    state.counters["tasks"] = tasks;
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
    startUpUntil(state, [](AppRuntime& app) { return app.started; });
}
BENCHMARK(BM_StartUpToFirstFrame)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first frame shows the window before the data: this one waits on until the Catalog
// holds its first values (its subscriptions deliver in the order they were opened, and
// today's completion count comes after the projects and the sub-task counts).
void BM_StartUpToCatalogFilled(benchmark::State& state) {
    startUpUntil(state, [](AppRuntime& app) {
        return app.started && app.catalog->doneToday().has_value() && !app.catalog->projects().isEmpty();
    });
}
BENCHMARK(BM_StartUpToCatalogFilled)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Until Today stands with its rows and a frame has shown them.
void BM_StartUpToTodayPainted(benchmark::State& state) {
    startUpUntil(state, todayPainted(state.range(0) == 0));
}
BENCHMARK(BM_StartUpToTodayPainted)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: a bare window of the same size, shown until its first frame.
void BM_BareWindowToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(kWindow);
        window->show();
        bool drawn = false;
        afterNextFrame(window.get(), [&drawn] { drawn = true; });
        bench::spin([&] { return drawn; });

        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWindowToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryApp(benchmark::State& state) {
    const int tasks = int(state.range(0));
    peakMemory(state, {seeded(tasks), tasks == 0 ? QStringLiteral("empty") : QStringLiteral("rows")});
}
BENCHMARK(BM_PeakMemoryApp)->Arg(0)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_PeakMemoryBareWindow(benchmark::State& state) {
    peakMemory(state, {QStringLiteral("bare")});
}
BENCHMARK(BM_PeakMemoryBareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each run a process of its own, started the way a user starts the app, so that loading
// the program, making the application object and opening the database count too; the
// file is copied before the spawn. The time
// is from the spawn until Today is painted with its rows, the first notification pass has set
// the schedule and the process has gone idle; `painted_ms` and `scheduled_ms` are the moments
// of the first two and `cpu_ms` the CPU time of all its threads until it went idle. The first
// notification pass waits 800 ms after start-up by design, so the time holds that wait and
// `cpu_ms` shows the work. `main_ms` is the moment its `main` began: loading the program.
void BM_ProcessStartUpToWorkDone(benchmark::State& state) {
    const int tasks = int(state.range(0));
    processStartUp(state, seeded(tasks), tasks == 0);
    state.counters["tasks"] = tasks;
}
BENCHMARK(BM_ProcessStartUpToWorkDone)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The floor: a program of its own that shows a bare Qt window of the same size and font, from
// its spawn until its first frame; `cpu_ms` is its CPU time until then, `main_ms` the moment its
// `main` began.
void BM_ProcessBareWindowToFirstFrame(benchmark::State& state) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarin_bare_window");
    double loaded = 0, cpu = 0;
    for (auto _ : state) {
        std::map<QString, qint64> m = spawnMeasured(program, {});
        if (m.size() < 4) {
            state.SkipWithError("the bare window program failed");
            break;
        }
        state.SetIterationTime(double(m[QStringLiteral("frame")] - m[QStringLiteral("spawn")]) / 1e9);
        loaded += double(m[QStringLiteral("main")] - m[QStringLiteral("spawn")]) / 1e6;
        cpu += double(m[QStringLiteral("cpu")]) / 1e6;
    }
    state.counters["main_ms"] = benchmark::Counter(loaded, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessBareWindowToFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Spawn to Today painted, the app beside its fair floor over the same file: each iteration
// spawns the floor (kelvarin_start_floor: opens the file, runs Today's query, paints the rows
// as text) and then the app (its own launch, until the first frame that shows Today with its
// rows), each over a fresh copy of the seeded file of `tasks` tasks, written out before the
// spawn. `app_ms` and `floor_ms` are the medians from spawn to that frame, `ratio` theirs.
// With `keyring` 1 the app reads its secrets from the desktop's keyring, as a user's start
// does (it needs a session bus with a Secret Service: run it under
// scripts/with-test-session.sh); with 0 from the quiet stand-in.
void BM_SpawnToTodayPaintedAgainstFloor(benchmark::State& state) {
    const int tasks = int(state.range(0));
    const bool keyring = state.range(1) != 0;
    if (keyring && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("the keyring run needs a session bus: run it under scripts/with-test-session.sh");
        return;
    }
    const QString floor = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarin_start_floor");
    const QString& seed = seeded(tasks);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
    const auto freshCopy = [&] {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        QFile::copy(seed, path);
        if (QFile copy(path); copy.open(QIODevice::ReadWrite))
            ::fsync(copy.handle());
    };
    QStringList appArgs{QStringLiteral("--start-up"), path,
                        tasks == 0 ? QStringLiteral("empty") : QStringLiteral("rows"),
                        QStringLiteral("painted")};
    if (keyring)
        appArgs.append(QStringLiteral("keyring"));
    std::vector<double> apps, floors;
    for (auto _ : state) {
        freshCopy();
        std::map<QString, qint64> f = spawnMeasured(floor, {path});
        freshCopy();
        std::map<QString, qint64> a = spawnMeasured(QCoreApplication::applicationFilePath(), appArgs);
        if (f.size() < 4 || a.size() < 3) {
            state.SkipWithError("a measuring process failed");
            break;
        }
        const double appMs = double(a[QStringLiteral("painted")] - a[QStringLiteral("spawn")]) / 1e6;
        apps.push_back(appMs);
        floors.push_back(double(f[QStringLiteral("frame")] - f[QStringLiteral("spawn")]) / 1e6);
        state.SetIterationTime(appMs / 1e3);
    }
    const double app = median(apps), bare = median(floors);
    state.counters["tasks"] = tasks;
    state.counters["app_ms"] = app;
    state.counters["floor_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? app / bare : 0;
}
BENCHMARK(BM_SpawnToTodayPaintedAgainstFloor)
    ->ArgNames({"tasks", "keyring"})
    ->ArgsProduct({{0, 10000, 100000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

} // namespace

// `--seed <tasks> <file>`: writes the seeded database of that size to the file, so that a
// start can be profiled on its own (`--start-up <file> rows`).
int seedChild(const QStringList& what) {
    const QString& seed = seeded(what.value(0).toInt());
    QFile::remove(what.value(1));
    return QFile::copy(seed, what.value(1)) ? 0 : 1;
}

// The measuring process of BM_PeakMemory*: the app over a copy of the file (or a bare window),
// until Today is painted (and with "writes", one task added and one renamed there) and two
// seconds have passed; prints its peak resident set in KiB.
int peakMemoryChild(const QStringList& what) {
    // Two seconds: the notification schedule's first pass waits 800 ms.
    const auto settle = [] {
        QDeadlineTimer deadline(2000);
        bench::spin([&] { return deadline.hasExpired(); });
    };
    if (what.value(0) == QLatin1String("bare")) {
        QWidget window;
        window.resize(kWindow);
        window.show();
        bool drawn = false;
        afterNextFrame(&window, [&drawn] { drawn = true; });
        bench::spin([&] { return drawn; });
        settle();
    } else {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
        QFile::copy(what.value(0), path);
        auto app = std::make_unique<AppRuntime>();
        const std::optional<StartFailure> failure =
            bench::wait(toFuture(startUp(*app, benchOptions(path, dir.filePath(QStringLiteral("docs"))))));
        if (failure)
            return 1;
        std::function<bool(AppRuntime&)> painted = todayPainted(what.value(1) == QLatin1String("empty"));
        bench::spin([&] { return painted(*app); });
        if (what.value(2) == QLatin1String("writes"))
            todayAddAndRename(*app);
        settle();
    }
    // VmHWM, not getrusage: its maximum keeps the parent's resident set across fork and exec.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            std::printf("%lld\n", line.mid(6).trimmed().split(' ').value(0).toLongLong());
    }
    return 0;
}

namespace {

// The moment the window's first frame that shows Today standing has been drawn: each frame
// is checked as it begins, the window's first one included.
class TodayFrameWatch : public QObject {
    Q_OBJECT
public:
    TodayFrameWatch(AppRuntime& app, bool empty)
        : m_app(app)
        , m_empty(empty) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    [[nodiscard]] qint64 painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_seen || (event->type() != QEvent::UpdateRequest && event->type() != QEvent::Expose))
            return false;
        QWidget* window = m_app.window.get();
        QWindow* handle = window ? window->windowHandle() : nullptr;
        if (!handle || (watched != handle && watched != window) || !handle->isExposed() ||
            !todayStands(m_app, m_empty))
            return false;
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { m_painted = steadyNs(); });
        return false;
    }

private:
    AppRuntime& m_app;
    const bool m_empty;
    bool m_seen = false;
    qint64 m_painted = 0;
};

} // namespace

// The measuring process of BM_ProcessStartUpToWorkDone: the app's own launch over the file
// (a fresh copy made by the caller), in a running event loop, until the first frame that shows
// Today with its rows (its empty state with "empty") has been drawn, the first notification
// pass has begun and then the process has used under a millisecond of CPU time in 50 ms.
// Prints the moments "main" (given by `main`), "painted", "scheduled" and "done" (the start of
// that quiet spell) and the CPU time at "done" ("cpu"), in nanoseconds. Flags after the mode:
// "painted" ends at that frame and prints "main" and "painted" only (for
// BM_SpawnToTodayPaintedAgainstFloor); "keyring" reads the secrets from the desktop's keyring;
// "backup-written" puts a file of today's automatic backup in the documents folder first;
// "peak" also prints the peak memory and the size of today's backup file.
int startUpChild(const QStringList& what, qint64 mainAt) {
    QTemporaryDir dir;
    const QString path = what.value(0);
    qint64 painted = 0, scheduled = 0;
    const QStringList flags = what.mid(2);
    StartOptions options = benchOptions(path, dir.filePath(QStringLiteral("docs")));
    if (flags.contains(QLatin1String("keyring")))
        options.secureStore = {};
    const QString todaysBackup =
        dir.filePath(QStringLiteral("docs/Kelvarin/backups/")) + AutoBackup::fileName(QDate::currentDate());
    if (flags.contains(QLatin1String("backup-written"))) {
        QDir().mkpath(QFileInfo(todaysBackup).path());
        if (QFile written(todaysBackup); written.open(QIODevice::WriteOnly))
            written.write("{}");
    }
    options.toastBackend = [&scheduled] {
        auto toasts = std::make_unique<QuietToasts>();
        toasts->passed = [&scheduled] {
            if (!scheduled)
                scheduled = steadyNs();
        };
        return toasts;
    };
    auto app = std::make_unique<AppRuntime>();
    launch(*app, std::move(options));

    struct Sample {
        qint64 at;
        qint64 cpu;
    };
    std::deque<Sample> samples;
    const bool untilPainted = flags.contains(QLatin1String("painted"));
    const TodayFrameWatch today(*app, what.value(1) == QLatin1String("empty"));
    qint64 done = 0, doneCpu = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const Sample now{steadyNs(), cpuNs()};
        if (!painted)
            painted = today.painted();
        if (painted && untilPainted) {
            poll.stop();
            QCoreApplication::quit();
            return;
        }
        if (!painted || !scheduled) {
            samples.clear();
            return;
        }
        samples.push_back(now);
        while (samples.size() > 1 && now.at - samples[1].at >= 50000000)
            samples.pop_front();
        if (now.at - samples.front().at >= 50000000 && now.cpu - samples.front().cpu < 1000000) {
            done = samples.front().at;
            doneCpu = samples.front().cpu;
            poll.stop();
            QCoreApplication::quit();
        }
    });
    // Every 5 ms: polling itself costs processor time, which at every 2 ms came close to the
    // quiet spell's millisecond on a busy machine.
    poll.start(5);
    QCoreApplication::exec();
    if (untilPainted) {
        std::printf("main %lld\npainted %lld\n", (long long)mainAt, (long long)painted);
        std::fflush(stdout);
        // The app's own services would go on working: the moment is all this run measures.
        // Its folder goes first, which the exit would leave behind.
        dir.remove();
        std::_Exit(0);
    }
    if (!done)
        return 1;
    std::printf("main %lld\npainted %lld\nscheduled %lld\ndone %lld\ncpu %lld\n", (long long)mainAt,
                (long long)painted, (long long)scheduled, (long long)done, (long long)doneCpu);
    // With "peak": the largest resident set so far (KiB; VmHWM, which, unlike getrusage, does
    // not keep the parent's across fork and exec) and the size of today's backup file.
    if (flags.contains(QLatin1String("peak"))) {
        std::printf("peak %lld\nbackup %lld\n", statusKb("VmHWM:"),
                    (long long)QFileInfo(todaysBackup).size());
    }
    return 0;
}

#include "startup_bench.moc"
