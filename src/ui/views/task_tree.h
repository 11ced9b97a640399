// The indented rows of a task list, and the ids picked in one list screen for a bulk action.
#pragma once

#include "data/tables/task_tables.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace kelvarin {

// The task is shared with the list it came from; a row is copied without copying its task.
struct TreeRow {
    Shared<Task> task;
    int depth = 0;
    bool hasChildren = false;
    bool collapsed = false;
};

// Depth-first rows of `tasks`, siblings and roots in the given order. A task whose parent is not
// in the list is a root, and so is the smallest id of each loop of parent links (so the loop's
// members show, below it); a collapsed task hides its descendants but still reports them.
[[nodiscard]] QList<TreeRow> flattenTasks(const TaskList& tasks);
[[nodiscard]] inline QList<TreeRow> flattenTasks(const QList<Task>& tasks) {
    return flattenTasks(TaskList(tasks));
}

// The task ids picked in one list screen, in the order they were picked.
class Selection : public QObject {
    Q_OBJECT
public:
    explicit Selection(QObject* parent = nullptr);

    [[nodiscard]] bool active() const { return !m_ids.isEmpty(); }
    [[nodiscard]] bool contains(const QString& id) const { return m_lookup.contains(id); }
    [[nodiscard]] const QStringList& ids() const { return m_ids; }

    // Adds the id when absent, removes it when present; notifies every time.
    void toggle(const QString& id);
    // Removes every id; notifies only when something was removed.
    void clear();

Q_SIGNALS:
    void changed();

private:
    QStringList m_ids;
    QSet<QString> m_lookup;
};

// Carries one list screen's `Selection` down to the rows inside the screen. Attached to the
// screen's widget; rows find it through their parents (also in their constructors, when built
// with their parent) and follow `Selection::changed` themselves.
class SelectionScope : public QObject {
    Q_OBJECT
public:
    SelectionScope(QWidget* host, Selection& selection);

    // The selection of the nearest scope above `context` (itself included), or nullptr
    // outside a list screen: such a row is never selected.
    [[nodiscard]] static Selection* maybeOf(const QWidget* context);
    [[nodiscard]] Selection& selection() const { return m_selection; }

private:
    Selection& m_selection;
};

} // namespace kelvarin
