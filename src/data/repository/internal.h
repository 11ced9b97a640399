// Building blocks of the Repository's operations, run on the database worker inside the
// operation's closure. They throw RuleException with the messages the user sees.
#pragma once

#include "data/aside_read.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/schema.h"
#include "data/sql.h"

#include <QDate>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <limits>
#include <optional>

namespace kelvarin {

struct Repo::HeldToday {
    QString date;
    HeldStream<TaskList> stream;
};

struct Repo::TodayAside {
    QString date;
    // Kept until the repository ends: it waits for its thread.
    std::unique_ptr<AsideRead> read;
    // Invalid once holdToday has taken it.
    QFuture<TaskList> rows;
};

} // namespace kelvarin

namespace kelvarin::repo_detail {

[[nodiscard]] std::optional<QString> getSetting(Connection& c, const QString& key);
void setSetting(Connection& c, const QString& key, const QString& value);

// The project's row of `shared_projects`, or nothing for a private project.
[[nodiscard]] std::optional<SharedProject> sharedProject(Connection& c, const QString& projectId);

// Refuses a viewer. A private project passes; a role text the device does not know
// counts as viewer, so an unreadable row never grants more than looking.
void requireEdit(Connection& c, const QString& projectId);
// The edit check on the task's project, trashed and completed tasks included; an id
// without a row passes.
void requireEditTask(Connection& c, const QString& taskId);
// Refuses member and viewer (and an unknown role); a null id and a private project pass.
void requireAdmin(Connection& c, const std::optional<QString>& projectId);

// ---- Tasks

[[nodiscard]] std::optional<Task> getTask(Connection& c, const QString& id);
// Every task below the given one at any depth, trashed and completed included, each once:
// a depth-first walk over parent links that a cycle cannot trap.
[[nodiscard]] QList<Task> descendants(Connection& c, const QString& id);
// The tasks on the chain from the task up to the top, itself included; an id without a
// row counts and ends the chain. A loop raises "Task parents form a loop".
[[nodiscard]] int taskDepth(Connection& c, const QString& id);
// The order that follows `order`: one more, except after the largest 64-bit number, which a
// restored file or another device may hold; the creation time then puts the new row last.
[[nodiscard]] constexpr qint64 orderAfter(qint64 order) {
    return order == std::numeric_limits<qint64>::max() ? order : order + 1;
}

// One more than the largest order among the tasks of that project and parent, any state.
[[nodiscard]] qint64 nextTaskOrder(Connection& c, const QString& projectId,
                                   const std::optional<QString>& parentId);

// The next orders of the groups one operation writes many tasks into: each group's end is
// read once and counted on from there, so a write of n tasks costs n, not n times the group.
// Valid while every task that enters one of its groups is placed through it, within one
// closure on the worker.
class SiblingOrders {
public:
    [[nodiscard]] qint64 take(Connection& c, const QString& projectId,
                              const std::optional<QString>& parentId);
    // A task made in this operation has no children yet: its group starts at 0.
    void startEmpty(const QString& projectId, const QString& parentId);

private:
    QHash<QString, qint64> m_top;                    // by project
    QHash<QPair<QString, QString>, qint64> m_nested; // by project and parent
};

// The date, deadline, time and repeat rule checks, in that order.
// Without `checkRepeat`, a repeat rule known to be readable is not read again.
void checkWhen(const std::optional<QString>& deadline, const std::optional<QString>& dueDate,
               const std::optional<QString>& dueTime, const std::optional<QString>& recurrence,
               const QDateTime& now, bool checkRepeat = true);
void checkDuration(std::optional<qint64> minutes);

void insertReminder(Connection& c, const QString& taskId, const ReminderSpec& spec, const QDateTime& now);

// Fresh ids for the rows of one long write, handed out in ascending order. Each is a random
// version-4 UUID as a single insert makes it; only their order follows the writes, so that the
// rows land at ascending places of every index keyed by them (the primary key, a parent's id,
// a task's links) instead of at random pages, which keeps a long import's cost per row flat.
class AscendingIds {
public:
    AscendingIds() = default;
    explicit AscendingIds(qsizetype count);
    // A fresh random id once the planned ones are used up.
    [[nodiscard]] QString take();

private:
    QList<QString> m_ids;
    qsizetype m_next = 0;
};

// New tasks written with few statements. add() checks a task as addTask does (the same rules,
// messages and order) and keeps its row and label links until flush() (or until it keeps a
// few hundred), which writes them with multi-row inserts (a longer batch keeps them compact,
// up to some thousands, and writes each table's in one statement); a parent added through the batch
// needs no query. Each table's rows keep the order they came in; rows of different tables do
// too while the outbox records changes (then every task is written before the next one is
// added). Call flush() before a
// write that must follow the kept rows and at the end: rows still kept when the batch is
// destroyed are dropped, as on a rollback.
class TaskBatch {
public:
    // With `orders`, the tasks' orders come from it (shared with other writes of the operation).
    explicit TaskBatch(Connection& c, std::optional<QString> me, SiblingOrders* orders = nullptr);
    // The ids of the next `tasks` tasks and `comments` comments the batch adds, made at once.
    void planIds(qsizetype tasks, qsizetype comments);
    QString add(const QString& title, const NewTask& args);
    // Marks a task done as setCompleted does, after the kept rows; one this batch added needs
    // no checks.
    void complete(const QString& id);
    // A comment as insertComment writes it; on a task this batch added it is kept with the
    // task until flush() unless the outbox records changes.
    void comment(const QString& taskId, const QString& body);
    // Before a write of another table that reads no tasks: while the outbox records changes,
    // the kept rows go first.
    void beforeOtherWrite();
    void flush();

private:
    struct Made {
        QString projectId;
        std::optional<QString> sectionId;
        int depth = 1;
        bool done = false;
        // Its row in m_tasks while the flush it was kept for has not happened.
        qsizetype kept = -1;
        quint64 keptFor = 0;
    };
    [[nodiscard]] bool keepsTableOrder();
    // Moves the kept rows to the stages, which write a long batch in few statements.
    void stage();
    void writeStages();

    Connection& m_c;
    std::optional<QString> m_me;
    SiblingOrders m_ownOrders;
    SiblingOrders* m_orders;
    AscendingIds m_taskIds;
    AscendingIds m_commentIds;
    QHash<QString, Made> m_made;
    QSet<QString> m_editable; // projects whose edit right was checked
    QList<ColumnMap> m_tasks;
    QList<ColumnMap> m_links;
    QList<ColumnMap> m_comments;
    schema::InsertStage m_taskStage;
    schema::InsertStage m_linkStage;
    schema::InsertStage m_commentStage;
    // Flushes so far, and whether m_tasks holds a row that marks an earlier one done.
    quint64 m_flushes = 0;
    bool m_completes = false;
    // Repeat rules found readable, with the day they were read on: reading one runs the
    // recurrence parser, and files repeat their rules.
    QHash<QString, QDate> m_readableRepeats;
    std::optional<bool> m_keepOrder;
};

// The write operations as they run on the worker; each opens its own transaction.
// With `orders`, the new task's order comes from it instead of a query of its group.
QString addTask(Connection& c, const QString& title, const NewTask& args, const std::optional<QString>& me,
                SiblingOrders* orders = nullptr);
void updateTask(Connection& c, const QString& id, const TaskEdit& edit);
void moveTask(Connection& c, const QString& id, const QString& projectId,
              const std::optional<QString>& sectionId, const std::optional<QString>& parentId,
              SiblingOrders* orders = nullptr);
void reorderTasks(Connection& c, const QList<QString>& ids);
QList<QString> deleteTask(Connection& c, const QString& id);

// ---- Projects, sections and labels

// The projects on the chain from `id` up to the top, itself included, rows in any state;
// an id without a row counts and ends the chain. A loop raises "Projects form a loop".
[[nodiscard]] int projectDepth(Connection& c, const QString& id);
[[nodiscard]] std::optional<Project> getProject(Connection& c, const QString& id);
// Each with its own checks; run outside a transaction, each statement commits on its own.
// With `order`, the project takes it instead of one more than the largest of all projects.
QString createProject(Connection& c, const QString& name, qint64 color,
                      const std::optional<QString>& parentId, std::optional<qint64> order = std::nullopt);
// One more than the largest order of all projects (any state).
[[nodiscard]] qint64 nextProjectOrder(Connection& c);
// With `order`, the section takes it instead of one more than the largest of the project's
// sections (any state), which nextSectionOrder reads.
QString createSection(Connection& c, const QString& projectId, const QString& name,
                      std::optional<qint64> order = std::nullopt);
[[nodiscard]] qint64 nextSectionOrder(Connection& c, const QString& projectId);
QString createLabel(Connection& c, const QString& name);
// createLabel for many names in one transaction: the labels are read once, not once per name.
class LabelMaker {
public:
    explicit LabelMaker(Connection& c);
    QString idFor(const QString& name);

private:
    Connection& m_c;
    QHash<QString, QString> m_byName; // lower-case name -> id
};
// Name (admin only), colour, favourite and archive flags, as given.
void updateProject(Connection& c, const QString& id, const ProjectEdit& edit);
// The project and its sections out of the trash, in one transaction.
void restoreProject(Connection& c, const QString& id);
// The first live label whose trimmed, lower-cased name equals the given one's.
[[nodiscard]] std::optional<Label> labelByName(Connection& c, const QString& name);

// ---- end of projects, sections and labels

// ---- Import, CSV export and templates

// An imported date text as the task takes it.
struct ImportWhen {
    bool unreadable = false;
    std::optional<QString> dueDate;
    std::optional<QString> dueTime;
    std::optional<QString> repeat;
};
// What one file's import carries from one piece of its items to the next.
struct ImportFileState {
    QString projectId; // empty: a new project named newName, made with the first piece
    // Where the next new project goes: read once per transaction by whoever makes many.
    std::optional<qint64>* projectOrder = nullptr;
    QString newName;
    int weekStart = 1;
    QDateTime now; // the moment every date text is read at, taken with the first piece
    bool sectionsRead = false;
    QHash<QString, QString> sectionByName;
    std::optional<QString> section;
    std::optional<qint64> sectionOrder;
    std::optional<QString> lastTask;
    QHash<int, QString> byIndent;
    QHash<QString, ImportWhen> whenOf; // date texts read so far
    ImportResult result;
};
// The next items of a file into the caller's transaction. `labelIds` keeps the label of each
// name met so far, across pieces and files.
void importPiece(Connection& c, ImportFileState& f, const QList<ImportItem>& items,
                 const std::optional<QString>& me, QHash<QString, QString>& labelIds);
// The import inside the caller's transaction (it opens one, a savepoint when nested).
ImportResult importItems(Connection& c, const ImportReport& report, const QString& projectId, int weekStart,
                         const std::optional<QString>& me);
// Creates the project first, outside the import's transaction.
QPair<QString, ImportResult> importAsNewProject(Connection& c, const QString& name,
                                                const ImportReport& report, int weekStart,
                                                const std::optional<QString>& me);
[[nodiscard]] QString exportProjectCsv(Connection& c, const QString& projectId, bool asTemplate);

// ---- Reminders, trash and discussion

// Restores the ids row by row, each statement on its own (no transaction of its own).
void restoreTasks(Connection& c, const QList<QString>& ids);
// The removal for good of the task and its sub-tree, without the edit check; opens its
// own transaction (a savepoint inside the caller's).
void deleteTaskForever(Connection& c, const QString& id);
// A comment's row with its body checked, without the edit check.
CommentsCompanion newComment(const QString& id, const QString& taskId, const QString& body,
                             const std::optional<QString>& me);
// A comment on the task, or a note on the project, with the edit check; the new row's id.
QString insertComment(Connection& c, const QString& taskId, const QString& body,
                      const std::optional<QString>& me);
QString insertProjectComment(Connection& c, const QString& projectId, const QString& body);

// ---- end of reminders, trash and discussion

// ---- Completion

// Each checks the edit right first and then opens its own transaction (a savepoint
// inside the caller's).
CompletionOutcome completeTask(Connection& c, const QString& id, bool withSubtasks);
void undoCompletion(Connection& c, const CompletionOutcome& outcome);
// Opens the task again and drops its newest completion record, in one transaction.
void reopenTask(Connection& c, const QString& id);
// Marks the task done without a completion record; the ids it marked (none when it was done).
QList<QString> setCompleted(Connection& c, const QString& id);
// setCompleted's write without its checks, for a task known to be open and editable.
void markCompleted(Connection& c, const QString& id);

// ---- end of completion

} // namespace kelvarin::repo_detail
