/*
 * Times the parsing of recurrence rules and the search for their next dates. rules() supplies the
 * texts and benchNow() the fixed moment that all four benchmarks share. Parsing is timed on its
 * own in the first one; the others parse before their loop and time only the date search, over a
 * mix of rules, a rule that finds nothing, and a year's range. parseRecurrence reports a refused
 * text by throwing, which the benchmarks over the mixed list catch rule by rule.
 */
#include "core/recurrence.h"
#include "core/recurrence_exception.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <benchmark/benchmark.h>

using namespace kelvarin;

namespace {

// Wednesday 4 March 2026, 15:45.
QDateTime benchNow() {
    return QDateTime(QDate(2026, 3, 4), QTime(15, 45));
}

// Rules as people type them, across every form of the language, with a few refusals.
const QList<QString>& rules() {
    static const QList<QString> texts = [] {
        const char* raw[] = {
            "every day",
            "daily",
            "every other week",
            "every 3 months",
            "quarterly",
            "every 6 hours",
            "every weekday",
            "every 2 workdays",
            "every last workday",
            "every mon, wed and fri",
            "every other tue at 9am",
            "every last fri of dec",
            "every 2nd tuesday march",
            "every jan 1, jul 4",
            "every the 1st and 15th",
            "every last day",
            "every day at 9am starting jan 5 until feb 5",
            "every week for 3 months",
            "after 2 weeks",
            "every! 3 days",
            "every month on the 15th",
            "every day except sun",
        };
        QList<QString> out;
        for (const char* text : raw)
            out.append(QString::fromUtf8(text));
        return out;
    }();
    return texts;
}

void BM_parseRecurrence(benchmark::State& state) {
    const QDateTime now = benchNow();
    const QList<QString>& texts = rules();
    for (auto _ : state) {
        for (const QString& text : texts) {
            // The try sits inside the inner loop so that a refused rule does not end the pass. The
            // cost of throwing and catching is part of the measured time, and refused texts count
            // as items too.
            try {
                benchmark::DoNotOptimize(parseRecurrence(text, now));
            } catch (const RecurrenceException& e) {
                benchmark::DoNotOptimize(e.message().size());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_parseRecurrence);

// One completion of a task per rule, due yesterday.
void BM_nextOccurrence(benchmark::State& state) {
    const QDateTime now = benchNow();
    // Refused rules and rules counted in hours are left out, so this list is shorter than rules().
    // The rate below must therefore use parsed.size().
    QList<Recurrence> parsed;
    for (const QString& text : rules()) {
        try {
            Recurrence r = parseRecurrence(text, now);
            if (r.kind != RecurKind::hours)
                parsed.append(std::move(r));
        } catch (const RecurrenceException&) {
        }
    }
    // Tuesday 3 March 2026, so the tasks are one day late when completed.
    const QDate due = now.date().addDays(-1);
    for (auto _ : state) {
        for (const Recurrence& r : parsed)
            benchmark::DoNotOptimize(nextOccurrence(r, now, due));
    }
    state.SetItemsProcessed(state.iterations() * parsed.size());
}
BENCHMARK(BM_nextOccurrence);

// The worst case of a scan: a rule that never matches runs the whole 4392-day cap.
void BM_nextOccurrenceFullScan(benchmark::State& state) {
    const QDateTime now = benchNow();
    // Nothing catches an exception here, so the parser has to accept this text. If it came to
    // refuse it, another rule without matches would be needed to keep the full scan.
    const Recurrence never = parseRecurrence(QStringLiteral("every 0th workday"), now);
    for (auto _ : state)
        benchmark::DoNotOptimize(nextOccurrence(never, now, now.date()));
}
BENCHMARK(BM_nextOccurrenceFullScan);

// A calendar filling a year of future copies of a daily task.
void BM_occurrencesBetweenYear(benchmark::State& state) {
    const QDateTime now = benchNow();
    // The rule covers weekdays, so the search also has weekend days to pass over.
    const Recurrence daily = parseRecurrence(QStringLiteral("every weekday"), now);
    const QDate first = now.date();
    // 365 days on from 4 March 2026 is 4 March 2027.
    const QDate last = first.addDays(365);
    for (auto _ : state)
        benchmark::DoNotOptimize(occurrencesBetween(daily, first, last));
}
BENCHMARK(BM_occurrencesBetweenYear);

} // namespace
