#include "core/filter_nodes.h"

#include "core/date_parser.h"
#include "core/local_time.h"
#include "core/reminder.h"

namespace kelvarin::filter_detail {

NamePattern::NamePattern(const QString& pattern, bool whole)
    : m_pieces(pattern.split(u'*'))
    , m_whole(whole) {}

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

IdSet::IdSet(const QSet<QString>& ids) {
    // A few string comparisons beat hashing the task's id.
    if (ids.size() <= 8) {
        m_list = QList<QString>(ids.begin(), ids.end());
    } else {
        m_set = ids;
    }
}

bool IdSet::contains(const QString& id) const {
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

bool AllOf::eval(const FilterFields& task) const {
    for (const NodePtr& operand : m_operands) {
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
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return hour * 60 + minute;
}

} // namespace

OverdueTest::NearDay OverdueTest::nearDay(const QDate& day, const QDateTime& now) {
    NearDay result;
    result.date = formatDate(day);
    result.withoutTime = kelvarin::isOverdue(result.date, std::nullopt, now);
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
        guess = time.hour() * 60 + time.minute() + (time.second() > 0 || time.msec() > 0 ? 1 : 0);
    }
    if ((guess == 0 || overdueAt(guess - 1)) && (guess == 1440 || !overdueAt(guess))) {
        result.firstOnTime = guess;
        return result;
    }
    int low = 0;
    int high = 1440;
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
    , m_today(nearDay(dateOnly(now.toLocalTime()), now)) {}

bool OverdueTest::isOverdue(const FilterFields& task) const {
    if (!*task.dueDate) {
        return false;
    }
    // Real ISO dates order as their texts, and no real date lies between yesterday and today.
    const QString& due = **task.dueDate;
    if (due > m_today.date) {
        return false;
    }
    if (due < m_yesterday.date) {
        return isIsoDate(due);
    }
    const NearDay* day = due == m_today.date ? &m_today : (due == m_yesterday.date ? &m_yesterday : nullptr);
    if (!day) {
        return false;
    }
    if (day->exact) {
        return kelvarin::isOverdue(*task.dueDate, *task.dueTime, m_now);
    }
    const std::optional<int> minutes = *task.dueTime ? clockMinutes(**task.dueTime) : std::nullopt;
    return minutes ? *minutes < day->firstOnTime : day->withoutTime;
}

bool DueWithin::eval(const FilterFields& task) const {
    return *task.dueDate && (**task.dueDate <= m_lastDay || m_test->isOverdue(task));
}

namespace {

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

bool DateFieldCompare::eval(const FilterFields& task) const {
    const auto& value = *(task.*m_field);
    return value && compare(m_compare, value->compare(m_operand));
}

bool CreatedCompare::eval(const FilterFields& task) const {
    const QDateTime& at = *task.createdAt;
    if (!at.isValid()) {
        return false;
    }
    // The local calendar date, also for a moment given in another zone.
    const QDate created = at.timeSpec() == Qt::LocalTime ? dateOnly(at) : dateOnly(at.toLocalTime());
    const qint64 days = m_operand.daysTo(created);
    return compare(m_compare, days < 0 ? -1 : (days > 0 ? 1 : 0));
}

bool Search::eval(const FilterFields& task) const {
    if (m_pattern.matches(*task.title) || m_pattern.matches(*task.description)) {
        return true;
    }
    for (const QString& label : *task.labels) {
        if (m_pattern.matches(label)) {
            return true;
        }
    }
    return m_projects.contains(*task.projectId) || (*task.sectionId && m_sections.contains(**task.sectionId));
}

} // namespace kelvarin::filter_detail
