#include "repo_fixture.h"

namespace kelvarin::test {

void createTestSchema(Connection& c) {
    c.executeScript(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS "settings" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key"));
CREATE TABLE IF NOT EXISTS "shared_projects" ("project_id" TEXT NOT NULL, "owner_id" TEXT NOT NULL,
  "my_role" TEXT NOT NULL, "members_json" TEXT NOT NULL, PRIMARY KEY ("project_id"));
CREATE TABLE IF NOT EXISTS "tasks" ("created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL,
  "deleted_at" INTEGER NULL, "id" TEXT NOT NULL, "title" TEXT NOT NULL, "description" TEXT NOT NULL DEFAULT '',
  "project_id" TEXT NOT NULL, "section_id" TEXT NULL, "parent_id" TEXT NULL, "priority" INTEGER NOT NULL DEFAULT 4,
  "due_date" TEXT NULL, "due_time" TEXT NULL, "recurrence" TEXT NULL, "deadline" TEXT NULL,
  "snoozed_until" INTEGER NULL, "duration_minutes" INTEGER NULL, "completed_at" INTEGER NULL,
  "sort_order" INTEGER NOT NULL DEFAULT 0, "is_collapsed" INTEGER NOT NULL DEFAULT 0 CHECK ("is_collapsed" IN (0, 1)),
  "assignee_id" TEXT NULL, "assigned_by" TEXT NULL, PRIMARY KEY ("id"));
CREATE TABLE IF NOT EXISTS "task_labels" ("task_id" TEXT NOT NULL, "label_id" TEXT NOT NULL,
  PRIMARY KEY ("task_id", "label_id"));
CREATE TABLE IF NOT EXISTS "reminders" ("created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL,
  "deleted_at" INTEGER NULL, "id" TEXT NOT NULL, "task_id" TEXT NOT NULL, "spec" TEXT NOT NULL, PRIMARY KEY ("id"));
)"));
}

RepoTest::RepoTest() {
    m_db = std::make_unique<DatabaseWorker>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")), createTestSchema);
    m_repo = std::make_unique<Repo>(*m_db);
}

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

std::optional<SqlValue> RepoTest::scalar(const QString& sql, const QList<SqlValue>& args) {
    return await(m_db->run([sql, args](Connection& c) -> std::optional<SqlValue> {
        auto q = c.prepare(sql, Announce::No);
        q.bindList(args);
        if (!q.step())
            return std::nullopt;
        return q.value(0);
    }));
}

qint64 RepoTest::count(const QString& sql, const QList<SqlValue>& args) {
    const auto v = scalar(sql, args);
    return v ? v->toInt() : -1;
}

void RepoTest::share(const QString& projectId, const QString& role, const QString& membersJson) {
    exec(QStringLiteral("INSERT OR REPLACE INTO shared_projects (project_id, owner_id, my_role, members_json) "
                        "VALUES (?, 'owner-1', ?, ?)"),
         {projectId, role, membersJson});
}

} // namespace kelvarin::test
