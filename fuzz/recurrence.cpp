// Repeat rules: a refusal is a RecurrenceException; a rule read again from its own text
// is the same rule; its dates move forward, inside the rule's bounds; a search in a
// longer line finds a span inside the line.
#include "core/recurrence.h"

#include "core/recurrence_exception.h"
#include "core/text.h"
#include "fuzz_support.h"

using namespace kelvarin;

// Reads the whole input as a repeat rule; if that succeeds, reads the rule's own text again and
// has checkDates walk its dates. Whatever came of that, the same input is then searched as a
// longer line. Dates are reckoned from the pinned clock, so a failing input fails the same way on
// each run.
KELVARIN_FUZZ_INIT

namespace {

// A rule in hours is checked by moments alone and returns early; the date checks are for the other
// kinds.
void checkDates(const Recurrence& rule, const QString& input) {
    const QDate today = fuzz::now().date();
    if (rule.kind == RecurKind::hours) {
        const auto next = nextMoment(rule, fuzz::now(), fuzz::now().addSecs(-3600));
        FUZZ_CHECK(!next || *next > fuzz::now(), input);
        return;
    }
    const QDate first = firstOccurrence(rule, today);
    FUZZ_CHECK(first.isValid() && first >= today, input);
    // One due date long past, one today and one still ahead.
    for (const QDate& due : {today.addDays(-40), today, today.addDays(3)}) {
        const auto next = nextOccurrence(rule, today, due);
        if (!next)
            continue;
        // A rule counted from completion moves on from today. Others must also pass the due date:
        // with today 29 March and due 1 April, the next date is after 1 April.
        const QDate after = rule.afterCompletion ? today : std::max(today, due);
        FUZZ_CHECK(*next > after, input + QStringLiteral(" / ") + next->toString(Qt::ISODate));
        FUZZ_CHECK(!rule.end || *next <= *rule.end, input);
        FUZZ_CHECK(!rule.start || *next >= *rule.start, input);
    }
    const QList<QDate> dates = occurrencesBetween(rule, today, today.addYears(2));
    // One date a day over two years is about 731, well under this bound.
    FUZZ_CHECK(dates.size() <= 3000, input);
    FUZZ_CHECK(dates.isEmpty() || !rule.afterCompletion, input);
    QDate previous = today;
    for (const QDate& d : dates) {
        FUZZ_CHECK(d > previous && d <= today.addYears(2),
                   input + QStringLiteral(" / ") + d.toString(Qt::ISODate));
        previous = d;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = fuzz::text(data, size);
    std::optional<Recurrence> rule;
    fuzz::oursOnly([&] {
        // Caught here to check the message; `rule` then stays empty and the checks on it are
        // skipped.
        try {
            rule = parseRecurrence(input, fuzz::now());
        } catch (const RecurrenceException& e) {
            FUZZ_CHECK(!e.message().isEmpty(), input);
        }
    });
    if (rule) {
        FUZZ_CHECK(rule->text == collapseWhitespace(rule->text) && rule->text == rule->text.toLower(),
                   rule->text);
        std::optional<Recurrence> again;
        fuzz::oursOnly([&] { again = parseRecurrence(rule->text, fuzz::now()); });
        FUZZ_CHECK(again && *again == *rule, input);
        fuzz::throwsNothing([&] { checkDates(*rule, input); });
    }

    RecurrenceSearch found;
    fuzz::oursOnly([&] { found = findRecurrence(input, fuzz::now()); });
    FUZZ_CHECK(!(found.match && found.error), input);
    if (found.match) {
        const RecurrenceMatch& m = *found.match;
        // The end is exclusive, so it may equal the line's length, and an empty match is refused.
        FUZZ_CHECK(0 <= m.start && m.start < m.end && m.end <= input.size(), input);
    }
    return 0;
}
