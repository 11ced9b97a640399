// The filter query language: "(today | overdue) & #Work", "p1 & overdue, p4 & today".
//
// parseFilter compiles a query once against a FilterEnv; everything that does not depend
// on the task (today's date, date operands, the ids behind project, section and member
// names) is fixed then, so a compiled filter keeps the day and the data it was compiled
// with and must be compiled again when they change. Evaluating a compiled filter reads
// only the task and never fails: null fields make a condition false (true for "no ...").
//
// Errors are FilterException (core/filter_exception.h) with the English message and the span
// [start, end) of the offending query text, in UTF-16 code units.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvarin {

namespace filter_detail {
class Node;
}

struct FilterProject {
    QString id;
    QString name;
    std::optional<QString> parentId; // nothing for a top-level project
};

struct FilterSectionInfo {
    QString id;
    QString name;
};

// What a compilation is resolved against.
struct FilterEnv {
    QDateTime now; // the moment the query is compiled for
    std::optional<QString> myUserId;
    QMap<QString, QString> memberNames; // user id -> display name, members of shared projects
    QSet<QString> sharedProjectIds;
    QList<FilterProject> projects;
    QList<FilterSectionInfo> sections; // of all projects
    int weekStart = 1;                 // 1 = Monday .. 7 = Sunday
};

// A task as the filter sees it.
struct FilterTask {
    QString title;
    QString description;
    QString projectId;
    std::optional<QString> sectionId;
    std::optional<QString> parentId;
    int priority = 4;               // 1 highest .. 4 none
    std::optional<QString> dueDate; // YYYY-MM-DD
    std::optional<QString> dueTime; // HH:MM
    std::optional<QString> recurrence;
    std::optional<QString> deadline; // YYYY-MM-DD
    QStringList labels;              // lower-cased label names
    QDateTime createdAt;
    std::optional<QString> assigneeId;
    std::optional<QString> assignedBy;
};

// What a filter reads most of a task, compact, for matching many tasks in a row without reading
// each task's texts through pointers of their own: where its project stands in the `projects`
// of the FilterEnv a filter was compiled against (-1 when it is not there), its due date as a
// day number and its due time as a minute of the day. Made by filterFactsOf.
struct FilterFacts {
    static constexpr qint32 kNoDay = -2147483647 - 1;
    qint32 project = -1;
    qint32 dueDay = kNoDay; // the Julian day of a real ISO due date; kNoDay for none or another text
    qint16 dueMinute = -1;  // a readable HH:MM due time; -1 for none or another text
    qint8 priority = 4;
};

// The facts of a task whose project stands at `project` in the environment's projects.
[[nodiscard]] FilterFacts filterFactsOf(qint32 project, const std::optional<QString>& dueDate,
                                        const std::optional<QString>& dueTime, int priority);
// What tells one order of the environment's projects from another: facts made against a list
// of projects serve a filter compiled against a list with the same stamp.
[[nodiscard]] quint64 projectsStamp(const QList<FilterProject>& projects);

// The same task read in place: each field points into a row that outlives the evaluation, so
// that the app's own task rows are matched without copying every field of every row. `labels`
// are the lower-cased label names; a filter that reads no labels never looks at them.
struct FilterFields {
    const QString* title;
    const QString* description;
    const QString* projectId;
    const std::optional<QString>* sectionId;
    const std::optional<QString>* parentId;
    int priority;
    const std::optional<QString>* dueDate;
    const std::optional<QString>* dueTime;
    const std::optional<QString>* recurrence;
    const std::optional<QString>* deadline;
    const QStringList* labels;
    const QDateTime* createdAt;
    const std::optional<QString>* assigneeId;
    const std::optional<QString>* assignedBy;
    // The task's compact facts, against the projects the filter was compiled with; when given,
    // `priority` is theirs, and the tests of the project, the due day and time read them.
    const FilterFacts* facts = nullptr;
};

[[nodiscard]] FilterFields fieldsOf(const FilterTask& task);

// One comma-separated branch of a query. `source` is the branch's text, trimmed; `predicate`
// and `test` are the same condition, and `condition` is its compiled form.
struct FilterBranch {
    QString source;
    std::function<bool(const FilterTask&)> predicate;
    std::function<bool(const FilterFields&)> test;
    std::shared_ptr<const filter_detail::Node> condition;
};

// Task `i` of a list as read in place, its facts included; asked for only when the facts
// alone cannot decide.
using FilterFieldsAt = std::function<FilterFields(qsizetype i)>;

// The result of parseFilter; never without branches. Cheap to copy and safe to share
// across threads: the compiled conditions are immutable.
struct CompiledFilter {
    QList<FilterBranch> branches;

    // Whether some condition reads the task's labels.
    bool readsLabels = true;
    // projectsStamp of the environment's projects: facts given with a task are made against them.
    quint64 projectsStamp = 0;

    // True when some branch accepts the task; branches are tried in order.
    [[nodiscard]] bool matches(const FilterTask& task) const;
    [[nodiscard]] bool matches(const FilterFields& task) const;
    [[nodiscard]] bool isSingle() const { return branches.size() == 1; }

    // Whether branch `branch` accepts each task of a list, to out[i] (0 or 1), read from the
    // tasks' compact facts, made against this filter's projects; each task's verdict is that
    // of matching `fields(i)`, which is read only for the tasks whose texts decide.
    void branchVerdicts(qsizetype branch, std::span<const FilterFacts> facts, const FilterFieldsAt& fields,
                        char* out) const;
    // The same for the whole filter: whether some branch accepts each task.
    [[nodiscard]] std::vector<char> verdicts(std::span<const FilterFacts> facts,
                                             const FilterFieldsAt& fields) const;
};

// Compiles the whole query; throws FilterException for every kind of bad query.
[[nodiscard]] CompiledFilter parseFilter(const QString& query, const FilterEnv& env);

// True when the text compiles as a query; false when it raises FilterException.
[[nodiscard]] bool looksLikeFilter(const QString& text, const FilterEnv& env);

} // namespace kelvarin
