#include "ui/views/task_tree.h"

#include <QHash>
#include <QStringView>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace kelvarin {

QList<TreeRow> flattenTasks(const TaskList& tasks) {
    // Positions instead of ids from here on: one lookup of ids, the rest index arithmetic.
    const qsizetype n = tasks.size();
    // id -> 1 + its first position, which stands for the id
    QHash<QStringView, qsizetype> first;
    first.reserve(n);
    std::vector<qsizetype> self(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype& slot = first[QStringView(tasks[i].id)];
        if (slot == 0)
            slot = i + 1;
        self[size_t(i)] = slot - 1;
    }
    const auto positionOf = [&first](const std::optional<QString>& id) {
        return id ? first.value(QStringView(*id), 0) - 1 : qsizetype(-1);
    };
    // Each listing's parent, and each id's (the last listing of an id names it).
    std::vector<qsizetype> listedParent(size_t(n), -1);
    std::vector<qsizetype> parent(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        listedParent[size_t(i)] = positionOf(tasks[i].parentId);
        parent[size_t(self[size_t(i)])] = listedParent[size_t(i)];
    }

    // A loop of parent links has no root of its own: its smallest id stands in for it.
    std::vector<char> cut(size_t(n), 0);
    {
        enum : char { none, onPath, done };
        std::vector<char> mark(size_t(n), none);
        std::vector<qsizetype> path;
        for (qsizetype start = 0; start < n; ++start) {
            if (self[size_t(start)] != start || mark[size_t(start)] != none)
                continue;
            path.clear();
            qsizetype at = start;
            while (at >= 0 && mark[size_t(at)] == none) {
                mark[size_t(at)] = onPath;
                path.push_back(at);
                at = parent[size_t(at)];
            }
            if (at >= 0 && mark[size_t(at)] == onPath) {
                auto member = std::find(path.rbegin(), path.rend(), at).base() - 1;
                qsizetype smallest = at;
                for (; member != path.end(); ++member)
                    if (tasks[*member].id < tasks[smallest].id)
                        smallest = *member;
                cut[size_t(smallest)] = 1;
            }
            for (const qsizetype p : path)
                mark[size_t(p)] = done;
        }
    }

    // Each task's children in list order, as ranges of one array.
    std::vector<qsizetype> parentOfRow(size_t(n), -1);
    std::vector<qsizetype> childStart(size_t(n) + 1, 0);
    QList<qsizetype> roots;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype p = listedParent[size_t(i)];
        if (p >= 0 && !cut[size_t(self[size_t(i)])]) {
            parentOfRow[size_t(i)] = p;
            ++childStart[size_t(p) + 1];
        } else {
            roots.append(i);
        }
    }
    for (qsizetype i = 0; i < n; ++i)
        childStart[size_t(i) + 1] += childStart[size_t(i)];
    std::vector<qsizetype> children(static_cast<size_t>(childStart[size_t(n)]));
    {
        std::vector<qsizetype> fill(childStart.begin(), childStart.end() - 1);
        for (qsizetype i = 0; i < n; ++i)
            if (const qsizetype p = parentOfRow[size_t(i)]; p >= 0)
                children[size_t(fill[size_t(p)]++)] = i;
    }

    QList<TreeRow> rows;
    rows.reserve(n);
    std::vector<char> emitted(size_t(n), 0);
    // An explicit stack: a long chain of sub-tasks must not exhaust the call stack.
    struct Pending {
        qsizetype index;
        int depth;
    };
    std::vector<Pending> stack;
    for (auto r = roots.crbegin(); r != roots.crend(); ++r)
        stack.push_back({*r, 0});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const qsizetype id = self[size_t(p.index)];
        if (emitted[size_t(id)])
            continue;
        emitted[size_t(id)] = 1;
        const Task& t = tasks[p.index];
        const qsizetype from = childStart[size_t(id)];
        const qsizetype to = childStart[size_t(id) + 1];
        const bool hasChildren = to > from;
        rows.append(TreeRow{tasks.row(p.index), p.depth, hasChildren, t.isCollapsed});
        if (t.isCollapsed || !hasChildren)
            continue;
        for (qsizetype c = to; c-- > from;)
            stack.push_back({children[size_t(c)], p.depth + 1});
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
