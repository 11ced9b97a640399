#include "data/repository/internal.h"

#include "core/clock.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvarin {

namespace {

constexpr qint64 kTrashKeptSeconds = 2592000; // 30 days

} // namespace

namespace repo_detail {

void restoreTasks(Connection& c, const QList<QString>& ids) {
    const QDateTime now = Clock::now();
    for (const QString& id : ids)
        c.execute(QStringLiteral("UPDATE tasks SET deleted_at = NULL, updated_at = ? WHERE id = ?"), now, id);
    for (const QString& id : ids) {
        const auto task = getTask(c, id);
        if (!task)
            continue;
        bool projectLive = false;
        {
            auto q = c.select(QStringLiteral("SELECT deleted_at IS NULL FROM projects WHERE id = ?"),
                              task->projectId);
            projectLive = q.step() && q.int64(0) != 0;
        }
        if (!projectLive)
            c.execute(QStringLiteral("UPDATE tasks SET project_id = 'inbox', section_id = NULL WHERE id = ?"),
                      id);
    }
}

void deleteTaskForever(Connection& c, const QString& id) {
    c.transaction([&] {
        QList<QString> ids{id};
        for (const Task& t : descendants(c, id))
            ids.append(t.id);
        for (const QString& taskId : ids) {
            c.execute(QStringLiteral("DELETE FROM task_labels WHERE task_id = ?"), taskId);
            c.execute(QStringLiteral("DELETE FROM attachments WHERE comment_id IN "
                                     "(SELECT id FROM comments WHERE task_id = ?)"),
                      taskId);
            c.execute(QStringLiteral("DELETE FROM comments WHERE task_id = ?"), taskId);
            c.execute(QStringLiteral("DELETE FROM reminders WHERE task_id = ?"), taskId);
            c.execute(QStringLiteral("DELETE FROM completions WHERE task_id = ?"), taskId);
            c.execute(QStringLiteral("DELETE FROM tasks WHERE id = ?"), taskId);
        }
    });
}

} // namespace repo_detail

Stream<TaskList> Repo::watchTrashedTasks() {
    return db.watch([](Connection& c) {
        return TaskList(selectRows<Task>(
            c, QStringLiteral("SELECT * FROM tasks WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC")));
    });
}

QFuture<void> Repo::restoreTasks(const QList<QString>& ids) {
    return db.run([ids](Connection& c) {
        // Every id is checked before the first row comes back.
        for (const QString& id : ids)
            repo_detail::requireEditTask(c, id);
        repo_detail::restoreTasks(c, ids);
    });
}

QFuture<void> Repo::deleteTaskForever(const QString& id) {
    return db.run([id](Connection& c) {
        repo_detail::requireEditTask(c, id);
        repo_detail::deleteTaskForever(c, id);
    });
}

QFuture<void> Repo::purgeOldTrash() {
    return db.run([](Connection& c) {
        const qint64 cutoff = toEpochSeconds(Clock::now()) - kTrashKeptSeconds;
        QList<QString> ids;
        {
            // Through the index of trashed rows (no ordering, which a scan of the table would
            // serve better); put in the table's row order here.
            std::vector<std::pair<qint64, QString>> rows;
            auto q = c.select(
                QStringLiteral("SELECT rowid, id FROM tasks WHERE deleted_at IS NOT NULL AND deleted_at < ?"),
                cutoff);
            while (q.step())
                rows.emplace_back(q.int64(0), q.text(1));
            std::sort(rows.begin(), rows.end());
            for (auto& row : rows)
                ids.append(std::move(row.second));
        }
        // Capture goes off inside each transaction, so no other write of the file can
        // run while it is off, and a failure rolls the switch back with the removal.
        // Local housekeeping: the edit check does not apply.
        for (const QString& id : ids)
            withoutCapture(c, [&] { repo_detail::deleteTaskForever(c, id); });
        withoutCapture(c, [&] {
            c.execute(
                QStringLiteral("DELETE FROM projects WHERE deleted_at IS NOT NULL AND deleted_at < ? AND "
                               "id <> 'inbox'"),
                cutoff);
        });
    });
}

} // namespace kelvarin
