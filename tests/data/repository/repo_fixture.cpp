/*
 * Sets up a database file and a repository for each test, with helpers that write and read rows by
 * plain SQL, past the repository's own checks. Each helper that touches the database waits for its
 * statement, so its effect is in place by the next line of the test.
 */
#include "repo_fixture.h"

namespace kelvarin::test {

RepoTest::RepoTest() {
    m_db = std::make_unique<AppDatabase>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
    // As on a paired device, so that writes show in the outbox.
    await(m_db->metaSet(QStringLiteral("capture"), QStringLiteral("1")));
    // Both tables are emptied after capture is switched on, so a test finds only its own writes in
    // them.
    exec(QStringLiteral("DELETE FROM outbox"));
    exec(QStringLiteral("DELETE FROM activity"));
    m_repo = std::make_unique<Repo>(*m_db);
}

// The repository was built on a reference to the database, so it has to go first.
RepoTest::~RepoTest() {
    m_repo.reset();
    m_db.reset();
}

void RepoTest::exec(const QString& sql, const QList<SqlValue>& args) {
    await(m_db->run([sql, args](Connection& c) {
        auto q = c.prepare(sql, Announce::No);
        q.bindList(args);
        q.execute();
    }));
}

// Gives -1 when the query returns no row, which keeps that apart from a count of zero.
qint64 RepoTest::count(const QString& sql, const QList<SqlValue>& args) {
    return await(m_db->run([sql, args](Connection& c) -> qint64 {
        auto q = c.prepare(sql, Announce::No);
        q.bindList(args);
        return q.step() ? q.int64(0) : -1;
    }));
}

// Gives nullopt both for no row and for a NULL in the first column.
std::optional<QString> RepoTest::text(const QString& sql, const QList<SqlValue>& args) {
    return await(m_db->run([sql, args](Connection& c) -> std::optional<QString> {
        auto q = c.prepare(sql, Announce::No);
        q.bindList(args);
        if (!q.step() || q.isNull(0))
            return std::nullopt;
        return q.text(0);
    }));
}

// The title is always "Task " plus the id, so tests can recognise a copy whose id is new.
// createdAt fills updated_at too.
void RepoTest::insert(const TaskRow& r) {
    exec(QStringLiteral(
             "INSERT INTO tasks (created_at, updated_at, deleted_at, id, title, project_id, parent_id, "
             "section_id, due_date, due_time, recurrence, priority, sort_order, completed_at, assignee_id) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {sqlValue(r.createdAt), sqlValue(r.createdAt), sqlValue(r.deletedAt), sqlValue(r.id),
          sqlValue(QStringLiteral("Task ") + r.id), sqlValue(r.projectId), sqlValue(r.parentId),
          sqlValue(r.sectionId), sqlValue(r.dueDate), sqlValue(r.dueTime), sqlValue(r.recurrence),
          sqlValue(r.priority), sqlValue(r.sortOrder), sqlValue(r.completedAt), sqlValue(r.assigneeId)});
}

void RepoTest::link(const QString& taskId, const QString& labelId) {
    exec(QStringLiteral("INSERT INTO task_labels (task_id, label_id) VALUES (?, ?)"), {taskId, labelId});
}

QStringList RepoTest::ids(const QList<Task>& tasks) {
    QStringList out;
    for (const Task& t : tasks)
        out.append(t.id);
    return out;
}

// Replaces an existing share of the project, so calling it again changes the role.
void RepoTest::share(const QString& projectId, const QString& role, const QString& membersJson) {
    exec(
        QStringLiteral("INSERT OR REPLACE INTO shared_projects (project_id, owner_id, my_role, members_json) "
                       "VALUES (?, 'owner-1', ?, ?)"),
        {projectId, role, membersJson});
}

} // namespace kelvarin::test
