// The whole account at once: the backup bundle out of the tables, the tables replaced by a
// bundle, and everything deleted.
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/restore.h"
#include "data/repository/settings.h"

#include "core/clock.h"
#include "data/migration.h"
#include "data/sync_meta.h"

#include <QHash>
#include <QSet>

namespace kelvarin {

namespace {

// Keys that describe this device rather than the account: the sync pairing, where and
// when this device last wrote a backup, and whether its app lock is on. A restored file is
// outside input, so it must not point later automatic backups at a folder of its choosing,
// stop them with a future date, or switch the lock's mark off.
bool staysOnDevice(const QString& key) {
    return settings::isDeviceKey(key) || key == settings::keys::backupFolder ||
           key == settings::keys::backupLast || key == settings::keys::backupError ||
           key == settings::keys::lockOn;
}

template <class Row> QList<Row> liveRows(Connection& c, const QString& table) {
    return selectRows<Row>(c, QStringLiteral("SELECT * FROM ") + table +
                                  QStringLiteral(" WHERE deleted_at IS NULL"));
}

template <class T> std::optional<T> keptIf(const std::optional<T>& id, const QSet<QString>& ids) {
    return id && ids.contains(*id) ? id : std::nullopt;
}

Bundle readBundle(Connection& c) {
    const auto projects = liveRows<Project>(c, QStringLiteral("projects"));
    const auto sections = liveRows<Section>(c, QStringLiteral("sections"));
    const auto labels = liveRows<Label>(c, QStringLiteral("labels"));
    const auto tasks = liveRows<Task>(c, QStringLiteral("tasks"));
    const auto comments = liveRows<Comment>(c, QStringLiteral("comments"));
    const auto reminders = liveRows<Reminder>(c, QStringLiteral("reminders"));
    const auto notes = liveRows<ProjectComment>(c, QStringLiteral("project_comments"));
    const auto filters = liveRows<Filter>(c, QStringLiteral("filters"));
    const auto links = selectRows<TaskLabel>(c, QStringLiteral("SELECT * FROM task_labels ORDER BY rowid"));
    const auto completions = selectRows<Completion>(c, QStringLiteral("SELECT * FROM completions"));

    Bundle b;
    b.sourceVersion = 2;

    QSet<QString> projectIds;
    for (const Project& p : projects)
        projectIds.insert(p.id);
    b.projects.reserve(projects.size());
    for (const Project& p : projects) {
        b.projects.append(ProjectRec{.id = p.id,
                                     .name = p.name,
                                     .color = p.color,
                                     .parentId = keptIf(p.parentId, projectIds),
                                     .isFavorite = p.isFavorite,
                                     .isArchived = p.isArchived,
                                     .sortOrder = p.sortOrder,
                                     .viewOptions = p.viewOptions});
    }

    QSet<QString> sectionIds;
    for (const Section& s : sections) {
        if (!projectIds.contains(s.projectId))
            continue;
        sectionIds.insert(s.id);
        b.sections.append(SectionRec{.id = s.id,
                                     .projectId = s.projectId,
                                     .name = s.name,
                                     .sortOrder = s.sortOrder,
                                     .isCollapsed = s.isCollapsed,
                                     .isArchived = s.isArchived});
    }

    QSet<QString> labelIds;
    b.labels.reserve(labels.size());
    for (const Label& l : labels) {
        labelIds.insert(l.id);
        b.labels.append(LabelRec{.id = l.id,
                                 .name = l.name,
                                 .color = l.color,
                                 .isFavorite = l.isFavorite,
                                 .sortOrder = l.sortOrder});
    }

    QSet<QString> taskIds;
    for (const Task& t : tasks) {
        if (projectIds.contains(t.projectId))
            taskIds.insert(t.id);
    }
    QHash<QString, QStringList> labelsOf;
    for (const TaskLabel& link : links) {
        if (taskIds.contains(link.taskId) && labelIds.contains(link.labelId))
            labelsOf[link.taskId].append(link.labelId);
    }
    b.tasks.reserve(taskIds.size());
    for (const Task& t : tasks) {
        if (!taskIds.contains(t.id))
            continue;
        b.tasks.append(TaskRec{
            .id = t.id,
            .title = t.title,
            .description = t.description,
            .projectId = t.projectId,
            .sectionId = keptIf(t.sectionId, sectionIds),
            .parentId = keptIf(t.parentId, taskIds),
            .priority = int(t.priority),
            .dueDate = t.dueDate,
            .dueTime = t.dueTime,
            .recurrence = t.recurrence,
            .deadline = t.deadline,
            .durationMinutes = t.durationMinutes ? std::optional<int>(int(*t.durationMinutes)) : std::nullopt,
            .completedAt = t.completedAt,
            .sortOrder = t.sortOrder,
            .isCollapsed = t.isCollapsed,
            .labelIds = labelsOf.value(t.id),
            .createdAt = t.createdAt});
    }

    for (const Comment& m : comments) {
        if (taskIds.contains(m.taskId))
            b.comments.append(
                CommentRec{.id = m.id, .taskId = m.taskId, .body = m.body, .createdAt = m.createdAt});
    }
    for (const Reminder& r : reminders) {
        if (taskIds.contains(r.taskId))
            b.reminders.append(ReminderRec{.id = r.id, .taskId = r.taskId, .spec = r.spec});
    }
    for (const Completion& d : completions) {
        if (taskIds.contains(d.taskId))
            b.completions.append(CompletionRec{.id = d.id,
                                               .taskId = d.taskId,
                                               .completedAt = d.completedAt,
                                               .dueDate = d.dueDate,
                                               .dueTime = d.dueTime});
    }
    for (const ProjectComment& n : notes) {
        if (projectIds.contains(n.projectId))
            b.projectComments.append(ProjectCommentRec{
                .id = n.id, .projectId = n.projectId, .body = n.body, .createdAt = n.createdAt});
    }
    b.filters.reserve(filters.size());
    for (const Filter& f : filters) {
        b.filters.append(FilterRec{.id = f.id,
                                   .name = f.name,
                                   .query = f.query,
                                   .color = f.color,
                                   .isFavorite = f.isFavorite,
                                   .sortOrder = f.sortOrder,
                                   .viewOptions = f.viewOptions});
    }

    auto q = c.select(QStringLiteral("SELECT key, value FROM settings"));
    while (q.step()) {
        const QString key = q.text(0);
        if (!staysOnDevice(key))
            b.settings.append({key, q.text(1)});
    }
    return b;
}

void writeBundle(Connection& c, const Bundle& b, RestoreProgress* progress = nullptr) {
    const QDateTime now = Clock::now();
    // Counted per row; the stop is looked at every few hundred rows.
    qint64 written = 0;
    auto insertRow = [&](Connection& c, const auto& row) {
        kelvarin::insertRow(c, row);
        if (progress && (++written & 255) == 0) {
            progress->rows = written;
            if (progress->stop)
                throw RestoreStopped();
        }
    };
    for (const char* table : {"task_labels", "comments", "reminders", "completions", "project_comments",
                              "filters", "tasks", "sections", "labels", "projects"})
        c.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    // The pattern is bound, and LIKE ignores ASCII case: "SYNC.x" stays too.
    c.execute(QStringLiteral("DELETE FROM settings WHERE key NOT LIKE ? AND key NOT IN (?, ?, ?, ?)"),
              QStringLiteral("sync.%"), QString(settings::keys::backupFolder),
              QString(settings::keys::backupLast), QString(settings::keys::backupError),
              QString(settings::keys::lockOn));

    for (const ProjectRec& p : b.projects) {
        ProjectsCompanion row;
        row.createdAt = now;
        row.updatedAt = now;
        row.id = p.id;
        row.name = p.name;
        row.color = p.color;
        row.parentId = p.parentId;
        row.isFavorite = p.isFavorite;
        row.isArchived = p.isArchived;
        row.sortOrder = p.sortOrder;
        row.viewOptions = p.viewOptions;
        insertRow(c, row);
    }
    for (const FilterRec& f : b.filters) {
        FiltersCompanion row;
        row.createdAt = now;
        row.updatedAt = now;
        row.id = f.id;
        row.name = f.name;
        row.query = f.query;
        row.color = f.color;
        row.isFavorite = f.isFavorite;
        row.sortOrder = f.sortOrder;
        row.viewOptions = f.viewOptions;
        insertRow(c, row);
    }
    for (const SectionRec& s : b.sections) {
        SectionsCompanion row;
        row.createdAt = now;
        row.updatedAt = now;
        row.id = s.id;
        row.projectId = s.projectId;
        row.name = s.name;
        row.sortOrder = s.sortOrder;
        row.isCollapsed = s.isCollapsed;
        row.isArchived = s.isArchived;
        insertRow(c, row);
    }
    for (const LabelRec& l : b.labels) {
        LabelsCompanion row;
        row.createdAt = now;
        row.updatedAt = now;
        row.id = l.id;
        row.name = l.name;
        row.color = l.color;
        row.isFavorite = l.isFavorite;
        row.sortOrder = l.sortOrder;
        insertRow(c, row);
    }
    for (const TaskRec& t : b.tasks) {
        TasksCompanion row = TasksCompanion::insert(t.createdAt, now, t.id, t.title, t.projectId);
        row.description = t.description;
        row.sectionId = t.sectionId;
        row.parentId = t.parentId;
        row.priority = qint64(t.priority);
        row.dueDate = t.dueDate;
        row.dueTime = t.dueTime;
        row.recurrence = t.recurrence;
        row.deadline = t.deadline;
        row.durationMinutes =
            t.durationMinutes ? Value<qint64>(qint64(*t.durationMinutes)) : Value<qint64>(std::nullopt);
        row.completedAt = t.completedAt;
        row.sortOrder = t.sortOrder;
        row.isCollapsed = t.isCollapsed;
        row.snoozedUntil = std::nullopt;
        row.assigneeId = std::nullopt;
        row.assignedBy = std::nullopt;
        insertRow(c, row);
        for (const QString& labelId : t.labelIds)
            insertRow(c, TaskLabelsCompanion::insert(t.id, labelId));
    }
    for (const CommentRec& m : b.comments) {
        CommentsCompanion row;
        row.createdAt = m.createdAt;
        row.updatedAt = now;
        row.id = m.id;
        row.taskId = m.taskId;
        row.body = m.body;
        row.authorId = std::nullopt;
        insertRow(c, row);
    }
    for (const ReminderRec& r : b.reminders)
        insertRow(c, RemindersCompanion::insert(now, now, r.id, r.taskId, r.spec));
    for (const CompletionRec& d : b.completions) {
        CompletionsCompanion row = CompletionsCompanion::insert(d.id, d.taskId, d.completedAt);
        row.dueDate = d.dueDate;
        row.dueTime = d.dueTime;
        insertRow(c, row);
    }
    for (const ProjectCommentRec& n : b.projectComments) {
        ProjectCommentsCompanion row;
        row.createdAt = n.createdAt;
        row.updatedAt = now;
        row.id = n.id;
        row.projectId = n.projectId;
        row.body = n.body;
        insertRow(c, row);
    }
    for (const auto& [key, value] : b.settings) {
        if (!staysOnDevice(key))
            c.execute(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), key,
                      value);
    }
    ensureInbox(c);
}

void eraseAll(Connection& c) {
    // Reactions go too: left behind, the next pairing would upload them.
    for (const char* table :
         {"task_labels", "comments", "reminders", "completions", "project_comments", "filters", "attachments",
          "reactions", "tasks", "sections", "labels", "projects", "activity", "settings"})
        c.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    c.execute(QStringLiteral("DELETE FROM outbox"));
    c.execute(QStringLiteral("DELETE FROM field_clock"));
    ensureInbox(c);
    c.execute(QStringLiteral("DELETE FROM outbox"));
}

} // namespace

QFuture<Bundle> Repo::exportBundle() {
    return db.run([](Connection& c) { return readBundle(c); });
}

QFuture<void> Repo::replaceAll(const Bundle& bundle) {
    return db.run([bundle](Connection& c) { kelvarin::withoutLog(c, [&] { writeBundle(c, bundle); }); });
}

qint64 restoreRows(const Bundle& b) {
    qint64 links = 0;
    for (const TaskRec& t : b.tasks)
        links += t.labelIds.size();
    return b.projects.size() + b.filters.size() + b.sections.size() + b.labels.size() + b.tasks.size() +
           links + b.comments.size() + b.reminders.size() + b.completions.size() + b.projectComments.size();
}

QFuture<void> replaceAllStoppable(Repo& repo, const Bundle& bundle,
                                  std::shared_ptr<RestoreProgress> progress) {
    return repo.db.run([bundle, progress](Connection& c) {
        if (progress->stop)
            throw RestoreStopped();
        kelvarin::withoutLog(c, [&] { writeBundle(c, bundle, progress.get()); });
        progress->rows = progress->total;
    });
}

QFuture<void> Repo::deleteEverything() {
    return db.run([](Connection& c) {
        kelvarin::withoutLog(c, [&] { kelvarin::withoutCapture(c, [&] { eraseAll(c); }); });
    });
}

} // namespace kelvarin
