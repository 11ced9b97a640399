/*
 * Times groupAndSort over 10,000 generated rows for several pairs of grouping and sort order.
 * fixture() builds the rows together with the lookup tables for projects, sections and labels, so
 * the ids in the rows are found in the tables. groupAndSort reads a row through factsOf, which
 * maps Row to TaskFacts. The pair to run arrives as two integers in the benchmark's arguments and
 * is cast back to the enums.
 */
#include "core/view_options.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <benchmark/benchmark.h>

#include <random>

using namespace kelvarin;

namespace {

// A stand-in for the shell's task row: the facts are read from it field by field.
struct Row {
    QString id;
    QString title;
    QString projectId;
    std::optional<QString> sectionId;
    int priority;
    // Text such as 2026-03-05; dueTime is text such as 14:45 and is set only when there is a due
    // date.
    std::optional<QString> dueDate;
    std::optional<QString> dueTime;
    QStringList labelIds;
    QDateTime createdAt;
    int sortOrder;
};

// Fixed, so that grouping by date sorts the rows into the same groups on each run.
const QDateTime& now() {
    static const QDateTime moment(QDate(2026, 3, 5), QTime(10, 0));
    return moment;
}

struct Fixture {
    QList<Row> rows;
    GroupLookups lookups;
};

// 10,000 tasks over 12 projects of 4 sections, 25 labels, due dates from two weeks ago
// to two months ahead (a third without a date), a quarter of them timed.
const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        // The fixed seed keeps the rows the same between runs of a build. Changing the order or
        // number of draws changes the rows that follow.
        std::mt19937 rng(42);
        // Gives 0 to n - 1; n must be above 0.
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        for (int p = 0; p < 12; ++p) {
            const QString pid = QStringLiteral("project-%1").arg(p);
            out.lookups.projects.append({pid, QStringLiteral("Project %1").arg(p)});
            for (int s = 0; s < 4; ++s)
                out.lookups.sections.append({QStringLiteral("section-%1-%2").arg(p).arg(s),
                                             QStringLiteral("Section %1").arg(s), pid});
        }
        for (int l = 0; l < 25; ++l)
            out.lookups.labels.append({QStringLiteral("label-%1").arg(l), QStringLiteral("Label %1").arg(l)});

        // Capital and small first letters are mixed, so sorting by name meets both.
        const char* words[] = {"Call", "buy",   "Write", "review", "Plan",
                               "fix",  "Email", "book",  "Clean",  "pay"};
        for (int i = 0; i < 10000; ++i) {
            Row r;
            // Eight hex digits from the generator, so the order of ids says nothing about the
            // order of rows.
            r.id = QStringLiteral("%1-task").arg(rng(), 8, 16, QLatin1Char('0'));
            r.title = QStringLiteral("%1 thing number %2").arg(QLatin1String(words[pick(10)])).arg(i);
            const int p = pick(12);
            r.projectId = QStringLiteral("project-%1").arg(p);
            // The section is taken from the row's own project p, which keeps the pair consistent.
            // About a third of the rows have none.
            if (pick(3) != 0)
                r.sectionId = QStringLiteral("section-%1-%2").arg(p).arg(pick(4));
            r.priority = 1 + pick(4);
            if (pick(3) != 0) {
                // The base date repeats the one in now(), and the two must change together.
                // pick(75) - 14 runs from -14 to 60 days.
                r.dueDate = QDate(2026, 3, 5).addDays(pick(75) - 14).toString(Qt::ISODate);
                if (pick(4) == 0)
                    r.dueTime = QTime(pick(24), 15 * pick(4)).toString(QStringLiteral("HH:mm"));
            }
            // Zero to three labels, drawn independently, so one can repeat within a row.
            for (int k = pick(4); k > 0; --k)
                r.labelIds.append(QStringLiteral("label-%1").arg(pick(25)));
            // The latest possible day is 399 days after 1 January 2025, 4 February 2026, so all
            // rows were created before now().
            r.createdAt = QDateTime(QDate(2025, 1, 1).addDays(pick(400)), QTime(pick(24), pick(60)));
            // 500 values over 10,000 rows mean about 20 rows share a position, so the manual order
            // has many ties to settle.
            r.sortOrder = pick(500);
            out.rows.append(std::move(r));
        }
        return out;
    }();
    return f;
}

// The values are matched to TaskFacts by position. Neighbours such as id and title are both
// strings, so a swap would compile and only show in the results.
TaskFacts factsOf(const Row& r) {
    return TaskFacts{r.id,      r.title,   r.projectId, r.sectionId, r.priority,
                     r.dueDate, r.dueTime, r.labelIds,  r.createdAt, r.sortOrder};
}

void BM_GroupAndSort(benchmark::State& state) {
    const Fixture& f = fixture();
    // The arguments are the enums cast to int at registration, so these casts restore the same
    // values.
    const auto grouping = Grouping(state.range(0));
    const auto sort = SortBy(state.range(1));
    for (auto _ : state) {
        auto groups = groupAndSort(f.rows, factsOf, grouping, f.lookups, now(), false, sort);
        benchmark::DoNotOptimize(groups);
    }
    state.SetItemsProcessed(state.iterations() * f.rows.size());
    // Names the pair in the output, where the arguments alone would show as bare numbers.
    state.SetLabel(QString(nameOf(grouping) + QStringLiteral(" by ") + nameOf(sort)).toStdString());
}

// The product gives six runs, one per grouping in manual order. The three pairs after it add other
// sort orders, for nine runs in all.
BENCHMARK(BM_GroupAndSort)
    ->ArgsProduct({{int(Grouping::none), int(Grouping::section), int(Grouping::date), int(Grouping::priority),
                    int(Grouping::label), int(Grouping::project)},
                   {int(SortBy::manual)}})
    ->Args({int(Grouping::date), int(SortBy::name)})
    ->Args({int(Grouping::section), int(SortBy::date)})
    ->Args({int(Grouping::project), int(SortBy::priority)})
    ->Unit(benchmark::kMillisecond);

} // namespace
