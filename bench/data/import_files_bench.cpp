// Import files of hostile shapes, read and written as the import screen's run does: bytes fed to
// the reader in pieces, items written in pieces that each commit. Time, and the process's peak
// resident memory during the run above what it held before ("peak_MB"), for:
// - an archive's worth of tiny CSV files (the cost per file should stay flat with the count);
// - 50 MiB of short rows (7.5 million rows, of which 100,000 are tasks);
// - rows that are all tasks, beside BM_ImportTodoistCsv of the same count;
// - 50 MiB of 40 rows with more than a million columns each.
#include "core/import_reader.h"
#include "data/database.h"
#include "data/repository/import_writer.h"
#include "data/repository/repo.h"

#include "bench_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

using namespace kelvarin;

namespace {

using bench::ensureApp;

const QByteArray kHeader =
    "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE\n";
constexpr qsizetype kFeed = 1 << 16;
constexpr qsizetype kFifty = 50 * 1024 * 1024;

qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Sets the peak back to what is resident now (Linux clear_refs 5), after handing freed memory
// back, so that memory an earlier run freed does not hide this one's growth.
void resetPeak() {
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Db {
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Repo> repo;
    Db() {
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("kelvarin.sqlite")));
        repo = std::make_unique<Repo>(*db);
        bench::wait(db->ensureInbox());
    }
};

// One file as the run reads it: fed in pieces, written in pieces.
void importFile(ImportWriter& writer, const QString& name, const QByteArray& bytes) {
    ImportReader reader(ImportFormat::todoist);
    writer.startFile(std::nullopt, name);
    for (qsizetype at = 0; at < bytes.size(); at += kFeed) {
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(kFeed, bytes.size() - at)));
        if (reader.waiting() >= ImportWriter::kPieceItems) {
            writer.add(reader.takeItems());
            writer.commitIfDue();
        }
    }
    reader.finish();
    writer.add(reader.takeItems());
    writer.endFile(reader.skipped());
    writer.commitIfDue();
}

// Runs `files` through a writer on a thread of its own, as the screen's run does, timing the
// whole and measuring the peak above the resident size at its start.
template <class Files> void runFiles(benchmark::State& state, Files files, qint64 expectedTasks) {
    ensureApp();
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Db>();
        resetPeak();
        const qint64 before = statusKiB("VmRSS:");
        state.ResumeTiming();

        QFuture<qint64> done = QtConcurrent::run([&] {
            ImportWriter writer(*db->repo, 1);
            files(writer);
            writer.commit();
            return writer.committedTasks();
        });
        const qint64 tasks = bench::wait(done);

        state.PauseTiming();
        peakMiB = std::max(peakMiB, double(statusKiB("VmHWM:") - before) / 1024.0);
        if (tasks != expectedTasks)
            state.SkipWithError("the import did not create every task");
        db.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMiB;
}

QByteArray tinyCsv(int i) {
    return kHeader + "task,Call number " + QByteArray::number(i) + " @phone,,2,1,,,tomorrow,en,\n" +
           "task,Follow up " + QByteArray::number(i) + ",,4,2,,,,,\n";
}

void BM_ImportArchiveOfTinyFiles(benchmark::State& state) {
    const int n = int(state.range(0));
    QList<QByteArray> csvs;
    for (int i = 0; i < n; ++i)
        csvs.append(tinyCsv(i));
    runFiles(
        state,
        [&](ImportWriter& writer) {
            for (int i = 0; i < n; ++i)
                importFile(writer, QStringLiteral("Project %1").arg(i), csvs[i]);
        },
        2 * qint64(n));
    state.counters["us_per_file"] = benchmark::Counter(
        double(state.iterations()) * n * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 7.5 million rows of one field (rows the parser skips), every 75th a task.
void BM_ImportFiftyMiBOfShortRows(benchmark::State& state) {
    QByteArray csv = kHeader;
    csv.reserve(kFifty + 64);
    qint64 tasks = 0;
    for (qint64 row = 0; csv.size() < kFifty - 32; ++row) {
        if (row % 75 == 0) {
            csv += "task,T" + QByteArray::number(row) + "\n";
            ++tasks;
        } else {
            csv += "xxxxxx\n";
        }
    }
    runFiles(
        state, [&](ImportWriter& writer) { importFile(writer, QStringLiteral("Short rows"), csv); }, tasks);
    state.counters["tasks"] = double(tasks);
}

// Rows that are all tasks of a few characters, as many as BM_ImportTodoistCsv imports.
void BM_ImportShortTaskRows(benchmark::State& state) {
    const int n = int(state.range(0));
    QByteArray csv = "TYPE,CONTENT\n";
    for (int i = 0; i < n; ++i)
        csv += "task,t" + QByteArray::number(i) + "\n";
    runFiles(
        state, [&](ImportWriter& writer) { importFile(writer, QStringLiteral("Tasks"), csv); }, n);
    state.counters["us_per_task"] = benchmark::Counter(
        double(state.iterations()) * n * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 40 rows of more than a million columns, TYPE and CONTENT at the end of each.
void BM_ImportFiftyMiBOfWideRows(benchmark::State& state) {
    const qsizetype columns = kFifty / 40;
    QByteArray csv = QByteArray(columns, ',') + "TYPE,CONTENT\n";
    for (int i = 0; i < 39; ++i)
        csv += QByteArray(columns, ',') + "task,Wide " + QByteArray::number(i) + "\n";
    runFiles(
        state, [&](ImportWriter& writer) { importFile(writer, QStringLiteral("Wide"), csv); }, 39);
}

} // namespace

BENCHMARK(BM_ImportArchiveOfTinyFiles)->Arg(2'000)->Arg(6'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportFiftyMiBOfShortRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportShortTaskRows)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportFiftyMiBOfWideRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
