/*
 * Checks the recurrence language from text to calendar dates, with tables of rows run through
 * GoogleTest. Parsing tests compare a parsed rule with one built by hand, or a refusal with its
 * exact message; search tests look for a rule inside a longer line of text. The scheduling tests
 * first turn a phrase into a Recurrence through rule() and then ask it for matching days, first or
 * next dates, hourly moments or lists of dates. Relative words in those phrases are read against
 * one fixed moment, so results don't depend on the day the tests run. Two tests switch the time
 * zone to Berlin to cover days of 23 and 25 hours.
 */
#include "core/recurrence.h"
#include "core/recurrence_exception.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace kelvarin {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of Recurrence and not in the anonymous one below. Without it a failed EXPECT_EQ on two rules
// would not show which field differs.
void PrintTo(const Recurrence& r, std::ostream* os) {
    // QSet has no fixed iteration order, so the days are copied and sorted; otherwise two equal
    // sets could print differently and mislead whoever reads a failure.
    QList<int> days(r.weekdays.begin(), r.weekdays.end());
    std::sort(days.begin(), days.end());
    // An absent value prints as null and not as 0, because 0 is a value a rule can hold: "every
    // 0th workday" parses to the ordinal 0.
    auto opt = [](const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    auto date = [](const std::optional<QDate>& v) {
        return v ? v->toString(Qt::ISODate) : QStringLiteral("null");
    };
    QStringList parts;
    // The kind is printed as its underlying number, so read it against the declaration order of
    // RecurKind.
    parts << QStringLiteral("text=\"%1\"").arg(r.text) << QStringLiteral("kind=%1").arg(int(r.kind))
          << QStringLiteral("after=%1").arg(r.afterCompletion)
          << QStringLiteral("interval=%1").arg(r.interval);
    QStringList list;
    for (int d : days)
        list << QString::number(d);
    parts << QStringLiteral("weekdays={%1}").arg(list.join(QLatin1Char(',')));
    list.clear();
    // Month days print in stored order with duplicates kept, since both count in the list
    // comparison: "every 5, 5, last" is expected as 5, 5, -1.
    for (int d : r.monthDays)
        list << QString::number(d);
    parts << QStringLiteral("monthDays=[%1]").arg(list.join(QLatin1Char(',')));
    list.clear();
    // Pairs are month first, then day, whichever order the phrase used: "every 29 feb" gives
    // (2,29).
    for (const auto& [m, d] : r.yearDates)
        list << QStringLiteral("(%1,%2)").arg(m).arg(d);
    parts << QStringLiteral("yearDates=[%1]").arg(list.join(QLatin1Char(',')));
    parts << QStringLiteral("nth=%1").arg(opt(r.nth)) << QStringLiteral("weekday=%1").arg(opt(r.weekday))
          << QStringLiteral("month=%1").arg(opt(r.month))
          << QStringLiteral("ordinal=%1").arg(opt(r.workdayOrdinal))
          << QStringLiteral("time=%1").arg(opt(r.timeOfDay)) << QStringLiteral("start=%1").arg(date(r.start))
          << QStringLiteral("end=%1").arg(date(r.end));
    *os << "Recurrence(" << parts.join(QStringLiteral(", ")).toStdString() << ")";
}

} // namespace kelvarin

using namespace kelvarin;

namespace {

// Wednesday 2026-03-04, midday.
QDateTime now() {
    // The reference moment for parsing. Many expected dates follow from it: "tomorrow" is
    // 2026-03-05, "friday" is 2026-03-06, and "jan 5" is already past this year and so becomes
    // 2027-01-05. Changing it means recomputing those rows.
    return test::local(2026, 3, 4, 12, 0);
}

QDate day(int y, int m, int d) {
    return QDate(y, m, d);
}

// Builds the expected rule in a chain, for example Expect(text, kind).weekdays({1}).at(540).
// Fields that no call touches keep the defaults of Recurrence, so a row also states that the
// parser leaves them alone.
struct Expect {
    Recurrence r;
    // The text is the normalised phrase that the parser stores, not the raw input: "  Every   Week
    // " is expected back as "every week", trimmed, in lower case and with single spaces.
    Expect(const char* text, RecurKind kind, int interval = 1) {
        r.text = QString::fromUtf8(text);
        r.kind = kind;
        r.interval = interval;
    }
    // The comma operator does the assignment first and then yields *this, which keeps the setter
    // on one line and lets calls chain. Days run from 1 for Monday to 7 for Sunday.
    Expect& weekdays(QSet<int> w) { return r.weekdays = std::move(w), *this; }
    // A day of -1 stands for the last day of the month, as in "every last day".
    Expect& monthDays(QList<int> d) { return r.monthDays = std::move(d), *this; }
    Expect& yearDates(QList<std::pair<int, int>> d) { return r.yearDates = std::move(d), *this; }
    // Sets the three fields that belong together. An n of -1 means the last such weekday, and
    // leaving out the month means the rule isn't tied to one: "every last fri of dec" is nth(-1,
    // 5, 12), "every first monday" is nth(1, 1).
    Expect& nth(int n, int weekday, std::optional<int> month = std::nullopt) {
        r.nth = n;
        r.weekday = weekday;
        r.month = month;
        return *this;
    }
    // Counts workdays within a month; -1 is the last one.
    Expect& ordinal(int o) { return r.workdayOrdinal = o, *this; }
    // Minutes since midnight: 18:30 is 18 * 60 + 30 = 1110.
    Expect& at(int minutes) { return r.timeOfDay = minutes, *this; }
    Expect& afterCompletion() { return r.afterCompletion = true, *this; }
    Expect& from(QDate d) { return r.start = d, *this; }
    // The end date is itself part of the range, as the scheduling rows below show: "every day
    // until 2026-03-05" still gives 2026-03-05.
    Expect& until(QDate d) { return r.end = d, *this; }
};

// Parses against the fixed now(), even in tests that pass another "today" to the scheduling call.
// Phrases in those tables therefore spell out their bounds as ISO dates, which don't depend on the
// parse moment. A refused phrase throws out of here and fails the calling test.
Recurrence rule(const char* text) {
    return parseRecurrence(QString::fromUtf8(text), now());
}

// Turns a refusal into its message so that a row can compare plain strings. An accepted phrase
// yields a marker with the parsed text, which matches no expected message and shows in the failure
// what was read. Other exception types pass through and fail the test.
QString refusal(const QString& input) {
    try {
        const Recurrence r = parseRecurrence(input, now());
        return QStringLiteral("<accepted: ") + r.text + QLatin1Char('>');
    } catch (const RecurrenceException& e) {
        return e.message();
    }
}

// Monday to Friday, the set behind "every weekday" and "every workday".
const QSet<int> kWorkweek = {1, 2, 3, 4, 5};

} // namespace

// Pairs close phrases that must parse differently. "every weekday" is a set of five days, while
// "every 1 weekday" is an interval counted in workdays.
TEST(ParseRecurrence, ReadsEveryFormOfTheLanguage) {
    using K = RecurKind;
    struct Row {
        const char* input;
        Expect expect;
    };
    // Bounds need care when rows are added. A "for" length counts from the start if there is one,
    // else from now: 2026-03-10 plus 2 weeks is 2026-03-24. One year after 2028-02-29 is expected
    // as 2029-03-01, not clamped to February 28. With "until" before "starting", just the end is
    // kept. An interval of 2147483647 is the largest an int holds and is still accepted.
    const Row rows[] = {
        // Fixed units, aliases and "other".
        {"every day", Expect("every day", K::days)},
        {"daily", Expect("daily", K::days)},
        {"  Every   Week ", Expect("every week", K::weeks)},
        {"weekly", Expect("weekly", K::weeks)},
        {"monthly", Expect("monthly", K::months)},
        {"yearly", Expect("yearly", K::years)},
        {"annually", Expect("annually", K::years)},
        {"every hour", Expect("every hour", K::hours)},
        {"every quarter", Expect("every quarter", K::months, 3)},
        {"quarterly", Expect("quarterly", K::months, 3)},
        {"every other week", Expect("every other week", K::weeks, 2)},
        {"every other year", Expect("every other year", K::years, 2)},
        // Counted units.
        {"every 3 months", Expect("every 3 months", K::months, 3)},
        {"every 2 years", Expect("every 2 years", K::years, 2)},
        {"every 6 hours", Expect("every 6 hours", K::hours, 6)},
        {"every 1 day", Expect("every 1 day", K::days, 1)},
        {"every 2147483647 days", Expect("every 2147483647 days", K::days, 2147483647)},
        // Workdays.
        {"every weekday", Expect("every weekday", K::weekdaySet).weekdays(kWorkweek)},
        {"weekdays", Expect("weekdays", K::weekdaySet).weekdays(kWorkweek)},
        {"every workday", Expect("every workday", K::weekdaySet).weekdays(kWorkweek)},
        {"every other weekday", Expect("every other weekday", K::workdayInterval, 2)},
        {"every 2 workdays", Expect("every 2 workdays", K::workdayInterval, 2)},
        {"every 1 weekday", Expect("every 1 weekday", K::workdayInterval, 1)},
        {"every 3rd workday", Expect("every 3rd workday", K::workdayOrdinal).ordinal(3)},
        {"every last workday", Expect("every last workday", K::workdayOrdinal).ordinal(-1)},
        {"every first weekday", Expect("every first weekday", K::workdayOrdinal).ordinal(1)},
        {"every 0th workday", Expect("every 0th workday", K::workdayOrdinal).ordinal(0)},
        // Weekday sets.
        {"every mon, fri", Expect("every mon, fri", K::weekdaySet).weekdays({1, 5})},
        {"every mon and fri", Expect("every mon and fri", K::weekdaySet).weekdays({1, 5})},
        {"Every Mon,Fri", Expect("every mon,fri", K::weekdaySet).weekdays({1, 5})},
        {"every tues , thursday and sun",
         Expect("every tues , thursday and sun", K::weekdaySet).weekdays({2, 4, 7})},
        {"every other tue", Expect("every other tue", K::weekdaySet, 2).weekdays({2})},
        // Nth weekday of the month.
        {"every first monday", Expect("every first monday", K::nthWeekday).nth(1, 1)},
        {"every last fri of dec", Expect("every last fri of dec", K::nthWeekday).nth(-1, 5, 12)},
        {"every 2nd tuesday march", Expect("every 2nd tuesday march", K::nthWeekday).nth(2, 2, 3)},
        {"every fifth thurs", Expect("every fifth thurs", K::nthWeekday).nth(5, 4)},
        // Dates of the year.
        {"every jan 1, jul 4", Expect("every jan 1, jul 4", K::yearDates).yearDates({{1, 1}, {7, 4}})},
        {"every 29 feb", Expect("every 29 feb", K::yearDates).yearDates({{2, 29}})},
        {"every 25th december", Expect("every 25th december", K::yearDates).yearDates({{12, 25}})},
        // Days of the month.
        {"every 15th", Expect("every 15th", K::monthDays).monthDays({15})},
        {"every 5", Expect("every 5", K::monthDays).monthDays({5})},
        {"every the 1st and 15th", Expect("every the 1st and 15th", K::monthDays).monthDays({1, 15})},
        {"every last day", Expect("every last day", K::monthDays).monthDays({-1})},
        {"every 5, 5, last", Expect("every 5, 5, last", K::monthDays).monthDays({5, 5, -1})},
        // Times of day.
        {"every day at 9am", Expect("every day at 9am", K::days).at(540)},
        {"every mon at 18:30", Expect("every mon at 18:30", K::weekdaySet).weekdays({1}).at(1110)},
        {"every day from 9am", Expect("every day from 9am", K::days).at(540)},
        {"every day at noon", Expect("every day at noon", K::days).at(720)},
        {"every mon 9am", Expect("every mon 9am", K::weekdaySet).weekdays({1}).at(540)},
        // Counted from completion.
        {"every! week", Expect("every! week", K::weeks).afterCompletion()},
        {"after 2 weeks", Expect("after 2 weeks", K::weeks, 2).afterCompletion()},
        {"After 1 day at 8am", Expect("after 1 day at 8am", K::days).afterCompletion().at(480)},
        // Bounds.
        {"every day starting jan 5 until feb 5", Expect("every day starting jan 5 until feb 5", K::days)
                                                     .from(day(2027, 1, 5))
                                                     .until(day(2027, 2, 5))},
        {"every week for 3 months", Expect("every week for 3 months", K::weeks).until(day(2026, 6, 4))},
        {"every day for 10 days", Expect("every day for 10 days", K::days).until(day(2026, 3, 14))},
        {"every day starting mar 10 for 2 weeks", Expect("every day starting mar 10 for 2 weeks", K::days)
                                                      .from(day(2026, 3, 10))
                                                      .until(day(2026, 3, 24))},
        {"every year starting feb 29, 2028 for 1 year",
         Expect("every year starting feb 29, 2028 for 1 year", K::years)
             .from(day(2028, 2, 29))
             .until(day(2029, 3, 1))},
        {"every day until feb 5 starting jan 5",
         Expect("every day until feb 5 starting jan 5", K::days).until(day(2027, 2, 5))},
        {"every 2 weeks from 2026-03-10 until 2026-04-30",
         Expect("every 2 weeks from 2026-03-10 until 2026-04-30", K::weeks, 2)
             .from(day(2026, 3, 10))
             .until(day(2026, 4, 30))},
        {"every mon at 9am starting tomorrow", Expect("every mon at 9am starting tomorrow", K::weekdaySet)
                                                   .weekdays({1})
                                                   .at(540)
                                                   .from(day(2026, 3, 5))},
        {"every day ending on friday", Expect("every day ending on friday", K::days).until(day(2026, 3, 6))},
    };
    // The try block sits inside the loop so that one refused phrase is reported under its own
    // trace and the remaining rows still run.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        try {
            EXPECT_EQ(rule(row.input), row.expect.r);
        } catch (const RecurrenceException& e) {
            ADD_FAILURE() << "refused: " << e.message().toStdString();
        }
    }
}

// When a phrase breaks several rules at once, the message of the earliest check is the one
// expected, so reordering checks in the parser changes what users read. From the rows: "except"
// comes before the missing "every" and before a second "every", a second "every" comes before
// differing times, and unreadable or reversed bounds come before a bad day or count.
TEST(ParseRecurrence, RefusesWithTheGuidanceOfTheFirstFailingCheck) {
    // The placeholder receives the input exactly as typed. "Every  Month on the 15th " must come
    // back with its capitals, double space and trailing space, unlike the normalised text of an
    // accepted rule.
    const QString notUnderstood = QStringLiteral(
        "I do not understand \"%1\". Try \"every other week\", \"every mon, fri\" or \"every 15th\".");
    const QString monthlyWeekday =
        QStringLiteral("A monthly interval with a weekday is not supported. List the dates instead.");
    const QString startsWith =
        QStringLiteral("A repeat starts with \"every\", for example \"every 2 weeks\".");
    const QString oneEvery =
        QStringLiteral("Only one \"every\" per task. Create separate tasks for different repeats.");
    const QString except = QStringLiteral(
        "\"except\" is not supported. List the days you want instead, for example \"every mon, tue, wed\".");
    const QString tooLarge = QStringLiteral("The number is too large.");
    // The input is a QString and not a C string, so a null string can be a row of its own; it must
    // get the same message as blank text.
    struct Row {
        QString input;
        QString message;
    };
    // Both ends of "from next fri to next mon" are read relative to now, not the second from the
    // first, which is why the end can fall before the start. 2147483648 is one more than an int
    // can hold. 2147483647 does fit and is fine as a day interval, yet is refused as a "for"
    // length in months or years.
    const Row rows[] = {
        {QString(), QStringLiteral("Type how often, for example \"every other week\".")},
        {QStringLiteral(" \t "), QStringLiteral("Type how often, for example \"every other week\".")},
        {QStringLiteral("every day except sun"), except},
        {QStringLiteral("every day and every week"), oneEvery},
        {QStringLiteral("every mon 9am, wed 5pm"),
         QStringLiteral("One time applies to every listed day. Create separate tasks for different times.")},
        {QStringLiteral("each day"), startsWith},
        {QStringLiteral("after 3 hours"), startsWith},
        {QStringLiteral("everyday"), startsWith},
        {QStringLiteral("every 0 days"), QStringLiteral("The number must be at least 1.")},
        {QStringLiteral("every 32nd"), QStringLiteral("Day of month must be 1 to 31.")},
        {QStringLiteral("every 0th"), QStringLiteral("Day of month must be 1 to 31.")},
        {QStringLiteral("every 31 apr"), QStringLiteral("\"31 apr\" is not a real date.")},
        {QStringLiteral("every jan 1, feb 30"), QStringLiteral("\"feb 30\" is not a real date.")},
        {QStringLiteral("every day until someday"),
         QStringLiteral("I could not read the date in \"until someday\".")},
        {QStringLiteral("every day starting whenever"),
         QStringLiteral("I could not read the date in \"starting whenever\".")},
        {QStringLiteral("every day from now to later"),
         QStringLiteral("I could not read the date in \"from now to later\".")},
        {QStringLiteral("every day from next fri to next mon"),
         QStringLiteral("The end date is before the start date.")},
        {QStringLiteral("every month on the 15th"),
         notUnderstood.arg(QStringLiteral("every month on the 15th"))},
        {QStringLiteral("Every  Month on the 15th "),
         notUnderstood.arg(QStringLiteral("Every  Month on the 15th "))},
        {QStringLiteral("every week on monday"), notUnderstood.arg(QStringLiteral("every week on monday"))},
        {QStringLiteral("every"), notUnderstood.arg(QStringLiteral("every"))},
        {QStringLiteral("every other hour"), notUnderstood.arg(QStringLiteral("every other hour"))},
        {QStringLiteral("every month on the last friday"), monthlyWeekday},
        {QStringLiteral("every 2 months on the first monday"), monthlyWeekday},
        // The order of the checks decides which message wins.
        {QStringLiteral("each day except mon"), except},
        {QStringLiteral("every day except mon and every week"), except},
        {QStringLiteral("every day every mon 9am, wed 5pm"), oneEvery},
        {QStringLiteral("every 32nd until someday"),
         QStringLiteral("I could not read the date in \"until someday\".")},
        {QStringLiteral("every 0 days from next fri to next mon"),
         QStringLiteral("The end date is before the start date.")},
        // Numbers beyond an int are refused, never wrapped.
        {QStringLiteral("every 99999999999 days"), tooLarge},
        {QStringLiteral("every 2147483648 hours"), tooLarge},
        {QStringLiteral("after 99999999999 days"), tooLarge},
        {QStringLiteral("every 99999999999th workday"), tooLarge},
        {QStringLiteral("every day for 99999999999 days"), tooLarge},
        {QStringLiteral("every day for 2147483647 months"), tooLarge},
        {QStringLiteral("every day for 2147483647 years"), tooLarge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        EXPECT_EQ(refusal(row.input), row.message);
    }
}

// A search has three outcomes: a match with its position, an error message, or neither. "every 45"
// at the end of a line is worth an error, whereas "every 45th" and "every body" are passed over in
// silence, since they may be ordinary prose.
TEST(FindRecurrence, FindsTheRuleAndReportsOnlyClearlyMeantFailures) {
    // start and end are character offsets with end exclusive. "Water plants " takes 13 characters
    // and "every other day at 8am" 22, hence 13 and 35. An empty error means that none may be
    // reported.
    struct Row {
        const char* name;
        QString line;
        int start; // -1: no match
        int end;
        std::optional<QString> error;
    };
    // The match is the longest run that still parses, so words are given up from the right: "every
    // 31 apr" is no real date, but "every 31" is a rule and ends at 8. A failed keyword doesn't
    // stop the search, as "after the show, every friday" is found at 16.
    const Row rows[] = {
        {"longest readable run", QStringLiteral("Water plants every other day at 8am please"), 13, 35, {}},
        {"unreadable tail is dropped", QStringLiteral("Every Mon at 9"), 0, 9, {}},
        {"second every stays in the line", QStringLiteral("every day every week"), 0, 9, {}},
        {"after with a count", QStringLiteral("Call mom after 3 days"), 9, 21, {}},
        {"after with a plain word", QStringLiteral("Dinner after work"), -1, -1, {}},
        {"after with one rule word", QStringLiteral("after the meeting"), -1, -1, {}},
        {"later keyword after a failed one", QStringLiteral("after the show, every friday"), 16, 28, {}},
        {"every in an after bound", QStringLiteral("Call mom after 2 days until fri every week"), 9, 42, {}},
        {"clearly meant but wrong", QStringLiteral("every 45"), -1, -1,
         QStringLiteral("Day of month must be 1 to 31.")},
        {"time before the failure", QStringLiteral("Standup every 45 at 9am"), -1, -1,
         QStringLiteral("Day of month must be 1 to 31.")},
        {"ordinal word is not worth reporting", QStringLiteral("every 45th"), -1, -1, {}},
        {"not a rule word", QStringLiteral("every body"), -1, -1, {}},
        {"keyword needs a following space", QStringLiteral("every"), -1, -1, {}},
        {"bound that cannot be read", QStringLiteral("Pay rent every day until someday"), 9, 18, {}},
        {"real date shortened", QStringLiteral("every 31 apr"), 0, 8, {}},
        {"no-break space", QStringLiteral("x every\u00A0day"), 2, 11, {}},
        {"empty line", QString(), -1, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RecurrenceSearch search = findRecurrence(row.line, now());
        // Compared before the branch, so it covers rows with and without a match.
        EXPECT_EQ(search.error, row.error);
        if (row.start < 0) {
            EXPECT_FALSE(search.match.has_value());
            continue;
        }
        // Has to be fatal, because the next lines dereference the optional. It ends the whole
        // test, so later rows don't run after such a failure.
        ASSERT_TRUE(search.match.has_value());
        EXPECT_EQ(search.match->start, row.start);
        EXPECT_EQ(search.match->end, row.end);
        // The reported range must stand on its own: parsing just that piece has to give the same
        // rule. mid() takes a length, hence end minus start.
        EXPECT_EQ(search.match->recurrence,
                  parseRecurrence(row.line.mid(row.start, row.end - row.start), now()));
    }

    // The table compares the search with the parser, so a mistake shared by both would pass there.
    // These lines pin actual values: interval 2 and 8 * 60 = 480 minutes.
    const auto water = findRecurrence(QStringLiteral("Water plants every other day at 8am please"), now());
    ASSERT_TRUE(water.match);
    EXPECT_EQ(water.match->recurrence.interval, 2);
    EXPECT_EQ(water.match->recurrence.timeOfDay, 480);
    const auto mom = findRecurrence(QStringLiteral("Call mom after 3 days"), now());
    ASSERT_TRUE(mom.match);
    EXPECT_TRUE(mom.match->recurrence.afterCompletion);
}

// Guards two opposite needs: a long but valid list must be found whole, and a limit on the work
// must not lose a short rule at the start of a huge line.
TEST(FindRecurrence, StaysBoundedOnLongLines) {
    QString days;
    // Builds "1th, 2th, 3th" up to "31th". The suffix needn't fit the number for the parser to
    // accept it.
    for (int d = 1; d <= 31; ++d)
        days += (d > 1 ? QStringLiteral(", ") : QString()) + QString::number(d) + QStringLiteral("th");
    const QString listed = QStringLiteral("every ") + days;
    const auto list = findRecurrence(QStringLiteral("Pay ") + listed + QStringLiteral(" please"), now());
    ASSERT_TRUE(list.match);
    // The 4 is the length of "Pay ", so the match has to reach the last listed day and leave out "
    // please".
    EXPECT_EQ(list.match->end, 4 + listed.size());
    EXPECT_EQ(list.match->recurrence.monthDays.size(), 31);

    // 5000 further words that belong to the vocabulary but extend no rule. The match must shrink
    // back to "every day", which is 9 characters.
    QString rulesOfWords = QStringLiteral("every day");
    for (int i = 0; i < 5000; ++i)
        rulesOfWords += QStringLiteral(" day");
    const auto longRun = findRecurrence(rulesOfWords, now());
    ASSERT_TRUE(longRun.match);
    EXPECT_EQ(longRun.match->end, 9);

    // Every one of these phrases fails; the search gives up instead of parsing each run.
    QString failing;
    for (int i = 0; i < 3000; ++i)
        failing += QStringLiteral("after 0 days ");
    // Comparing with a default search requires that neither a match nor an error is reported.
    EXPECT_EQ(findRecurrence(failing + QStringLiteral("end"), now()), RecurrenceSearch{});
}

// Judges the shape of a single word, not whether it makes sense in a rule: "45th" passes though no
// month has that day. One trailing comma or full stop is tolerated, two are not. The exclamation
// mark belongs to "every" and fails after "week", and "2026" passes while the five digits of
// "12345" don't.
TEST(IsRepeatWord, AcceptsVocabularyNumbersClocksAndDates) {
    struct Row {
        const char* word;
        bool expected;
    };
    const Row rows[] = {
        {"Every", true},    {"every!", true},   {"Mon,", true},       {"day.", true},    {"Sept.", true},
        {"thursday", true}, {"1st", true},      {"2026", true},       {"45th", true},    {"12345", false},
        {"9:30am", true},   {"13:00", true},    {"2026-03-04", true}, {"body", false},   {"", false},
        {"day,,", false},   {"tomorrow", true}, {"week!", false},     {"123:45", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(isRepeatWord(QString::fromUtf8(row.word)), row.expected);
    }
    EXPECT_TRUE(repeatVocabulary().contains(QStringLiteral("fortnight")) == false);
    EXPECT_TRUE(repeatVocabulary().contains(QStringLiteral("tues")));
    EXPECT_TRUE(repeatVocabulary().contains(QStringLiteral("september")));
}

// The anchor is the date from which intervals are counted. Plain intervals match only after it, so
// "every day" is false on the anchor itself, while a weekday set with interval 1 ignores it and
// matches even earlier days.
TEST(RecurrenceMatches, AnchorsEachKind) {
    struct Row {
        const char* rule;
        QDate d;
        QDate anchor;
        bool expected;
    };
    // For "every other mon" whole calendar weeks count from the week of the anchor. Wednesday
    // March 4 lies in the week of March 2, so March 9 is one week on and fails, and March 16 is
    // two and matches. Month and year steps clamp to the month's length: January 31 plus three
    // months is April 30.
    const Row rows[] = {
        {"every day", day(2026, 3, 4), day(2026, 3, 4), false},
        {"every 3 days", day(2026, 3, 10), day(2026, 3, 4), true},
        {"every 3 days", day(2026, 3, 9), day(2026, 3, 4), false},
        {"every other week", day(2026, 3, 18), day(2026, 3, 4), true},
        {"every other week", day(2026, 3, 11), day(2026, 3, 4), false},
        {"every mon, wed", day(2026, 3, 4), day(2026, 3, 4), true},
        {"every mon, wed", day(2026, 3, 2), day(2026, 3, 4), true},
        {"every other mon", day(2026, 3, 9), day(2026, 3, 4), false},
        {"every other mon", day(2026, 3, 16), day(2026, 3, 4), true},
        {"every other mon", day(2026, 2, 23), day(2026, 3, 4), false},
        {"every month", day(2026, 4, 30), day(2026, 1, 31), true},
        {"every 2 months", day(2026, 2, 28), day(2026, 1, 31), false},
        {"every year", day(2025, 2, 28), day(2024, 2, 29), true},
        {"every hour", day(2026, 3, 5), day(2026, 3, 4), false},
        {"every day until 2026-03-05", day(2026, 3, 6), day(2026, 3, 4), false},
        {"every day starting 2026-03-07", day(2026, 3, 6), day(2026, 3, 4), false},
        {"every 5th monday", day(2026, 3, 30), day(2026, 3, 4), true},
        {"every last mon", day(2026, 3, 23), day(2026, 3, 4), false},
        {"every last mon", day(2026, 3, 30), day(2026, 3, 4), true},
        {"every 3rd workday", day(2026, 8, 5), day(2026, 3, 4), true},
        {"every last workday", day(2026, 7, 31), day(2026, 3, 4), true},
        {"every last workday", day(2026, 10, 30), day(2026, 3, 4), true},
        {"every last workday", day(2026, 10, 29), day(2026, 3, 4), false},
    };
    for (const Row& row : rows) {
        // The same phrase occurs in several rows, so the date is added to tell them apart in a
        // failure.
        SCOPED_TRACE(std::string(row.rule) + " on " + row.d.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(rule(row.rule).matches(row.d, row.anchor), row.expected);
    }
}

// Unlike nextOccurrence, this may return today itself, and it has a date to give even when nothing
// matches.
TEST(FirstOccurrence, StartsFromTodayOrTheLaterStart) {
    struct Row {
        const char* rule;
        QDate today;
        QDate expected;
    };
    const QDate wed = day(2026, 3, 4);
    // A start date moves the anchor: "every other mon" gives March 16 from Wednesday March 4, but
    // March 9 when it starts on March 9. If no day fits, the result falls back to today or the
    // later start: the 31st doesn't exist in April, so the bounded rule gives April 1.
    const Row rows[] = {
        {"every day", wed, wed},
        {"every 2 weeks", wed, wed},
        {"every day starting 2026-03-10", wed, day(2026, 3, 10)},
        {"every other mon", wed, day(2026, 3, 16)},
        {"every other mon starting 2026-03-09", wed, day(2026, 3, 9)},
        {"every wed", wed, wed},
        {"every weekday", day(2026, 3, 7), day(2026, 3, 9)},
        {"every other weekday", day(2026, 3, 7), day(2026, 3, 9)},
        {"every 15th", wed, day(2026, 3, 15)},
        {"every 4th", wed, wed},
        {"every jan 1", wed, day(2027, 1, 1)},
        {"every last fri", wed, day(2026, 3, 27)},
        {"every first workday", day(2026, 8, 2), day(2026, 8, 3)},
        {"every 0th workday", wed, wed},
        {"every day until 2026-03-01", wed, wed},
        {"every 31st starting 2026-04-01 until 2026-04-30", wed, day(2026, 4, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(firstOccurrence(rule(row.rule), row.today), row.expected);
    }
    // A date with a time must give the same answer as its date alone.
    EXPECT_EQ(firstOccurrence(rule("every 15th"), now()), day(2026, 3, 15));
}

// The result must lie after both today and the due date. An overdue rule keeps its rhythm, while
// one counted from completion restarts from today and ignores the due date.
TEST(NextOccurrence, KeepsTheCadenceAndLandsAfterToday) {
    struct Row {
        const char* rule;
        QDate today;
        QDate due;
        std::optional<QDate> expected;
    };
    const QDate wed = day(2026, 3, 4);
    // "every 3 days" due February 27 steps to March 2 and then March 5, the first after March 4;
    // with "every!" it is March 4 plus 3, so March 7. Monthly steps start from the due date, so
    // January 31 becomes February 28 and then March 28, without returning to the 31st. "every last
    // day" does go back to March 31. An empty result means that the end date has passed or that no
    // day was found.
    const Row rows[] = {
        {"every 3 days", wed, day(2026, 2, 27), day(2026, 3, 5)},
        {"every! 3 days", wed, day(2026, 2, 27), day(2026, 3, 7)},
        {"after 3 days", wed, day(2026, 3, 20), day(2026, 3, 7)},
        {"every day", wed, day(2026, 3, 10), day(2026, 3, 11)},
        {"every month", day(2026, 1, 31), day(2026, 1, 31), day(2026, 2, 28)},
        {"every month", day(2026, 2, 28), day(2026, 2, 28), day(2026, 3, 28)},
        {"every year", day(2024, 2, 29), day(2024, 2, 29), day(2025, 2, 28)},
        {"every 31st", day(2026, 3, 31), day(2026, 3, 31), day(2026, 5, 31)},
        {"every last day", day(2026, 2, 1), day(2026, 2, 1), day(2026, 2, 28)},
        {"every last day", day(2026, 2, 28), day(2026, 2, 28), day(2026, 3, 31)},
        {"every last day", day(2026, 3, 31), day(2026, 3, 31), day(2026, 4, 30)},
        {"every last fri", wed, wed, day(2026, 3, 27)},
        {"every 5th monday", wed, wed, day(2026, 3, 30)},
        {"every 5th monday", day(2026, 3, 30), day(2026, 3, 30), day(2026, 6, 29)},
        {"every 2nd tuesday march", wed, wed, day(2026, 3, 10)},
        {"every 2nd tuesday march", day(2026, 3, 10), day(2026, 3, 10), day(2027, 3, 9)},
        {"every last workday", wed, wed, day(2026, 3, 31)},
        {"every first workday", day(2026, 7, 31), day(2026, 7, 31), day(2026, 8, 3)},
        {"every mon, wed", wed, wed, day(2026, 3, 9)},
        {"every other mon", day(2026, 3, 9), day(2026, 3, 9), day(2026, 3, 23)},
        {"every 2 workdays", day(2026, 3, 6), day(2026, 3, 6), day(2026, 3, 10)},
        {"every weekday", day(2026, 3, 6), day(2026, 3, 6), day(2026, 3, 9)},
        {"every 29 feb", day(2024, 2, 29), day(2024, 2, 29), day(2028, 2, 29)},
        {"every day until 2026-03-01", wed, day(2026, 2, 27), std::nullopt},
        {"every day until 2026-03-05", wed, wed, day(2026, 3, 5)},
        {"every 0th workday", wed, wed, std::nullopt},
        {"every 2147483647 days", wed, wed, std::nullopt},
        {"every 13 years", wed, wed, std::nullopt}, // beyond the 4392-day scan
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.rule) + " due " + row.due.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(nextOccurrence(rule(row.rule), row.today, row.due), row.expected);
    }
    EXPECT_EQ(nextOccurrence(rule("every 3 days"), now(), day(2026, 2, 27)), day(2026, 3, 5));
}

// A date can't express a step of hours, so the call must throw and not return a rounded day. The
// text is compared by content, as it tells the caller which function to use.
TEST(NextOccurrence, RefusesHourlyRules) {
    try {
        (void)nextOccurrence(rule("every 2 hours"), now(), day(2026, 3, 4));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Use nextMoment for hourly repeats");
    }
}

TEST(NextOccurrence, MovesByCalendarDaysAcrossDaylightSavingChanges) {
    // Must come before the local times below, so that they are built in this zone, and needs a
    // name, since an unnamed temporary would be destroyed at the end of the statement.
    const test::ScopedTimeZone berlin("Europe/Berlin");
    // Clocks go back on 2026-10-25 and forward on 2026-03-29 and 2027-03-28.
    const QDateTime autumnEvening = test::local(2026, 10, 25, 20, 0);
    EXPECT_EQ(nextOccurrence(rule("every sun"), autumnEvening, day(2026, 10, 25)), day(2026, 11, 1));
    EXPECT_EQ(nextOccurrence(rule("every day"), autumnEvening, day(2026, 10, 25)), day(2026, 10, 26));
    // Here adding 24 hours instead of one calendar day would fail: October 25 has 25 hours, so
    // 00:30 plus 24 hours is 23:30 on the same date.
    EXPECT_EQ(nextOccurrence(rule("every! day"), test::local(2026, 10, 25, 0, 30), day(2026, 10, 20)),
              day(2026, 10, 26));
    EXPECT_EQ(nextOccurrence(rule("every year"), test::local(2026, 3, 29, 9, 0), day(2026, 3, 29)),
              day(2027, 3, 29));
    EXPECT_EQ(nextOccurrence(rule("every week"), test::local(2026, 3, 22), day(2026, 3, 22)),
              day(2026, 3, 29));

    // A "for" bound counts calendar days across the autumn change.
    EXPECT_EQ(parseRecurrence(QStringLiteral("every day for 2 days"), test::local(2026, 10, 24, 9, 0)).end,
              day(2026, 10, 26));
    EXPECT_EQ(parseRecurrence(QStringLiteral("every day for 1 week"), test::local(2026, 10, 20, 9, 0)).end,
              day(2026, 10, 27));

    // Starts at 2025 because the first day passed below, 2024-03-31, is itself excluded. March 31
    // lies close to the spring change, where a shift by one hour could move a date.
    QList<QDate> yearly;
    for (int y = 2025; y <= 2032; ++y)
        yearly.append(day(y, 3, 31));
    EXPECT_EQ(occurrencesBetween(rule("every year"), day(2024, 3, 31), day(2032, 4, 1)), yearly);

    const QList<QDate> sundays = occurrencesBetween(rule("every sun"), day(2026, 10, 1), day(2026, 11, 30));
    // The Sundays are October 4, 11, 18 and 25 and November 1, 8, 15, 22 and 29. The loop then
    // checks that the gap stays 7 days over the change on October 25.
    ASSERT_EQ(sundays.size(), 9);
    for (qsizetype i = 1; i < sundays.size(); ++i)
        EXPECT_EQ(sundays[i - 1].daysTo(sundays[i]), 7);
}

// Steps keep the minute of the due time and the result must be strictly later than now. A due time
// still ahead moves on by one step, and a rule counted from completion adds its interval to now.
TEST(NextMoment, StepsByHoursPastNow) {
    struct Row {
        const char* name;
        const char* rule;
        QDateTime now;
        QDateTime due;
        std::optional<QDateTime> expected;
    };
    // Due at 8:00 with 6 hours gives 14:00 and 20:00; at 14:00 sharp the answer is already 20:00.
    // An "until" day includes the midnight that closes it, so 18:00 plus 6 hours is still given.
    // The cast to qint64 is needed because 2147483647 * 3600 overflows an int. The row from 1990
    // spans over 300,000 hourly steps and must still land on a quarter past.
    const Row rows[] = {
        {"skips steps not after now", "every 6 hours", test::local(2026, 3, 4, 15, 30),
         test::local(2026, 3, 4, 8, 0), test::local(2026, 3, 4, 20, 0)},
        {"a step landing on now is not after it", "every 6 hours", test::local(2026, 3, 4, 14, 0),
         test::local(2026, 3, 4, 8, 0), test::local(2026, 3, 4, 20, 0)},
        {"future due moves one step", "every 2 hours", test::local(2026, 3, 4, 9, 0),
         test::local(2026, 3, 4, 12, 0), test::local(2026, 3, 4, 14, 0)},
        {"across midnight", "every 3 hours", test::local(2026, 3, 4, 22, 30), test::local(2026, 3, 4, 22, 0),
         test::local(2026, 3, 5, 1, 0)},
        {"counted from completion", "every! 2 hours", test::local(2026, 3, 4, 15, 30),
         test::local(2026, 3, 1, 8, 0), test::local(2026, 3, 4, 17, 30)},
        {"far overdue", "every hour", test::local(2026, 3, 4, 15, 30), test::local(1990, 1, 1, 0, 15),
         test::local(2026, 3, 4, 16, 15)},
        {"end day's following midnight is given", "every 6 hours until 2026-03-04",
         test::local(2026, 3, 4, 19, 0), test::local(2026, 3, 4, 18, 0), test::local(2026, 3, 5, 0, 0)},
        {"after the end day", "every 6 hours until 2026-03-04", test::local(2026, 3, 5, 0, 30),
         test::local(2026, 3, 5, 0, 0), std::nullopt},
        {"largest interval", "every 2147483647 hours", test::local(2026, 3, 4, 9, 30),
         test::local(2026, 3, 4, 9, 0), test::local(2026, 3, 4, 9, 0).addSecs(qint64(2147483647) * 3600)},
        {"start plays no part", "every hour starting 2026-04-01", test::local(2026, 3, 4, 9, 30),
         test::local(2026, 3, 4, 9, 0), test::local(2026, 3, 4, 10, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nextMoment(rule(row.rule), row.now, row.due), row.expected);
    }
}

// Hourly rules count elapsed time, the opposite of the calendar-day rule for dates.
TEST(NextMoment, CountsRealHoursAndTheWholeEndDayAcrossDaylightSaving) {
    const test::ScopedTimeZone berlin("Europe/Berlin");
    const QDateTime due = test::local(2026, 3, 29, 1, 30);
    const auto spring = nextMoment(rule("every hour"), test::local(2026, 3, 29, 1, 45), due);
    ASSERT_TRUE(spring);
    // Clocks jump from 2:00 to 3:00 that night, so one real hour after 1:30 reads 3:30. Checking
    // both the elapsed seconds and the clock time rules out a step that merely adds one to the
    // hour.
    EXPECT_EQ(due.secsTo(*spring), 3600);
    EXPECT_EQ(spring->time(), QTime(3, 30));

    // The autumn day has 25 hours; its last hour still belongs to an end on that day.
    const auto autumn = nextMoment(rule("every hour until 2026-10-25"), test::local(2026, 10, 25, 22, 45),
                                   test::local(2026, 10, 25, 22, 30));
    ASSERT_TRUE(autumn);
    // If the end were taken as 24 hours after the day began, it would fall at 23:00 on this
    // 25-hour day and 23:30 would be cut off.
    EXPECT_EQ(*autumn, test::local(2026, 10, 25, 23, 30));
}

// The first day serves as the anchor and is left out, while the last is included, so equal days
// give an empty list. Rules counted from completion have no dates that can be known ahead, and
// hourly rules don't fit a list of days; both give an empty list.
TEST(OccurrencesBetween, ListsDatesAfterTheFirstDayUpToTheLast) {
    struct Row {
        const char* rule;
        QDate first;
        QDate last;
        QList<QDate> expected;
    };
    // "every 2 workdays" from Thursday March 5 counts Friday as one and Monday March 9 as two,
    // then goes on from there. Each monthly step starts from the date before it, so after February
    // 28 the list stays on the 28th.
    const Row rows[] = {
        {"every day", day(2026, 3, 4), day(2026, 3, 7), {day(2026, 3, 5), day(2026, 3, 6), day(2026, 3, 7)}},
        {"every! day", day(2026, 3, 4), day(2026, 3, 7), {}},
        {"every hour", day(2026, 3, 4), day(2026, 3, 7), {}},
        {"every day", day(2026, 3, 7), day(2026, 3, 7), {}},
        {"every weekday",
         day(2026, 3, 5),
         day(2026, 3, 11),
         {day(2026, 3, 6), day(2026, 3, 9), day(2026, 3, 10), day(2026, 3, 11)}},
        {"every 2 workdays",
         day(2026, 3, 5),
         day(2026, 3, 13),
         {day(2026, 3, 9), day(2026, 3, 11), day(2026, 3, 13)}},
        {"every month",
         day(2026, 1, 31),
         day(2026, 5, 31),
         {day(2026, 2, 28), day(2026, 3, 28), day(2026, 4, 28), day(2026, 5, 28)}},
        {"every last day",
         day(2026, 1, 15),
         day(2026, 4, 30),
         {day(2026, 1, 31), day(2026, 2, 28), day(2026, 3, 31), day(2026, 4, 30)}},
        {"every 29 feb",
         day(2024, 1, 1),
         day(2032, 12, 31),
         {day(2024, 2, 29), day(2028, 2, 29), day(2032, 2, 29)}},
        {"every 31st",
         day(2026, 1, 1),
         day(2026, 6, 30),
         {day(2026, 1, 31), day(2026, 3, 31), day(2026, 5, 31)}},
        {"every 2 weeks until 2026-03-20", day(2026, 3, 4), day(2026, 4, 30), {day(2026, 3, 18)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(occurrencesBetween(rule(row.rule), row.first, row.last), row.expected);
    }

    // The range holds over 5000 days, so the list must stop at its limit of 3000 entries. As the
    // first day is excluded, entry n is the first day plus n, which puts the last one at plus
    // 3000.
    const QList<QDate> capped = occurrencesBetween(rule("every day"), day(2026, 1, 1), day(2040, 1, 1));
    ASSERT_EQ(capped.size(), 3000);
    EXPECT_EQ(capped.last(), day(2026, 1, 1).addDays(3000));
}
