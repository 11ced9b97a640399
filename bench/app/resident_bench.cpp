// The resident app over a quiet spell: started without a window (as at login) or with its
// window closed, it waits for its reminders. Its resident memory (and of that the anonymous
// part, its own heap) at the end of the spell and the processor time of all its threads over
// the spell, beside a bare Qt process (the application object alone, waiting in its event
// loop) over the same spell. Each runs in a process of its own: this program again with
// `--quiet`. The spell is 5 seconds; `--quiet_seconds=60` gives the quiet minute.
#include "app_start.h"

#include "platform/coro_future.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

using namespace kelvarin;
using namespace kelvarin::bench;

int quietSpellSeconds = 5;

namespace {

qint64 processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A field of /proc/self/status in KiB.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Waits in a running event loop, as the app does: nothing turns it but its own timers.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void quietSpell(benchmark::State& state, const QStringList& what) {
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--quiet"), QString::number(quietSpellSeconds)} + what);
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        std::map<QString, double> figures;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() == 2)
                figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
        }
        state.SetIterationTime(quietSpellSeconds);
        state.counters["rss_MB"] = figures[QStringLiteral("rss")] / 1024.0;
        state.counters["anon_MB"] = figures[QStringLiteral("anon")] / 1024.0;
        state.counters["cpu_ms"] = figures[QStringLiteral("cpu")] / 1e6;
        state.counters["spell_s"] = quietSpellSeconds;
    }
}

void BM_ResidentQuietStartedWithoutWindow(benchmark::State& state) {
    const int tasks = int(state.range(0));
    quietSpell(state, {QStringLiteral("background"), seededFile(tasks)});
    state.counters["tasks"] = tasks;
}
BENCHMARK(BM_ResidentQuietStartedWithoutWindow)
    ->Arg(0)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ResidentQuietWindowClosed(benchmark::State& state) {
    const int tasks = int(state.range(0));
    quietSpell(state, {QStringLiteral("closed"), seededFile(tasks)});
    state.counters["tasks"] = tasks;
}
BENCHMARK(BM_ResidentQuietWindowClosed)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The floor: the application object alone, offscreen, in its event loop.
void BM_BareQtProcessQuiet(benchmark::State& state) {
    quietSpell(state, {QStringLiteral("bare")});
}
BENCHMARK(BM_BareQtProcessQuiet)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// The measuring process of the quiet benchmarks: `<seconds> background|closed <file>` starts
// the app over a copy of the file without a window, or with one that it closes once Today is
// painted; `<seconds> bare` only has the application object. After the start has settled
// (its first notification pass and three seconds more), it waits the spell in its event loop
// and prints its resident and anonymous memory in KiB ("rss", "anon") and the processor time
// of the spell in nanoseconds ("cpu").
int quietChild(const QStringList& what) {
    const int spellMs = what.value(0).toInt() * 1000;
    const QString mode = what.value(1);
    constexpr int kSettleMs = 3000;
    QTemporaryDir dir;
    std::unique_ptr<AppRuntime> app;
    if (mode != QLatin1String("bare")) {
        const QString path = dir.filePath(QStringLiteral("kelvarin.sqlite"));
        if (!QFile::copy(what.value(2), path))
            return 1;
        bool passed = false;
        StartOptions options = benchOptions(path, dir.filePath(QStringLiteral("docs")));
        options.background = mode == QLatin1String("background");
        options.toastBackend = [&passed] {
            auto toasts = std::make_unique<QuietToasts>();
            toasts->passed = [&passed] { passed = true; };
            return toasts;
        };
        options.quit = [] {};
        app = std::make_unique<AppRuntime>();
        const std::optional<StartFailure> failure = bench::wait(toFuture(startUp(*app, options)));
        if (failure)
            return 1;
        if (!options.background) {
            std::function<bool(AppRuntime&)> painted = todayPainted(false);
            bench::spin([&] { return painted(*app); });
            app->window->close();
            bench::spin([&] { return app->window == nullptr; });
        }
        bench::spin([&] { return app->started && passed; });
    }
    idle(kSettleMs);
    const qint64 cpu = processCpuNs();
    idle(spellMs);
    const qint64 spent = processCpuNs() - cpu;
    std::printf("rss %lld\nanon %lld\ncpu %lld\n", (long long)statusKb("VmRSS:"),
                (long long)statusKb("RssAnon:"), (long long)spent);
    return 0;
}
