#include "ui/views/task_tree.h"

#include <QHashFunctions>
#include <QStringView>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace kelvarin {

namespace {

// The first position of each id among the rows, by open addressing over positions: the ids are
// read in place, neither copied nor kept in nodes of their own.
class FirstPositions {
public:
    explicit FirstPositions(const std::vector<const Task*>& rows)
        : m_rows(rows) {
        size_t capacity = 16;
        while (capacity < 2 * rows.size())
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, -1);
    }
    // The first position of row `at`'s id: `at` itself when the id is new.
    int add(int at) {
        const QString& id = m_rows[size_t(at)]->id;
        for (size_t s = qHash(QStringView(id)) & m_mask;; s = (s + 1) & m_mask) {
            int& slot = m_slots[s];
            if (slot < 0) {
                slot = at;
                return at;
            }
            if (m_rows[size_t(slot)]->id == id)
                return slot;
        }
    }
    // The first position of `id`, or -1.
    [[nodiscard]] int find(QStringView id) const {
        for (size_t s = qHash(id) & m_mask;; s = (s + 1) & m_mask) {
            const int slot = m_slots[s];
            if (slot < 0 || m_rows[size_t(slot)]->id == id)
                return slot;
        }
    }

private:
    const std::vector<const Task*>& m_rows;
    std::vector<int> m_slots;
    size_t m_mask = 0;
};

} // namespace

QList<TreeRow> flattenTasks(const TaskList& tasks) {
    // Positions instead of ids from here on: one lookup of ids, the rest index arithmetic.
    const int n = int(tasks.size());
    std::vector<const Task*> rows(static_cast<size_t>(n));
    {
        size_t i = 0;
        for (const Shared<Task>& t : tasks.rows())
            rows[i++] = t.operator->();
    }
    // Each listing's id stands for its first position.
    FirstPositions first(rows);
    std::vector<int> self(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        self[size_t(i)] = first.add(i);
    // Each listing's parent, and each id's (the last listing of an id names it).
    std::vector<int> listedParent(size_t(n), -1);
    std::vector<int> parent(size_t(n), -1);
    bool anyParent = false;
    for (int i = 0; i < n; ++i) {
        if (const std::optional<QString>& p = rows[size_t(i)]->parentId) {
            listedParent[size_t(i)] = first.find(*p);
            anyParent = anyParent || listedParent[size_t(i)] >= 0;
        }
        parent[size_t(self[size_t(i)])] = listedParent[size_t(i)];
    }

    QList<TreeRow> out;
    out.reserve(n);
    if (!anyParent) {
        // No row hangs below another: every first listing of an id is a root, in order.
        for (int i = 0; i < n; ++i)
            if (self[size_t(i)] == i)
                out.append(TreeRow{tasks.row(i), 0, false, rows[size_t(i)]->isCollapsed});
        return out;
    }

    // A loop of parent links has no root of its own: its smallest id stands in for it.
    std::vector<char> cut(size_t(n), 0);
    {
        enum : char { none, onPath, done };
        std::vector<char> mark(size_t(n), none);
        std::vector<int> path;
        for (int start = 0; start < n; ++start) {
            if (self[size_t(start)] != start || mark[size_t(start)] != none)
                continue;
            if (parent[size_t(start)] < 0) {
                mark[size_t(start)] = done;
                continue;
            }
            path.clear();
            int at = start;
            while (at >= 0 && mark[size_t(at)] == none) {
                mark[size_t(at)] = onPath;
                path.push_back(at);
                at = parent[size_t(at)];
            }
            if (at >= 0 && mark[size_t(at)] == onPath) {
                auto member = std::find(path.rbegin(), path.rend(), at).base() - 1;
                int smallest = at;
                for (; member != path.end(); ++member)
                    if (rows[size_t(*member)]->id < rows[size_t(smallest)]->id)
                        smallest = *member;
                cut[size_t(smallest)] = 1;
            }
            for (const int p : path)
                mark[size_t(p)] = done;
        }
    }

    // Each task's children in list order, as ranges of one array.
    std::vector<int> parentOfRow(size_t(n), -1);
    std::vector<int> childStart(size_t(n) + 1, 0);
    std::vector<int> roots;
    for (int i = 0; i < n; ++i) {
        const int p = listedParent[size_t(i)];
        if (p >= 0 && !cut[size_t(self[size_t(i)])]) {
            parentOfRow[size_t(i)] = p;
            ++childStart[size_t(p) + 1];
        } else {
            roots.push_back(i);
        }
    }
    for (int i = 0; i < n; ++i)
        childStart[size_t(i) + 1] += childStart[size_t(i)];
    std::vector<int> children(static_cast<size_t>(childStart[size_t(n)]));
    {
        std::vector<int> fill(childStart.begin(), childStart.end() - 1);
        for (int i = 0; i < n; ++i)
            if (const int p = parentOfRow[size_t(i)]; p >= 0)
                children[size_t(fill[size_t(p)]++)] = i;
    }

    std::vector<char> emitted(size_t(n), 0);
    // An explicit stack: a long chain of sub-tasks must not exhaust the call stack.
    struct Pending {
        int index;
        int depth;
    };
    std::vector<Pending> stack;
    for (const int root : roots) {
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            const int id = self[size_t(p.index)];
            if (emitted[size_t(id)])
                continue;
            emitted[size_t(id)] = 1;
            const Task& t = *rows[size_t(p.index)];
            const int from = childStart[size_t(id)];
            const int to = childStart[size_t(id) + 1];
            const bool hasChildren = to > from;
            out.append(TreeRow{tasks.row(p.index), p.depth, hasChildren, t.isCollapsed});
            if (t.isCollapsed || !hasChildren)
                continue;
            for (int c = to; c-- > from;)
                stack.push_back({children[size_t(c)], p.depth + 1});
        }
    }
    return out;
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
