#include "ui/views/task_tree.h"

#include "core/parent_loops.h"

#include <QHash>
#include <QWidget>

#include <functional>

namespace kelvarin {

QList<TreeRow> flattenTasks(const TaskList& tasks) {
    QSet<QString> present;
    present.reserve(tasks.size());
    for (const Task& t : tasks)
        present.insert(t.id);
    QHash<QString, QString> parentOf;
    parentOf.reserve(tasks.size());
    for (const Task& t : tasks)
        parentOf.insert(t.id, t.parentId.value_or(QString()));
    // A loop of parent links has no root of its own: one member stands in for it.
    const QSet<QString> cuts = parentLoopCuts(parentOf);

    QList<qsizetype> roots;
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Task& t = tasks[i];
        if (t.parentId && present.contains(*t.parentId) && !cuts.contains(t.id))
            children[*t.parentId].append(i);
        else
            roots.append(i);
    }

    QList<TreeRow> rows;
    rows.reserve(tasks.size());
    QSet<QString> emitted;
    // An explicit stack: a long chain of sub-tasks must not exhaust the call stack.
    struct Pending {
        qsizetype index;
        int depth;
    };
    QList<Pending> stack;
    for (auto r = roots.crbegin(); r != roots.crend(); ++r)
        stack.append({*r, 0});
    while (!stack.isEmpty()) {
        const Pending p = stack.takeLast();
        const Task& t = tasks[p.index];
        if (emitted.contains(t.id))
            continue;
        emitted.insert(t.id);
        const auto kids = children.constFind(t.id);
        const bool hasChildren = kids != children.cend() && !kids->isEmpty();
        rows.append(TreeRow{tasks.row(p.index), p.depth, hasChildren, t.isCollapsed});
        if (t.isCollapsed || !hasChildren)
            continue;
        for (auto c = kids->crbegin(); c != kids->crend(); ++c)
            stack.append({*c, p.depth + 1});
    }
    return rows;
}

Selection::Selection(QObject* parent)
    : QObject(parent) {}

void Selection::toggle(const QString& id) {
    if (m_lookup.remove(id))
        m_ids.removeOne(id);
    else {
        m_lookup.insert(id);
        m_ids.append(id);
    }
    Q_EMIT changed();
}

void Selection::clear() {
    if (m_ids.isEmpty())
        return;
    m_ids.clear();
    m_lookup.clear();
    Q_EMIT changed();
}

SelectionScope::SelectionScope(QWidget* host, Selection& selection)
    : QObject(host)
    , m_selection(selection) {}

Selection* SelectionScope::maybeOf(const QWidget* context) {
    for (auto* w = const_cast<QWidget*>(context); w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<SelectionScope*>(QString(), Qt::FindDirectChildrenOnly))
            return &scope->selection();
    }
    return nullptr;
}

} // namespace kelvarin
