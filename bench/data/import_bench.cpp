// Importing a whole file into a new project, as the import screen does: the parse and the one
// transaction that writes sections, nested tasks, labels, dates and notes, with the app's
// triggers. The per-task cost should stay flat from a thousand tasks to a hundred thousand.
#include "core/csv_io.h"
#include "core/import_io.h"
#include "data/database.h"
#include "data/repository/repo.h"

#include "bench_support.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelvarin;

namespace {

using bench::ensureApp;
using bench::wait;

// A Todoist export: sections of 100, nesting three deep, two labels from a small set, dates,
// repeat rules and a note on every twentieth task; with `newLabels`, each task also brings a
// label of its own.
QString todoistCsv(int tasks, bool newLabels = false) {
    const QString labels[] = {QStringLiteral("work"), QStringLiteral("home"), QStringLiteral("deep-focus"),
                              QStringLiteral("errand"), QStringLiteral("phone")};
    QList<ExportSection> sections;
    for (int i = 0; i < tasks; ++i) {
        if (i % 100 == 0)
            sections.append({QStringLiteral("Section %1").arg(i / 100), {}});
        ExportTask t;
        t.title = QStringLiteral("Imported task number %1").arg(i);
        t.description = i % 4 == 0 ? QStringLiteral("Notes of the task\nover two lines") : QString();
        t.priority = 1 + i % 4;
        t.indent = 1 + i % 3;
        if (i % 7 == 0)
            t.recurrence = QStringLiteral("every monday");
        else if (i % 2 == 0)
            t.dueDate = QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QChar(u'0'));
        t.labels = {labels[i % 5], labels[(i / 5) % 5]};
        if (newLabels)
            t.labels.append(QStringLiteral("tag-%1").arg(i));
        if (i % 20 == 0)
            t.notes = {QStringLiteral("A comment on the task")};
        sections.back().tasks.append(t);
    }
    return writeTodoistCsv(sections, {QStringLiteral("A note on the project")}, false);
}

// A Markdown list: headings every 100 lines, nesting three deep, check boxes.
QString markdownList(int tasks) {
    QString text;
    for (int i = 0; i < tasks; ++i) {
        if (i % 100 == 0)
            text += QStringLiteral("## Heading %1\n").arg(i / 100);
        text += QString(2 * (i % 3), u' ') +
                QStringLiteral("- [%1] List item number %2\n").arg(QChar(i % 5 == 0 ? u'x' : u' ')).arg(i);
    }
    return text;
}

template <class Parse> void runImport(benchmark::State& state, const QString& text, Parse parse) {
    ensureApp();
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto db = std::make_unique<AppDatabase>(dir->filePath(QStringLiteral("kelvarin.sqlite")));
        auto repo = std::make_unique<Repo>(*db);
        wait(db->ensureInbox());
        state.ResumeTiming();

        const ImportReport report = parse(text);
        const auto [project, result] = wait(repo->importAsNewProject(QStringLiteral("Imported"), report));
        if (result.tasks != n)
            state.SkipWithError("the import did not create every task");
        benchmark::DoNotOptimize(project);

        state.PauseTiming();
        repo.reset();
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["us_per_task"] = benchmark::Counter(
        double(state.iterations()) * n * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ImportTodoistCsv(benchmark::State& state) {
    runImport(state, todoistCsv(int(state.range(0))), [](const QString& t) { return parseTodoistCsv(t); });
}

// Every task names a label the file has not named before (an export from a tool with
// per-task tags): each new name is looked up among the labels made so far.
void BM_ImportTodoistCsvNewLabels(benchmark::State& state) {
    runImport(state, todoistCsv(int(state.range(0)), true),
              [](const QString& t) { return parseTodoistCsv(t); });
}

void BM_ImportMarkdownList(benchmark::State& state) {
    runImport(state, markdownList(int(state.range(0))), [](const QString& t) { return parseTextTasks(t); });
}

} // namespace

BENCHMARK(BM_ImportTodoistCsv)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImportTodoistCsvNewLabels)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportMarkdownList)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
