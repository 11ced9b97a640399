/*
 * Measures compiling a filter query and matching the compiled filter against generated tasks.
 * environment() builds the projects, sections and people, allTasks() draws tasks that refer to
 * them, and tasks() hands out 10,000 or all 100,000. evaluate() is the shared body of the matching
 * benchmarks: it parses the query once, then times only the passes over the rows. One further
 * benchmark writes a query's conditions by hand as a lower bound and checks its count against the
 * real filter.
 */
#include "core/date_parser.h"
#include "core/filter.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace kelvarin;

namespace {

// Thursday 5 March 2026, 10:00. The environment, the due dates and the hand-written loop all take
// their time from here, so they agree on what is today or overdue.
const QDateTime kNow(QDate(2026, 3, 5), QTime(10, 0));

// A household of a few dozen projects (Work with sub-projects), their sections, a few
// people to share with.
const FilterEnv& environment() {
    static const FilterEnv env = [] {
        FilterEnv e;
        e.now = kNow;
        e.myUserId = QStringLiteral("user-0");
        e.projects.append({QStringLiteral("p-work"), QStringLiteral("Work"), std::nullopt});
        // Meetings hangs under Work and Weekly sync under Meetings, which makes a tree of three
        // levels.
        e.projects.append(
            {QStringLiteral("p-meetings"), QStringLiteral("Meetings"), QStringLiteral("p-work")});
        e.projects.append(
            {QStringLiteral("p-weekly"), QStringLiteral("Weekly sync"), QStringLiteral("p-meetings")});
        // These 47 bring the total to 50 projects. An index divisible by 5 is a top-level project
        // and the indexes up to the next multiple are its children: 7 / 5 * 5 = 5 puts p-7 under
        // p-5.
        for (int i = 0; i < 47; ++i) {
            e.projects.append(
                {QStringLiteral("p-%1").arg(i), QStringLiteral("Project number %1").arg(i),
                 i % 5 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("p-%1").arg(i / 5 * 5))});
        }
        // 50 of the 150 sections share the name Backlog, so one section name stands for many ids.
        for (int i = 0; i < 150; ++i) {
            e.sections.append({QStringLiteral("s-%1").arg(i),
                               i % 3 == 0 ? QStringLiteral("Backlog") : QStringLiteral("Section %1").arg(i)});
        }
        // Starts at 1 because user-0 is the current user, who is not listed among the members.
        for (int i = 1; i <= 12; ++i) {
            e.memberNames.insert(QStringLiteral("user-%1").arg(i), QStringLiteral("Member %1").arg(i));
        }
        e.sharedProjectIds = {QStringLiteral("p-work"), QStringLiteral("p-3")};
        return e;
    }();
    return env;
}

// Tasks spread over the month around today, a fifth without a date, some with times and
// labels, a tenth in Work.
const QList<FilterTask>& allTasks() {
    static const QList<FilterTask> all = [] {
        const FilterEnv& env = environment();
        const QStringList labelPool = {QStringLiteral("home"),   QStringLiteral("home-office"),
                                       QStringLiteral("errand"), QStringLiteral("waiting"),
                                       QStringLiteral("phone"),  QStringLiteral("reading")};
        // The fixed seed gives the same tasks on each run. A draw moves the generator on, so
        // adding, removing or reordering one below changes the tasks that follow and with them the
        // match counts.
        std::mt19937 random(42);
        QList<FilterTask> list;
        list.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            FilterTask t;
            t.title = QStringLiteral("Task number %1 about something").arg(i);
            t.description = i % 4 == 0 ? QStringLiteral("Some notes, maybe an invoice") : QString();
            // The second branch can land on Work too, as it is one of the 50 projects, so its
            // share is about 0.1 + 0.9 / 50 = 11.8 percent.
            t.projectId = random() % 10 == 0 ? QStringLiteral("p-work")
                                             : env.projects.at(int(random() % env.projects.size())).id;
            if (random() % 2 == 0) {
                t.sectionId = env.sections.at(int(random() % env.sections.size())).id;
            }
            t.priority = int(random() % 4) + 1;
            if (random() % 5 != 0) {
                // The remainder runs from 0 to 60, so due dates lie from 30 days before today to
                // 30 days after it.
                t.dueDate = formatDate(kNow.date().addDays(int(random() % 61) - 30));
                // A time is set only together with a date. The hour is padded to two digits, as in
                // 07:30, because the hand-written loop compares times as text and that needs a
                // fixed width.
                if (random() % 3 == 0) {
                    t.dueTime = QStringLiteral("%1:30").arg(int(random() % 24), 2, 10, QChar(u'0'));
                }
            }
            // Zero to two labels, drawn independently, so a task can hold the same label twice.
            for (int l = int(random() % 3); l > 0; --l) {
                t.labels.append(labelPool.at(int(random() % labelPool.size())));
            }
            t.createdAt = kNow.addDays(-int(random() % 90));
            list.append(std::move(t));
        }
        return list;
    }();
    return all;
}

// The first `count` of them (10,000 or 100,000).
const QList<FilterTask>& tasks(qsizetype count) {
    // Even the short list needs all 100,000 tasks generated first. Only a count of exactly 10,000
    // selects it: an Arg(1000) would run over the full list.
    static const QList<FilterTask> small = allTasks().first(10000);
    return count == small.size() ? small : allTasks();
}

void BM_FilterCompileRealisticQuery(benchmark::State& state) {
    const FilterEnv& env = environment();
    // Four comma-separated parts that mix dates, labels, priority, search and grouping. Work and
    // Backlog are names from environment(), so renaming them there changes what this query refers
    // to.
    const QString query = QStringLiteral(
        "(today | overdue) & ##Work & !%waiting, p1 & due before: next monday & !assigned to: others, "
        "search: invoice & /Backlog, 7 days & (%home* | @errand) & !subtask");
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseFilter(query, env));
    }
}
BENCHMARK(BM_FilterCompileRealisticQuery)->Unit(benchmark::kMicrosecond);

void evaluate(benchmark::State& state, const QString& query) {
    // Parsed before the loop, so the compile cost stays out of the matching figures.
    const CompiledFilter filter = parseFilter(query, environment());
    const QList<FilterTask>& all = tasks(state.range(0));
    qint64 matched = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the matches of one pass and not a sum that
        // grows with the iteration count.
        matched = 0;
        for (const FilterTask& t : all) {
            matched += filter.matches(t) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(state.iterations() * all.size());
}

void BM_FilterEvaluateTodayOrOverdueInWork(benchmark::State& state) {
    evaluate(state, QStringLiteral("(today | overdue) & #Work"));
}
BENCHMARK(BM_FilterEvaluateTodayOrOverdueInWork)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->Unit(benchmark::kMillisecond);

// The floor of the one above: a plain loop over the same rows that tests the same conditions
// written out by hand, for these rows (real dates, times on the half hour, now on the hour).
void BM_FilterFloorTodayOrOverdueInWork(benchmark::State& state) {
    // The row list and the three comparison strings are prepared before the loop, which leaves
    // only string comparisons and the count to be timed.
    const QList<FilterTask>& all = tasks(state.range(0));
    const QString today = formatDate(kNow.date());
    const QString clock = formatTime(kNow.time().hour() * 60 + kNow.time().minute());
    const QString work = QStringLiteral("p-work");
    qint64 matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const FilterTask& t : all) {
            // Text comparison stands in for date arithmetic here. With clock at 10:00, a task due
            // today at 09:30 is overdue and one at 10:30 is not, but both count, since dueToday
            // alone is enough.
            const bool dueToday = t.dueDate && *t.dueDate == today;
            const bool overdue =
                t.dueDate && (*t.dueDate < today || (dueToday && t.dueTime && *t.dueTime < clock));
            matched += (dueToday || overdue) && t.projectId == work ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    // Runs after the timed loop, so the check costs nothing in the result. It also pins the
    // meaning of the query: tasks in the sub-projects of Work are not counted by the loop, so the
    // filter must leave them out as well.
    const CompiledFilter filter = parseFilter(QStringLiteral("(today | overdue) & #Work"), environment());
    const auto expected =
        std::count_if(all.begin(), all.end(), [&](const FilterTask& t) { return filter.matches(t); });
    // A mismatch marks the run as failed, because a floor that answers another question is no use
    // for comparison.
    if (expected != matched) {
        state.SkipWithError("the loop and the filter disagree");
    }
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(state.iterations() * all.size());
}
BENCHMARK(BM_FilterFloorTodayOrOverdueInWork)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("tasks")
    ->Unit(benchmark::kMillisecond);

void BM_FilterEvaluateLabelsAndSearch(benchmark::State& state) {
    // The word invoice occurs only in the descriptions, which every fourth task has, so at least a
    // quarter of the rows hold the searched text.
    evaluate(state, QStringLiteral("%home* | search: invoice"));
}
BENCHMARK(BM_FilterEvaluateLabelsAndSearch)->Arg(100000)->ArgName("tasks")->Unit(benchmark::kMillisecond);

void BM_FilterEvaluateOverdue(benchmark::State& state) {
    evaluate(state, QStringLiteral("overdue"));
}
BENCHMARK(BM_FilterEvaluateOverdue)->Arg(100000)->ArgName("tasks")->Unit(benchmark::kMillisecond);

} // namespace
