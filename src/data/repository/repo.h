// `Repo`: the data-access object through which the screens and services read and change
// the data. Every read a view shows is a `Stream` that delivers now and again after each
// announcement of a table it reads; every write returns a `QFuture` and runs as one
// closure on the database worker, so that its checks and writes form one transaction.
// A refused rule fails the future with `RuleException` carrying the message the user sees.
#pragma once

#include "core/backup.h"
#include "core/csv_io.h"
#include "core/filter.h"
#include "core/json_fwd.h"
#include "core/progress.h"
#include "core/quick_add.h"
#include "core/reminder.h"
#include "core/sharing.h"
#include "core/view_options.h"
#include "data/repository/discussion_types.h"
#include "data/repository/edits.h"
#include "data/repository/import_types.h"
#include "data/repository/shared_project.h"
#include "data/repository/task_args.h"
#include "data/schema.h"
#include "data/streams.h"
#include "data/tables.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>

namespace kelvarin {

class AppDatabase;
struct ScheduleChanges;

// The scheduled rows some shown days need, read ahead of the whole list, and how many of each
// day's tasks they leave out.
struct ScheduledDays {
    TaskList rows;
    QHash<QString, int> unread; // ISO day -> tasks due then that `rows` leave out (none: 0)
};

class Repo {
public:
    explicit Repo(AppDatabase& db);
    ~Repo();
    Repo(const Repo&) = delete;
    Repo& operator=(const Repo&) = delete;

    // The database the object works on; services query it directly.
    AppDatabase& db;
    // The current sync user's id; null until loadMe or setMe.
    std::optional<QString> me;

    // Settings (the keys and their values are in data/repository/settings.h).
    QFuture<void> setSetting(const QString& key, const QString& value);
    [[nodiscard]] QFuture<std::optional<QString>> getSetting(const QString& key);
    // Re-delivers after every write to `settings`, whichever key was written.
    [[nodiscard]] Stream<std::optional<QString>> watchSetting(const QString& key);

    // Sets `me` at once; null deletes the "sync.userid" row, otherwise stores it.
    QFuture<void> setMe(const std::optional<QString>& userId);
    // `me` := the stored "sync.userid"; the future finishes once it is set.
    QFuture<void> loadMe();
    // `me` := the "sync.userid" a watch delivered, unless a setMe is still writing: that read
    // may have been made before the write, and would put an earlier user back.
    void followStoredMe(const std::optional<QString>& stored);

    // Shared projects as the sync engine stored them.
    QFuture<void> forgetShares();
    [[nodiscard]] QFuture<std::optional<SharedProject>> sharedProject(const QString& projectId);
    // Null for a private project and for a role text that names no role.
    [[nodiscard]] QFuture<std::optional<ShareRole>> myRole(const QString& projectId);
    [[nodiscard]] Stream<QList<SharedProject>> watchSharedProjects();

    // ---- Task queries. A task is live while not trashed, open while also not completed.

    // The task in any state (trashed and completed included), or null.
    [[nodiscard]] QFuture<std::optional<Task>> getTask(const QString& id);
    [[nodiscard]] Stream<std::optional<Task>> watchTask(const QString& id);
    // Open tasks due on or before `date` that are unassigned or assigned to this user, by
    // due date, due time (untimed last), priority and order.
    [[nodiscard]] Stream<TaskList> watchToday(const QString& date);
    // Starts today's list for `date` ahead of its first listener, so that its first read runs
    // while the window is being built: the next watchToday(date) hands on this stream.
    // `releaseToday` drops it when nobody took it.
    void holdToday(const QString& date);
    void releaseToday();
    // Reads today's list for `date` on a connection and thread of its own once `opened` has
    // finished (see data/aside_read.h), when the file has at least `fromBytes`. The next
    // holdToday(date) delivers that read first, as its own first read waits behind the
    // requests queued before it. In a smaller file those take less than the read aside's own
    // parse of the schema, which then only competes with the worker's.
    static constexpr qint64 kTodayAsideFrom = qint64(16) << 20;
    void readTodayAside(const QString& date, const QFuture<void>& opened, qint64 fromBytes = kTodayAsideFrom);
    // Every open task with a due date, unassigned or assigned to this user, ordered as today.
    [[nodiscard]] Stream<TaskList> watchScheduled();
    // Of watchScheduled()'s rows, in its order, those that the days from `first` to `last`
    // (ISO days) show: the ones due in them and the repeating ones due before `last`. Read once,
    // ahead of the whole list, which takes long at many tasks. With `perDay`, only the first
    // that many of each day's tasks in the order a month cell lists them (due time with untimed
    // first, priority, then the list's order), and every repeating one.
    [[nodiscard]] QFuture<ScheduledDays> readScheduledIn(const QString& first, const QString& last,
                                                         std::optional<int> perDay = std::nullopt);
    // Open tasks of every assignee, by order and creation.
    [[nodiscard]] Stream<TaskList> watchAllOpen();
    // Live tasks, completed ones included, by order and creation.
    [[nodiscard]] Stream<TaskList> watchAllTasks();
    [[nodiscard]] Stream<TaskList> watchProjectTasks(const QString& projectId, bool includeCompleted = false);
    // The top of watchProjectTasks(projectId) as a list of it in its own order shows it, read
    // before the whole list: the first tasks without a section (also those of a section not
    // in `sectionIds`; with `sectionIds` none, every task), each with all its sub-tasks, at
    // least `rows` rows where the first `rows` tasks hold that many roots. Without
    // `withSubtasks` only tasks without a parent. Empty where the top cannot be told for sure
    // (a loop of parent links, a tree too large to read first).
    [[nodiscard]] QFuture<TaskList> readProjectTop(const QString& projectId,
                                                   const std::optional<QStringList>& sectionIds,
                                                   bool withSubtasks, int rows);
    // Live direct sub-tasks, completed ones included.
    [[nodiscard]] Stream<TaskList> watchChildren(const QString& taskId);
    // Open tasks linked to the label, by order; also re-run when links change.
    [[nodiscard]] Stream<TaskList> watchLabelTasks(const QString& labelId);
    // Live completed tasks, most recently completed first; of one project when given.
    [[nodiscard]] Stream<TaskList> watchCompleted(const std::optional<QString>& projectId = std::nullopt);
    // Parent id -> (done, total) of its live direct sub-tasks; parents without any are absent.
    [[nodiscard]] Stream<QHash<QString, SubtaskCount>> watchSubtaskCounts();

    // ---- Task writes. Each checks first (RuleException) and then writes in one transaction.

    // The new task's id.
    [[nodiscard]] QFuture<QString> addTask(const QString& title, const NewTask& args = {});
    QFuture<void> updateTask(const QString& id, const TaskEdit& edit);
    // Moves the task with its sub-tree. With a parent, the task lands in the parent's
    // project and section; without one it becomes top-level. A missing task does nothing.
    QFuture<void> moveTask(const QString& id, const QString& projectId,
                           const std::optional<QString>& sectionId = std::nullopt,
                           const std::optional<QString>& parentId = std::nullopt);
    // Top level of the same project and section, at the end.
    QFuture<void> promoteToTopLevel(const QString& id);
    // Applies a drop on a group of a grouped list, then renumbers the group when the ids
    // are given (a second transaction: the field change stays when the renumbering fails).
    QFuture<void> moveToGroup(const QString& taskId, const GroupKey& key,
                              const std::optional<QList<QString>>& orderedIds = std::nullopt);
    // Trashes the task and its descendants; gives the ids this call trashed, walk order.
    [[nodiscard]] QFuture<QList<QString>> deleteTask(const QString& id);
    // Sort order := position; rows already in place are not written.
    QFuture<void> reorderTasks(const QList<QString>& ids);
    // Due date per task in list order (null clears; the time goes too unless the task repeats).
    QFuture<void> setDueDates(const QList<QPair<QString, std::optional<QString>>>& dates);
    QFuture<void> rescheduleTasks(const QList<QString>& ids, const QString& date);
    // Assigns to a member of the task's shared project, or unassigns with null.
    QFuture<void> assignTask(const QString& taskId, const std::optional<QString>& assigneeId);
    QFuture<void> snoozeTask(const QString& taskId, const std::optional<QDateTime>& until);
    // Folds the sub-tree in lists; the task's updated time stays.
    QFuture<void> setTaskCollapsed(const QString& taskId, bool collapsed);

    // ---- Backup export, restore and deleting everything. None checks a role.

    // Every live row of the user's data and the settings that travel with a backup, with
    // each reference resolving inside the bundle (an optional link to a row left out is
    // cleared; a row hanging on a required one left out is dropped). Only reads.
    [[nodiscard]] QFuture<Bundle> exportBundle();
    // The same bundle's text handed to `sink` in pieces on the worker as the rows are read
    // (`BundleWriter`), never whole in memory. A sink's exception fails the future.
    [[nodiscard]] QFuture<void> exportBundleTo(BundleWriter::Sink sink);
    // Replaces the user's data and travelling settings with the bundle's in one
    // transaction, without logging activity (a paired device records it for sync). The
    // device keys ("sync." and the backup bookkeeping) stay as they are, and so do
    // attachments, reactions, the activity log and the sync tables. A failing row (a
    // duplicate id, a title the storage refuses) fails the future and changes nothing.
    QFuture<void> replaceAll(const Bundle& bundle);
    // Empties the user's data, the activity log, every setting and the sync outbox and
    // field clocks in one transaction that is neither logged nor recorded for sync, and
    // leaves a new Inbox. `sync_meta` and `shared_projects` stay.
    QFuture<void> deleteEverything();

    // ---- Projects and sections. The Inbox ("inbox") can be neither moved nor deleted.

    static constexpr qint64 kDefaultProjectColor = 0xff57927c;
    // UTF-16 units in a project name the user or a file gives.
    static constexpr int kMaxProjectName = 100;
    // The new project's id; projects nest at most 3 levels.
    [[nodiscard]] QFuture<QString> createProject(const QString& name, qint64 color = kDefaultProjectColor,
                                                 const std::optional<QString>& parentId = std::nullopt);
    // The project in any state (archived and trashed included), or null.
    [[nodiscard]] QFuture<std::optional<Project>> getProject(const QString& id);
    // Renaming needs an admin of a shared project; the other fields need no role.
    QFuture<void> updateProject(const QString& id, const ProjectEdit& edit);
    // Under the new parent, or top-level when it is null.
    QFuture<void> moveProject(const QString& id, const std::optional<QString>& newParentId);
    // Trashes the project and its sections; child projects move up one level. Its tasks go
    // to the trash (their ids are returned for undo) or to the Inbox.
    [[nodiscard]] QFuture<QList<QString>> deleteProject(const QString& id, bool deleteTasks);
    // The project and all its sections; neither its tasks nor the children that moved up.
    QFuture<void> restoreProject(const QString& id);
    // A copy named "<name> (copy)" with the live sections and tasks; gives its id.
    [[nodiscard]] QFuture<QString> duplicateProject(const QString& id);
    QFuture<void> setProjectViewOptions(const QString& id, const ViewOptions& options);
    // Live projects by order and creation; archived ones only when asked.
    [[nodiscard]] Stream<QList<Project>> watchProjects(bool includeArchived = false);
    // Trashed projects, the most recently trashed first.
    [[nodiscard]] Stream<QList<Project>> watchTrashedProjects();

    [[nodiscard]] QFuture<QString> createSection(const QString& projectId, const QString& name);
    // A new name or archive flag needs an admin of a shared project; collapsing does not.
    QFuture<void> updateSection(const QString& id, const SectionEdit& edit);
    // Its tasks (any state) stay in the project without a section; no undo data.
    QFuture<void> deleteSection(const QString& id);
    // Live sections of every project, archived ones included, by order.
    [[nodiscard]] Stream<QList<Section>> watchAllSections();

    // ---- Labels and saved filters

    static constexpr qint64 kDefaultLabelColor = 0xff8d75b4;
    // The id of the new label, or of the live label of that name (case and a leading % or @
    // ignored); an existing label is not changed.
    [[nodiscard]] QFuture<QString> createLabel(const QString& name);
    QFuture<void> updateLabel(const QString& id, const LabelEdit& edit);
    // Removes the label and all its links.
    QFuture<void> deleteLabel(const QString& id);
    // Moves the links of `sourceId` to `targetId`, then deletes the source label.
    QFuture<void> mergeLabels(const QString& sourceId, const QString& targetId);
    // Live labels by order, then name.
    [[nodiscard]] Stream<QList<Label>> watchLabels();
    // Every label link, of trashed and completed tasks too.
    [[nodiscard]] Stream<QList<TaskLabel>> watchLabelLinks();

    // Each query must compile; the error is the compiler's own message.
    [[nodiscard]] QFuture<QString> createFilter(qint64 color, const QString& name, const QString& query);
    QFuture<void> updateFilter(const QString& id, const FilterEdit& edit);
    // To the trash (restorable), and back.
    QFuture<void> deleteFilter(const QString& id);
    QFuture<void> restoreFilter(const QString& id);
    // Live saved filters by order and creation.
    [[nodiscard]] Stream<QList<Filter>> watchFilters();
    // The environment queries are checked against: live projects and sections, no user.
    [[nodiscard]] QFuture<FilterEnv> filterEnv();

    // ---- end of projects, sections, labels and saved filters

    // ---- Import, CSV export and project templates.

    // Writes the entries of a parsed file into the project in one transaction: sections
    // (reused by name regardless of case), tasks nested by indent, notes on the last task
    // or on the project. Every check of the writes applies; any failure rolls the whole
    // import back. Dates are read at one moment with the given first day of the week.
    [[nodiscard]] QFuture<ImportResult> importItems(const ImportReport& report, const QString& projectId,
                                                    int weekStart);
    // Creates a top-level project (a blank name becomes "Imported"), then imports into it.
    // The project stays when the import fails.
    [[nodiscard]] QFuture<QPair<QString, ImportResult>>
    importAsNewProject(const QString& name, const ImportReport& report, int weekStart = 1);
    // The project's open tasks as CSV in the Todoist layout, sub-tasks after their parent;
    // with `asTemplate` the date column stays empty.
    [[nodiscard]] QFuture<QString> exportProjectCsv(const QString& projectId, bool asTemplate = false);

    // Newest first; a malformed `templates` setting reads as no templates.
    [[nodiscard]] QFuture<QList<ProjectTemplate>> templates();
    // Saves the project as a template in front, replacing one of the same name in any case.
    QFuture<void> saveTemplate(const QString& name, const QString& projectId);
    QFuture<void> deleteTemplate(const QString& id);
    // Imports the template as a new project; gives its id.
    [[nodiscard]] QFuture<QString> useTemplate(const QString& id, const QString& projectName);

    // ---- Reminders, trash, progress, discussion and the activity log.

    // Adds the spec unless the task has a live reminder with the same text.
    QFuture<void> addReminder(const QString& taskId, const ReminderSpec& spec);
    // Deletes the row outright.
    QFuture<void> removeReminder(const QString& id);
    // The task's live reminders, oldest first.
    [[nodiscard]] Stream<QList<Reminder>> watchReminders(const QString& taskId);
    // Open tasks with a due date or a snooze, each with its readable specs.
    [[nodiscard]] QFuture<QList<ReminderTask>> reminderTasks();
    // Emits after every write to tasks or reminders, with the rows written (see
    // data/repository/schedule_reads.h).
    [[nodiscard]] Stream<ScheduleChanges> watchReminderChanges();

    // Every trashed task, most recently trashed first.
    [[nodiscard]] Stream<TaskList> watchTrashedTasks();
    // Restores exactly the listed ids, row by row; a task whose project is gone or
    // trashed lands in the Inbox without a section.
    QFuture<void> restoreTasks(const QList<QString>& ids);
    // Removes the task and its whole sub-tree with their label links, comments and their
    // attachment rows, reminders and completions, in one transaction.
    QFuture<void> deleteTaskForever(const QString& id);
    // Removes tasks and projects (never the Inbox) trashed more than 30 days ago, one
    // transaction per task, without recording anything for sync.
    QFuture<void> purgeOldTrash();

    // Completions within the local calendar day of `day`.
    [[nodiscard]] Stream<int> watchCompletedOn(const QDateTime& day);
    // A fresh Progress after every change of completions or tasks.
    [[nodiscard]] Stream<Progress> watchProgress(const Goals& goals);

    // The new comment's id; the body is stored trimmed and may not be blank.
    [[nodiscard]] QFuture<QString> addComment(const QString& taskId, const QString& body);
    QFuture<void> editComment(const QString& id, const QString& body);
    // Trashes the comment with its attachment rows.
    QFuture<void> deleteComment(const QString& id);
    // The task's live comments, oldest first.
    [[nodiscard]] Stream<QList<Comment>> watchComments(const QString& taskId);
    // Adds this user's reaction, or removes it when it is there.
    QFuture<void> toggleReaction(const QString& commentId, const QString& emoji);
    // Reactions on the task's comments (trashed comments included), oldest first.
    [[nodiscard]] Stream<QList<Reaction>> watchTaskReactions(const QString& taskId);
    // A comment carrying one file; without a body text the file name is the body.
    [[nodiscard]] QFuture<AttachmentComment>
    addAttachmentComment(const QString& taskId, const std::optional<QString>& body, const QString& fileName,
                         const QString& hash, const QString& mimeType, qint64 sizeBytes);
    // In any state.
    [[nodiscard]] QFuture<std::optional<Attachment>> getAttachment(const QString& id);
    [[nodiscard]] QFuture<QList<Attachment>> liveAttachments();
    [[nodiscard]] QFuture<QList<Attachment>> attachmentsToUpload();
    // Device-local: not recorded for sync, updated time untouched.
    QFuture<void> markUploaded(const QString& id);
    // Live attachments of the task's live comments, oldest first.
    [[nodiscard]] Stream<QList<Attachment>> watchTaskAttachments(const QString& taskId);
    // Tasks with a live comment containing the text (LIKE wildcards in it match literally).
    [[nodiscard]] QFuture<QSet<QString>> taskIdsWithCommentText(const QString& text);
    [[nodiscard]] QFuture<QString> addProjectComment(const QString& projectId, const QString& body);
    QFuture<void> editProjectComment(const QString& id, const QString& body);
    QFuture<void> deleteProjectComment(const QString& id);
    [[nodiscard]] Stream<QList<ProjectComment>> watchProjectComments(const QString& projectId);

    // The log, newest first (same millisecond: latest written first), at most `limit`
    // entries; of one project and of the given events when given (an empty set is every
    // event). Follows the rows that triggers add as well as writes that name `activity`.
    [[nodiscard]] Stream<QList<ActivityEntry>>
    watchActivity(const std::optional<QSet<QString>>& events, int limit,
                  const std::optional<QString>& projectId = std::nullopt);
    // Whether the thing the entry describes is still as the entry left it.
    [[nodiscard]] QFuture<bool> canUndo(const ActivityEntry& entry);
    // The same for each entry, in their order, in one request.
    [[nodiscard]] QFuture<QList<bool>> canUndo(const QList<ActivityEntry>& entries);
    // Reverses the entry through the opposite operation, with that operation's checks;
    // "That can no longer be undone" once its state has moved on.
    QFuture<void> undoActivity(const ActivityEntry& entry);

    // ---- end of reminders, trash, progress, discussion and the activity log.

    // ---- Completion and repeats. A completion always leaves a completion record; a
    // repeating task whose rule has a later occurrence moves there instead of completing.

    // With `withSubtasks`, open descendants are completed too (not for an advance). The empty
    // outcome when the task is missing or already completed.
    [[nodiscard]] QFuture<CompletionOutcome> completeTask(const QString& id, bool withSubtasks = false);
    // Writes back what the outcome changed and removes its completion record.
    QFuture<void> undoCompletion(const CompletionOutcome& outcome);
    // Opens the task and removes its newest completion record.
    QFuture<void> reopenTask(const QString& id);
    // Moves a repeating task to its next occurrence without a completion record; null when
    // it does not repeat or the rule has ended.
    [[nodiscard]] QFuture<std::optional<CompletionOutcome>> skipOccurrence(const QString& id);
    QFuture<void> stopRecurrence(const QString& id);
    // Marks an imported task done without a completion record: the id, or empty.
    [[nodiscard]] QFuture<QList<QString>> setCompleted(const QString& id);
    // Open, untrashed descendants in walk order.
    [[nodiscard]] QFuture<QList<Task>> openDescendants(const QString& id);

    // ---- end of completion and repeats

    // ---- Quick-add planning, copies and bulk operations

    // Parses the line and resolves its project, section, labels and (in a shared project)
    // assignee by name; writes nothing.
    [[nodiscard]] QFuture<QuickAddPlan>
    planQuickAdd(const QString& text, int weekStart,
                 const QString& defaultProjectId = QStringLiteral("inbox"));
    // Creates what the plan lacks when asked (each committed before the task), then adds the
    // task with its labels and reminders in one transaction; gives its id.
    [[nodiscard]] QFuture<QString> addFromPlan(const QuickAddPlan& plan, bool createMissing,
                                               const QList<QString>& extraLabelIds = {},
                                               const std::optional<TaskFields>& fields = std::nullopt);

    // A copy of the task and its live sub-tree, open and unassigned, at the end of the
    // source's siblings; gives the top copy's id.
    [[nodiscard]] QFuture<QString> duplicateTask(const QString& id);
    // Completing, undoing and trashing commit per task: the first refusal ends the walk and
    // the tasks before it stay done; when there are such tasks, completing and trashing fail
    // with a `CompletionRefusal` / `DeletionRefusal` (bulk_refusal.h) that carries what they
    // did. Labels, moves and priorities are one transaction each.
    [[nodiscard]] QFuture<QList<CompletionOutcome>> bulkComplete(const QList<QString>& ids);
    QFuture<void> bulkUndoComplete(const QList<CompletionOutcome>& outcomes);
    // Every id the calls trashed, each once.
    [[nodiscard]] QFuture<QList<QString>> bulkDelete(const QList<QString>& ids);
    QFuture<void> bulkAddLabel(const QList<QString>& ids, const QString& labelId);
    // To the top level of the project, without a section, with their sub-trees.
    QFuture<void> bulkMoveToProject(const QList<QString>& ids, const QString& projectId);
    QFuture<void> bulkSetPriority(const QList<QString>& ids, int priority);

    // ---- end of quick-add planning, copies and bulk operations

private:
    struct HeldToday;
    struct TodayAside;

    // Lives on the thread that built the object; continuations that touch `me` run there.
    std::unique_ptr<QObject> m_context;
    // setMe writes not yet finished, and the user the last one set.
    int m_meWrites = 0;
    std::optional<QString> m_meSet;
    std::unique_ptr<HeldToday> m_heldToday;
    std::unique_ptr<TodayAside> m_todayAside;
};

} // namespace kelvarin
