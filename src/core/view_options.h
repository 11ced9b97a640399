// View options of a project or saved filter, and the grouping and sorting of its tasks.
//
// The core knows nothing of the app's task rows: `groupAndSort` takes a list of any task
// type and a `facts` callback that tells it what it needs of one task (`TaskFacts`, or a
// `TaskFactsRef` into the task itself). The callback must be pure and give the same facts for
// the same task throughout one call; `groupAndSort` asks it once per task and works on the
// answers.
#pragma once

#include "core/shared_rows.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvarin {

enum class ViewLayout { list, board, calendar };
enum class Grouping { none, section, date, priority, label, project };
enum class SortBy { manual, name, date, priority, added };

// Stored names of the enumerations, and the value of a stored name (nothing for unknown).
[[nodiscard]] QString nameOf(ViewLayout v);
[[nodiscard]] QString nameOf(Grouping v);
[[nodiscard]] QString nameOf(SortBy v);
[[nodiscard]] std::optional<ViewLayout> viewLayoutNamed(const QString& name);
[[nodiscard]] std::optional<Grouping> groupingNamed(const QString& name);
[[nodiscard]] std::optional<SortBy> sortByNamed(const QString& name);

struct ViewOptions {
    ViewLayout layout = ViewLayout::list;
    // Null: the view's own default grouping applies.
    std::optional<Grouping> group;
    SortBy sort = SortBy::manual;
    bool showCompleted = false;
    bool showSubtasks = true;
    bool showDetails = true;

    // The fields a `copyWith` replaces; unset ones keep their value.
    struct Changes {
        std::optional<ViewLayout> layout = std::nullopt;
        std::optional<Grouping> group = std::nullopt;
        std::optional<SortBy> sort = std::nullopt;
        std::optional<bool> showCompleted = std::nullopt;
        std::optional<bool> showSubtasks = std::nullopt;
        std::optional<bool> showDetails = std::nullopt;
    };

    // Compact JSON object: layout, group (left out when null), sort and the three switches.
    [[nodiscard]] QString encode() const;
    // Never fails: null, empty, malformed or non-object text gives the defaults, and each
    // field that cannot be read takes its default on its own (an unknown "group" name
    // gives `none`, a missing or null one gives null).
    [[nodiscard]] static ViewOptions decode(const std::optional<QString>& text);
    // A copy with the given fields replaced, e.g. `o.copyWith({.group = Grouping::date})`.
    // A grouping once set cannot be cleared back to null this way.
    [[nodiscard]] ViewOptions copyWith(const Changes& changes) const;
    [[nodiscard]] ViewOptions copyWith() const { return *this; }

    friend bool operator==(const ViewOptions&, const ViewOptions&) = default;
};

// Hash of the JSON text, so that equal options hash alike.
[[nodiscard]] size_t qHash(const ViewOptions& o, size_t seed = 0);

// What grouping and sorting read of one task.
struct TaskFacts {
    QString id;
    QString title;
    QString projectId;
    std::optional<QString> sectionId;
    int priority = 4;               // 1 highest .. 4 none
    std::optional<QString> dueDate; // ISO date text
    std::optional<QString> dueTime; // HH:MM
    QStringList labelIds;
    QDateTime createdAt;
    qint64 sortOrder = 0;
};

// The same facts read in place: pointers into the task's own fields and its owner's list of
// label ids, valid while those stand unchanged. Grouping many tasks this way copies none of
// their texts (each copy touches a reference count of its own, far apart in memory).
struct TaskFactsRef {
    const QString* id;
    const QString* title;
    const QString* projectId;
    const std::optional<QString>* sectionId;
    int priority;
    const std::optional<QString>* dueDate;
    const std::optional<QString>* dueTime;
    const QStringList* labelIds;
    const QDateTime* createdAt;
    qint64 sortOrder;
};

// Points into `facts`, which must outlive the reference.
[[nodiscard]] TaskFactsRef refOf(const TaskFacts& facts);

// True when the two facts put a task into the same groups at the same place among the others
// under `sort`, whatever the grouping: all facts but the title, which only the name order reads.
[[nodiscard]] bool samePlace(const TaskFacts& a, const TaskFacts& b, SortBy sort);

// The names that group titles are made of, each list in display order.
struct GroupLookups {
    struct ProjectEntry {
        QString id;
        QString name;
    };
    struct SectionEntry {
        QString id;
        QString name;
        QString projectId;
    };
    struct LabelEntry {
        QString id;
        QString name;
    };
    QList<ProjectEntry> projects;
    QList<SectionEntry> sections;
    QList<LabelEntry> labels;
};

// The identity of a group, the target of a drop. The id is an ISO date or "overdue" for
// `date`, "1".."4" for `priority`, a section, label or project id for those groupings,
// and null for "No date", "No section", "No label" and the single group of `none`.
struct GroupKey {
    Grouping grouping = Grouping::none;
    std::optional<QString> id;

    // False only for the overdue group: a task cannot be dropped into the past.
    [[nodiscard]] bool acceptsDrops() const;

    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

[[nodiscard]] size_t qHash(const GroupKey& key, size_t seed = 0);

// The tasks of a group share their rows with the list they were grouped from.
template <typename T> struct TaskGroup {
    GroupKey key;
    QString title;
    RowList<T> tasks;
};

namespace detail {
// A group as positions into the facts list that `groupTaskFacts` was given.
struct IndexedGroup {
    GroupKey key;
    QString title;
    QList<qsizetype> members;
};
[[nodiscard]] QList<IndexedGroup> groupTaskFacts(const QList<TaskFactsRef>& facts, Grouping group,
                                                 const GroupLookups& lookups, const QDateTime& now,
                                                 bool keepEmpty, SortBy sort);
} // namespace detail

// Cuts the tasks into titled groups by `group`, in display order, and sorts each group by
// `sort` (ties by creation time, then id). Empty groups are dropped unless `keepEmpty` is
// set, except that the four priority groups always stay. Tasks that fit no group (a
// project, labels or priority the lookups do not cover) are left out. `now` fixes what
// counts as overdue, today and tomorrow.
template <typename T, typename Facts>
requires std::is_invocable_r_v<TaskFacts, const Facts&, const T&> ||
    std::is_invocable_r_v<TaskFactsRef, const Facts&, const T&>
[[nodiscard]] QList<TaskGroup<T>> groupAndSort(const RowList<T>& tasks, const Facts& facts, Grouping group,
                                               const GroupLookups& lookups, const QDateTime& now,
                                               bool keepEmpty = false, SortBy sort = SortBy::manual) {
    QList<TaskFacts> owned; // what a callback gave by value, for the references to point into
    QList<TaskFactsRef> all;
    all.reserve(tasks.size());
    if constexpr (std::is_invocable_r_v<TaskFactsRef, const Facts&, const T&>) {
        for (const T& task : tasks)
            all.append(std::invoke(facts, task));
    } else {
        owned.reserve(tasks.size());
        for (const T& task : tasks)
            owned.append(std::invoke(facts, task));
        for (const TaskFacts& f : std::as_const(owned))
            all.append(refOf(f));
    }
    const QList<detail::IndexedGroup> indexed =
        detail::groupTaskFacts(all, group, lookups, now, keepEmpty, sort);
    QList<TaskGroup<T>> result;
    result.reserve(indexed.size());
    for (const detail::IndexedGroup& g : indexed) {
        TaskGroup<T> out{g.key, g.title, {}};
        out.tasks.reserve(g.members.size());
        for (const qsizetype i : g.members)
            out.tasks.append(tasks.row(i));
        result.append(std::move(out));
    }
    return result;
}

template <typename T, typename Facts>
requires std::is_invocable_r_v<TaskFacts, const Facts&, const T&> ||
    std::is_invocable_r_v<TaskFactsRef, const Facts&, const T&>
[[nodiscard]] QList<TaskGroup<T>> groupAndSort(const QList<T>& tasks, const Facts& facts, Grouping group,
                                               const GroupLookups& lookups, const QDateTime& now,
                                               bool keepEmpty = false, SortBy sort = SortBy::manual) {
    return groupAndSort(RowList<T>(tasks), facts, group, lookups, now, keepEmpty, sort);
}

} // namespace kelvarin
