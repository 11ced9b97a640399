/*
 * Tests how the repository empties and restores the trash: the purge of old rows, permanent
 * deletion, the trash list, restoring, and the refusal a viewer gets. Each test writes rows
 * straight into the database with chosen deletion times, calls the repository, then checks the
 * result by counting rows or reading tasks back. The fixture's helpers hang a fixed set of
 * dependent rows on a task and count them afterwards, so a deletion that leaves some behind shows
 * up as a wrong number.
 */
#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Compared with the whole failure text, so a change of wording in the repository has to be made
// here too.
const QString readOnly =
    QStringLiteral("You can only look at this shared project: your role is \"Read only\".");

// In seconds, to match the epoch seconds that now() returns.
constexpr qint64 kDay = 86400;

} // namespace

class Trash : public RepoTest {
protected:
    qint64 now() { return toEpochSeconds(Clock::now()); }
    // The id doubles as the name. Without a deletion time the project is live.
    void project(const QString& id, std::optional<qint64> deletedAt = std::nullopt) {
        exec(s("INSERT INTO projects (created_at, updated_at, deleted_at, id, name, color) VALUES (1, 1, ?, "
               "?, ?, 0)"),
             {sqlValue(deletedAt), id, id});
    }
    // A task with a label link, a reminder, a completion, a live and a trashed comment,
    // an attachment on each comment and a reaction.
    void hangings(const QString& taskId) {
        link(taskId, s("lab"));
        exec(
            s("INSERT INTO reminders (created_at, updated_at, id, task_id, spec) VALUES (1, 1, ?, ?, '30m')"),
            {QString(taskId + s("-rem")), taskId});
        exec(s("INSERT INTO completions (id, task_id, completed_at) VALUES (?, ?, 5)"),
             {QString(taskId + s("-done")), taskId});
        // The live and the trashed comment let the tests show that both go with their task. The
        // std::string in the comparison below matters: two bare char pointers would be compared by
        // address, not by text.
        for (const char* kind : {"-c1", "-c2"}) {
            const QString comment = taskId + s(kind);
            exec(s("INSERT INTO comments (created_at, updated_at, deleted_at, id, task_id, body) VALUES (1, "
                   "1, ?, ?, "
                   "?, 'hi')"),
                 {kind == std::string("-c2") ? sqlValue(qint64(3)) : SqlValue(), comment, taskId});
            exec(s("INSERT INTO attachments (created_at, updated_at, id, comment_id, file_name, hash) VALUES "
                   "(1, 1, "
                   "?, ?, 'f.txt', 'h')"),
                 {QString(comment + s("-att")), comment});
        }
        exec(s("INSERT INTO reactions (id, comment_id, user_id, emoji, created_at) VALUES (?, ?, 'u', 'x', "
               "1)"),
             {QString(taskId + s("-react")), QString(taskId + s("-c1"))});
    }
    // How many rows of each kind hang on the task.
    qint64 hung(const QString& taskId) {
        const QList<SqlValue> args{taskId};
        return count(s("SELECT COUNT(*) FROM task_labels WHERE task_id = ?"), args) +
               count(s("SELECT COUNT(*) FROM reminders WHERE task_id = ?"), args) +
               count(s("SELECT COUNT(*) FROM completions WHERE task_id = ?"), args) +
               count(s("SELECT COUNT(*) FROM comments WHERE task_id = ?"), args) +
               count(s("SELECT COUNT(*) FROM attachments WHERE comment_id LIKE ? || '-c%'"), args);
    }
    bool exists(const char* table, const QString& id) {
        // A table name cannot be bound as a parameter, so it is joined into the text; the id is
        // bound.
        return count(s("SELECT COUNT(*) FROM ") + s(table) + s(" WHERE id = ?"), {id}) == 1;
    }
};

TEST_F(Trash, PurgeTakesWhatWasTrashedMoreThanThirtyDaysAgo) {
    project(s("work"));
    project(s("old-project"), now() - 31 * kDay);
    project(s("recent-project"), now() - 29 * kDay);
    // Trashed 40 days ago, well past the limit, yet the inbox must survive.
    exec(s("UPDATE projects SET deleted_at = ? WHERE id = 'inbox'"), {now() - 40 * kDay});
    // purged is the expected outcome. The cutoff is strict: a task trashed exactly 30 days ago
    // stays, one of 31 days goes. Descendants go with a purged ancestor at any depth, even when
    // they are not trashed themselves, as "grandchild" shows.
    struct Row {
        const char* id;
        std::optional<qint64> deletedAt;
        const char* parent;
        bool purged;
    } rows[] = {
        {"old", now() - 31 * kDay, nullptr, true},
        {"old-child", now() - 31 * kDay, "old", true},
        {"restored-child", std::nullopt, "old", true}, // restored on its own, goes with its parent
        {"grandchild", std::nullopt, "restored-child", true},
        {"at-cutoff", now() - 30 * kDay, nullptr, false},
        {"recent", now() - 29 * kDay, nullptr, false},
        {"live", std::nullopt, nullptr, false},
        {"in-old-project", std::nullopt, nullptr, false}, // a live task of a purged project stays
    };
    for (const Row& r : rows) {
        insert({.id = s(r.id),
                .projectId = s(r.id) == s("in-old-project") ? s("old-project") : s("work"),
                .parentId = r.parent ? std::optional<QString>(s(r.parent)) : std::nullopt,
                .deletedAt = r.deletedAt});
        hangings(s(r.id));
    }
    // Drops whatever the setup queued, so that the count of 0 below speaks for the purge alone.
    exec(s("DELETE FROM outbox"));

    await(m_repo->purgeOldTrash());

    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(exists("tasks", s(r.id)), !r.purged);
        EXPECT_EQ(hung(s(r.id)), r.purged ? 0 : 7);
    }
    // Reactions on removed comments stay; so do projects' other rows.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM reactions")), 8);
    EXPECT_FALSE(exists("projects", s("old-project")));
    EXPECT_TRUE(exists("projects", s("recent-project")));
    EXPECT_TRUE(exists("projects", s("inbox")));
    EXPECT_TRUE(exists("projects", s("work")));
    // Nothing of the purge is sent, and capture is back on for what follows.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM outbox")), 0);
    EXPECT_EQ(await(m_db->metaGet(s("capture"))), s("1"));
    // An ordinary change after the purge must be queued again, which shows that capture really
    // works and not just that the flag reads 1.
    await(m_repo->addComment(s("live"), s("after")));
    EXPECT_GT(count(s("SELECT COUNT(*) FROM outbox")), 0);
}

// The purge has to put back the value it found; always setting the flag to 1 would fail here.
TEST_F(Trash, PurgeLeavesCaptureOffWhenItWasOff) {
    await(m_db->metaSet(s("capture"), s("0")));
    insert({.id = s("old"), .deletedAt = now() - 31 * kDay});
    await(m_repo->purgeOldTrash());
    EXPECT_FALSE(exists("tasks", s("old")));
    EXPECT_EQ(await(m_db->metaGet(s("capture"))), s("0"));
}

TEST_F(Trash, DeleteForeverTakesTheWholeSubTree) {
    insert({.id = s("t"), .deletedAt = 10});
    // Not trashed itself, so the list below shows just "t", but it must still go with its parent.
    insert({.id = s("child"), .parentId = s("t")});
    insert({.id = s("other")});
    for (const char* id : {"t", "child", "other"})
        hangings(s(id));
    Recorder<TaskList> trashed(m_repo->watchTrashedTasks());
    EXPECT_EQ(ids(trashed.next()), QStringList{s("t")});

    await(m_repo->deleteTaskForever(s("t")));

    EXPECT_FALSE(exists("tasks", s("t")));
    EXPECT_FALSE(exists("tasks", s("child")));
    EXPECT_EQ(hung(s("t")) + hung(s("child")), 0);
    EXPECT_EQ(hung(s("other")), 7);
    // The watch was opened before the deletion, so it also has to report the change.
    EXPECT_TRUE(ids(trashed.latest()).isEmpty());
}

TEST_F(Trash, WatchTrashedTasksNewestFirst) {
    insert({.id = s("a"), .deletedAt = 10});
    insert({.id = s("b"), .completedAt = 5, .deletedAt = 30});
    insert({.id = s("c"), .parentId = s("a"), .deletedAt = 20});
    insert({.id = s("live")});
    Recorder<TaskList> trashed(m_repo->watchTrashedTasks());
    // Ordered by deletion time: 30, 20, 10. A completed task and a child of a trashed parent are
    // listed in their own right.
    EXPECT_EQ(ids(trashed.next()), (QStringList{s("b"), s("c"), s("a")}));
}

TEST_F(Trash, RestoreBringsBackOnlyTheListedRows) {
    project(s("work"));
    project(s("binned"), 5);
    insert({.id = s("parent"), .projectId = s("work"), .sectionId = s("sec"), .deletedAt = 10});
    insert({.id = s("child"),
            .projectId = s("work"),
            .parentId = s("parent"),
            .sectionId = s("sec"),
            .deletedAt = 10});
    insert({.id = s("in-binned"), .projectId = s("binned"), .sectionId = s("s2"), .deletedAt = 10});
    // Neither the project "purged" nor the parent "gone" has a row.
    insert({.id = s("orphan"), .projectId = s("purged"), .parentId = s("gone"), .deletedAt = 10});

    // The unknown id must not make the call fail or hold back the others.
    await(m_repo->restoreTasks({s("child"), s("in-binned"), s("orphan"), s("no-such-task")}));

    const Task child = *await(m_repo->getTask(s("child")));
    EXPECT_EQ(child.deletedAt, std::nullopt);
    // Equality needs a clock that stands still between the restore and this check.
    EXPECT_EQ(child.updatedAt, Clock::now());
    EXPECT_EQ(child.parentId, s("parent")); // its parent stays trashed, the link stays
    EXPECT_EQ(child.sectionId, s("sec"));
    EXPECT_TRUE(await(m_repo->getTask(s("parent")))->deletedAt);
    // A task whose project is trashed or absent moves to the inbox and loses its section.
    for (const char* id : {"in-binned", "orphan"}) {
        SCOPED_TRACE(id);
        const Task t = *await(m_repo->getTask(s(id)));
        EXPECT_EQ(t.deletedAt, std::nullopt);
        EXPECT_EQ(t.projectId, s("inbox"));
        EXPECT_EQ(t.sectionId, std::nullopt);
    }
    // The parent link is kept even though it points to no row.
    EXPECT_EQ(await(m_repo->getTask(s("orphan")))->parentId, s("gone"));
}

TEST_F(Trash, ViewersCannotRestoreOrDeleteForever) {
    share(s("viewed"), s("viewer"));
    insert({.id = s("mine"), .deletedAt = 10});
    insert({.id = s("theirs"), .projectId = s("viewed"), .deletedAt = 10});
    hangings(s("theirs"));
    // One task that may not be changed refuses the whole list, including "mine".
    EXPECT_EQ(failure(m_repo->restoreTasks({s("mine"), s("theirs")})), readOnly);
    EXPECT_TRUE(await(m_repo->getTask(s("mine")))->deletedAt); // checked before any row comes back
    EXPECT_EQ(failure(m_repo->deleteTaskForever(s("theirs"))), readOnly);
    // The refused deletion must not have removed any dependent rows either.
    EXPECT_EQ(hung(s("theirs")), 7);
    // The start-up purge is housekeeping of this device and still takes it once it is old.
    exec(s("UPDATE tasks SET deleted_at = ? WHERE id = 'theirs'"), {now() - 31 * kDay});
    await(m_repo->purgeOldTrash());
    EXPECT_FALSE(exists("tasks", s("theirs")));
}
