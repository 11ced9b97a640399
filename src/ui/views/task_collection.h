// `TaskCollection`: the tasks of one project or saved filter in the layout its view options
// choose. `listEntries` turns the groups into the entry list's entries (headers, rows, end slots,
// "Add section") with the drop bookkeeping, and `planDrop` decides what a drop writes; both are
// pure. `TaskCollectionView` shows a collection and rebuilds it in place.
#pragma once

#include "core/view_options.h"
#include "data/tables/task_tables.h"
#include "ui/views/entry_list.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace kelvarin {

class BoardLayout;
class Catalog;

struct TaskCollection {
    TaskList tasks;
    ViewOptions options;
    Grouping defaultGrouping = Grouping::none;
    std::optional<QString> projectId; // none on a filter's screen
    QString emptyTitle;
    QString emptyMessage;
    // The tasks are only the top of the list, read before the rest (Repo::readProjectTop): the
    // list shows them and nothing after them, no count and no end, until the whole list comes.
    bool firstRowsOnly = false;

    // The options' grouping, else the default one.
    [[nodiscard]] Grouping grouping() const { return options.group.value_or(defaultGrouping); }
    [[nodiscard]] bool manual() const { return options.sort == SortBy::manual; }
    // A project's view grouped by section.
    [[nodiscard]] bool sectioned() const { return projectId && grouping() == Grouping::section; }
    // All tasks with sub-tasks shown, else only those without a parent, in the tasks' order.
    [[nodiscard]] TaskList visible() const;
    // The groups of the list (`forBoard` false) or the board.
    [[nodiscard]] QList<TaskGroup<Task>> groups(const Catalog& catalog, bool forBoard,
                                                const QDateTime& now) const;
};

// The section header's controls, made by the view (none in pure tests).
struct ListHooks {
    std::function<QWidget*(const Section& section)> sectionTrailing;
    std::function<std::function<void()>(const Section& section)> sectionTap;
    std::function<QWidget*()> addSection;
};

struct ListPlan {
    QList<ListEntry> entries;
    // Each group's top-level task ids in the order they are shown.
    QHash<GroupKey, QStringList> topIds;
};

// `sections` are all the Catalog's sections (a group's section is found among them).
[[nodiscard]] ListPlan listEntries(const TaskCollection& collection, const QList<TaskGroup<Task>>& groups,
                                   const QList<Section>& sections, const QColor& errorColor,
                                   const ListHooks& hooks = {});

inline constexpr char kAutoSortMessage[] =
    "This list is sorted automatically. Choose Manual in View options to put tasks in your own order.";

struct DropPlan {
    bool autoSorted = false;            // nothing changes; the message is shown
    std::optional<QStringList> order{}; // given to moveToGroup when the sort is manual
};
[[nodiscard]] DropPlan planDrop(const ListPlan& plan, const QList<TaskGroup<Task>>& groups, bool manual,
                                const QString& taskId, const GroupKey& key,
                                const std::optional<QString>& beforeId);

// The calendar layout's host: a plain widget with a vertical layout, kept while the collection shows
// the calendar. Every rebuild calls the filler with the host and the collection; the first call
// builds the calendar view inside the host, later ones hand that view the new tasks
// (`calendarTasks`). The calendar floor above installs its filler; until then the host is empty.
using CalendarFill = std::function<void(QWidget* host, const TaskCollection& collection)>;
struct CollectionLayouts {
    static CalendarFill& calendar();
};
// The calendar's tasks: the visible ones with a due date and no completed time.
[[nodiscard]] TaskList calendarTasks(const TaskCollection& collection);

// Shows a collection; `setCollection` with every new query result. The list layout keeps one
// entry list across rebuilds, so its scroll position and a running drag survive; the board and
// the calendar host are kept likewise while their layout is chosen, and handed the new groups.
class TaskCollectionView : public QWidget {
    Q_OBJECT
public:
    explicit TaskCollectionView(QWidget* parent = nullptr);
    // A collection equal to the last one (the same task list, shared) rebuilds only when the
    // Catalog, the time it groups by or the colours changed.
    void setCollection(TaskCollection collection);

    [[nodiscard]] const TaskCollection& collection() const { return m_collection; }
    [[nodiscard]] EntryList* list() const { return m_list; }
    // The board while the layout is board, else nullptr.
    [[nodiscard]] BoardLayout* board() const;
    // The calendar's host while the layout is calendar, else nullptr.
    [[nodiscard]] QWidget* calendarHost() const { return m_calendar; }
    // What the current layout shows: the list, the board or the calendar host.
    [[nodiscard]] QWidget* layoutView() const;
    // The last plan's order of top-level ids (its entries went to the list).
    [[nodiscard]] const ListPlan& plan() const { return m_plan; }

    // The list's drop handler.
    QFuture<void> drop(const QString& taskId, const GroupKey& key, const std::optional<QString>& beforeId);

private:
    // What a rebuild reads besides the collection; equal inputs make a rebuild a no-op.
    struct Inputs {
        quint64 catalog = 0;
        qint64 minute = 0; // only for grouping by date, which reads the time
        QRgb error = 0;
        bool dark = false;
        bool operator==(const Inputs&) const = default;
    };
    [[nodiscard]] Inputs inputs(const Catalog& catalog, const QDateTime& now) const;
    void rebuild();

    TaskCollection m_collection;
    std::optional<Inputs> m_built; // none until built, and after the collection changed
    QList<TaskGroup<Task>> m_groups;
    ListPlan m_plan;
    QStackedLayout* m_stack;
    EntryList* m_list;
    QPointer<BoardLayout> m_board;
    QPointer<QWidget> m_calendar;
    // Widgets the list's rows hold, kept across rebuilds (by section id and collapsed state).
    QHash<QString, QPointer<QWidget>> m_headerWidgets;
    QPointer<QWidget> m_addSection;
    std::optional<QString> m_addSectionProject;
    bool m_hasCollection = false;
    bool m_shownFirstRowsOnly = false; // the list holds the top of the list only
};

} // namespace kelvarin
