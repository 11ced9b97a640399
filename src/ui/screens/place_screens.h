// The screens of one place: a project, a saved filter, a label, the completed tasks, the
// trash, the archived projects, a project's notes, and the browse hub that opens them.
// Each builder below is pure, so that the lists can be checked without widgets; the screens
// follow their queries through `Live` and the Catalog through `followCatalog`.
#pragma once

#include "core/filter.h"
#include "data/tables/planning_tables.h"
#include "data/tables/task_tables.h"
#include "ui/views/entry_list.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

namespace kelvarin {

class Catalog;

// ---- Pure builders

// Day headings (latest completion day first, as the query orders) over one row per task.
[[nodiscard]] QList<ListEntry> completedEntries(const TaskList& tasks, const QDateTime& now);

// What the trash lists: trashed projects without the Inbox, and every trashed task.
struct TrashContent {
    QList<Project> projects;
    TaskList tasks;
    [[nodiscard]] bool empty() const { return projects.isEmpty() && tasks.isEmpty(); }
};
[[nodiscard]] TrashContent trashContent(const QList<Project>& projects, const TaskList& tasks);

// The tasks that one branch accepts, in the given order.
[[nodiscard]] TaskList filterMatches(const FilterBranch& branch, const TaskList& tasks,
                                     const Catalog& catalog);
// The form of a query of several branches: a header per branch with its own count, then its
// matching tasks as rows (a task matching several branches is listed under each).
[[nodiscard]] QList<ListEntry> filterBranchEntries(const CompiledFilter& filter, const TaskList& tasks,
                                                   const Catalog& catalog);
// The same from the matches of each branch (as `FilterMatch` gives them).
[[nodiscard]] QList<ListEntry> filterBranchEntries(const CompiledFilter& filter,
                                                   const QList<TaskList>& matches);

// The tasks each branch of a query accepts, kept from one list of tasks to the next: when the
// next list only replaced a few rows of the last one (a write) and the query, the Catalog's
// revision and the minute are the same, only those rows are matched again, and every other row
// keeps its verdicts.
class FilterMatch {
public:
    // What a match depends on besides the tasks.
    struct Key {
        QString query;
        quint64 catalog = 0;
        qint64 minute = 0;
        bool operator==(const Key&) const = default;
    };

    // The matches of every branch, in the tasks' order.
    const QList<TaskList>& update(const CompiledFilter& filter, const Key& key, const TaskList& tasks,
                                  const Catalog& catalog);
    // After an update that only swapped rows whose verdicts stayed as they were: those rows (the
    // matches hold them at the old rows' places). None after any other update.
    [[nodiscard]] const std::optional<QList<RowSwap>>& swaps() const { return m_swaps; }

private:
    void matchAll(const CompiledFilter& filter, const Catalog& catalog);
    // The facts of m_tasks for `filter`; none when they cannot serve it.
    [[nodiscard]] const FilterFacts* factsFor(const CompiledFilter& filter, const Catalog& catalog);

    std::optional<Key> m_key;
    TaskList m_tasks;
    // The compact facts of m_factsOf's rows, which a match reads instead of each row's texts: a
    // new filter over the same rows (one compiled for the next minute) costs no read of a row.
    TaskList m_factsOf;
    std::vector<FilterFacts> m_facts;
    quint64 m_factsStamp = 0;
    QList<std::vector<char>> m_verdicts; // per branch, aligned with m_tasks
    QList<TaskList> m_matches;
    std::optional<QList<RowSwap>> m_swaps;
};

// The one-branch empty message, quoting the query.
[[nodiscard]] QString filterEmptyMessage(const QString& query);

// One row of the browse list, top to bottom.
struct BrowseRow {
    enum class Kind { link, heading, note, project, filter, label };
    Kind kind = Kind::link;
    QString text;
    // link: the place it opens ("progress", "completed", "activity", "join", "import", "trash",
    // "help", "archived"); project, filter, label: the item's id.
    QString key{};
    QString subtitle{};       // a filter's query
    QString addTooltip{};     // heading: its add button ("New project", ...), none when empty
    int indent = 16;          // project rows: 16 + 24 x depth
    bool favoriteRow = false; // under "Favorites": no heart, no people icon
    bool shared = false;      // a shared project in the "Projects" list
    bool favorite = false;
    quint32 color = 0;
};
// `anyArchived`: some live project is archived (its own query, not the Catalog's).
[[nodiscard]] QList<BrowseRow> browseRows(const Catalog& catalog, bool anyArchived);

// ---- Screens (each a `Screen`, built with its parent)

[[nodiscard]] QWidget* makeProjectScreen(QWidget* parent, const QString& projectId, bool isInboxTab);
[[nodiscard]] QWidget* makeFilterScreen(QWidget* parent, const QString& filterId);
[[nodiscard]] QWidget* makeLabelScreen(QWidget* parent, const QString& labelId);
[[nodiscard]] QWidget* makeCompletedScreen(QWidget* parent);
[[nodiscard]] QWidget* makeTrashScreen(QWidget* parent);
[[nodiscard]] QWidget* makeArchivedProjectsScreen(QWidget* parent);
[[nodiscard]] QWidget* makeProjectNotesScreen(QWidget* parent, const QString& projectId);
[[nodiscard]] QWidget* makeBrowseScreen(QWidget* parent);

} // namespace kelvarin
