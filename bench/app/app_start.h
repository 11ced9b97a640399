// What the app benchmarks share: the quiet stand-ins for the desktop's services, a start of
// the app over a copy of a database file, the test for Today painted with its rows, and the
// runs of a measuring program in a process of its own.
#pragma once

#include "app.h"
#include "platform/toast_backend.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>

namespace kelvarin {
class Connection;
}

namespace kelvarin::bench {

inline const QSize kWindow(1000, 700);

// What every seeded file starts with: automatic backups off, the lock noted off (as a start
// without a PIN leaves it) and the projects p1 .. p10.
void seedProjects(Connection& c);

// The seeded file of `tasks` tasks (see BM_StartUpToFirstFrame), made once per run.
[[nodiscard]] const QString& seededFile(int tasks);

class QuietToasts : public ToastBackend {
public:
    QFuture<void> initialize(const ToastIdentity&) override { return QtFuture::makeReadyFuture(); }
    void show(const Toast&) override {}
    void schedule(const Toast&, const QDateTime&) override {}
    void cancel(int) override {}
    void cancelPending(int) override {}
    // A full notification pass starts its schedule here.
    void cancelPending() override {
        if (passed)
            passed();
    }
    std::function<void()> passed;
};

// The app's options over the file at `path`, with the quiet stand-ins.
[[nodiscard]] StartOptions benchOptions(const QString& path, const QString& documents);

// True once Today stands with its rows (its empty state over no tasks) and a frame has shown
// them; each start asks a fresh one.
[[nodiscard]] std::function<bool(AppRuntime&)> todayPainted(bool empty);

// On Today scrolled to its end: one task due today added and one overdue task renamed, each
// until its row is painted.
void todayAddAndRename(AppRuntime& app);

// Each iteration starts the app over a fresh copy of `seed` and times it until `ready` holds.
void startUpFrom(benchmark::State& state, const QString& seed, const std::function<bool(AppRuntime&)>& ready);

// Each iteration a process of its own over `seed`, from its spawn until its start-up work is
// done; see BM_ProcessStartUpToWorkDone.
void processStartUp(benchmark::State& state, const QString& seed, bool empty);

// Runs a measuring program to its end: the "name value" lines it printed, with "spawn" the
// moment (steady-clock nanoseconds) it was started. Empty when it failed.
[[nodiscard]] std::map<QString, qint64> spawnMeasured(const QString& program, const QStringList& args);

// The peak memory of this program run again with `--peak-memory` and `what`.
void peakMemory(benchmark::State& state, const QStringList& what);

} // namespace kelvarin::bench
