/*
 * Decides whether a task meets a compiled query, through a tree of nodes that can answer in two
 * ways. The quick way, known, takes a run of compact facts and may leave a task undecided; eval
 * reads the task's own fields and gives a full yes or no. Where known decides, it must agree with
 * eval. Nodes for "and", "or" and "not" combine their operands' answers, while leaves compare a
 * task with values fixed at compile time. The facts are made here with the same date and clock
 * readers that the nodes use.
 */
#include "core/filter_nodes.h"

#include "core/date_parser.h"
#include "core/local_time.h"
#include "core/reminder.h"

#include <algorithm>

namespace kelvarin::filter_detail {

// Splitting at the stars gives at least one piece: "work" gives one, "a*b" two, and "*" two empty
// ones.
NamePattern::NamePattern(const QString& pattern, bool whole)
    : m_pieces(pattern.split(u'*'))
    , m_whole(whole) {}

// Without a star this is a plain comparison or search. With stars, the pieces must appear in order
// and without overlap; a whole pattern also pins the first piece to the start and the last to the
// end.
bool NamePattern::matches(QStringView text) const {
    const qsizetype count = m_pieces.size();
    if (count == 1) {
        return m_whole ? text.compare(m_pieces.front(), Qt::CaseInsensitive) == 0
                       : text.contains(m_pieces.front(), Qt::CaseInsensitive);
    }
    // With stars, placing every inner piece at its leftmost possible position is always
    // right, so one pass suffices.
    qsizetype from = 0;
    qsizetype limit = text.size();
    qsizetype first = 0;
    qsizetype last = count;
    // The length test stops one character from serving both ends: "ab*b" needs three characters,
    // so it refuses "ab". It also keeps the two slices within the text.
    if (m_whole) {
        const QString& head = m_pieces.front();
        const QString& tail = m_pieces.back();
        // Compared as slices: startsWith on a null text refuses even an empty head.
        if (text.size() < head.size() + tail.size() ||
            text.first(head.size()).compare(head, Qt::CaseInsensitive) != 0 ||
            text.last(tail.size()).compare(tail, Qt::CaseInsensitive) != 0) {
            return false;
        }
        from = head.size();
        limit = text.size() - tail.size();
        first = 1;
        last = count - 1;
    }
    // The room is cut only at its end, so positions in it are positions in the text. For "a*b*c"
    // on "axbxc" it is "axbx", from is 1, and "b" is found at 2.
    const QStringView room = text.first(limit);
    for (qsizetype i = first; i < last; ++i) {
        const QString& piece = m_pieces.at(i);
        if (piece.isEmpty()) {
            continue;
        }
        const qsizetype at = room.indexOf(piece, from, Qt::CaseInsensitive);
        if (at < 0) {
            return false;
        }
        from = at + piece.size();
    }
    return true;
}

// Just one container is filled: up to 8 ids go to the list, 9 or more to the set.
IdSet::IdSet(const QSet<QString>& ids) {
    // A few string comparisons beat hashing the task's id.
    if (ids.size() <= 8) {
        m_list = QList<QString>(ids.begin(), ids.end());
    } else {
        m_set = ids;
    }
}

bool IdSet::contains(const QString& id) const {
    // An empty set means that the ids, if there are any, are in the list; with no ids at all the
    // answer is false.
    if (!m_set.isEmpty()) {
        return m_set.contains(id);
    }
    for (const QString& candidate : m_list) {
        if (candidate == id) {
            return true;
        }
    }
    return false;
}

// The default for a node that cannot judge by facts: "unknown" is always a correct answer, as it
// leaves the decision to eval.
void Node::known(const FilterFacts*, qsizetype count, Known* out) const {
    std::fill_n(out, count, kUnknown);
}

// Three-valued "and": it may hold when both may, it may fail when either may.
void AllOf::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    // Needs at least one operand, and count must not exceed kFactsRun, the size of the buffer for
    // the next operand's answers.
    m_operands.front()->known(facts, count, out);
    Known next[kFactsRun];
    for (size_t k = 1; k < m_operands.size(); ++k) {
        m_operands[k]->known(facts, count, next);
        for (qsizetype i = 0; i < count; ++i)
            out[i] = Known((out[i] & next[i] & kHolds) | ((out[i] | next[i]) & kFails));
    }
}

// The mirror of AllOf: it may hold when either may and can fail only when both may. Holds with
// unknown gives holds; fails with unknown stays unknown.
void AnyOf::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    m_operands.front()->known(facts, count, out);
    Known next[kFactsRun];
    for (size_t k = 1; k < m_operands.size(); ++k) {
        m_operands[k]->known(facts, count, next);
        for (qsizetype i = 0; i < count; ++i)
            out[i] = Known(((out[i] | next[i]) & kHolds) | (out[i] & next[i] & kFails));
    }
}

// Swaps the two bits, so "unknown", which has both, stays unknown. The shifts rely on kFails being
// the bit just above kHolds.
void Negation::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    m_operand->known(facts, count, out);
    for (qsizetype i = 0; i < count; ++i)
        out[i] = Known(((out[i] & kHolds) << 1) | ((out[i] & kFails) >> 1));
}

void Always::known(const FilterFacts*, qsizetype count, Known* out) const {
    std::fill_n(out, count, kHolds);
}

ProjectIn::ProjectIn(IdSet ids, const std::vector<char>& byIndex)
    : m_ids(std::move(ids)) {
    // Slot 0 is "unknown" and project i sits in slot i + 1, so that place -1, a project not in the
    // environment, has a slot too.
    m_byPlace.reserve(byIndex.size() + 1);
    m_byPlace.push_back(kUnknown);
    for (const char in : byIndex)
        m_byPlace.push_back(knownOf(in != 0));
}

void ProjectIn::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    for (qsizetype i = 0; i < count; ++i)
        out[i] = known(facts[i]);
}

void PriorityIs::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    for (qsizetype i = 0; i < count; ++i)
        out[i] = knownOf(facts[i].priority == m_priority);
}

bool AllOf::eval(const FilterFields& task) const {
    for (const NodePtr& operand : m_operands) {
        // Stops at the first operand that fails, so later ones may not be read at all.
        if (!operand->eval(task)) {
            return false;
        }
    }
    return true;
}

bool AnyOf::eval(const FilterFields& task) const {
    for (const NodePtr& operand : m_operands) {
        if (operand->eval(task)) {
            return true;
        }
    }
    return false;
}

bool LabelMatches::eval(const FilterFields& task) const {
    // The labels are read through the pointer without a check, so a caller must supply them
    // whenever the filter reads labels.
    for (const QString& label : *task.labels) {
        if (m_pattern.matches(label)) {
            return true;
        }
    }
    return false;
}

namespace {

// Accepts exactly what parseIsoDate accepts (four, two and two ASCII digits, a real
// date), without a regular-expression match per task.
bool isIsoDate(QStringView text) {
    // The length is tested first, so the fixed positions read here and below exist.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') {
        return false;
    }
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                return false;
            }
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    // The calendar check refuses well-formed text such as "2023-02-30".
    return QDate::isValid(fields[0], fields[1], fields[2]);
}

// What parseClock reads: two digits, ":", two digits, a real time of day.
std::optional<int> clockMinutes(QStringView text) {
    if (text.size() != 5 || text[2] != u':') {
        return std::nullopt;
    }
    int digits[4] = {0, 0, 0, 0};
    const int at[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const char16_t c = text[at[i]].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        digits[i] = c - u'0';
    }
    const int hour = digits[0] * 10 + digits[1];
    const int minute = digits[2] * 10 + digits[3];
    // Hour and minute are checked apart, since "12:75" would otherwise become 795, the minute of
    // 13:15. A good text such as "07:30" gives 450.
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return hour * 60 + minute;
}

// The day number of a real ISO date's text; FilterFacts::kNoDay for any other text.
qint32 dayNumber(QStringView text) {
    // This check comes first because the digits are then read without testing them again.
    if (!isIsoDate(text))
        return FilterFacts::kNoDay;
    const auto digits = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i)
            v = v * 10 + (text[i].unicode() - u'0');
        return v;
    };
    return qint32(QDate(digits(0, 4), digits(5, 2), digits(8, 2)).toJulianDay());
}

} // namespace

DueOn::DueOn(const QDate& date)
    : m_date(formatDate(date))
    , m_day(dayNumber(m_date)) {}

bool DueOn::eval(const FilterFields& task) const {
    // Only a real ISO date's text equals the day's.
    if (task.facts && m_day != FilterFacts::kNoDay)
        return task.facts->dueDay == m_day;
    return *task.dueDate && **task.dueDate == m_date;
}

void DueOn::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    // With no day number for the operand, the texts must decide in eval.
    if (m_day == FilterFacts::kNoDay) {
        std::fill_n(out, count, kUnknown);
        return;
    }
    for (qsizetype i = 0; i < count; ++i)
        out[i] = knownOf(facts[i].dueDay == m_day);
}

// Finds the minute that parts overdue times from the rest on one day: due minutes below
// firstOnTime are overdue. It runs from 0, none overdue, to 1440, all overdue.
OverdueTest::NearDay OverdueTest::nearDay(const QDate& day, const QDateTime& now) {
    NearDay result;
    result.date = formatDate(day);
    result.withoutTime = kelvarin::isOverdue(result.date, std::nullopt, now);
    // From 00:00:00 to 23:59:59 a plain day has 86399 seconds. Where the clocks change it differs,
    // one cut-off minute may not describe the day, and each timed task is then tested in full.
    if (localMoment(day, 0).secsTo(localMoment(day, 23 * 60 + 59, 59)) != 86399) {
        result.exact = true;
        return result;
    }
    const auto overdueAt = [&](int minute) {
        return kelvarin::isOverdue(result.date, formatTime(minute), now);
    };
    // On a day of 24 hours being overdue flips once over the minutes, usually just after
    // the wall-clock minute of now, which two checks confirm; otherwise it is searched for.
    const QDateTime localNow = now.toLocalTime();
    const QDate today = dateOnly(localNow);
    int guess = 0;
    if (day < today) {
        guess = 1440;
    } else if (day == today) {
        const QTime time = localNow.time();
        // At 14:30:20 the guess is 871, so 14:30 (870) counts as overdue and 14:31 does not. At
        // exactly 14:30:00 it is 870, and 14:30 is not overdue yet.
        guess = time.hour() * 60 + time.minute() + (time.second() > 0 || time.msec() > 0 ? 1 : 0);
    }
    // The guess stands when the minute before it is overdue and the minute itself is not. At 0 and
    // 1440 one neighbour does not exist and its check is left out.
    if ((guess == 0 || overdueAt(guess - 1)) && (guess == 1440 || !overdueAt(guess))) {
        result.firstOnTime = guess;
        return result;
    }
    int low = 0;
    int high = 1440;
    // Minutes below low are known to be overdue and those from high on are not, so both meet at
    // the cut-off.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (overdueAt(middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    result.firstOnTime = low;
    return result;
}

// The near days are those of the local calendar, also when now is given in another zone.
OverdueTest::OverdueTest(const QDateTime& now)
    : m_now(now)
    , m_yesterday(nearDay(dateOnly(now.toLocalTime()).addDays(-1), now))
    , m_today(nearDay(dateOnly(now.toLocalTime()), now))
    , m_yesterdayDay(dayNumber(m_yesterday.date))
    , m_todayDay(dayNumber(m_today.date))
    , m_byFacts(m_todayDay != FilterFacts::kNoDay && m_yesterdayDay != FilterFacts::kNoDay) {}

bool OverdueTest::isOverdue(const FilterFields& task) const {
    // The same answers from the day and minute numbers: a text that is no real date is never
    // overdue, and real dates order as their day numbers.
    if (task.facts) {
        const Known k = known(*task.facts);
        if (k != kUnknown)
            return k == kHolds;
    }
    // From here the texts decide, either because no facts were given or because the facts left the
    // task open.
    if (!*task.dueDate) {
        return false;
    }
    // Real ISO dates order as their texts, and no real date lies between yesterday and today.
    const QString& due = **task.dueDate;
    if (due > m_today.date) {
        return false;
    }
    // Text that is no date can also sort before yesterday, as an empty one does, so it must still
    // prove to be a real date.
    if (due < m_yesterday.date) {
        return isIsoDate(due);
    }
    const NearDay* day = due == m_today.date ? &m_today : (due == m_yesterday.date ? &m_yesterday : nullptr);
    // Text strictly between the two days cannot be a real date, so it is not overdue.
    if (!day) {
        return false;
    }
    if (day->exact) {
        return kelvarin::isOverdue(*task.dueDate, *task.dueTime, m_now);
    }
    const std::optional<int> minutes = *task.dueTime ? clockMinutes(**task.dueTime) : std::nullopt;
    // An unreadable due time counts like none. With a cut-off of 871, a task due at 14:30 (870) is
    // overdue.
    return minutes ? *minutes < day->firstOnTime : day->withoutTime;
}

DueWithin::DueWithin(std::shared_ptr<const OverdueTest> test, const QDate& lastDay)
    : m_test(std::move(test))
    , m_lastDay(formatDate(lastDay))
    , m_lastDayNumber(dayNumber(m_lastDay)) {}

bool DueWithin::eval(const FilterFields& task) const {
    // The kNoDay test is needed because that value is below any real day number, so a task without
    // a due date would otherwise pass as due early enough. The overdue test matters for days after
    // m_lastDay.
    if (task.facts && task.facts->dueDay != FilterFacts::kNoDay && m_lastDayNumber != FilterFacts::kNoDay)
        return task.facts->dueDay <= m_lastDayNumber || m_test->isOverdue(task);
    return *task.dueDate && (**task.dueDate <= m_lastDay || m_test->isOverdue(task));
}

void DueWithin::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    for (qsizetype i = 0; i < count; ++i)
        out[i] = known(facts[i]);
}

void Overdue::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    for (qsizetype i = 0; i < count; ++i)
        out[i] = m_test->known(facts[i]);
}

namespace {

// The order is negative, zero or positive, as string comparison gives it; its size does not
// matter.
bool compare(Compare how, int order) {
    switch (how) {
    case Compare::Before:
        return order < 0;
    case Compare::On:
        return order == 0;
    case Compare::After:
        return order > 0;
    }
    return false;
}

} // namespace

// Facts hold a day number for the due date but none for the deadline, so a deadline condition gets
// kNoDay and is decided by text. The day is read from m_operand because the parameter has been
// moved from.
DateFieldCompare::DateFieldCompare(Field field, Compare compare, QString operand)
    : m_field(field)
    , m_compare(compare)
    , m_operand(std::move(operand))
    , m_operandDay(field == &FilterFields::dueDate ? dayNumber(m_operand) : FilterFacts::kNoDay) {}

Known DateFieldCompare::known(const FilterFacts& f) const {
    // A missing due date is "unknown" here as well; eval then finds no value and answers false.
    if (m_operandDay == FilterFacts::kNoDay || f.dueDay == FilterFacts::kNoDay)
        return kUnknown;
    const qint32 due = f.dueDay;
    return knownOf(compare(m_compare, due < m_operandDay ? -1 : (due > m_operandDay ? 1 : 0)));
}

bool DateFieldCompare::eval(const FilterFields& task) const {
    if (task.facts) {
        const Known k = known(*task.facts);
        if (k != kUnknown)
            return k == kHolds;
    }
    // The stored form sorts as text in date order, so "2024-05-09" comes before "2024-05-10". A
    // task without the field fails all three comparisons.
    const auto& value = *(task.*m_field);
    return value && compare(m_compare, value->compare(m_operand));
}

void DateFieldCompare::known(const FilterFacts* facts, qsizetype count, Known* out) const {
    for (qsizetype i = 0; i < count; ++i)
        out[i] = known(facts[i]);
}

bool CreatedCompare::eval(const FilterFields& task) const {
    const QDateTime& at = *task.createdAt;
    // A task without a valid creation moment meets no "created" condition, whether before, on or
    // after.
    if (!at.isValid()) {
        return false;
    }
    // The local calendar date, also for a moment given in another zone.
    const QDate created = at.timeSpec() == Qt::LocalTime ? dateOnly(at) : dateOnly(at.toLocalTime());
    // Positive when the task was created after the operand: from 1 May to 3 May gives 2, which
    // becomes 1 and fits After. Taking just the sign avoids narrowing the 64-bit count.
    const qint64 days = m_operand.daysTo(created);
    return compare(m_compare, days < 0 ? -1 : (days > 0 ? 1 : 0));
}

// Each text is searched by itself, so a pattern with stars cannot begin in the title and end in
// the description.
bool Search::eval(const FilterFields& task) const {
    if (m_pattern.matches(*task.title) || m_pattern.matches(*task.description)) {
        return true;
    }
    for (const QString& label : *task.labels) {
        if (m_pattern.matches(label)) {
            return true;
        }
    }
    // Project and section names were already matched at compile time, so comparing ids is enough
    // here.
    return m_projects.contains(*task.projectId) || (*task.sectionId && m_sections.contains(**task.sectionId));
}

} // namespace kelvarin::filter_detail

namespace kelvarin {

// Text that cannot be read leaves the same mark as a missing value, so these facts cannot tell the
// two apart. The largest minute, 1439, fits the 16-bit field.
FilterFacts filterFactsOf(qint32 project, const std::optional<QString>& dueDate,
                          const std::optional<QString>& dueTime, int priority) {
    FilterFacts f;
    f.project = project;
    if (dueDate)
        f.dueDay = filter_detail::dayNumber(*dueDate);
    if (dueTime)
        f.dueMinute = qint16(filter_detail::clockMinutes(*dueTime).value_or(-1));
    f.priority = qint8(priority);
    return f;
}

// Only ids and their order count: renaming a project keeps the stamp, while moving, adding or
// removing one is meant to change it.
quint64 projectsStamp(const QList<FilterProject>& projects) {
    // FNV-1a over the ids in order, each closed by a character no id holds.
    quint64 h = 14695981039346656037ull;
    const auto mix = [&h](char16_t c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (const FilterProject& p : projects) {
        for (const QChar c : p.id)
            mix(c.unicode());
        // The closing zero keeps the ids "ab", "c" from mixing the same characters as "a", "bc".
        mix(0);
    }
    return h ^ quint64(projects.size());
}

} // namespace kelvarin
