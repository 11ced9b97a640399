/*
 * Checks and carries out writes to tasks: adding, editing, moving, reordering, trashing,
 * rescheduling, assigning and snoozing. The Repo methods hand their work to the database object
 * and return a future, and many delegate to repo_detail functions that take an open Connection, so
 * that larger operations can combine them. New tasks go through TaskBatch, which validates each
 * one, keeps its rows in memory, may move them to per-table stages, and writes them on flush, with
 * tasks ahead of their label links and comments. Input that breaks a rule throws RuleException. A
 * batch must be flushed after its last add, or rows still kept are not written.
 */
#include "core/recurrence_exception.h"
#include "core/rule_exception.h"
#include "data/repository/internal.h"
#include "data/repository/settings.h"
#include "data/sync_meta.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/recurrence.h"
#include "core/text.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace kelvarin {

namespace {

// Counts the top-level task itself as level 1, the same way taskDepth counts.
constexpr int kMaxLevels = 4;
constexpr int kMaxTitle = 500;
constexpr qint64 kMaxDuration = 14400; // ten days
// Tasks a batch keeps at most before it writes them: enough for full statements, few enough
// that a long file is not held twice.
constexpr qsizetype kMaxKept = 512;
// Tasks a batch stages at most: one statement per table for a whole file of many thousands
// (each statement copies the old pages it changes once), while the staged rows stay a few MB.
constexpr qsizetype kMaxStaged = 16384;
// The row marking a kept task done meets it and sets these.
const QStringList kDoneColumns = {QStringLiteral("completed_at"), QStringLiteral("updated_at")};

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Clamps while the value is still 64 bits wide, so a huge number becomes 4 instead of wrapping
// when narrowed to int.
int clampPriority(qint64 p) {
    return int(std::clamp<qint64>(p, 1, 4));
}

// Keeps the first occurrence of each id and the order of the list: b, a, b gives b, a. Both
// branches give the same result. Without it a repeated label would produce two links for one task.
QList<QString> distinct(const QList<QString>& ids) {
    // A task has a few labels: comparing them costs less than hashing them.
    constexpr qsizetype kFew = 8;
    if (ids.size() <= kFew) {
        QList<QString> out;
        out.reserve(ids.size());
        for (const QString& id : ids) {
            if (!out.contains(id))
                out.append(id);
        }
        return out;
    }
    QList<QString> out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

void insertLabelLinks(Connection& c, const QString& taskId, const QList<QString>& labelIds) {
    for (const QString& labelId : distinct(labelIds))
        insertRow(c, TaskLabelsCompanion::insert(taskId, labelId));
}

// A project without a shared record has no members here, so naming an assignee in it throws
// whoever the person is.
void requireMember(Connection& c, const QString& projectId, const QString& userId) {
    const auto shared = repo_detail::sharedProject(c, projectId);
    if (!shared || !shared->member(userId))
        throw RuleException(QStringLiteral("That person is not in this project."));
}

// The present value, or the stored one when absent.
std::optional<QString> merged(const Value<QString>& v, const std::optional<QString>& stored) {
    // Present but null is an answer of its own: it means the edit clears the field, so the stored
    // value must not come back.
    return v.present() ? v.value() : stored;
}

} // namespace

namespace repo_detail {

// Walks up the parent links and counts the task itself: a top-level task gives 1, its grandchild
// 3. An id without a row also gives 1, so callers that need the task to exist check that
// separately.
int taskDepth(Connection& c, const QString& id) {
    int depth = 0;
    QSet<QString> seen;
    std::optional<QString> current = id;
    while (current) {
        // A loop in the stored links would otherwise keep this walk going forever.
        if (seen.contains(*current))
            throw RuleException(QStringLiteral("Task parents form a loop"));
        seen.insert(*current);
        ++depth;
        auto q = c.select(QStringLiteral("SELECT parent_id FROM tasks WHERE id = ?"), *current);
        if (!q.step() || q.isNull(0))
            break;
        current = q.text(0);
    }
    return depth;
}

// Gives the sort order that places a task last among its siblings. Two statements are needed
// because in SQL "parent_id = NULL" matches no row. Trashed siblings count too, since deleted_at
// is not looked at.
qint64 nextTaskOrder(Connection& c, const QString& projectId, const std::optional<QString>& parentId) {
    auto q = parentId ? c.select(QStringLiteral("SELECT MAX(sort_order) FROM tasks WHERE project_id = ? "
                                                "AND parent_id = ?"),
                                 projectId, *parentId)
                      : c.select(QStringLiteral("SELECT MAX(sort_order) FROM tasks WHERE project_id = ? "
                                                "AND parent_id IS NULL"),
                                 projectId);
    // MAX over no rows still returns one row, holding NULL, so isNull is what detects an empty
    // group. Its first task gets 0.
    if (!q.step() || q.isNull(0))
        return 0;
    return orderAfter(q.int64(0));
}

// Queries the database only for the first task of a group and counts on in memory from there. This
// lets a batch number siblings whose rows are not written yet. Once a group is cached, orders
// written without this object go unnoticed.
qint64 SiblingOrders::take(Connection& c, const QString& projectId, const std::optional<QString>& parentId) {
    auto take = [&](auto& map, const auto& key) {
        auto it = map.find(key);
        if (it == map.end())
            it = map.insert(key, nextTaskOrder(c, projectId, parentId));
        const qint64 order = *it;
        *it = orderAfter(order);
        return order;
    };
    return parentId ? take(m_nested, qMakePair(projectId, *parentId)) : take(m_top, projectId);
}

// Seeds 0, the value nextTaskOrder would give for a group without rows.
void SiblingOrders::startEmpty(const QString& projectId, const QString& parentId) {
    m_nested.insert(qMakePair(projectId, parentId), 0);
}

// Checks the fields as a set, so the caller has to pass the values the task will end up with, not
// just the changed ones. A time may stand without a date if there is a repeat rule. With
// checkRepeat false the rule is not parsed, but its presence still counts for the time.
void checkWhen(const std::optional<QString>& deadline, const std::optional<QString>& dueDate,
               const std::optional<QString>& dueTime, const std::optional<QString>& recurrence,
               const QDateTime& now, bool checkRepeat) {
    if (dueDate && !parseIsoDate(*dueDate))
        throw RuleException(QStringLiteral("Invalid due date"));
    if (deadline && !parseIsoDate(*deadline))
        throw RuleException(QStringLiteral("Invalid deadline"));
    if (dueTime) {
        if (!parseClock(*dueTime))
            throw RuleException(QStringLiteral("Invalid time"));
        if (!dueDate && !recurrence)
            throw RuleException(QStringLiteral("A time needs a date"));
    }
    if (recurrence && checkRepeat) {
        // Turns the parser's exception into a RuleException with the same message, so callers meet
        // one type for rejected input.
        try {
            (void)parseRecurrence(*recurrence, now);
        } catch (const RecurrenceException& e) {
            throw RuleException(e.message());
        }
    }
}

// Null means no duration and passes. The bounds are inclusive: 1 and 14400 minutes (10 × 24 × 60)
// are accepted, 0 and 14401 are not.
void checkDuration(std::optional<qint64> minutes) {
    if (minutes && (*minutes < 1 || *minutes > kMaxDuration))
        throw RuleException(QStringLiteral("A duration is between 1 minute and 10 days"));
}

void insertReminder(Connection& c, const QString& taskId, const ReminderSpec& spec, const QDateTime& now) {
    insertRow(c, RemindersCompanion::insert(now, now, newId(), taskId, spec.encode()));
}

// Orders passed in must outlive the batch, and sharing them lets several writers draw from the
// same counters. Without them m_orders points at the batch's own member, so the batch has to stay
// at its address.
TaskBatch::TaskBatch(Connection& c, std::optional<QString> me, SiblingOrders* orders)
    : m_c(c)
    , m_me(std::move(me))
    , m_orders(orders ? orders : &m_ownOrders)
    // Its ids are fresh: only its own rows marking tasks done meet a row.
    , m_taskStage(TasksCompanion::tableSpec(), InsertMode::Insert, kDoneColumns)
    , m_linkStage(TaskLabelsCompanion::tableSpec(), InsertMode::Insert)
    , m_commentStage(CommentsCompanion::tableSpec(), InsertMode::Insert) {}

AscendingIds::AscendingIds(qsizetype count) {
    m_ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        m_ids.append(newId());
    // The order of SQLite's binary collation: the text is ASCII.
    std::sort(m_ids.begin(), m_ids.end());
}

QString AscendingIds::take() {
    // Moves the id out of the list, so each planned id is handed out once. When more are taken
    // than were planned, newId supplies the rest; those are random and no longer continue the
    // ascending order.
    if (m_next < m_ids.size())
        return std::move(m_ids[m_next++]);
    return newId();
}

// Replaces both lists, so planned ids that were not yet taken are dropped. Call it before the adds
// it is meant for.
void TaskBatch::planIds(qsizetype tasks, qsizetype comments) {
    m_taskIds = AscendingIds(tasks);
    m_commentIds = AscendingIds(comments);
}

// Reads the setting on first use and remembers it for the life of the batch. When true, tasks are
// not kept across adds, and completions and comments are written directly rather than held back.
bool TaskBatch::keepsTableOrder() {
    if (!m_keepOrder)
        m_keepOrder = metaGet(m_c, meta::kCapture) == QStringLiteral("1");
    return *m_keepOrder;
}

// Validates one task and keeps its row and label links, returning the id before the row is
// necessarily in the database. The returned id can be used at once as the parent of a later add,
// or with complete and comment. The new task's id is drawn and its rows are appended only after
// its checks have passed, so a rejected task leaves none of its own behind.
QString TaskBatch::add(const QString& title, const NewTask& a) {
    // The outbox numbers its rows across tables: the kept task goes first, with its links.
    if (!m_tasks.isEmpty() && keepsTableOrder())
        flush();
    // Here rather than after the last add, so that a task marked done right after it was
    // added is still kept.
    if (m_tasks.size() >= kMaxKept)
        stage();
    // Only a repeat rule reads the time of the check.
    QDateTime checkedAt;
    std::optional<QDate> today;
    bool repeatKnown = false;
    if (a.recurrence) {
        checkedAt = Clock::now();
        today = checkedAt.date();
        const auto known = m_readableRepeats.constFind(*a.recurrence);
        // A rule counts as known only for the day it was parsed, because parsing is given the
        // current time. A batch that runs past midnight parses it again.
        repeatKnown = known != m_readableRepeats.constEnd() && *known == *today;
    }
    checkWhen(a.deadline, a.dueDate, a.dueTime, a.recurrence, checkedAt, !repeatKnown);
    // Reached only if checkWhen did not throw, so the cache holds readable rules only.
    if (a.recurrence && !repeatKnown)
        m_readableRepeats.insert(*a.recurrence, *today);
    checkDuration(a.durationMinutes ? std::optional<qint64>(*a.durationMinutes) : std::nullopt);
    const QString text = trimmed(title);
    if (text.isEmpty())
        throw RuleException(QStringLiteral("A task needs a title"));
    // size() counts UTF-16 units of the trimmed title, so a character outside the basic plane,
    // such as most emoji, uses two of the 500.
    if (text.size() > kMaxTitle)
        throw RuleException(QStringLiteral("Titles are limited to 500 characters"));
    QString projectId = a.projectId;
    std::optional<QString> sectionId = a.sectionId;
    int depth = 1;
    // A sub-task takes project and section from its parent; those given in the arguments are
    // overridden.
    if (a.parentId) {
        // Parents from this batch must be looked up here first, since their rows may still be in
        // memory where getTask would not find them. It also saves the depth walk.
        const auto made = m_made.constFind(*a.parentId);
        int parentDepth = 0;
        if (made != m_made.constEnd()) {
            projectId = made->projectId;
            sectionId = made->sectionId;
            parentDepth = made->depth;
        } else {
            const auto parent = getTask(m_c, *a.parentId);
            if (!parent)
                throw RuleException(QStringLiteral("Parent task not found"));
            parentDepth = taskDepth(m_c, *a.parentId);
            projectId = parent->projectId;
            sectionId = parent->sectionId;
        }
        // A parent at depth 3 allows a child at 4; a parent at depth 4 would give 5 and is
        // refused.
        if (parentDepth + 1 > kMaxLevels)
            throw RuleException(QStringLiteral("Sub-tasks go at most 4 levels deep"));
        depth = parentDepth + 1;
    }
    // Nothing this operation writes changes a project's rights.
    if (!m_editable.contains(projectId)) {
        // Remembered only after the check passes. It tests the final project, after the parent has
        // had its say.
        requireEdit(m_c, projectId);
        m_editable.insert(projectId);
    }
    if (a.assigneeId)
        requireMember(m_c, projectId, *a.assigneeId);

    const QString id = m_taskIds.take();
    // Stored as epoch seconds: a local time would be converted again for each column.
    const QDateTime now = Clock::nowUtc();
    TasksCompanion row = TasksCompanion::insert(now, now, id, text, projectId);
    row.description = a.description;
    row.sectionId = sectionId;
    row.parentId = a.parentId;
    row.priority = qint64(clampPriority(a.priority));
    row.dueDate = a.dueDate;
    row.dueTime = a.dueTime;
    row.recurrence = a.recurrence;
    row.deadline = a.deadline;
    row.durationMinutes =
        a.durationMinutes ? Value<qint64>(qint64(*a.durationMinutes)) : Value<qint64>(std::nullopt);
    row.assigneeId = a.assigneeId;
    // The assigner is recorded only together with an assignee.
    row.assignedBy = a.assigneeId ? m_me : std::nullopt;
    row.sortOrder = m_orders->take(m_c, projectId, a.parentId);
    // Given, though null, so that a row marking the task done has the same columns.
    row.completedAt = std::nullopt;
    m_tasks.append(insertColumnsOf(row));
    // A fresh id has no children: sub-tasks the same operation adds below it need no query.
    m_orders->startEmpty(projectId, id);
    // Records where the row lies in m_tasks and under which flush number. Both are needed later:
    // the index is meaningful only while m_flushes still has this value.
    m_made.insert(id, Made{projectId, sectionId, depth, false, m_tasks.size() - 1, m_flushes});
    for (const QString& labelId : distinct(a.labelIds))
        m_links.append(insertColumnsOf(TaskLabelsCompanion::insert(id, labelId)));
    // Reminders are not batched but inserted straight away, so the task row they refer to has to
    // be written first. As a result a later complete for this task updates the stored row.
    if (!a.reminders.isEmpty()) {
        flush();
        for (const ReminderSpec& spec : a.reminders)
            insertReminder(m_c, id, spec, now);
    }
    return id;
}

// Takes one of three ways: a task from elsewhere goes through setCompleted, one whose row has left
// m_tasks is marked in the database, and one still kept gets a second row in memory. A repeated
// call for a task of this batch does nothing.
void TaskBatch::complete(const QString& id) {
    const auto made = m_made.find(id);
    if (made == m_made.end()) {
        flush();
        (void)setCompleted(m_c, id);
        return;
    }
    if (made->done)
        return;
    made->done = true;
    // After a stage or flush, m_tasks starts again from empty, so an old index would point at
    // another task. For example, a task kept at index 3 under flush number 0 must not be looked up
    // there once m_flushes is 1. Flushing first makes sure the row exists for markCompleted to
    // change.
    if (made->keptFor != m_flushes || made->kept < 0 || keepsTableOrder()) {
        flush();
        markCompleted(m_c, id);
        return;
    }
    // The task's row once more, done: its insert meets the kept row and sets what
    // markCompleted sets, in the same place among the rows (and their log entries).
    const SqlValue now = sqlValue(Clock::nowUtc());
    // A copy, because the first row has to stay as it is and the append below may move the list's
    // storage.
    ColumnMap done = m_tasks[made->kept];
    for (ColumnEntry& e : done) {
        if (e.column == QLatin1String("completed_at") || e.column == QLatin1String("updated_at"))
            e.value = now;
    }
    m_tasks.append(std::move(done));
    // Tells flush that two rows now share an id, so that the insert has to update the done columns
    // on conflict instead of failing.
    m_completes = true;
}

void TaskBatch::comment(const QString& taskId, const QString& body) {
    // For a task that is not from this batch, insertComment does the work. The flush before it
    // makes the direct insert follow the rows kept so far.
    if (!m_made.contains(taskId) || keepsTableOrder()) {
        flush();
        (void)insertComment(m_c, taskId, body, m_me);
        return;
    }
    // The task is this batch's: it exists and its project's edit right was checked.
    m_comments.append(insertColumnsOf(newComment(m_commentIds.take(), taskId, body, m_me)));
}

// To be called before writing something outside the batch, so that kept rows are logged ahead of
// it. When no table order is kept it does nothing.
void TaskBatch::beforeOtherWrite() {
    if (keepsTableOrder())
        flush();
}

// Empties the kept lists into the stages without necessarily writing to the tables. The new flush
// number invalidates every index held in m_made. m_completes can be reset because the task stage
// was built with the done columns and handles repeated ids anyway.
void TaskBatch::stage() {
    ++m_flushes;
    m_completes = false;
    m_taskStage.add(m_c, std::exchange(m_tasks, {}));
    m_linkStage.add(m_c, std::exchange(m_links, {}));
    m_commentStage.add(m_c, std::exchange(m_comments, {}));
    // Only task rows are counted, including the second rows of completed tasks; links and comments
    // are written along with them whatever their number.
    if (m_taskStage.size() >= kMaxStaged)
        writeStages();
}

void TaskBatch::writeStages() {
    // Tasks come first so that links and comments follow the rows they refer to.
    m_taskStage.write(m_c);
    m_linkStage.write(m_c);
    m_commentStage.write(m_c);
}

void TaskBatch::flush() {
    // Once something is staged, the kept rows must go through the stages too: a completion or
    // comment written directly could otherwise overtake the rows staged before it. With empty
    // stages the rows go straight to the tables below.
    if (m_taskStage.size() > 0 || m_linkStage.size() > 0 || m_commentStage.size() > 0) {
        stage();
        writeStages();
        return;
    }
    // Cleared first: a failed write leaves nothing to write again.
    const QList<ColumnMap> tasks = std::exchange(m_tasks, {});
    const QList<ColumnMap> links = std::exchange(m_links, {});
    const QList<ColumnMap> comments = std::exchange(m_comments, {});
    const bool completes = std::exchange(m_completes, false);
    ++m_flushes;
    schema::insertColumnRows(m_c, TasksCompanion::tableSpec(), tasks, InsertMode::Insert,
                             completes ? kDoneColumns : QStringList{});
    schema::insertColumnRows(m_c, TaskLabelsCompanion::tableSpec(), links, InsertMode::Insert);
    schema::insertColumnRows(m_c, CommentsCompanion::tableSpec(), comments, InsertMode::Insert);
}

QString addTask(Connection& c, const QString& title, const NewTask& a, const std::optional<QString>& me,
                SiblingOrders* orders) {
    TaskBatch batch(c, me, orders);
    const QString id = batch.add(title, a);
    batch.flush();
    return id;
}

// Writes only the fields the edit carries, with updated_at. Dates, time and repeat rule are
// checked as they will stand after the edit: clearing the date of a task that keeps a time but has
// no repeat rule throws. An edit touching none of these four skips that check.
void updateTask(Connection& c, const QString& id, const TaskEdit& e) {
    requireEditTask(c, id);
    if (e.title && trimmed(*e.title).isEmpty())
        throw RuleException(QStringLiteral("A task needs a title"));
    if (e.durationMinutes.present())
        checkDuration(e.durationMinutes.value());
    if (e.dueDate.present() || e.dueTime.present() || e.recurrence.present() || e.deadline.present()) {
        if (const auto stored = getTask(c, id)) {
            checkWhen(merged(e.deadline, stored->deadline), merged(e.dueDate, stored->dueDate),
                      merged(e.dueTime, stored->dueTime), merged(e.recurrence, stored->recurrence),
                      Clock::now());
        }
    }
    TasksCompanion row;
    if (e.title)
        row.title = trimmed(*e.title);
    if (e.description)
        row.description = *e.description;
    if (e.priority)
        row.priority = qint64(clampPriority(*e.priority));
    row.dueDate = e.dueDate;
    row.dueTime = e.dueTime;
    row.recurrence = e.recurrence;
    row.deadline = e.deadline;
    row.durationMinutes = e.durationMinutes;
    row.updatedAt = Clock::now();
    const int changed = updateRows(c, row, QStringLiteral("id = ?"), {id});
    // Links of a task without a row would be orphans.
    if (e.labelIds && changed > 0) {
        c.execute(QStringLiteral("DELETE FROM task_labels WHERE task_id = ?"), id);
        insertLabelLinks(c, id, *e.labelIds);
    }
}

// Moves a task with its whole sub-tree and places it last in the new group. A given parent decides
// project and section, overriding the arguments. A task without a row is left alone. The checks
// come before the first update.
void moveTask(Connection& c, const QString& id, const QString& projectId,
              const std::optional<QString>& sectionId, const std::optional<QString>& parentId,
              SiblingOrders* orders) {
    requireEditTask(c, id);
    requireEdit(c, projectId);
    if (!getTask(c, id))
        return;
    const QList<Task> below = descendants(c, id);

    QString targetProject = projectId;
    std::optional<QString> targetSection = sectionId;
    if (parentId) {
        // Placing a task under itself or a descendant would close a loop in the parent links,
        // which taskDepth then refuses.
        const bool inside = *parentId == id || std::any_of(below.begin(), below.end(),
                                                           [&](const Task& t) { return t.id == *parentId; });
        if (inside)
            throw RuleException(QStringLiteral("A task cannot go inside itself"));
        const auto parent = getTask(c, *parentId);
        if (!parent)
            throw RuleException(QStringLiteral("Parent task not found"));
        targetProject = parent->projectId;
        targetSection = parent->sectionId;
        // The task lands in the parent's project: that project's rights count too.
        if (targetProject != projectId)
            requireEdit(c, targetProject);
    }

    // Height of the sub-tree: every descendant was found under its parent, so each chain
    // of parent links leads back to the moved task.
    QHash<QString, int> level{{id, 0}};
    int height = 0;
    for (const Task& t : below) {
        // Needs parents ahead of their children in the list: a parent not yet in the map would
        // count as level 0 and make the sub-tree look too shallow.
        const int l = level.value(t.parentId.value_or(QString()), 0) + 1;
        level.insert(t.id, l);
        height = std::max(height, l);
    }
    const int landing = parentId ? taskDepth(c, *parentId) + 1 : 1;
    // A task with a child and a grandchild has height 2. Under a parent at depth 1 it lands on 2,
    // making 4, which fits; under a parent at depth 2 it lands on 3, making 5, which is refused.
    if (height + landing > kMaxLevels)
        throw RuleException(QStringLiteral("That would nest sub-tasks deeper than 4 levels"));

    const qint64 order =
        orders ? orders->take(c, targetProject, parentId) : nextTaskOrder(c, targetProject, parentId);
    const QDateTime now = Clock::now();
    c.execute(
        QStringLiteral("UPDATE tasks SET project_id = ?, section_id = ?, parent_id = ?, sort_order = ?, "
                       "updated_at = ? WHERE id = ?"),
        targetProject, targetSection, parentId, order, now, id);
    // Descendants follow into the new project and section but keep their parent and sort order, so
    // the shape of the sub-tree is unchanged.
    for (const Task& t : below) {
        c.execute(
            QStringLiteral("UPDATE tasks SET project_id = ?, section_id = ?, updated_at = ? WHERE id = ?"),
            targetProject, targetSection, now, t.id);
    }
}

// Makes each task's position in the list its sort order. With stored orders 0, 2, 1 the first task
// is skipped and the others become 1 and 2. Skipped tasks get neither an edit check nor a new
// updated_at.
void reorderTasks(Connection& c, const QList<QString>& ids) {
    QList<std::optional<qint64>> orders;
    orders.reserve(ids.size());
    for (const QString& id : ids) {
        auto q = c.select(QStringLiteral("SELECT sort_order FROM tasks WHERE id = ?"), id);
        orders.append(q.step() ? std::optional<qint64>(q.int64(0)) : std::nullopt);
    }
    for (qsizetype p = 0; p < ids.size(); ++p) {
        if (orders[p] == qint64(p))
            continue;
        requireEditTask(c, ids[p]);
        c.execute(QStringLiteral("UPDATE tasks SET sort_order = ?, updated_at = ? WHERE id = ?"), qint64(p),
                  Clock::now(), ids[p]);
    }
}

// Trashes a task and its descendants by setting deleted_at; the rows stay. The returned ids are
// just those this call trashed, because sub-tasks already in the trash keep their earlier time and
// are left out.
QList<QString> deleteTask(Connection& c, const QString& id) {
    requireEditTask(c, id);
    const QDateTime now = Clock::now();
    QList<Task> rows;
    if (auto task = getTask(c, id))
        rows.append(std::move(*task));
    rows.append(descendants(c, id));
    QList<QString> trashed;
    for (const Task& t : rows) {
        if (t.deletedAt)
            continue;
        c.execute(QStringLiteral("UPDATE tasks SET deleted_at = ?, updated_at = ? WHERE id = ?"), now, now,
                  t.id);
        trashed.append(t.id);
    }
    return trashed;
}

} // namespace repo_detail

QFuture<QString> Repo::addTask(const QString& title, const NewTask& args) {
    // Captures copies, including one of the member me, because the work may run after this call
    // has returned.
    return db.transaction(
        [title, args, me = me](Connection& c) { return repo_detail::addTask(c, title, args, me); });
}

QFuture<void> Repo::updateTask(const QString& id, const TaskEdit& edit) {
    return db.transaction([id, edit](Connection& c) { repo_detail::updateTask(c, id, edit); });
}

QFuture<void> Repo::moveTask(const QString& id, const QString& projectId,
                             const std::optional<QString>& sectionId,
                             const std::optional<QString>& parentId) {
    return db.transaction(
        [=](Connection& c) { repo_detail::moveTask(c, id, projectId, sectionId, parentId); });
}

// Keeps project and section and drops the parent, so the task lands last among the project's
// top-level tasks.
QFuture<void> Repo::promoteToTopLevel(const QString& id) {
    return db.transaction([id](Connection& c) {
        if (const auto task = repo_detail::getTask(c, id))
            repo_detail::moveTask(c, id, task->projectId, task->sectionId, std::nullopt);
    });
}

// Applies what dropping a task on a group means for the current grouping, then optionally the new
// order. The reorder has a transaction of its own and must come second, since a move assigns a
// last-place sort order that it then replaces.
QFuture<void> Repo::moveToGroup(const QString& taskId, const GroupKey& key,
                                const std::optional<QList<QString>>& orderedIds) {
    return db.run([taskId, key, orderedIds](Connection& c) {
        const auto task = repo_detail::getTask(c, taskId);
        if (!task)
            return;
        c.transaction([&] {
            switch (key.grouping) {
            case Grouping::none:
                break;
            case Grouping::section:
                if (key.id != task->sectionId)
                    repo_detail::moveTask(c, taskId, task->projectId, key.id, task->parentId);
                break;
            case Grouping::date:
                // The overdue group stands for no single date, so dropping a task there leaves its
                // date unchanged.
                if (key.id != QStringLiteral("overdue")) {
                    TaskEdit edit;
                    edit.dueDate = key.id;
                    // No key means no date. The time has to go with it, since updateTask refuses a
                    // time that has neither date nor repeat rule.
                    if (!key.id) {
                        edit.dueTime = std::nullopt;
                        edit.recurrence = std::nullopt;
                    }
                    repo_detail::updateTask(c, taskId, edit);
                }
                break;
            case Grouping::priority: {
                TaskEdit edit;
                const auto n = key.id ? settings::parseDecimal(*key.id) : std::nullopt;
                // A missing or unreadable key gives 4; a readable one is clamped, so "0" becomes 1
                // and "9" becomes 4.
                edit.priority = n ? clampPriority(*n) : 4;
                repo_detail::updateTask(c, taskId, edit);
                break;
            }
            case Grouping::label:
                // Adds the group's label to those the task has. updateTask replaces the whole set,
                // so the present labels are read first, in rowid order, to keep their sequence.
                // The group without a label changes nothing.
                if (key.id) {
                    QList<QString> labels;
                    auto q = c.select(
                        QStringLiteral("SELECT label_id FROM task_labels WHERE task_id = ? ORDER BY rowid"),
                        taskId);
                    while (q.step())
                        labels.append(q.text(0));
                    if (!labels.contains(*key.id))
                        labels.append(*key.id);
                    TaskEdit edit;
                    edit.labelIds = labels;
                    repo_detail::updateTask(c, taskId, edit);
                }
                break;
            case Grouping::project:
                // The old section and parent belong to the old project, so both are dropped and
                // the task arrives at the top level.
                if (key.id && *key.id != task->projectId)
                    repo_detail::moveTask(c, taskId, *key.id, std::nullopt, std::nullopt);
                break;
            }
        });
        if (orderedIds)
            c.transaction([&] { repo_detail::reorderTasks(c, *orderedIds); });
    });
}

QFuture<QList<QString>> Repo::deleteTask(const QString& id) {
    return db.transaction([id](Connection& c) { return repo_detail::deleteTask(c, id); });
}

QFuture<void> Repo::reorderTasks(const QList<QString>& ids) {
    return db.transaction([ids](Connection& c) { repo_detail::reorderTasks(c, ids); });
}

QFuture<void> Repo::setDueDates(const QList<QPair<QString, std::optional<QString>>>& dates) {
    return db.transaction([dates](Connection& c) {
        // Rights are checked for the whole list before the first row changes.
        for (const auto& [id, date] : dates)
            repo_detail::requireEditTask(c, id);
        for (const auto& [id, date] : dates) {
            if (date) {
                c.execute(QStringLiteral("UPDATE tasks SET due_date = ?, updated_at = ? WHERE id = ?"), *date,
                          Clock::now(), id);
            } else {
                // A time without a date only stands beside a repeat rule.
                c.execute(QStringLiteral(
                              "UPDATE tasks SET due_date = NULL, due_time = CASE WHEN recurrence IS NULL "
                              "THEN NULL ELSE due_time END, updated_at = ? WHERE id = ?"),
                          Clock::now(), id);
            }
        }
    });
}

QFuture<void> Repo::rescheduleTasks(const QList<QString>& ids, const QString& date) {
    return db.transaction([ids, date](Connection& c) {
        if (!parseIsoDate(date))
            throw RuleException(QStringLiteral("Invalid date"));
        for (const QString& id : ids)
            repo_detail::requireEditTask(c, id);
        const QDateTime now = Clock::now();
        // Sets only the date; time and repeat rule stay. One timestamp serves the whole list.
        for (const QString& id : ids)
            c.execute(QStringLiteral("UPDATE tasks SET due_date = ?, updated_at = ? WHERE id = ?"), date, now,
                      id);
    });
}

// A null assignee clears both the assignee and who assigned it. The membership check uses the
// project the task is in now, and a task without a row is ignored.
QFuture<void> Repo::assignTask(const QString& taskId, const std::optional<QString>& assigneeId) {
    return db.transaction([taskId, assigneeId, me = me](Connection& c) {
        const auto task = repo_detail::getTask(c, taskId);
        if (!task)
            return;
        repo_detail::requireEdit(c, task->projectId);
        if (assigneeId)
            requireMember(c, task->projectId, *assigneeId);
        c.execute(
            QStringLiteral("UPDATE tasks SET assignee_id = ?, assigned_by = ?, updated_at = ? WHERE id = ?"),
            assigneeId, assigneeId ? me : std::nullopt, Clock::now(), taskId);
    });
}

QFuture<void> Repo::snoozeTask(const QString& taskId, const std::optional<QDateTime>& until) {
    return db.run([taskId, until](Connection& c) {
        c.execute(QStringLiteral("UPDATE tasks SET snoozed_until = ?, updated_at = ? WHERE id = ?"), until,
                  Clock::now(), taskId);
    });
}

QFuture<void> Repo::setTaskCollapsed(const QString& taskId, bool collapsed) {
    return db.run([taskId, collapsed](Connection& c) {
        // Leaves updated_at alone, so folding a task does not make it look edited.
        c.execute(QStringLiteral("UPDATE tasks SET is_collapsed = ? WHERE id = ?"), collapsed, taskId);
    });
}

} // namespace kelvarin
