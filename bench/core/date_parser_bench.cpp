/*
 * Times parseDate and parseTime over one fixed list of quick-add lines. Both benchmarks fetch the
 * list through corpus() before their loop, so turning the raw text into QString falls outside the
 * timing. One iteration is a pass over the whole list, and the item count is iterations times list
 * size, so the reported rate is lines per second. parseDate is given a fixed current time beside
 * the line, parseTime the line alone.
 */
#include "core/date_parser.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// Lines as people type them into the quick-add bar: most hold one date or time phrase, some none.
const QList<QString>& corpus() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid and both benchmarks read the same strings.
    static const QList<QString> lines = [] {
        const char* raw[] = {
            "Buy milk fri at 5pm",
            "Call mum tomorrow at 10:30am #Family",
            "Pay rent on the 1st of april p1",
            "Dentist appointment next tue 09:15",
            "Submit tax return by 2026-05-31 {2026-06-15}",
            "Water the plants every 3 days",
            "Team sync next week @work",
            "Renew passport in 2 months",
            "Book flights for dec 25, 2026 trip",
            "Read chapter 4 of the novel",
            "Quarterly review end of month !30m",
            "Pick up dry cleaning tonight",
            "Send invoice to client 3 weeks from now",
            "Lunch with Sam at noon wed",
            "Fix the leaking tap in the kitchen",
            "Prepare slides for Monday standup #Work/Meetings",
            "Birthday party on jan. 5th at 7pm",
            "Renew car insurance next month p2",
            "Clean garage sat",
            "Gym at 6:45 pm tmrw",
            "Migrate database before 2026-04-01 not 2026-03-20",
            "Ask Alex about the budget spreadsheet for next quarter",
            "Backup photos midnight sunday",
            "Order birthday cake in 10 days",
            "Return library books 12th of march",
        };
        QList<QString> out;
        for (const char* line : raw)
            out.append(QString::fromUtf8(line));
        return out;
    }();
    return lines;
}

void BM_parseDate(benchmark::State& state) {
    // Wednesday 4 March 2026, 15:45. With the system clock instead, phrases such as "tomorrow" or
    // "end of month" would mean other dates from run to run and the timings would be harder to
    // compare.
    const QDateTime now(QDate(2026, 3, 4), QTime(15, 45));
    const QList<QString>& lines = corpus();
    for (auto _ : state) {
        for (const QString& line : lines)
            benchmark::DoNotOptimize(parseDate(line, now));
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_parseDate);

void BM_parseTime(benchmark::State& state) {
    const QList<QString>& lines = corpus();
    for (auto _ : state) {
        for (const QString& line : lines)
            benchmark::DoNotOptimize(parseTime(line));
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_parseTime);

} // namespace
