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
