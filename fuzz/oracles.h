// Independent references for the fuzz targets: phrases and queries built from the input
// bytes together with what they mean, worked out the slow way (day by day, atom by atom)
// without the code under test, so that a reader that gives a wrong answer is caught, not
// only one that crashes.
#pragma once

#include "core/filter.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kelvarin::fuzz {

// The input as a source of small choices; zeros once it runs out.
class Choices {
public:
    // Only the pointer is kept, so the input bytes must outlive this object.
    Choices(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    // Spends one byte per choice: a byte of 200 with n = 9 gives 200 % 9 = 2. With n of 1 or less
    // the answer is 0 and no byte is spent. A single byte cannot reach past 255, so a larger n
    // would leave its upper values unused.
    int below(int n) { return n <= 1 ? 0 : int(next() % unsigned(n)); }
    bool flip() { return below(2) == 1; }
    [[nodiscard]] bool empty() const { return m_at >= m_size; }

private:
    // Past the end the position stays put and each choice becomes 0, so a short input still builds
    // a complete phrase or query.
    unsigned next() { return m_at < m_size ? m_data[m_at++] : 0u; }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A word in mixed case: the readers ignore case.
inline QString anyCase(Choices& in, const QString& word) {
    // Spends one choice on each character, digits and signs included, and raises about one in
    // four. Once the input has run out the choice is 0, so the rest of the word comes out in
    // capitals.
    QString out = word;
    for (QChar& ch : out)
        if (in.below(4) == 0)
            ch = ch.toUpper();
    return out;
}

// The date holds only for the `today` and week start that the phrase was built with; the reader
// under test must be given the same two.
struct DatePhrase {
    QString text;
    QDate date;
};

// The first day after `from` that is `weekday` (1 = Monday).
inline QDate nextWeekday(QDate from, int weekday) {
    // Starting a day later makes the result 1 to 7 days ahead: from Sunday 29 March 2026, weekday
    // 7 gives 5 April. The weekday must be 1 to 7 and `from` a valid date, or the loop has no end.
    QDate d = from.addDays(1);
    while (d.dayOfWeek() != weekday)
        d = d.addDays(1);
    return d;
}

// A date phrase and its date relative to `today`: relative words, counts of days, weeks
// and months, weekday names with and without "next", ISO dates and month-day phrases.
inline DatePhrase datePhrase(Choices& in, QDate today, int weekStart) {
    // Indexed by weekday - 1, so the rows must stay in the Monday-first order of QDate::dayOfWeek.
    static const QStringList weekdays[7] = {
        {QStringLiteral("monday"), QStringLiteral("mon")},
        {QStringLiteral("tuesday"), QStringLiteral("tues"), QStringLiteral("tue")},
        {QStringLiteral("wednesday"), QStringLiteral("wed")},
        {QStringLiteral("thursday"), QStringLiteral("thurs"), QStringLiteral("thur"), QStringLiteral("thu")},
        {QStringLiteral("friday"), QStringLiteral("fri")},
        {QStringLiteral("saturday"), QStringLiteral("sat")},
        {QStringLiteral("sunday"), QStringLiteral("sun")}};
    // Indexed by month - 1. The spellings within a row are interchangeable, as the expected date
    // depends on the row alone.
    static const QStringList months[12] = {
        {QStringLiteral("january"), QStringLiteral("jan")},
        {QStringLiteral("february"), QStringLiteral("feb")},
        {QStringLiteral("march"), QStringLiteral("mar")},
        {QStringLiteral("april"), QStringLiteral("apr")},
        {QStringLiteral("may")},
        {QStringLiteral("june"), QStringLiteral("jun")},
        {QStringLiteral("july"), QStringLiteral("jul")},
        {QStringLiteral("august"), QStringLiteral("aug")},
        {QStringLiteral("september"), QStringLiteral("sept"), QStringLiteral("sep")},
        {QStringLiteral("october"), QStringLiteral("oct")},
        {QStringLiteral("november"), QStringLiteral("nov")},
        {QStringLiteral("december"), QStringLiteral("dec")}};
    const auto pick = [&](const QStringList& names) {
        return anyCase(in, names[in.below(int(names.size()))]);
    };
    const auto space = [&] { return QString(1 + in.below(2), QLatin1Char(' ')); };

    // Counts take two of the nine values, and 7 and 8 both fall to the month-day phrases in the
    // default branch.
    switch (in.below(9)) {
    case 0: {
        static const QStringList words{QStringLiteral("today"), QStringLiteral("tonight")};
        return {pick(words), today};
    }
    case 1: {
        static const QStringList words{QStringLiteral("tomorrow"), QStringLiteral("tmrw"),
                                       QStringLiteral("tmr")};
        return {pick(words), today.addDays(1)};
    }
    case 2:
    case 3: {
        // Runs from 0 to 119, so "in 0 days" occurs and means today.
        const int n = in.below(120);
        const int unit = in.below(3);
        static const QStringList units[3] = {{QStringLiteral("day"), QStringLiteral("days")},
                                             {QStringLiteral("week"), QStringLiteral("weeks")},
                                             {QStringLiteral("month"), QStringLiteral("months")}};
        // Days and weeks are stepped one unit at a time: 5 weeks is five steps of 7 days. For
        // months the loop leaves the date alone.
        QDate d = today;
        for (int i = 0; i < n; ++i)
            d = unit == 0 ? d.addDays(1) : unit == 1 ? d.addDays(7) : d;
        // Added in one go from today, since stepping would lose the day: 31 January plus 2 months
        // is 31 March, but by way of 28 February it would end on 28 March.
        if (unit == 2)
            d = today.addMonths(n); // keeps the day, cut to the month's last
        const QString count = QString::number(n);
        // Singular or plural is drawn without regard to the count, so "1 days" and "5 day" are
        // expected to read too.
        const QString word = pick(units[unit]);
        if (in.flip())
            return {anyCase(in, QStringLiteral("in")) + space() + count + space() + word, d};
        return {count + space() + word + space() + anyCase(in, QStringLiteral("from")) + space() +
                    anyCase(in, QStringLiteral("now")),
                d};
    }
    case 4: {
        const int weekday = 1 + in.below(7);
        const QString name = pick(weekdays[weekday - 1]);
        if (!in.flip())
            return {name, nextWeekday(today, weekday)}; // never today itself
        // "next" means the weekday within the week that begins after today. On Wednesday 1 April
        // 2026 with weeks starting on Monday, that week begins on 6 April, so "next fri" is 10
        // April while plain "fri" is 3 April.
        QDate d = nextWeekday(today, weekStart);
        while (d.dayOfWeek() != weekday)
            d = d.addDays(1);
        return {anyCase(in, QStringLiteral("next")) + space() + name, d};
    }
    case 5:
        if (in.flip())
            return {anyCase(in, QStringLiteral("next")) + space() + anyCase(in, QStringLiteral("week")),
                    nextWeekday(today, weekStart)};
        if (in.flip())
            return {anyCase(in, QStringLiteral("next")) + space() + anyCase(in, QStringLiteral("month")),
                    today.addMonths(1)};
        // The last day of the current month, which is today itself when today is that day.
        return {anyCase(in, QStringLiteral("end")) + space() + anyCase(in, QStringLiteral("of")) + space() +
                    (in.flip() ? anyCase(in, QStringLiteral("the")) + space() : QString()) +
                    anyCase(in, QStringLiteral("month")),
                QDate(today.year(), today.month(), today.daysInMonth())};
    case 6: {
        // Stopping at day 28 makes each combination a real date. The year is written out, so a
        // date in the past is expected as it stands.
        const QDate d(2000 + in.below(100), 1 + in.below(12), 1 + in.below(28));
        return {d.toString(QStringLiteral("yyyy-MM-dd")), d};
    }
    default: {
        const int month = 1 + in.below(12);
        const int day = 1 + in.below(28); // real in every month and year
        const QString name = pick(months[month - 1]);
        std::optional<int> year;
        if (in.flip())
            year = 2000 + in.below(100);
        QDate d;
        if (year) {
            d = QDate(*year, month, day);
        } else {
            // Without a year the phrase means the next such day, today included: on 29 March 2026,
            // "2 apr" is 2 April 2026 and "15 mar" is 15 March 2027.
            d = QDate(today.year(), month, day);
            if (d < today)
                d = QDate(today.year() + 1, month, day);
        }
        // Drawn independently of the number, so "3th" and "21nd" appear and must still give the
        // day.
        static const QStringList suffixes{QString(), QStringLiteral("st"), QStringLiteral("nd"),
                                          QStringLiteral("rd"), QStringLiteral("th")};
        const QString dayText = QString::number(day) + suffixes[in.below(5)];
        const QString yearText =
            year ? (in.flip() ? QStringLiteral(", ") : QStringLiteral(" ")) + QString::number(*year)
                 : QString();
        if (in.flip())
            return {name + space() + dayText + yearText, d};
        return {dayText + space() + name + yearText, d};
    }
    }
}

// ---- filter queries ----

// One query condition with its meaning, written without the filter code.
struct Atom {
    // Goes into the query through anyCase, so its meaning must not depend on case.
    QString text;
    std::function<bool(const FilterTask&)> holds;
};

// A Leaf uses only the atom, Not only the left child, And and Or both children. Unused pointers
// stay null.
struct Node {
    // The order matters: queryTree casts the numbers 1 to 3 to Not, And and Or.
    enum Kind { Leaf, Not, And, Or } kind = Leaf;
    Atom atom;
    std::shared_ptr<Node> left, right;
};

// The conditions the reference knows, for the environment's now and its projects
// inbox, work and team (a sub-project of work, shared) and section s1 "Next".
inline QList<Atom> atoms(const QDateTime& now) {
    // The conditions below capture by value, so the list stays usable after the `now` argument is
    // gone.
    const QDate today = now.date();
    const auto iso = [](QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
    // At noon on 29 March a task due on the 28th is overdue, and so is one due on the 29th at
    // 11:30, but one due on the 29th without a time is not.
    const auto overdue = [now, iso](const FilterTask& t) {
        if (!t.dueDate)
            return false;
        const QDate d = QDate::fromString(*t.dueDate, QStringLiteral("yyyy-MM-dd"));
        // Writing the date back and comparing refuses text that is not exactly in the yyyy-MM-dd
        // form; such a task is not overdue.
        if (!d.isValid() || iso(d) != *t.dueDate)
            return false;
        // A task without a time, or with one that does not read, is due at the end of its day.
        QTime time(23, 59, 59);
        if (t.dueTime) {
            const QTime typed = QTime::fromString(*t.dueTime, QStringLiteral("HH:mm"));
            if (typed.isValid())
                time = typed;
        }
        // Strictly earlier: a task due at this very moment is not overdue yet.
        return QDateTime(d, time) < now;
    };
    // An empty optional equals no value, so a task without a due date, section or assignee fails
    // the equality conditions on that field.
    QList<Atom> out = {
        {QStringLiteral("today"), [=](const FilterTask& t) { return t.dueDate == iso(today); }},
        {QStringLiteral("tomorrow"), [=](const FilterTask& t) { return t.dueDate == iso(today.addDays(1)); }},
        {QStringLiteral("overdue"), overdue},
        {QStringLiteral("no date"), [](const FilterTask& t) { return !t.dueDate; }},
        {QStringLiteral("no time"), [](const FilterTask& t) { return !t.dueTime; }},
        {QStringLiteral("recurring"), [](const FilterTask& t) { return t.recurrence.has_value(); }},
        {QStringLiteral("no deadline"), [](const FilterTask& t) { return !t.deadline; }},
        {QStringLiteral("subtask"), [](const FilterTask& t) { return t.parentId.has_value(); }},
        {QStringLiteral("no labels"), [](const FilterTask& t) { return t.labels.isEmpty(); }},
        {QStringLiteral("view all"), [](const FilterTask&) { return true; }},
        {QStringLiteral("assigned"), [](const FilterTask& t) { return t.assigneeId.has_value(); }},
        {QStringLiteral("shared"), [](const FilterTask& t) { return t.projectId == QLatin1String("team"); }},
        {QStringLiteral("no priority"), [](const FilterTask& t) { return t.priority == 4; }},
        {QStringLiteral("#work"), [](const FilterTask& t) { return t.projectId == QLatin1String("work"); }},
        {QStringLiteral("##work"),
         [](const FilterTask& t) {
             // "##" takes in sub-projects, hence team as well; "#work" above matches the project
             // alone.
             return t.projectId == QLatin1String("work") || t.projectId == QLatin1String("team");
         }},
        {QStringLiteral("#team-work"),
         [](const FilterTask& t) { return t.projectId == QLatin1String("team"); }},
        {QStringLiteral("/*"), [](const FilterTask& t) { return !t.sectionId; }},
        {QStringLiteral("/next"), [](const FilterTask& t) { return t.sectionId == QLatin1String("s1"); }},
        {QStringLiteral("@home"),
         [](const FilterTask& t) { return t.labels.contains(QLatin1String("home")); }},
        {QStringLiteral("%h*"),
         [](const FilterTask& t) {
             // The label comparison is exact about case, although the query's own "h" may be
             // written as a capital.
             for (const QString& l : t.labels)
                 if (l.startsWith(QLatin1Char('h')))
                     return true;
             return false;
         }},
        {QStringLiteral("assigned to: me"),
         [](const FilterTask& t) { return t.assigneeId == QLatin1String("u-1"); }},
        {QStringLiteral("assigned to: others"),
         [](const FilterTask& t) { return t.assigneeId && *t.assigneeId != QLatin1String("u-1"); }},
        {QStringLiteral("assigned by: bo"),
         [](const FilterTask& t) { return t.assignedBy == QLatin1String("u-2"); }},
        {QStringLiteral("search: lum"),
         [](const FilterTask& t) {
             const auto has = [](const QString& s) {
                 return s.contains(QLatin1String("lum"), Qt::CaseInsensitive);
             };
             return has(t.title) || has(t.description);
         }},
    };
    for (int p = 1; p <= 4; ++p)
        out.append({QStringLiteral("p%1").arg(p), [p](const FilterTask& t) { return t.priority == p; }});
    for (int n : {1, 3, 8}) {
        // Today counts as the first day: on 29 March, "3 days" ends on the 31st and "1 days" ends
        // today.
        const QString last = iso(today.addDays(n - 1));
        // There is no lower bound, so late tasks match too. Comparing as text works because
        // yyyy-MM-dd sorts in date order.
        out.append({QStringLiteral("%1 days").arg(n),
                    [=](const FilterTask& t) { return t.dueDate && (overdue(t) || *t.dueDate <= last); }});
    }
    const QString before = iso(today.addDays(1));
    out.append({QStringLiteral("due before: tomorrow"),
                [=](const FilterTask& t) { return t.dueDate && *t.dueDate < before; }});
    out.append({QStringLiteral("deadline after: today"),
                [=](const FilterTask& t) { return t.deadline && *t.deadline > iso(today); }});
    return out;
}

// Ends at a leaf when the depth is used up or the input has run out, so the tree is finite: depth
// 3 allows at most 8 leaves. Otherwise one choice in four is a leaf as well. `known` must not be
// empty, since a leaf always indexes into it.
inline std::shared_ptr<Node> queryTree(Choices& in, const QList<Atom>& known, int depth) {
    auto n = std::make_shared<Node>();
    const int kind = depth <= 0 || in.empty() ? 0 : in.below(4);
    if (kind == 0) {
        n->atom = known[in.below(int(known.size()))];
        return n;
    }
    n->kind = Node::Kind(kind);
    n->left = queryTree(in, known, depth - 1);
    if (n->kind != Node::Not)
        n->right = queryTree(in, known, depth - 1);
    return n;
}

// The query text: "!" binds tightest, then "&", then "|"; brackets where the structure
// needs them and now and then where it does not.
inline QString queryText(Choices& in, const Node& n, Node::Kind parent = Node::Or) {
    // Spaces around operators and inside brackets are optional, so the reader must split "a&b" and
    // "a & b" alike.
    const auto pad = [&] { return in.below(3) == 0 ? QString() : QStringLiteral(" "); };
    QString text;
    switch (n.kind) {
    case Node::Leaf:
        text = anyCase(in, n.atom.text);
        break;
    case Node::Not:
        text = QStringLiteral("!") + pad() + queryText(in, *n.left, Node::Not);
        break;
    case Node::And:
        // Passing And down leaves a nested And without brackets. The text then loses the grouping
        // of a & (b & c), which does not change its meaning.
        text = queryText(in, *n.left, Node::And) + pad() + QStringLiteral("&") + pad() +
               queryText(in, *n.right, Node::And);
        break;
    case Node::Or:
        text = queryText(in, *n.left, Node::Or) + pad() + QStringLiteral("|") + pad() +
               queryText(in, *n.right, Node::Or);
        break;
    }
    // An Or inside an And or a Not needs brackets, as in "(a | b) & c"; an And needs them only
    // under Not. The default parent, Or, asks for none at the root.
    const bool needed =
        (n.kind == Node::Or && parent != Node::Or) || (n.kind == Node::And && parent == Node::Not);
    if (needed || (n.kind != Node::Leaf && in.below(5) == 0))
        return QStringLiteral("(") + pad() + text + pad() + QStringLiteral(")");
    return text;
}

// Works from the tree and never from the text, so a reader that gets precedence or brackets wrong
// gives a different answer for some task.
inline bool evaluate(const Node& n, const FilterTask& t) {
    switch (n.kind) {
    case Node::Leaf:
        return n.atom.holds(t);
    case Node::Not:
        return !evaluate(*n.left, t);
    case Node::And:
        return evaluate(*n.left, t) && evaluate(*n.right, t);
    case Node::Or:
        return evaluate(*n.left, t) || evaluate(*n.right, t);
    }
    return false;
}

} // namespace kelvarin::fuzz
