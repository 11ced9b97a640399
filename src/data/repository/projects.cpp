/*
 * Creates, edits, nests, trashes, restores and copies projects and their sections. The repo_detail
 * functions do the work on an open connection so that several Repo calls can share them, and the
 * Repo methods wrap them in db.run or db.watch. Changes to a shared project's name, place or
 * sections go through requireAdmin first. Nesting is limited by walking parent links up
 * (projectDepth) and down (height), and both walks cope with loops. Deleting sets deleted_at, so
 * rows stay and can come back.
 */
#include "core/rule_exception.h"
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/text.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace kelvarin {

namespace {

// A top-level project is level 1. nestingMessage spells the number out, so change both together.
constexpr int kMaxProjectLevels = 3;
// The id of the Inbox project, which may be neither moved nor deleted and takes in the tasks of
// deleted projects.
const QString kInbox = QStringLiteral("inbox");

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString nestingMessage() {
    return QStringLiteral("Projects nest at most 3 levels");
}

// Gives nullopt both for a top-level project and for an id without a row. Trashed projects are not
// left out, so a walk upwards passes through them.
std::optional<QString> parentOf(Connection& c, const QString& id) {
    auto q = c.select(QStringLiteral("SELECT parent_id FROM projects WHERE id = ?"), id);
    if (!q.step() || q.isNull(0))
        return std::nullopt;
    return q.text(0);
}

// Levels of live projects below `id`: 0 without a live child. Links brought in by sync may
// form a loop; a project met again on the way down adds nothing.
int height(Connection& c, const QString& id, QSet<QString>& onPath) {
    onPath.insert(id);
    // The ids are collected first, so the query is closed before the recursion opens its own.
    QList<QString> children;
    {
        auto q = c.select(
            QStringLiteral("SELECT id FROM projects WHERE parent_id = ? AND deleted_at IS NULL"), id);
        while (q.step())
            children.append(q.text(0));
    }
    int h = 0;
    for (const QString& child : children) {
        if (onPath.contains(child))
            continue;
        // For A > B > C this gives 0 for C, 1 for B and 2 for A.
        h = std::max(h, height(c, child, onPath) + 1);
    }
    // onPath holds just the chain from the start down to here, so each call takes its own id out
    // again.
    onPath.remove(id);
    return h;
}

std::optional<Section> getSection(Connection& c, const QString& id) {
    auto q = c.select(QStringLiteral("SELECT * FROM sections WHERE id = ?"), id);
    return readRow<Section>(q);
}

void requireName(const QString& name, const char* message) {
    if (name.isEmpty())
        throw RuleException(QString::fromUtf8(message));
}

void requireShortName(const QString& name) {
    // QString::size counts UTF-16 units, so a character such as an emoji can use up two or more of
    // the 100.
    if (name.size() > Repo::kMaxProjectName)
        throw RuleException(QStringLiteral("A project name holds at most 100 characters"));
}

} // namespace

namespace repo_detail {

// Counts the project itself: 1 at the top level, 2 for its child. An id without a row also counts
// as 1. A loop would never end the walk, so meeting an id twice throws.
int projectDepth(Connection& c, const QString& id) {
    int depth = 0;
    QSet<QString> seen;
    std::optional<QString> current = id;
    while (current) {
        if (seen.contains(*current))
            throw RuleException(QStringLiteral("Projects form a loop"));
        seen.insert(*current);
        ++depth;
        current = parentOf(c, *current);
    }
    return depth;
}

std::optional<Project> getProject(Connection& c, const QString& id) {
    auto q = c.select(QStringLiteral("SELECT * FROM projects WHERE id = ?"), id);
    return readRow<Project>(q);
}

qint64 nextProjectOrder(Connection& c) {
    // Trashed projects count too, so a new project does not take the order of one that may be
    // restored. The first project gets 1, since MAX gives NULL on an empty table.
    auto q = c.select(QStringLiteral("SELECT MAX(sort_order) FROM projects"));
    return q.step() && !q.isNull(0) ? orderAfter(q.int64(0)) : 1;
}

QString createProject(Connection& c, const QString& name, qint64 color,
                      const std::optional<QString>& parentId, std::optional<qint64> sortOrder) {
    const QString text = trimmed(name);
    requireName(text, "A project needs a name");
    requireShortName(text);
    // A parent at level 2 is accepted and the new project lands on level 3; a parent at level 3 is
    // refused.
    if (parentId && projectDepth(c, *parentId) >= kMaxProjectLevels)
        throw RuleException(nestingMessage());
    const qint64 order = sortOrder ? *sortOrder : nextProjectOrder(c);
    const QString id = newId();
    const QDateTime now = Clock::now();
    ProjectsCompanion row = ProjectsCompanion::insert(now, now, id, text, color);
    row.parentId = parentId;
    row.sortOrder = order;
    insertRow(c, row);
    return id;
}

// Works as nextProjectOrder does, but within one project and starting at 0.
qint64 nextSectionOrder(Connection& c, const QString& projectId) {
    auto q = c.select(QStringLiteral("SELECT MAX(sort_order) FROM sections WHERE project_id = ?"), projectId);
    return q.step() && !q.isNull(0) ? orderAfter(q.int64(0)) : 0;
}

// Checks the role before the name, so someone without the right gets that message even for a blank
// name. Without a given order the section goes last.
QString createSection(Connection& c, const QString& projectId, const QString& name,
                      std::optional<qint64> order) {
    requireAdmin(c, projectId);
    const QString text = trimmed(name);
    requireName(text, "A section needs a name");
    if (!order)
        order = nextSectionOrder(c, projectId);
    const QString id = newId();
    const QDateTime now = Clock::now();
    SectionsCompanion row = SectionsCompanion::insert(now, now, id, projectId, text);
    row.sortOrder = *order;
    insertRow(c, row);
    return id;
}

} // namespace repo_detail

QFuture<QString> Repo::createProject(const QString& name, qint64 color,
                                     const std::optional<QString>& parentId) {
    return db.run([=](Connection& c) { return repo_detail::createProject(c, name, color, parentId); });
}

QFuture<std::optional<Project>> Repo::getProject(const QString& id) {
    return db.run([id](Connection& c) { return repo_detail::getProject(c, id); });
}

namespace repo_detail {

// Only a new name needs admin rights; colour, favourite and archive changes pass without a role
// check. Fields missing from the edit are not put into the row.
void updateProject(Connection& c, const QString& id, const ProjectEdit& edit) {
    ProjectsCompanion row;
    if (edit.name) {
        requireAdmin(c, id);
        const QString text = trimmed(*edit.name);
        requireName(text, "A project needs a name");
        // A longer name that came in that way (sync, a restore) may be sent back unchanged.
        if (text.size() > Repo::kMaxProjectName) {
            // The stored name is trimmed before comparing because text is trimmed too; otherwise a
            // stray space would make an unchanged long name look new.
            const std::optional<Project> stored = getProject(c, id);
            if (!stored || trimmed(stored->name) != text)
                requireShortName(text);
        }
        row.name = text;
    }
    if (edit.color)
        row.color = *edit.color;
    if (edit.isFavorite)
        row.isFavorite = *edit.isFavorite;
    if (edit.isArchived)
        row.isArchived = *edit.isArchived;
    row.updatedAt = Clock::now();
    updateRows(c, row, QStringLiteral("id = ?"), {id});
}

// Project and sections come back together or not at all. Tasks are not touched; deleteProject
// returns the ids of those it trashed.
void restoreProject(Connection& c, const QString& id) {
    c.transaction([&] {
        const QDateTime now = Clock::now();
        c.execute(QStringLiteral("UPDATE projects SET deleted_at = NULL, updated_at = ? WHERE id = ?"), now,
                  id);
        c.execute(
            QStringLiteral("UPDATE sections SET deleted_at = NULL, updated_at = ? WHERE project_id = ?"), now,
            id);
    });
}

} // namespace repo_detail

QFuture<void> Repo::updateProject(const QString& id, const ProjectEdit& edit) {
    return db.run([id, edit](Connection& c) { repo_detail::updateProject(c, id, edit); });
}

// Without a new parent the project goes to the top level and the loop and depth checks are
// skipped.
QFuture<void> Repo::moveProject(const QString& id, const std::optional<QString>& newParentId) {
    return db.run([id, newParentId](Connection& c) {
        repo_detail::requireAdmin(c, id);
        if (id == kInbox)
            throw RuleException(QStringLiteral("The Inbox cannot be moved"));
        if (newParentId) {
            // A loop above the new parent that does not pass the moved project ends the
            // walk here; the depth count below then reports it.
            QSet<QString> seen;
            // Walks up from the new parent; finding the moved project there means the target lies
            // inside it, or is the project itself.
            std::optional<QString> current = newParentId;
            while (current && !seen.contains(*current)) {
                if (*current == id)
                    throw RuleException(QStringLiteral("A project cannot go inside itself"));
                seen.insert(*current);
                current = parentOf(c, *current);
            }
            QSet<QString> onPath;
            // The level of the new parent, plus one for the project, plus the levels below it. A
            // project with one level of children fits under a top-level parent (1 + 1 + 1 = 3) but
            // not under a level 2 parent (2 + 1 + 1 = 4).
            if (repo_detail::projectDepth(c, *newParentId) + 1 + height(c, id, onPath) > kMaxProjectLevels)
                throw RuleException(nestingMessage());
        }
        c.execute(QStringLiteral("UPDATE projects SET parent_id = ?, updated_at = ? WHERE id = ?"),
                  newParentId, Clock::now(), id);
    });
}

// Returns the ids of the tasks it trashed. The list is empty when the tasks moved to the Inbox
// instead, or when the project does not exist.
QFuture<QList<QString>> Repo::deleteProject(const QString& id, bool deleteTasks) {
    return db.run([id, deleteTasks](Connection& c) {
        repo_detail::requireAdmin(c, id);
        if (id == kInbox)
            throw RuleException(QStringLiteral("The Inbox cannot be deleted"));
        // The steps touch three tables, so they share one transaction: a failure part-way leaves
        // project, sections and tasks as they were.
        return c.transaction([&] {
            QList<QString> trashed;
            const auto project = repo_detail::getProject(c, id);
            if (!project)
                return trashed;
            const QDateTime now = Clock::now();
            // Subprojects survive and move up one level: deleting B in A > B > C puts C under A.
            // Below a top-level project they become top-level themselves.
            c.execute(QStringLiteral("UPDATE projects SET parent_id = ?, updated_at = ? WHERE parent_id = ?"),
                      project->parentId, now, id);
            if (deleteTasks) {
                QList<QString> live;
                {
                    // Only live tasks are picked, so one that was already in the trash keeps its
                    // own deletion time and stays out of the returned list.
                    auto q = c.select(
                        QStringLiteral("SELECT id FROM tasks WHERE project_id = ? AND deleted_at IS NULL"),
                        id);
                    while (q.step())
                        live.append(q.text(0));
                }
                for (const QString& taskId : live) {
                    c.execute(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ? WHERE id = ?"),
                              now, now, taskId);
                    trashed.append(taskId);
                }
            } else {
                // Trashed tasks move as well, so restoring one later does not bring it back into a
                // deleted project. The section is cleared because the project's sections are
                // trashed just below.
                c.execute(QStringLiteral("UPDATE tasks SET project_id = ?, section_id = NULL, updated_at = ? "
                                         "WHERE project_id = ?"),
                          kInbox, now, id);
            }
            c.execute(
                QStringLiteral("UPDATE sections SET deleted_at = ?, updated_at = ? WHERE project_id = ?"),
                now, now, id);
            c.execute(QStringLiteral("UPDATE projects SET deleted_at = ?, updated_at = ? WHERE id = ?"), now,
                      now, id);
            return trashed;
        });
    });
}

QFuture<void> Repo::restoreProject(const QString& id) {
    return db.run([id](Connection& c) { repo_detail::restoreProject(c, id); });
}

QFuture<QString> Repo::duplicateProject(const QString& id) {
    // Each row is created on its own: a failure part-way keeps what was made before it.
    return db.run([id, me = me](Connection& c) {
        const auto source = repo_detail::getProject(c, id);
        if (!source)
            throw RuleException(QStringLiteral("Project not found"));
        const QString suffix = QStringLiteral(" (copy)");
        // The suffix takes 7 characters, so at a limit of 100 the old name is cut to 93 and
        // createProject does not refuse the result. The copy sits under the same parent as the
        // source.
        const QString copy = repo_detail::createProject(
            c, leftWhole(trimmed(source->name), kMaxProjectName - suffix.size()) + suffix, source->color,
            source->parentId);

        QHash<QString, QString> sectionMap;
        const QList<Section> sections = selectRows<Section>(
            c, QStringLiteral("SELECT * FROM sections WHERE project_id = ? AND deleted_at IS NULL"), id);
        // Maps old section ids to new ones. Trashed sections are not in it, so a task that still
        // names one is copied without a section.
        for (const Section& s : sections)
            sectionMap.insert(s.id, repo_detail::createSection(c, copy, s.name));

        const QList<Task> tasks = selectRows<Task>(
            c,
            QStringLiteral(
                "SELECT * FROM tasks WHERE project_id = ? AND deleted_at IS NULL ORDER BY sort_order"),
            id);
        // Points into tasks, which must stay alive and unchanged while byId and ordered are in
        // use.
        QHash<QString, const Task*> byId;
        for (const Task& t : tasks)
            byId.insert(t.id, &t);
        // Steps up the parent chain inside the list; a parent outside it is one last step.
        const auto depthOf = [&](const Task& t) {
            int depth = 0;
            QSet<QString> seen{t.id};
            std::optional<QString> parent = t.parentId;
            while (parent) {
                ++depth;
                const Task* up = byId.value(*parent);
                if (!up || seen.contains(up->id))
                    break;
                seen.insert(up->id);
                parent = up->parentId;
            }
            return depth;
        };
        // Worked out once per task, so the sort below only looks numbers up instead of walking
        // chains at each comparison.
        QHash<QString, int> depth;
        for (const Task& t : tasks)
            depth.insert(t.id, depthOf(t));
        QList<const Task*> ordered;
        for (const Task& t : tasks)
            ordered.append(&t);
        // Parents must be created before their children, or taskMap has no new id to give them.
        // The sort is stable, so tasks of equal depth keep the sort_order of the query.
        std::stable_sort(ordered.begin(), ordered.end(), [&](const Task* a, const Task* b) {
            return depth.value(a->id) < depth.value(b->id);
        });

        QHash<QString, QString> taskMap;
        repo_detail::SiblingOrders orders;
        for (const Task* t : ordered) {
            NewTask args;
            args.projectId = copy;
            args.description = t->description;
            args.priority = int(t->priority);
            args.dueDate = t->dueDate;
            if (t->sectionId && sectionMap.contains(*t->sectionId))
                args.sectionId = sectionMap.value(*t->sectionId);
            // A parent outside the list has no entry, so its child becomes a top-level task. If A
            // and B name each other, both have depth 2: the first is copied without a parent and
            // the second goes under it.
            if (t->parentId && taskMap.contains(*t->parentId))
                args.parentId = taskMap.value(*t->parentId);
            auto q = c.select(
                QStringLiteral("SELECT label_id FROM task_labels WHERE task_id = ? ORDER BY rowid"), t->id);
            while (q.step())
                args.labelIds.append(q.text(0));
            // One transaction per task: a failure undoes the task at hand and leaves the earlier
            // ones in place.
            const QString newTask =
                c.transaction([&] { return repo_detail::addTask(c, t->title, args, me, &orders); });
            taskMap.insert(t->id, newTask);
        }
        return copy;
    });
}

QFuture<void> Repo::setProjectViewOptions(const QString& id, const ViewOptions& options) {
    // The options are encoded at the call itself, so the job carries a finished string and needs
    // nothing from the caller later.
    return db.run([id, text = options.encode()](Connection& c) {
        c.execute(QStringLiteral("UPDATE projects SET view_options = ?, updated_at = ? WHERE id = ?"), text,
                  Clock::now(), id);
    });
}

Stream<QList<Project>> Repo::watchProjects(bool includeArchived) {
    static const QString live =
        QStringLiteral("SELECT * FROM projects WHERE deleted_at IS NULL ORDER BY sort_order, created_at");
    static const QString shown = QStringLiteral("SELECT * FROM projects WHERE deleted_at IS NULL AND "
                                                "is_archived = 0 ORDER BY sort_order, created_at");
    return db.watch(
        [includeArchived](Connection& c) { return selectRows<Project>(c, includeArchived ? live : shown); });
}

Stream<QList<Project>> Repo::watchTrashedProjects() {
    return db.watch([](Connection& c) {
        return selectRows<Project>(
            c,
            QStringLiteral("SELECT * FROM projects WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC"));
    });
}

QFuture<QString> Repo::createSection(const QString& projectId, const QString& name) {
    return db.run(
        [projectId, name](Connection& c) { return repo_detail::createSection(c, projectId, name); });
}

// Collapsing a section needs no admin right; renaming or archiving it does.
QFuture<void> Repo::updateSection(const QString& id, const SectionEdit& edit) {
    return db.run([id, edit](Connection& c) {
        if (edit.name || edit.isArchived) {
            const auto section = getSection(c, id);
            // A section that does not exist gives nullopt, which requireAdmin lets pass.
            repo_detail::requireAdmin(c, section ? std::optional<QString>(section->projectId) : std::nullopt);
        }
        SectionsCompanion row;
        if (edit.name) {
            // A blank name would leave a section nobody can tell apart.
            const QString text = trimmed(*edit.name);
            requireName(text, "A section needs a name");
            row.name = text;
        }
        if (edit.isCollapsed)
            row.isCollapsed = *edit.isCollapsed;
        if (edit.isArchived)
            row.isArchived = *edit.isArchived;
        row.updatedAt = Clock::now();
        updateRows(c, row, QStringLiteral("id = ?"), {id});
    });
}

QFuture<void> Repo::deleteSection(const QString& id) {
    return db.run([id](Connection& c) {
        if (const auto section = getSection(c, id))
            repo_detail::requireAdmin(c, section->projectId);
        c.transaction([&] {
            const QDateTime now = Clock::now();
            // The tasks stay in the project and merely lose their section. Done in one transaction
            // with the mark on the section, so no task is left pointing at a trashed one if a step
            // fails.
            c.execute(
                QStringLiteral("UPDATE tasks SET section_id = NULL, updated_at = ? WHERE section_id = ?"),
                now, id);
            c.execute(QStringLiteral("UPDATE sections SET deleted_at = ?, updated_at = ? WHERE id = ?"), now,
                      now, id);
        });
    });
}

// Archived sections are included; a caller that hides them has to filter on isArchived.
Stream<QList<Section>> Repo::watchAllSections() {
    return db.watch([](Connection& c) {
        return selectRows<Section>(
            c, QStringLiteral("SELECT * FROM sections WHERE deleted_at IS NULL ORDER BY sort_order"));
    });
}

} // namespace kelvarin
