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
    // Asked in both directions: visitBundle leaves these keys out of an export, and writeBundle
    // skips them when a bundle brings them in. A new setting that belongs to the device must be
    // known here and also survive the settings DELETE in writeBundle, which spells out its own
    // list.
    return settings::isDeviceKey(key) || key == settings::keys::backupFolder ||
           key == settings::keys::backupLast || key == settings::keys::backupError ||
           key == settings::keys::lockOn;
}

// Reads the whole table into memory, so it suits small tables; the large ones go through
// eachLiveRow. The table name is joined into the SQL text and not bound, so callers pass fixed
// names only.
template <class Row> QList<Row> liveRows(Connection& c, const QString& table) {
    return selectRows<Row>(c, QStringLiteral("SELECT * FROM ") + table +
                                  QStringLiteral(" WHERE deleted_at IS NULL"));
}

// Drops a reference whose target is not in the bundle. With ids {a, b}, an id of a comes back as
// a, while c and a missing id both give nullopt, so the record itself stays and only its link
// goes.
template <class T> std::optional<T> keptIf(const std::optional<T>& id, const QSet<QString>& ids) {
    return id && ids.contains(*id) ? id : std::nullopt;
}

// A task in a deleted section or under a deleted parent is still exported, with that link cleared:
// it then sits directly in its project or at the top level. The caller must pass taskIds complete,
// or parents not yet seen would be lost.
TaskRec taskRec(const Task& t, const QSet<QString>& sectionIds, const QSet<QString>& taskIds,
                QStringList labelIds) {
    return TaskRec{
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
        .labelIds = std::move(labelIds),
        .createdAt = t.createdAt};
}

// Each row of a query, mapped, one at a time.
template <class Row, class F> void eachRow(Connection& c, const QString& sql, F f) {
    // The statement stays open while `f` runs for each row, which is what keeps only one row in
    // memory at a time.
    auto q = c.select(sql);
    forEachRow<Row>(q, f);
}

// As eachRow, limited to rows not marked deleted. Use it only for tables that have a deleted_at
// column; task_labels and completions are read through eachRow instead.
template <class Row, class F> void eachLiveRow(Connection& c, const QString& table, F f) {
    eachRow<Row>(c, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE deleted_at IS NULL"),
                 std::move(f));
}

// The bundle's settings, then its records in the bundle's order, handed to `out` (its
// `begin(settings)` and `add(record)`) as they are read: the large tables are never held
// whole. Only the ids a reference may point at are kept.
template <class Out> void visitBundle(Connection& c, Out& out) {
    // Settings are collected first because `begin` takes them all at once, before any record is
    // added.
    BundleSettings settings;
    {
        auto q = c.select(QStringLiteral("SELECT key, value FROM settings"));
        while (q.step()) {
            const QString key = q.text(0);
            if (!staysOnDevice(key))
                settings.append({key, q.text(1)});
        }
    }
    out.begin(settings);

    // Projects are the one table held whole. A sub-project may be read before its parent, so the
    // first loop gathers every id and the second can then tell a live parent from a deleted one.
    QSet<QString> projectIds;
    {
        const auto projects = liveRows<Project>(c, QStringLiteral("projects"));
        for (const Project& p : projects)
            projectIds.insert(p.id);
        for (const Project& p : projects)
            out.add(ProjectRec{.id = p.id,
                               .name = p.name,
                               .color = p.color,
                               .parentId = keptIf(p.parentId, projectIds),
                               .isFavorite = p.isFavorite,
                               .isArchived = p.isArchived,
                               .sortOrder = p.sortOrder,
                               .viewOptions = p.viewOptions});
    }

    // A section whose project is not exported is left out, and its id is not remembered, so tasks
    // that name it lose their sectionId in taskRec.
    QSet<QString> sectionIds;
    eachLiveRow<Section>(c, QStringLiteral("sections"), [&](const Section& s) {
        if (!projectIds.contains(s.projectId))
            return;
        sectionIds.insert(s.id);
        out.add(SectionRec{.id = s.id,
                           .projectId = s.projectId,
                           .name = s.name,
                           .sortOrder = s.sortOrder,
                           .isCollapsed = s.isCollapsed,
                           .isArchived = s.isArchived});
    });

    // Labels refer to nothing else, so each live one goes out; the ids serve to filter the task
    // links below.
    QSet<QString> labelIds;
    eachLiveRow<Label>(c, QStringLiteral("labels"), [&](const Label& l) {
        labelIds.insert(l.id);
        out.add(LabelRec{.id = l.id, .name = l.name, .color = l.color, .isFavorite = l.isFavorite,
                         .sortOrder = l.sortOrder});
    });

    // A parent may come after its child: the ids first.
    QSet<QString> taskIds;
    {
        // This pass fixes which tasks belong to the bundle: live, and in a live project. Every
        // later check on taskIds relies on it, so comments, reminders and completions of a task
        // left out here are left out with it.
        auto q = c.select(QStringLiteral("SELECT id, project_id FROM tasks WHERE deleted_at IS NULL"));
        while (q.step())
            if (projectIds.contains(q.text(1)))
                taskIds.insert(q.text(0));
    }
    // Labels are grouped by task before the tasks are read, because a TaskRec carries its label
    // ids inside it. Ordering by rowid keeps each task's labels in the stored order of the links,
    // and links to a dropped task or label are skipped.
    QHash<QString, QStringList> labelsOf;
    eachRow<TaskLabel>(c, QStringLiteral("SELECT * FROM task_labels ORDER BY rowid"), [&](const TaskLabel& link) {
        if (taskIds.contains(link.taskId) && labelIds.contains(link.labelId))
            labelsOf[link.taskId].append(link.labelId);
    });
    // For a task without labels, value() gives an empty list and adds no entry to the hash.
    eachLiveRow<Task>(c, QStringLiteral("tasks"), [&](const Task& t) {
        if (taskIds.contains(t.id))
            out.add(taskRec(t, sectionIds, taskIds, labelsOf.value(t.id)));
    });
    // Not needed past the tasks, so the memory is given back before the remaining tables are read.
    labelsOf.clear();

    eachLiveRow<Comment>(c, QStringLiteral("comments"), [&](const Comment& m) {
        if (taskIds.contains(m.taskId))
            out.add(CommentRec{.id = m.id, .taskId = m.taskId, .body = m.body, .createdAt = m.createdAt});
    });
    eachLiveRow<Reminder>(c, QStringLiteral("reminders"), [&](const Reminder& r) {
        if (taskIds.contains(r.taskId))
            out.add(ReminderRec{.id = r.id, .taskId = r.taskId, .spec = r.spec});
    });
    // Completions are read without a deleted_at condition; what decides is whether their task is
    // in the bundle.
    eachRow<Completion>(c, QStringLiteral("SELECT * FROM completions"), [&](const Completion& d) {
        if (taskIds.contains(d.taskId))
            out.add(CompletionRec{.id = d.id,
                                  .taskId = d.taskId,
                                  .completedAt = d.completedAt,
                                  .dueDate = d.dueDate,
                                  .dueTime = d.dueTime});
    });
    eachLiveRow<ProjectComment>(c, QStringLiteral("project_comments"), [&](const ProjectComment& n) {
        if (projectIds.contains(n.projectId))
            out.add(ProjectCommentRec{
                .id = n.id, .projectId = n.projectId, .body = n.body, .createdAt = n.createdAt});
    });
    // Filters hold no project or task id, so there is no reference to check.
    eachLiveRow<Filter>(c, QStringLiteral("filters"), [&](const Filter& f) {
        out.add(FilterRec{.id = f.id,
                          .name = f.name,
                          .query = f.query,
                          .color = f.color,
                          .isFavorite = f.isFavorite,
                          .sortOrder = f.sortOrder,
                          .viewOptions = f.viewOptions});
    });
}

// Gathers what visitBundle hands out into one bundle.
struct BundleCollector {
    Bundle b;
    // Has the same `begin` and `add` shape as the streaming writer in exportBundleTo, so
    // visitBundle serves both. A new record type needs an `add` overload here.
    void begin(const BundleSettings& settings) { b.settings = settings; }
    void add(ProjectRec r) { b.projects.append(std::move(r)); }
    void add(SectionRec r) { b.sections.append(std::move(r)); }
    void add(LabelRec r) { b.labels.append(std::move(r)); }
    void add(TaskRec r) { b.tasks.append(std::move(r)); }
    void add(CommentRec r) { b.comments.append(std::move(r)); }
    void add(ReminderRec r) { b.reminders.append(std::move(r)); }
    void add(CompletionRec r) { b.completions.append(std::move(r)); }
    void add(ProjectCommentRec r) { b.projectComments.append(std::move(r)); }
    void add(FilterRec r) { b.filters.append(std::move(r)); }
};

// Holds the full account in memory, unlike exportBundleTo.
Bundle readBundle(Connection& c) {
    BundleCollector collect;
    collect.b.sourceVersion = 2;
    visitBundle(c, collect);
    // The bundle is a member of a local, which a plain return would copy; the move avoids
    // duplicating every list.
    return std::move(collect.b);
}

// Empties the tables, inserts the bundle's records, then merges its settings and makes sure of the
// inbox. Ids are kept as they are in the bundle, so links between records need no translation.
// With a null `progress` nothing is counted and the walk cannot be stopped.
void writeBundle(Connection& c, const Bundle& b, RestoreProgress* progress = nullptr) {
    const QDateTime now = Clock::now();
    // Counted per row; the stop is looked at every few hundred rows.
    qint64 written = 0;
    // Hides the namespace's insertRow on purpose, so that each insert below is counted; the
    // qualified call inside reaches the real one. The mask is zero at 256, 512, 768 and so on, so
    // a bundle of 200 rows neither reports progress nor looks at the stop here.
    auto insertRow = [&](Connection& c, const auto& row) {
        kelvarin::insertRow(c, row);
        if (progress && (++written & 255) == 0) {
            progress->rows = written;
            if (progress->stop)
                throw RestoreStopped();
        }
    };
    // Within this list, tables that refer to others come before them: links, comments and
    // reminders before tasks, tasks before sections, and projects last. Keep that order when
    // adding a table.
    for (const char* table : {"task_labels", "comments", "reminders", "completions", "project_comments",
                              "filters", "tasks", "sections", "labels", "projects"})
        c.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    // The pattern is bound, and LIKE ignores ASCII case: "SYNC.x" stays too.
    c.execute(QStringLiteral("DELETE FROM settings WHERE key NOT LIKE ? AND key NOT IN (?, ?, ?, ?)"),
              QStringLiteral("sync.%"), QString(settings::keys::backupFolder),
              QString(settings::keys::backupLast), QString(settings::keys::backupError),
              QString(settings::keys::lockOn));

    // ProjectRec is exported without dates, so both are set to the time of the restore. Filters,
    // sections and labels are treated the same way.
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
        // Tasks do carry their creation time, which is kept, while updatedAt becomes the time of
        // the restore.
        TasksCompanion row = TasksCompanion::insert(t.createdAt, now, t.id, t.title, t.projectId);
        row.description = t.description;
        row.sectionId = t.sectionId;
        row.parentId = t.parentId;
        row.priority = qint64(t.priority);
        row.dueDate = t.dueDate;
        row.dueTime = t.dueTime;
        row.recurrence = t.recurrence;
        row.deadline = t.deadline;
        // Widens the record's int back to the column's qint64, the reverse of taskRec, and passes
        // a missing duration on as nullopt.
        row.durationMinutes =
            t.durationMinutes ? Value<qint64>(qint64(*t.durationMinutes)) : Value<qint64>(std::nullopt);
        row.completedAt = t.completedAt;
        row.sortOrder = t.sortOrder;
        row.isCollapsed = t.isCollapsed;
        // taskRec exports none of these three, so a restored task comes back neither snoozed nor
        // assigned.
        row.snoozedUntil = std::nullopt;
        row.assigneeId = std::nullopt;
        row.assignedBy = std::nullopt;
        // The task goes in before the links that name it. Each link passes through the counting
        // insertRow too, which is why restoreRows adds them up.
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
        // The bundle does not say who wrote a comment, so the restored one has no author.
        row.authorId = std::nullopt;
        insertRow(c, row);
    }
    // Exported reminders have no creation time, so both dates are the restore's.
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
    // The device's own keys outlived the DELETE above, and INSERT OR REPLACE would overwrite them,
    // so the bundle is filtered once more. Settings bypass insertRow and do not count as progress.
    for (const auto& [key, value] : b.settings) {
        if (!staysOnDevice(key))
            c.execute(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), key,
                      value);
    }
    // Must follow the project inserts: the old projects are gone by now, and the bundle need not
    // contain an inbox.
    ensureInbox(c);
}

// Goes further than a restore: attachments, reactions and activity are emptied as well, and of the
// settings only the lock's mark survives, so the sync pairing and the backup folder are lost too.
void eraseAll(Connection& c) {
    // Reactions go too: left behind, the next pairing would upload them.
    for (const char* table :
         {"task_labels", "comments", "reminders", "completions", "project_comments", "filters", "attachments",
          "reactions", "tasks", "sections", "labels", "projects", "activity"})
        c.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    // The lock's mark is the device's own, as in a restore: with the PIN still in the keyring,
    // a start that cannot read the keyring must stay locked.
    c.execute(QStringLiteral("DELETE FROM settings WHERE key <> ?"), QString(settings::keys::lockOn));
    c.execute(QStringLiteral("DELETE FROM outbox"));
    c.execute(QStringLiteral("DELETE FROM field_clock"));
    ensureInbox(c);
    // Emptied a second time, so that nothing ensureInbox may have queued is left behind.
    c.execute(QStringLiteral("DELETE FROM outbox"));
}

} // namespace

QFuture<Bundle> Repo::exportBundle() {
    return db.run([](Connection& c) { return readBundle(c); });
}

// Feeds records to the sink as they are read, so the account is never collected into a Bundle.
// finish() has to come after the visit, once the last record is added.
QFuture<void> Repo::exportBundleTo(BundleWriter::Sink sink) {
    return db.run([sink = std::move(sink)](Connection& c) {
        BundleWriter writer(sink);
        visitBundle(c, writer);
        writer.finish();
    });
}

// The bundle is captured by value, since the work may run after the caller's object is gone.
QFuture<void> Repo::replaceAll(const Bundle& bundle) {
    return db.run([bundle](Connection& c) { kelvarin::withoutLog(c, [&] { writeBundle(c, bundle); }); });
}

// Counts the rows that writeBundle sends through its insertRow, so the two must change together.
// Two projects and three tasks with 2, 0 and 1 labels give 2 + 3 + 3 = 8. Settings are not
// included.
qint64 restoreRows(const Bundle& b) {
    qint64 links = 0;
    for (const TaskRec& t : b.tasks)
        links += t.labelIds.size();
    return b.projects.size() + b.filters.size() + b.sections.size() + b.labels.size() + b.tasks.size() +
           links + b.comments.size() + b.reminders.size() + b.completions.size() + b.projectComments.size();
}

QFuture<void> replaceAllStoppable(Repo& repo, const Bundle& bundle,
                                  std::shared_ptr<RestoreProgress> progress) {
    // The shared pointer keeps the progress alive for as long as the job holds it. The stop is
    // read first, so that a restore cancelled while waiting ends before any table is emptied.
    return repo.db.run([bundle, progress](Connection& c) {
        if (progress->stop)
            throw RestoreStopped();
        kelvarin::withoutLog(c, [&] { writeBundle(c, bundle, progress.get()); });
        // The count inside moves in steps of 256: with 600 rows it last shows 512. Setting it to
        // the total marks the end.
        progress->rows = progress->total;
    });
}

// Runs without capture as well as without the log, which the restore does not do.
QFuture<void> Repo::deleteEverything() {
    return db.run([](Connection& c) {
        kelvarin::withoutLog(c, [&] { kelvarin::withoutCapture(c, [&] { eraseAll(c); }); });
    });
}

} // namespace kelvarin
