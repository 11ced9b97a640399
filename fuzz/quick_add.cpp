// The quick-add line: any typed line reads without an exception, every recognised span
// lies inside the line, in order and without overlap, a line's date is the date of its
// date words read alone, and a line built around a date phrase gets the date that a
// day-by-day reference gives for the phrase.
#include "core/quick_add.h"
#include "core/date_parser.h"
#include "core/text.h"

#include "fuzz_support.h"
#include "oracles.h"

using namespace kelvarin;

KELVARIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = fuzz::text(data, size);
    static const QStringList members{QStringLiteral("Bo"), QStringLiteral("Bo Li"), QStringLiteral("Ann")};
    const int weekStart = size == 0 ? 1 : 1 + data[0] % 7;
    QuickAddResult r;
    fuzz::throwsNothing([&] { r = parseQuickAdd(line, fuzz::now(), weekStart, members); });

    int previousEnd = 0;
    for (const QuickAddToken& t : r.tokens) {
        FUZZ_CHECK(t.start >= previousEnd && t.start < t.end && t.end <= line.size(), line);
        previousEnd = t.end;
    }
    FUZZ_CHECK(r.title == collapseWhitespace(r.title), r.title);
    FUZZ_CHECK(!r.priority || (*r.priority >= 1 && *r.priority <= 4), line);
    FUZZ_CHECK(!r.time || (*r.time >= 0 && *r.time < 24 * 60), line);
    FUZZ_CHECK(!r.date || r.date->isValid(), line);
    FUZZ_CHECK(!r.deadline || r.deadline->isValid(), line);
    FUZZ_CHECK(!(r.recurrence && r.recurrenceError), line);
    FUZZ_CHECK(!r.section || r.project, line);
    FUZZ_CHECK(!r.assignee || members.contains(*r.assignee), line);
    for (const QString& label : r.labels) {
        FUZZ_CHECK(!label.isEmpty() && label == label.toLower() && r.labels.count(label) == 1, label);
    }
    // A second reading of the same line gives the same parts.
    FUZZ_CHECK(parseQuickAdd(line, fuzz::now(), weekStart, members) == r, line);

    // The date words of the line, read alone, give the line's date (unless other tokens lie
    // inside them: "next p1 fri" is next Friday only within the line).
    for (const QuickAddToken& t : r.tokens) {
        if (t.kind != QuickAddKind::date)
            continue;
        bool encloses = false;
        for (const QuickAddToken& other : r.tokens)
            encloses = encloses || (&other != &t && other.start >= t.start && other.end <= t.end);
        if (encloses)
            continue;
        // A token that another one lies inside is left out of the list ("p1" in "next p1 fri"):
        // only words that read alone as one whole phrase are compared.
        const QString words = line.mid(t.start, t.end - t.start);
        const auto alone = parseDate(words, fuzz::now(), weekStart);
        if (alone && alone->start == 0 && alone->end == words.size())
            FUZZ_CHECK(r.date == alone->value, line);
    }

    // A task line around a phrase from the same bytes, as a due date and as a deadline.
    fuzz::Choices in(data, size);
    const QDateTime now(fuzz::now().date().addDays(in.below(256) * 3 - 380), QTime(12, 0));
    const int start = 1 + in.below(7);
    const fuzz::DatePhrase phrase = fuzz::datePhrase(in, now.date(), start);
    const QString due = QStringLiteral("Call the plumber ") + phrase.text + QStringLiteral(" p2 @home");
    const QuickAddResult planned = parseQuickAdd(due, now, start);
    const QString detail = QStringLiteral(" on ") + now.toString(Qt::ISODate) +
                           QStringLiteral(", week start ") + QString::number(start) +
                           QStringLiteral(", expected ") + phrase.date.toString(Qt::ISODate);
    FUZZ_CHECK(planned.date == phrase.date, due + detail);
    FUZZ_CHECK(planned.title == QStringLiteral("Call the plumber") && planned.priority == 2 &&
                   planned.labels == QStringList{QStringLiteral("home")},
               due + detail);
    const QString report = QStringLiteral("Report {") + phrase.text + QStringLiteral("}");
    const QuickAddResult withDeadline = parseQuickAdd(report, now, start);
    FUZZ_CHECK(withDeadline.deadline == phrase.date && !withDeadline.date, report + detail);
    return 0;
}
