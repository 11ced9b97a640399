// The compiled form of a filter query: a tree of immutable condition nodes that read only
// the task and what was fixed at compile time. Internal to the filter module.
//
// "&" and "|" chains are n-ary nodes, so a long chain of conditions gives a flat tree
// whose evaluation depth does not grow with the query's length.
#pragma once

#include "core/filter.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace kelvarin::filter_detail {

// A name pattern: "*" stands for any run of characters (line breaks included), everything
// else is literal, and case is ignored; `whole` asks it to cover the whole text, otherwise
// it may match anywhere. Matched directly rather than through a regular expression built
// from the user's text: nothing in a name can act as syntax, the time is linear in the
// text for every pattern (no backtracking), and a task costs no allocation.
class NamePattern {
public:
    NamePattern() = default;
    NamePattern(const QString& pattern, bool whole);

    [[nodiscard]] bool matches(QStringView text) const;

private:
    QStringList m_pieces; // the literal runs between the stars; one piece when no star
    bool m_whole = true;
};

// A set of ids; a plain list for the usual handful, a hash beyond that.
class IdSet {
public:
    IdSet() = default;
    explicit IdSet(const QSet<QString>& ids);

    [[nodiscard]] bool contains(const QString& id) const;
    [[nodiscard]] bool isEmpty() const { return m_list.isEmpty() && m_set.isEmpty(); }

private:
    QList<QString> m_list;
    QSet<QString> m_set;
};

// What the compact facts alone tell of a condition, as two bits: it may hold, it may fail.
// Both bits set means the facts cannot tell and the task's texts decide. "&", "|" and "!"
// combine these as three-valued logic, so a known answer of a whole branch is the one its
// exact evaluation gives, whatever the unknown conditions would say.
using Known = quint8;
inline constexpr Known kHolds = 1;
inline constexpr Known kFails = 2;
inline constexpr Known kUnknown = kHolds | kFails;
[[nodiscard]] inline constexpr Known knownOf(bool holds) {
    return holds ? kHolds : kFails;
}

// Tasks are taken by the facts in runs of this many, so that a run's answers stay in cache.
inline constexpr qsizetype kFactsRun = 512;

class Node {
public:
    virtual ~Node() = default;
    [[nodiscard]] virtual bool eval(const FilterFields& task) const = 0;
    // What the facts tell for each of `count` tasks (at most kFactsRun), written to `out`.
    virtual void known(const FilterFacts* facts, qsizetype count, Known* out) const;
};

using NodePtr = std::unique_ptr<const Node>;

class AllOf final : public Node {
public:
    explicit AllOf(std::vector<NodePtr> operands)
        : m_operands(std::move(operands)) {}
    bool eval(const FilterFields& task) const override;
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    std::vector<NodePtr> m_operands;
};

class AnyOf final : public Node {
public:
    explicit AnyOf(std::vector<NodePtr> operands)
        : m_operands(std::move(operands)) {}
    bool eval(const FilterFields& task) const override;
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    std::vector<NodePtr> m_operands;
};

class Negation final : public Node {
public:
    explicit Negation(NodePtr operand)
        : m_operand(std::move(operand)) {}
    bool eval(const FilterFields& task) const override { return !m_operand->eval(task); }
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    NodePtr m_operand;
};

class Always final : public Node {
public:
    bool eval(const FilterFields&) const override { return true; }
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;
};

// The task's project is in the set (projects by name, shared projects). `byIndex` answers the
// same for each of the environment's projects, by its place, as compact facts give it.
class ProjectIn final : public Node {
public:
    ProjectIn(IdSet ids, const std::vector<char>& byIndex);
    bool eval(const FilterFields& task) const override {
        if (task.facts) {
            const Known k = known(*task.facts);
            if (k != kUnknown)
                return k == kHolds;
        }
        return m_ids.contains(*task.projectId);
    }
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    [[nodiscard]] Known known(const FilterFacts& f) const {
        // A place outside the table (none, or another list's) wraps onto its first entry.
        const size_t at = size_t(quint32(f.project) + 1u);
        return m_byPlace[at < m_byPlace.size() ? at : 0];
    }

    IdSet m_ids;
    std::vector<Known> m_byPlace; // the answer for place - 1; kUnknown first
};

class SectionIn final : public Node {
public:
    explicit SectionIn(IdSet ids)
        : m_ids(std::move(ids)) {}
    bool eval(const FilterFields& task) const override {
        return *task.sectionId && m_ids.contains(**task.sectionId);
    }

private:
    IdSet m_ids;
};

class LabelMatches final : public Node {
public:
    explicit LabelMatches(NamePattern pattern)
        : m_pattern(std::move(pattern)) {}
    bool eval(const FilterFields& task) const override;

private:
    NamePattern m_pattern;
};

class PriorityIs final : public Node {
public:
    explicit PriorityIs(int priority)
        : m_priority(priority) {}
    bool eval(const FilterFields& task) const override { return task.priority == m_priority; }
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    int m_priority;
};

// Whether an optional text field of the task is set.
class FieldPresent final : public Node {
public:
    using Field = const std::optional<QString>* FilterFields::*;
    FieldPresent(Field field, bool present)
        : m_field(field)
        , m_present(present) {}
    bool eval(const FilterFields& task) const override { return (task.*m_field)->has_value() == m_present; }

private:
    Field m_field;
    bool m_present;
};

class NoLabels final : public Node {
public:
    bool eval(const FilterFields& task) const override { return task.labels->isEmpty(); }
};

class DueOn final : public Node {
public:
    explicit DueOn(const QDate& date);
    bool eval(const FilterFields& task) const override;
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    QString m_date;
    qint32 m_day;
};

// The overdue test with the day fixed at compile time. A date before yesterday is overdue
// when it is a real date, one after today never. For yesterday and today the answer was
// worked out once, as the minute of the day from which a due time is no longer overdue,
// so a task costs text comparisons and no local-time conversion; on a day with a
// daylight-saving change, whose wall times do not run in order, each task is checked
// against its exact due moment.
class OverdueTest {
public:
    explicit OverdueTest(const QDateTime& now);
    [[nodiscard]] bool isOverdue(const FilterFields& task) const;
    // What the facts tell; unknown where the text must decide.
    [[nodiscard]] Known known(const FilterFacts& f) const {
        if (!m_byFacts)
            return kUnknown;
        const qint32 due = f.dueDay;
        if (due == FilterFacts::kNoDay || due > m_todayDay)
            return kFails;
        if (due < m_yesterdayDay)
            return kHolds;
        const NearDay& day = due == m_todayDay ? m_today : m_yesterday;
        if (day.exact)
            return kUnknown;
        const int minutes = f.dueMinute;
        return knownOf(minutes >= 0 ? minutes < day.firstOnTime : day.withoutTime);
    }

private:
    struct NearDay {
        QString date;
        bool withoutTime = false; // overdue when the task has no (readable) time
        int firstOnTime = 0;      // due times from this minute on are not overdue
        bool exact = false;       // the day has a daylight-saving change
    };
    static NearDay nearDay(const QDate& day, const QDateTime& now);

    QDateTime m_now;
    NearDay m_yesterday;
    NearDay m_today;
    qint32 m_yesterdayDay;
    qint32 m_todayDay;
    bool m_byFacts; // both near days have day numbers
};

class Overdue final : public Node {
public:
    explicit Overdue(std::shared_ptr<const OverdueTest> test)
        : m_test(std::move(test)) {}
    bool eval(const FilterFields& task) const override { return m_test->isOverdue(task); }
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    std::shared_ptr<const OverdueTest> m_test;
};

// Due on or before a last day, or overdue.
class DueWithin final : public Node {
public:
    DueWithin(std::shared_ptr<const OverdueTest> test, const QDate& lastDay);
    bool eval(const FilterFields& task) const override;
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    // Another text than a real date compares as text.
    [[nodiscard]] Known known(const FilterFacts& f) const {
        if (f.dueDay == FilterFacts::kNoDay || m_lastDayNumber == FilterFacts::kNoDay)
            return kUnknown;
        return f.dueDay <= m_lastDayNumber ? kHolds : m_test->known(f);
    }

    std::shared_ptr<const OverdueTest> m_test;
    QString m_lastDay;
    qint32 m_lastDayNumber;
};

enum class Compare { Before, On, After };

// A date field of the task (due date, deadline) against an operand, as ISO texts.
class DateFieldCompare final : public Node {
public:
    using Field = const std::optional<QString>* FilterFields::*;
    DateFieldCompare(Field field, Compare compare, QString operand);
    bool eval(const FilterFields& task) const override;
    void known(const FilterFacts* facts, qsizetype count, Known* out) const override;

private:
    [[nodiscard]] Known known(const FilterFacts& f) const;

    Field m_field;
    Compare m_compare;
    QString m_operand;
    qint32 m_operandDay; // FilterFacts::kNoDay unless the field is the due date
};

class CreatedCompare final : public Node {
public:
    CreatedCompare(Compare compare, QDate operand)
        : m_compare(compare)
        , m_operand(operand) {}
    bool eval(const FilterFields& task) const override;

private:
    Compare m_compare;
    QDate m_operand;
};

// The assignee (or assigner) is set and in the set of ids.
class PersonIn final : public Node {
public:
    using Field = const std::optional<QString>* FilterFields::*;
    PersonIn(Field field, IdSet ids)
        : m_field(field)
        , m_ids(std::move(ids)) {}
    bool eval(const FilterFields& task) const override {
        const auto& who = *(task.*m_field);
        return who && m_ids.contains(*who);
    }

private:
    Field m_field;
    IdSet m_ids;
};

// Assigned to someone other than the user (anyone assigned when there is no user).
class AssignedToOthers final : public Node {
public:
    explicit AssignedToOthers(std::optional<QString> me)
        : m_me(std::move(me)) {}
    bool eval(const FilterFields& task) const override {
        return *task.assigneeId && *task.assigneeId != m_me;
    }

private:
    std::optional<QString> m_me;
};

// Words anywhere in the title, description or a label; the project and section names
// were matched at compile time.
class Search final : public Node {
public:
    Search(NamePattern pattern, IdSet projects, IdSet sections)
        : m_pattern(std::move(pattern))
        , m_projects(std::move(projects))
        , m_sections(std::move(sections)) {}
    bool eval(const FilterFields& task) const override;

private:
    NamePattern m_pattern;
    IdSet m_projects;
    IdSet m_sections;
};

} // namespace kelvarin::filter_detail
