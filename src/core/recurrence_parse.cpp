// Reading repeat rules written in words, and finding one inside a longer line.
//
// The checks run in a fixed order, and the first one that fails decides the message the
// user sees; keep the order when changing anything here.
#include "core/recurrence.h"
#include "core/recurrence_exception.h"

#include "core/date_parser.h"
#include "core/regex.h"
#include "core/text.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace kelvarin {

namespace {

// Fills one named slot of a message template. The value is inserted as it is and not scanned
// again, so braces typed by the user do no harm to the message.
QString quoted(const char* templ, const char* slot, const QString& value) {
    QString message = QString::fromUtf8(templ);
    message.replace(QString::fromUtf8(slot), value);
    return message;
}

// Both overloads are marked noreturn, which lets callers use a checked value straight after the
// call, as readBound does with its optional. The exception type matters: findRecurrence catches
// RecurrenceException and nothing else.
[[noreturn]] void refuse(const QString& message) {
    throw RecurrenceException(message);
}
[[noreturn]] void refuse(const char* message) {
    throw RecurrenceException(QString::fromUtf8(message));
}

constexpr const char* kTooLarge = "The number is too large.";

// Feeds the patterns, the vocabulary and startsARule, so a new spelling reaches them all from
// here. weekdayNumber must know it too, because readBody drops a weekday name that has no number.
const QStringList& weekdayNames() {
    static const QStringList names = {
        QStringLiteral("mon"),       QStringLiteral("monday"),   QStringLiteral("tue"),
        QStringLiteral("tues"),      QStringLiteral("tuesday"),  QStringLiteral("wed"),
        QStringLiteral("wednesday"), QStringLiteral("thu"),      QStringLiteral("thur"),
        QStringLiteral("thurs"),     QStringLiteral("thursday"), QStringLiteral("fri"),
        QStringLiteral("friday"),    QStringLiteral("sat"),      QStringLiteral("saturday"),
        QStringLiteral("sun"),       QStringLiteral("sunday"),
    };
    return names;
}

const QStringList& monthNames() {
    static const QStringList names = {
        QStringLiteral("jan"),      QStringLiteral("january"), QStringLiteral("feb"),
        QStringLiteral("february"), QStringLiteral("mar"),     QStringLiteral("march"),
        QStringLiteral("apr"),      QStringLiteral("april"),   QStringLiteral("may"),
        QStringLiteral("jun"),      QStringLiteral("june"),    QStringLiteral("jul"),
        QStringLiteral("july"),     QStringLiteral("aug"),     QStringLiteral("august"),
        QStringLiteral("sep"),      QStringLiteral("sept"),    QStringLiteral("september"),
        QStringLiteral("oct"),      QStringLiteral("october"), QStringLiteral("nov"),
        QStringLiteral("november"), QStringLiteral("dec"),     QStringLiteral("december"),
    };
    return names;
}

// Longest first, so that a name is tried before its prefix ("thursday" before "thu").
QString alternation(QStringList names) {
    // The list arrives by value, so sorting leaves the shared static list in its own order.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return names.join(QLatin1Char('|'));
}

const QString& weekdayAlternation() {
    static const QString alt = alternation(weekdayNames());
    return alt;
}

const QString& monthAlternation() {
    static const QString alt = alternation(monthNames());
    return alt;
}

// A decimal number that must fit an int; bigger ones are refused rather than wrapped.
int readNumber(const QString& digits) {
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    // The callers pass text that a pattern has already matched as digits, so a failed conversion
    // means overflow here: "99999999999" is refused as too large.
    if (!ok)
        refuse(kTooLarge);
    return value;
}

// Prefix tests let singular and plural share one branch. A word that fits no branch counts as
// workdays, so pass only units that a pattern has accepted.
RecurKind kindOfUnit(const QString& unit) {
    if (unit.startsWith(QLatin1String("day")))
        return RecurKind::days;
    // "weekday" also starts with "week"; without the exclusion "every 3 weekdays" would be read as
    // every 3 weeks instead of every 3 workdays.
    if (unit.startsWith(QLatin1String("week")) && !unit.startsWith(QLatin1String("weekday")))
        return RecurKind::weeks;
    if (unit.startsWith(QLatin1String("month")))
        return RecurKind::months;
    if (unit.startsWith(QLatin1String("year")))
        return RecurKind::years;
    if (unit.startsWith(QLatin1String("hour")))
        return RecurKind::hours;
    return RecurKind::workdayInterval;
}

// The bound of a start or end clause: the earliest date phrase inside it.
QDate readBound(const QString& phrase, const QString& clause, const QDateTime& now) {
    // Only the phrase is searched for a date; the clause, which includes its keyword, serves the
    // message so that the user sees the whole wording that failed.
    const auto found = parseDate(trimmed(phrase), now, 1);
    if (!found || !found->value.isValid())
        refuse(quoted("I could not read the date in \"{clause}\".", "{clause}", clause));
    return found->value;
}

// Drops the match and everything after it. That loses nothing for the bound clauses, whose
// patterns run to the end of the text, and the trimming lets the next pattern anchored at the end
// match.
QString cutBefore(const QString& t, const RegexMatch& m) {
    return trimmed(t.left(m.start()));
}

// The end of a "for N units" bound, counted from `base`.
QDate forBound(const QDate& base, const QString& digits, const QString& unit) {
    const int n = readNumber(digits);
    if (unit.startsWith(QLatin1String("day")))
        return base.addDays(n);
    // Widened before multiplying, since seven times a large int would overflow.
    if (unit.startsWith(QLatin1String("week")))
        return base.addDays(7 * qint64(n));
    if (unit.startsWith(QLatin1String("month"))) {
        // Counts months from year 0 in 64 bits, so the limit is tested before addMonths is called.
        // From January 2024 the sum is 24288 + n, which refuses any n above 2147459359.
        const qint64 months = qint64(base.year()) * 12 + (base.month() - 1) + n;
        if (months > qint64(INT_MAX))
            refuse(kTooLarge);
        return addMonths(base, n);
    }
    // Added in 64 bits and checked first, so the narrowing to int below cannot change the value.
    // From 29 February 2024, "for 1 year" finds no such day in 2025 and gives 1 March 2025.
    const qint64 year = qint64(base.year()) + n;
    if (year > qint64(INT_MAX))
        refuse(kTooLarge);
    const QDate same(int(year), base.month(), base.day());
    return same.isValid() ? same : QDate(int(year), 3, 1); // 29 February in a common year
}

struct Body {
    Recurrence rule;
    bool matched = false;
};

// Leaves the fields of the particular kind at their defaults; the caller fills them, and
// parseRecurrence adds text, time and bounds at the end.
Recurrence ofKind(RecurKind kind, int interval) {
    Recurrence r;
    r.kind = kind;
    r.interval = interval;
    return r;
}

// Matches the normalised body against the forms of the language, in their fixed order.
std::optional<Recurrence> readBody(const QString& body) {
    // The patterns expect what parseRecurrence prepares: lower case, no leading "every", and list
    // items joined by exactly a comma and one space. An empty result means that no form fits,
    // while a form that fits but holds an impossible number is refused at once with its own
    // message.
    static const Regex form1(QStringLiteral("^(day|week|month|year|hour)$"));
    static const Regex form4(QStringLiteral("^other (day|week|month|year|workday|weekday)$"));
    static const Regex form5(
        QStringLiteral("^(\\d+) (days?|weeks?|months?|years?|hours?|workdays?|weekdays?)$"));
    static const Regex form6(QStringLiteral("^(\\d+(?:st|nd|rd|th)|first|last) (workday|weekday)$"));
    static const Regex form7(QStringLiteral("^(other )?((?:%1)(?:, (?:%1))*)$").arg(weekdayAlternation()));
    static const Regex form8(
        QStringLiteral("^(1st|first|2nd|second|3rd|third|4th|fourth|5th|fifth|last) (%1)(?: (?:of )?(%2))?$")
            .arg(weekdayAlternation(), monthAlternation()));
    // Accepts "15 jan" as well as "jan 15th". It has no capturing groups because it is repeated to
    // check the whole list; form9Item then takes each item apart.
    static const QString yearItem =
        QStringLiteral("(?:\\d{1,2}(?:st|nd|rd|th)? (?:%1)|(?:%1) \\d{1,2}(?:st|nd|rd|th)?)")
            .arg(monthAlternation());
    static const Regex form9(QStringLiteral("^%1(?:, %1)*$").arg(yearItem));
    static const Regex form9Item(
        QStringLiteral("^(?:(\\d{1,2})(?:st|nd|rd|th)? (%1)|(%1) (\\d{1,2})(?:st|nd|rd|th)?)$")
            .arg(monthAlternation()));
    static const Regex form10(QStringLiteral("^(?:the )?(?:\\d{1,2}(?:st|nd|rd|th)?|last(?: day)?)"
                                             "(?:, (?:\\d{1,2}(?:st|nd|rd|th)?|last(?: day)?))*$"));
    static const Regex digits(QStringLiteral("^\\d+"));
    const QString sep = QStringLiteral(", ");

    if (const auto m = form1.match(body))
        return ofKind(kindOfUnit(m.captured(1)), 1);
    // There is no quarter kind; it is stored as every 3 months, the same rule that "quarterly"
    // leads to.
    if (body == QLatin1String("quarter"))
        return ofKind(RecurKind::months, 3);
    // Bare "weekday" becomes the set Monday to Friday, not a workday interval of 1. With a count
    // or "other" in front, the same word goes through kindOfUnit and does become an interval
    // counted in workdays.
    if (body == QLatin1String("weekday") || body == QLatin1String("workday")) {
        Recurrence r = ofKind(RecurKind::weekdaySet, 1);
        r.weekdays = {1, 2, 3, 4, 5};
        return r;
    }
    if (const auto m = form4.match(body))
        return ofKind(kindOfUnit(m.captured(1)), 2);
    if (const auto m = form5.match(body)) {
        const int n = readNumber(m.captured(1));
        // "every 0 days" is refused here with a clear message; Recurrence::matches would otherwise
        // quietly treat 0 as 1.
        if (n < 1)
            refuse("The number must be at least 1.");
        return ofKind(kindOfUnit(m.captured(2)), n);
    }
    if (const auto m = form6.match(body)) {
        const QString ordinal = m.captured(1);
        Recurrence r = ofKind(RecurKind::workdayOrdinal, 1);
        if (ordinal == QLatin1String("last"))
            r.workdayOrdinal = -1;
        else if (ordinal == QLatin1String("first"))
            r.workdayOrdinal = 1;
        else
            r.workdayOrdinal = readNumber(digits.match(ordinal).captured());
        return r;
    }
    if (const auto m = form7.match(body)) {
        // "other" applies to the whole list: "other mon, fri" means both days in every second
        // week, stored as interval 2.
        Recurrence r = ofKind(RecurKind::weekdaySet, m.hasCaptured(1) ? 2 : 1);
        for (const QString& name : m.captured(2).split(sep))
            r.weekdays.insert(weekdayNumber(name).value_or(0));
        r.weekdays.remove(0);
        return r;
    }
    if (const auto m = form8.match(body)) {
        static const QHash<QString, int> ordinals = {
            {QStringLiteral("1st"), 1},    {QStringLiteral("first"), 1},  {QStringLiteral("2nd"), 2},
            {QStringLiteral("second"), 2}, {QStringLiteral("3rd"), 3},    {QStringLiteral("third"), 3},
            {QStringLiteral("4th"), 4},    {QStringLiteral("fourth"), 4}, {QStringLiteral("5th"), 5},
            {QStringLiteral("fifth"), 5},  {QStringLiteral("last"), -1},
        };
        Recurrence r = ofKind(RecurKind::nthWeekday, 1);
        // The keys must stay in step with the ordinals in form8. A missing key would yield 0, and
        // no day of a month has that ordinal, so the rule would parse but match nothing.
        r.nth = ordinals.value(m.captured(1));
        r.weekday = weekdayNumber(m.captured(2));
        // Without a month the field stays null and the rule holds in every month: "last fri"
        // against "last fri of june".
        if (m.hasCaptured(3))
            r.month = monthNumber(m.captured(3));
        return r;
    }
    if (form9.test(body)) {
        Recurrence r = ofKind(RecurKind::yearDates, 1);
        for (const QString& item : body.split(sep)) {
            const auto im = form9Item.match(item);
            // Groups 1 and 2 are filled for "15 jan", groups 3 and 4 for "jan 15th"; the first
            // group tells which order was typed.
            const bool dayFirst = im.hasCaptured(1);
            const int day = (dayFirst ? im.captured(1) : im.captured(4)).toInt();
            const int month = monthNumber(dayFirst ? im.captured(2) : im.captured(3)).value_or(0);
            // Checked in a leap year, so that 29 February is a real date.
            if (day < 1 || !QDate(2024, month, day).isValid())
                refuse(QLatin1Char('"') + item + QStringLiteral("\" is not a real date."));
            r.yearDates.append({month, day});
        }
        return r;
    }
    if (form10.test(body)) {
        Recurrence r = ofKind(RecurKind::monthDays, 1);
        // "the" is allowed once, before the first item, and must go before the split, or "the
        // 15th" would yield no leading digits.
        QString items = body;
        if (items.startsWith(QLatin1String("the ")))
            items = items.mid(4);
        for (const QString& item : items.split(sep)) {
            // Covers both "last" and "last day". "the 1st, last day" is stored as 1 and -1.
            if (item.startsWith(QLatin1String("last"))) {
                r.monthDays.append(-1);
                continue;
            }
            const int day = digits.match(item).captured().toInt();
            // At most two digits can reach this point, so the conversion cannot overflow; 0 and 32
            // to 99 are refused. Day 31 is accepted although shorter months lack it, and those
            // months then give no date for it.
            if (day < 1 || day > 31)
                refuse("Day of month must be 1 to 31.");
            r.monthDays.append(day);
        }
        return r;
    }
    return std::nullopt;
}

} // namespace

// Works by peeling: time, then bounds are cut out of t, and what is left after "every" must match
// one form completely in readBody. The normalised text l is kept apart from t, because the rule
// stores l and the rewriting below must not show in it.
Recurrence parseRecurrence(const QString& input, const QDateTime& now) {
    // 1. Normalise.
    const QString l = collapseWhitespace(input).toLower();
    if (l.isEmpty())
        refuse("Type how often, for example \"every other week\".");

    // 2.-4. Forms that are deliberately not supported.
    static const Regex except(QStringLiteral("\\bexcept\\b"));
    // Tested before the text must start with "every", so "weekdays except fri" gets this advice
    // rather than a general refusal.
    if (except.test(l))
        refuse("\"except\" is not supported. List the days you want instead, for example \"every mon, tue, "
               "wed\".");
    static const Regex twoEvery(QStringLiteral("\\bevery\\b.*\\bevery\\b"));
    if (twoEvery.test(l))
        refuse("Only one \"every\" per task. Create separate tasks for different repeats.");
    static const Regex timePhrase(
        QStringLiteral("\\d{1,2}(:\\d{2})?\\s*(am|pm)|\\d{1,2}:\\d{2}|noon|midnight"));
    static const Regex timeThenComma(QStringLiteral("(am|pm|:\\d{2}|noon|midnight)\\s*,"));
    // Needs two times and a comma after one of them: "every mon at 9am, fri at 10am" is refused
    // here. Text with "starting" is let past this check.
    if (timePhrase.matchAll(l).size() > 1 && timeThenComma.test(l) && !l.contains(QLatin1String("starting")))
        refuse("One time applies to every listed day. Create separate tasks for different times.");

    // 5. Aliases, only as the first word.
    QString t = l;
    static const QList<std::pair<Regex, QString>> aliases = {
        {Regex(QStringLiteral("^daily\\b")), QStringLiteral("every day")},
        {Regex(QStringLiteral("^weekly\\b")), QStringLiteral("every week")},
        {Regex(QStringLiteral("^monthly\\b")), QStringLiteral("every month")},
        {Regex(QStringLiteral("^(?:yearly|annually)\\b")), QStringLiteral("every year")},
        {Regex(QStringLiteral("^quarterly\\b")), QStringLiteral("every 3 months")},
        {Regex(QStringLiteral("^weekdays\\b")), QStringLiteral("every weekday")},
    };
    for (const auto& [alias, replacement] : aliases) {
        // The replacement starts with "every", so no later alias can match again. The words after
        // the alias are kept: "daily until fri" becomes "every day until fri".
        if (const auto m = alias.match(t))
            t = replacement + t.mid(m.end());
    }

    // 6. Rules counted from completion.
    bool afterCompletion = false;
    // Both completion forms are rewritten to plain "every" so that the later steps need no special
    // case: "after 3 days until fri" goes on as "every 3 days until fri", and the flag carries the
    // difference. Hours and workdays are not accepted after "after".
    static const Regex afterForm(
        QStringLiteral("^after (\\d+) (day|days|week|weeks|month|months|year|years)\\b"));
    if (const auto m = afterForm.match(t)) {
        afterCompletion = true;
        t = QStringLiteral("every ") + m.captured(1) + QLatin1Char(' ') + m.captured(2) + t.mid(m.end());
    }
    if (t.startsWith(QLatin1String("every!"))) {
        afterCompletion = true;
        // Six is the length of "every!". A space must follow it: "every!day" turns into "everyday"
        // and is refused in the next step.
        t = QStringLiteral("every") + t.mid(6);
    }

    // 7.
    if (!t.startsWith(QLatin1String("every ")) && t != QLatin1String("every"))
        refuse("A repeat starts with \"every\", for example \"every 2 weeks\".");

    // 8. Time of day.
    std::optional<int> timeOfDay;
    // Must come before the bounds, whose patterns reach to the end of the text and would otherwise
    // swallow a time typed after the date.
    if (const auto time = parseTime(t)) {
        timeOfDay = time->minutes;
        t = collapseWhitespace(t.left(time->start) + t.mid(time->end));
        // If the time was all that followed "from", "on" or "starting", that word is now left at
        // the end with nothing to introduce. It is removed, since the body patterns would not
        // accept it.
        static const Regex danglingWord(QStringLiteral("\\b(starting|from|on)\\s*$"));
        if (const auto m = danglingWord.match(t))
            t = trimmed(t.left(m.start()));
    }

    // 9. Bounds.
    std::optional<QDate> start;
    std::optional<QDate> end;
    // The first group is lazy and stops at the first "until", "to" or "through". "every day from 1
    // june to 5 june" gives both bounds and leaves "every day". It is tried before the single
    // clauses, because the end clause alone would take the "until" part and leave "from 1 june"
    // behind.
    static const Regex fromTo(QStringLiteral("\\bfrom (.+?) (?:until|to|through) (.+)$"));
    if (const auto m = fromTo.match(t)) {
        start = readBound(m.captured(1), m.captured(), now);
        end = readBound(m.captured(2), m.captured(), now);
        t = cutBefore(t, m);
    } else {
        static const Regex forClause(
            QStringLiteral("\\bfor (\\d+) (day|days|week|weeks|month|months|year|years)$"));
        static const Regex endClause(QStringLiteral("\\b(?:until|ending(?: on)?|through) (.+)$"));
        static const Regex startClause(QStringLiteral("\\b(?:starting|beginning)(?: on)? (.+)$"));
        std::optional<std::pair<QString, QString>> forCount;
        // The clauses are cut from the end of the text backwards. In "every day starting 1 june
        // for 2 weeks" the count has to go first, or it would become part of the start phrase.
        if (const auto m = forClause.match(t)) {
            forCount = {m.captured(1), m.captured(2)};
            t = cutBefore(t, m);
        }
        if (const auto m = endClause.match(t)) {
            end = readBound(m.captured(1), m.captured(), now);
            t = cutBefore(t, m);
        }
        if (const auto m = startClause.match(t)) {
            start = readBound(m.captured(1), m.captured(), now);
            t = cutBefore(t, m);
        }
        // Evaluated last because it counts from the start date, or from today without one:
        // starting 1 June, "for 2 weeks" ends on 15 June. It replaces an end date read from an
        // "until" clause.
        if (forCount)
            end = forBound(start.value_or(dateOnly(now)), forCount->first, forCount->second);
    }

    // 10.
    if (start && end && *end < *start)
        refuse("The end date is before the start date.");

    // 11. The body.
    static const Regex leadingEvery(QStringLiteral("^every\\s*"));
    static const Regex comma(QStringLiteral("\\s*,\\s*"));
    static const Regex andWord(QStringLiteral("\\s+and\\s+"));
    QString body = leadingEvery.replaceAll(t, QString());
    // readBody splits on exactly this separator, so "mon ,fri and sun" has to become "mon, fri,
    // sun" first.
    body = comma.replaceAll(body, QStringLiteral(", "));
    body = andWord.replaceAll(body, QStringLiteral(", "));
    body = trimmed(body);

    std::optional<Recurrence> rule = readBody(body);

    // 12.
    if (!rule) {
        static const Regex monthlyOrdinal(
            QStringLiteral("^\\d+ (months?) .*(first|last|\\d+(st|nd|rd|th)) "));
        static const Regex monthWord(QStringLiteral("\\bmonths?\\b"));
        static const Regex weekdayWord(QStringLiteral("\\b(?:%1)\\b").arg(weekdayAlternation()));
        // Recognises wishes such as "every month on mon" or "every 3 months on the last workday"
        // and explains them. The first pattern is needed for the second example, where no weekday
        // name occurs.
        if (monthlyOrdinal.test(body) || (monthWord.test(body) && weekdayWord.test(body)))
            refuse("A monthly interval with a weekday is not supported. List the dates instead.");
        refuse(quoted("I do not understand \"{input}\". Try \"every other week\", \"every mon, fri\" or "
                      "\"every 15th\".",
                      "{input}", input));
    }

    // Set only now because readBody sees the body alone and returns a rule without time, bounds or
    // completion flag.
    rule->text = l;
    rule->afterCompletion = afterCompletion;
    rule->timeOfDay = timeOfDay;
    rule->start = start;
    rule->end = end;
    return *rule;
}

// Must keep up with the words parseRecurrence accepts. A word missing here, unless it looks like a
// number, time or ISO date, ends the run in ruleWords, so a rule containing it could be parsed
// alone but not found whole in a longer line.
const QSet<QString>& repeatVocabulary() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w :
             {"every",    "every!",   "after",    "other",  "day",     "days",   "week",     "weeks",
              "month",    "months",   "year",     "years",  "quarter", "hour",   "hours",    "weekday",
              "weekdays", "workday",  "workdays", "last",   "first",   "second", "third",    "fourth",
              "fifth",    "and",      "of",       "the",    "at",      "noon",   "midnight", "starting",
              "on",       "from",     "until",    "ending", "through", "to",     "for",      "am",
              "pm",       "tomorrow", "today",    "next"})
            set.insert(QString::fromLatin1(w));
        for (const QString& name : weekdayNames())
            set.insert(name);
        for (const QString& name : monthNames())
            set.insert(name);
        return set;
    }();
    return words;
}

namespace {

// Lower case without one trailing comma or full stop.
QString bareWord(const QString& word) {
    QString w = word.toLower();
    if (w.endsWith(QLatin1Char(',')) || w.endsWith(QLatin1Char('.')))
        w.chop(1);
    return w;
}

// Words after which a failed "every" is worth reporting instead of being left as title text.
bool startsARule(const QString& w) {
    static const Regex number(QStringLiteral("^\\d+$"));
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* s : {"other", "day", "days", "week", "weeks", "month", "months", "year", "years",
                              "quarter", "weekday", "weekdays", "workday", "workdays", "last", "first"})
            set.insert(QString::fromLatin1(s));
        for (const QString& name : weekdayNames())
            set.insert(name);
        for (const QString& name : monthNames())
            set.insert(name);
        return set;
    }();
    return words.contains(w) || number.test(w);
}

// Half-open offsets into the original line, so a match can be reported without mapping back from
// normalised text.
struct Word {
    int start;
    int end;
};

// The longest run of words after a keyword that is tried as a rule. Every candidate is
// parsed, so an unbounded run would make a long line of rule words take quadratic time;
// no rule people type comes near this length.
constexpr int kMaxRuleWords = 64;

// Parse attempts per line. Runs of "after" keywords overlap, so a long line of failing
// "after 0 days" phrases would otherwise cost keywords × words parses.
constexpr int kMaxAttempts = 256;

// The keyword (word 0) and the rule words after it, up to the first word that is not one.
// After an "every" keyword the run also stops before a further "every": every candidate
// holding two of them is refused, so they can never be part of the match. A rule begun
// with "after" has no "every" of its own, so a later one may stand inside its bound
// ("after 2 days until fri every week") and the run goes on.
QList<Word> ruleWords(const QString& line, int from, bool stopAtEvery, int limit = kMaxRuleWords) {
    QList<Word> words;
    int i = from;
    const int n = int(line.size());
    // The limit counts the words after the keyword, so the list holds up to limit + 1 entries.
    while (i < n && words.size() <= limit) {
        while (i < n && isJsSpace(line.at(i)))
            ++i;
        if (i >= n)
            break;
        const int begin = i;
        while (i < n && !isJsSpace(line.at(i)))
            ++i;
        // The keyword itself is exempt from the checks; otherwise an "every" at the start would
        // end its own run.
        if (!words.isEmpty()) {
            const QString word = line.mid(begin, i - begin);
            if (!isRepeatWord(word))
                break;
            const QString bare = bareWord(word);
            if (stopAtEvery && (bare == QLatin1String("every") || bare == QLatin1String("every!")))
                break;
        }
        words.append({begin, i});
    }
    return words;
}

// A rule that begins with "after" is read only as "after N unit"; anything else is refused
// whatever follows, so such a keyword can be passed over without parsing.
bool afterCanStartRule(const QString& line, const QList<Word>& words) {
    static const Regex count(QStringLiteral("^\\d+$"));
    static const Regex unit(QStringLiteral("^(day|days|week|weeks|month|months|year|years)\\b"));
    auto text = [&](int i) { return line.mid(words[i].start, words[i].end - words[i].start).toLower(); };
    // The unit pattern ends at a word boundary, so "days," passes as well. "after 2 lunch" fails
    // because "lunch" is no rule word and the run has just two entries.
    return words.size() >= 3 && count.test(text(1)) && unit.test(text(2));
}

} // namespace

// Judges single words, not sense: "99th" passes and is left for the parser to refuse. "9:30",
// "9am," and "2025-01-31" pass, while "12345" does not and ends a run.
bool isRepeatWord(const QString& word) {
    static const Regex number(QStringLiteral("^\\d{1,4}(st|nd|rd|th)?$"));
    static const Regex clockLike(QStringLiteral("^\\d{1,2}(:\\d{2})?(am|pm)?$"));
    static const Regex isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString w = bareWord(word);
    return repeatVocabulary().contains(w) || number.test(w) || clockLike.test(w) || isoDate.test(w);
}

RecurrenceSearch findRecurrence(const QString& line, const QDateTime& now) {
    // The keyword must stand alone with white space after it, so "everyone" and an "every" at the
    // very end of the line are ignored.
    static const Regex keyword(QStringLiteral("(?<!\\S)(every!?|after)(?=\\s)"), Regex::CaseInsensitive);
    int attempts = 0;
    for (const RegexMatch& kw : keyword.matchAll(line)) {
        const bool isAfter = kw.captured(1).toLower() == QLatin1String("after");
        // A limit of 2 fetches the keyword and two words, which is all the check needs, and it
        // uses up no parse attempt.
        if (isAfter && !afterCanStartRule(line, ruleWords(line, kw.start(), false, 2)))
            continue;
        const QList<Word> words = ruleWords(line, kw.start(), !isAfter);
        const int n = int(words.size());
        // Goes from the longest candidate to the shortest, so the fullest readable rule wins. In
        // "every day for lunch" the run is "every day for"; that is refused, then "every day" is
        // accepted and "for" stays outside the match.
        for (int k = n; k >= 2; --k) {
            // Counted across all keywords of the line. Once the budget is spent the search gives
            // up with an empty result, even if a rule stands further on.
            if (++attempts > kMaxAttempts)
                return {};
            const int end = words[k - 1].end;
            try {
                Recurrence rule = parseRecurrence(line.mid(kw.start(), end - kw.start()), now);
                return {RecurrenceMatch{std::move(rule), kw.start(), end}, std::nullopt};
            } catch (const RecurrenceException& e) {
                // Refusals of longer candidates are dropped; the message that may be reported is
                // the one for the keyword and its first word.
                if (k > 2)
                    continue;
                const QString first = bareWord(line.mid(words[1].start, words[1].end - words[1].start));
                // Returning here also ends the search, so rules after this "every" are not looked
                // for. A failed "after", or an "every" before an ordinary word, lets the search go
                // on with the next keyword.
                if (!isAfter && startsARule(first))
                    return {std::nullopt, e.message()};
            }
        }
    }
    return {};
}

} // namespace kelvarin
