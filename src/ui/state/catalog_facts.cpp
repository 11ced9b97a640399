// The Catalog's grouping facts and lookups for the task views.
#include "ui/state/catalog.h"

namespace kelvarin {

TaskFacts Catalog::facts(const Task& task) const {
    TaskFacts f;
    f.id = task.id;
    f.title = task.title;
    f.projectId = task.projectId;
    f.sectionId = task.sectionId;
    f.priority = int(task.priority);
    f.dueDate = task.dueDate;
    f.dueTime = task.dueTime;
    // A task without an entry gets an empty list, since value() falls back to a default one.
    f.labelIds = m_labelIdsByTask.value(task.id);
    f.createdAt = task.createdAt;
    f.sortOrder = task.sortOrder;
    return f;
}

// Points into the task and m_labelIdsByTask instead of copying, so the result holds only while
// both stay alive and unchanged. Without withLabels the list reads as empty even for a labelled
// task.
TaskFactsRef Catalog::factsRef(const Task& task, bool withLabels) const {
    // Static, because the returned pointer to it outlives this call.
    static const QStringList none;
    const QStringList* labels = &none;
    if (withLabels)
        if (const auto it = m_labelIdsByTask.constFind(task.id); it != m_labelIdsByTask.constEnd())
            labels = &*it;
    return TaskFactsRef{&task.id,      &task.title,   &task.projectId, &task.sectionId, int(task.priority),
                        &task.dueDate, &task.dueTime, labels,          &task.createdAt, task.sortOrder};
}

GroupLookups Catalog::lookups() const {
    GroupLookups out;
    const QString inboxId = QStringLiteral("inbox");
    out.projects.append({inboxId, QStringLiteral("Inbox")});
    QStringList order;
    // Inbox sections are gathered only when there is at least one project, though the Inbox itself
    // is listed either way.
    if (!m_projects.isEmpty())
        order.append(inboxId);
    for (const auto& [project, depth] : projectTree()) {
        Q_UNUSED(depth);
        out.projects.append({project.id, project.name});
        order.append(project.id);
    }
    QHash<QString, QList<const Section*>> byProject;
    for (const Section& s : m_sections)
        if (!s.isArchived)
            byProject[s.projectId].append(&s);
    // Sections follow the project order built above; one whose project is not in it is left out.
    for (const QString& projectId : std::as_const(order))
        for (const Section* s : byProject.value(projectId))
            out.sections.append({s->id, s->name, projectId});
    for (const Label& l : m_labels)
        out.labels.append({l.id, l.name});
    return out;
}

ViewOptions Catalog::projectViewOptions(const QString& projectId) const {
    // An unknown project decodes the same way as one with no stored options.
    const std::optional<Project> p = project(projectId);
    return ViewOptions::decode(p ? p->viewOptions : std::nullopt);
}

} // namespace kelvarin
