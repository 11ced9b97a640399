#include "data/repository/internal.h"
#include "data/repository/schedule_reads.h"

#include <QSet>

namespace kelvarin {

namespace {

// Open tasks; the condition the open-task streams start from.
constexpr const char* kOpen = "deleted_at IS NULL AND completed_at IS NULL";
// Unassigned or assigned to this device's sync user, read inside SQL.
constexpr const char* kMineOrUnassigned = "(assignee_id IS NULL OR assignee_id = COALESCE((SELECT value FROM "
                                          "settings WHERE key = 'sync.userid'), ''))";
const QString kTasks = QStringLiteral("tasks");

// ORDER BY due_date, due_time NULLS LAST, priority, sort_order
QList<RowOrder> byDue() {
    return {{QStringLiteral("due_date")},
            {QStringLiteral("due_time"), false, RowOrder::Nulls::Last},
            {QStringLiteral("priority")},
            {QStringLiteral("sort_order")}};
}
// ORDER BY sort_order, created_at
QList<RowOrder> byOrder() {
    return {{QStringLiteral("sort_order")}, {QStringLiteral("created_at")}};
}

} // namespace

namespace repo_detail {

std::optional<Task> getTask(Connection& c, const QString& id) {
    auto q = c.select(QStringLiteral("SELECT * FROM tasks WHERE id = ?"), id);
    return readRow<Task>(q);
}

QList<Task> descendants(Connection& c, const QString& id) {
    QList<Task> out;
    QList<QString> stack{id};
    QSet<QString> visited{id};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        auto q = c.select(QStringLiteral("SELECT * FROM tasks WHERE parent_id = ?"), current);
        for (Task& row : readRows<Task>(q)) {
            if (visited.contains(row.id))
                continue;
            visited.insert(row.id);
            stack.append(row.id);
            out.append(std::move(row));
        }
    }
    return out;
}

} // namespace repo_detail

QFuture<std::optional<Task>> Repo::getTask(const QString& id) {
    return db.run([id](Connection& c) { return repo_detail::getTask(c, id); });
}

Stream<std::optional<Task>> Repo::watchTask(const QString& id) {
    return db.watch([id](Connection& c) { return repo_detail::getTask(c, id); });
}

namespace {
// Today's tasks of a date (the one parameter).
const QString& todayWhere() {
    static const QString where = QLatin1StringView(kOpen) +
                                 QStringLiteral(" AND due_date IS NOT NULL AND due_date <= ? AND ") +
                                 QLatin1StringView(kMineOrUnassigned);
    return where;
}
} // namespace

Stream<TaskList> Repo::watchToday(const QString& date) {
    // The condition reads the current user from settings; the list follows tasks only.
    return db.watchRows<Task>(RowListQuery{kTasks, todayWhere(), {date}, byDue()}, QSet<QString>{kTasks});
}

QFuture<int> countToday(Repo& repo, const QString& date) {
    return repo.db.run([date](Connection& c) {
        auto q = c.select(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE ") + todayWhere(), date);
        return q.step() ? int(q.int64(0)) : 0;
    });
}

Stream<TaskList> Repo::watchScheduled() {
    static const QString where = QLatin1StringView(kOpen) + QStringLiteral(" AND due_date IS NOT NULL AND ") +
                                 QLatin1StringView(kMineOrUnassigned);
    return db.watchRows<Task>(RowListQuery{kTasks, where, {}, byDue()}, QSet<QString>{kTasks});
}

Stream<TaskList> Repo::watchAllOpen() {
    return db.watchRows<Task>(RowListQuery{kTasks, QLatin1StringView(kOpen), {}, byOrder()});
}

Stream<TaskList> Repo::watchAllTasks() {
    return db.watchRows<Task>(RowListQuery{kTasks, QStringLiteral("deleted_at IS NULL"), {}, byOrder()});
}

Stream<TaskList> Repo::watchProjectTasks(const QString& projectId, bool includeCompleted) {
    const QString where =
        includeCompleted ? QStringLiteral("deleted_at IS NULL AND project_id = ?")
                         : QStringLiteral("deleted_at IS NULL AND project_id = ? AND completed_at IS NULL");
    return db.watchRows<Task>(RowListQuery{kTasks, where, {projectId}, byOrder()});
}

Stream<TaskList> Repo::watchChildren(const QString& taskId) {
    return db.watchRows<Task>(
        RowListQuery{kTasks, QStringLiteral("parent_id = ? AND deleted_at IS NULL"), {taskId}, byOrder()});
}

Stream<TaskList> Repo::watchLabelTasks(const QString& labelId) {
    static const QString query = QStringLiteral(
        "SELECT tasks.* FROM tasks INNER JOIN task_labels ON task_labels.task_id = tasks.id "
        "WHERE tasks.deleted_at IS NULL AND tasks.completed_at IS NULL AND task_labels.label_id = ? "
        "ORDER BY tasks.sort_order");
    return db.watch([labelId](Connection& c) {
        auto q = c.select(query, labelId);
        return TaskList(readRows<Task>(q));
    });
}

Stream<TaskList> Repo::watchCompleted(const std::optional<QString>& projectId) {
    const QList<RowOrder> latestFirst{{QStringLiteral("completed_at"), true}};
    if (!projectId)
        return db.watchRows<Task>(RowListQuery{
            kTasks, QStringLiteral("deleted_at IS NULL AND completed_at IS NOT NULL"), {}, latestFirst});
    return db.watchRows<Task>(
        RowListQuery{kTasks,
                     QStringLiteral("deleted_at IS NULL AND completed_at IS NOT NULL AND project_id = ?"),
                     {*projectId},
                     latestFirst});
}

Stream<QHash<QString, SubtaskCount>> Repo::watchSubtaskCounts() {
    return db.watch([](Connection& c) {
        auto q = c.select(QStringLiteral(
            "SELECT parent_id, COUNT(*) AS total, SUM(CASE WHEN completed_at IS NOT NULL THEN 1 ELSE 0 END) "
            "AS done "
            "FROM tasks WHERE deleted_at IS NULL AND parent_id IS NOT NULL GROUP BY parent_id"));
        QHash<QString, SubtaskCount> counts;
        while (q.step())
            counts.insert(q.text(0), SubtaskCount{int(q.int64(2)), int(q.int64(1))});
        return counts;
    });
}

} // namespace kelvarin
