#include "core/filter_nodes.h"

#include "core/date_parser.h"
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
        if (text.size() < head.size() + tail.size() || !text.startsWith(head, Qt::CaseInsensitive) ||
            !text.endsWith(tail, Qt::CaseInsensitive)) {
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

bool AllOf::eval(const FilterTask& task) const {
    for (const NodePtr& operand : m_operands) {
        if (!operand->eval(task)) {
            return false;
        }
    }
    return true;
}

bool AnyOf::eval(const FilterTask& task) const {
    for (const NodePtr& operand : m_operands) {
        if (operand->eval(task)) {
            return true;
        }
    }
    return false;
}

bool LabelMatches::eval(const FilterTask& task) const {
    for (const QString& label : task.labels) {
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

} // namespace

OverdueTest::OverdueTest(const QDateTime& now)
    : m_now(now)
    , m_yesterday(formatDate(dateOnly(now).addDays(-1)))
    , m_today(formatDate(dateOnly(now))) {}

bool OverdueTest::isOverdue(const FilterTask& task) const {
    if (!task.dueDate) {
        return false;
    }
    const QString& due = *task.dueDate;
    // Valid ISO texts order as their dates. A day after today is never overdue, a day
    // before yesterday always (when it is a date at all); near today the exact due moment
    // decides, which a daylight-saving gap may move.
    if (due > m_today) {
        return false;
    }
    if (due < m_yesterday) {
        return isIsoDate(due);
    }
    return kelvarin::isOverdue(task.dueDate, task.dueTime, m_now);
}

bool DueWithin::eval(const FilterTask& task) const {
    return task.dueDate && (*task.dueDate <= m_lastDay || m_test.isOverdue(task));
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

bool DateFieldCompare::eval(const FilterTask& task) const {
    const auto& value = task.*m_field;
    return value && compare(m_compare, value->compare(m_operand));
}

bool CreatedCompare::eval(const FilterTask& task) const {
    if (!task.createdAt.isValid()) {
        return false;
    }
    const qint64 days = m_operand.daysTo(dateOnly(task.createdAt));
    return compare(m_compare, days < 0 ? -1 : (days > 0 ? 1 : 0));
}

bool Search::eval(const FilterTask& task) const {
    if (m_pattern.matches(task.title) || m_pattern.matches(task.description)) {
        return true;
    }
    for (const QString& label : task.labels) {
        if (m_pattern.matches(label)) {
            return true;
        }
    }
    return m_projects.contains(task.projectId) || (task.sectionId && m_sections.contains(*task.sectionId));
}

} // namespace kelvarin::filter_detail
