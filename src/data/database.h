// The database: its definition (one description per table, one definition per index, the
// schema list) and `AppDatabase`, which owns the worker thread and its connection.
#pragma once

#include "data/database_worker.h"
#include "data/migration.h"
#include "data/schema.h"
#include "data/sync_meta.h"
#include "data/tables.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace kelvarin {

// The database definition. Each table description and index definition is made on first
// use and then kept, so every getter returns the same object each time.
class AppDatabaseDefinition {
public:
    AppDatabaseDefinition();
    virtual ~AppDatabaseDefinition();
    AppDatabaseDefinition(const AppDatabaseDefinition&) = delete;
    AppDatabaseDefinition& operator=(const AppDatabaseDefinition&) = delete;

    [[nodiscard]] const ProjectsTable& projects() const;
    [[nodiscard]] const SectionsTable& sections() const;
    [[nodiscard]] const LabelsTable& labels() const;
    [[nodiscard]] const TasksTable& tasks() const;
    [[nodiscard]] const TaskLabelsTable& taskLabels() const;
    [[nodiscard]] const CommentsTable& comments() const;
    [[nodiscard]] const RemindersTable& reminders() const;
    [[nodiscard]] const CompletionsTable& completions() const;
    [[nodiscard]] const ProjectCommentsTable& projectComments() const;
    [[nodiscard]] const FiltersTable& filters() const;
    [[nodiscard]] const ActivityTable& activity() const;
    [[nodiscard]] const AttachmentsTable& attachments() const;
    [[nodiscard]] const ReactionsTable& reactions() const;
    [[nodiscard]] const SharedProjectsTable& sharedProjects() const;
    [[nodiscard]] const SettingsTable& settings() const;
    [[nodiscard]] const SyncMetaTable& syncMeta() const;
    [[nodiscard]] const OutboxTable& outbox() const;
    [[nodiscard]] const FieldClockTable& fieldClock() const;

    [[nodiscard]] const IndexDefinition& tasksProject() const;
    [[nodiscard]] const IndexDefinition& tasksParent() const;
    [[nodiscard]] const IndexDefinition& tasksDue() const;
    [[nodiscard]] const IndexDefinition& commentsTask() const;
    [[nodiscard]] const IndexDefinition& remindersTask() const;
    [[nodiscard]] const IndexDefinition& completionsAt() const;
    [[nodiscard]] const IndexDefinition& projectCommentsProject() const;
    [[nodiscard]] const IndexDefinition& activityAt() const;
    [[nodiscard]] const IndexDefinition& attachmentsComment() const;
    [[nodiscard]] const IndexDefinition& reactionsComment() const;

    // The 18 tables in schema order (a new list each call).
    [[nodiscard]] QList<const TableInfo*> allTables() const;
    // The schema list: the 18 tables, then the 10 indexes.
    [[nodiscard]] QList<const SchemaEntity*> allSchemaEntities() const;
    // The SQL names of all 18 tables, for announcing every table as changed.
    [[nodiscard]] QSet<QString> allTableNames() const;

    // Creates every entry of the schema list, in order, announcing nothing.
    void createSchema(Connection& c) const;

private:
    template <class T> struct Lazy {
        mutable std::once_flag once;
        mutable std::unique_ptr<T> object;
        template <class Make> const T& get(Make&& make) const {
            std::call_once(once, [&] { object = make(); });
            return *object;
        }
    };
    template <class T> const T& table(const Lazy<T>& slot) const;
    const IndexDefinition& index(const Lazy<IndexDefinition>& slot, const char* name, const char* sql) const;

    Lazy<ProjectsTable> m_projects;
    Lazy<SectionsTable> m_sections;
    Lazy<LabelsTable> m_labels;
    Lazy<TasksTable> m_tasks;
    Lazy<TaskLabelsTable> m_taskLabels;
    Lazy<CommentsTable> m_comments;
    Lazy<RemindersTable> m_reminders;
    Lazy<CompletionsTable> m_completions;
    Lazy<ProjectCommentsTable> m_projectComments;
    Lazy<FiltersTable> m_filters;
    Lazy<ActivityTable> m_activity;
    Lazy<AttachmentsTable> m_attachments;
    Lazy<ReactionsTable> m_reactions;
    Lazy<SharedProjectsTable> m_sharedProjects;
    Lazy<SettingsTable> m_settings;
    Lazy<SyncMetaTable> m_syncMeta;
    Lazy<OutboxTable> m_outbox;
    Lazy<FieldClockTable> m_fieldClock;
    Lazy<IndexDefinition> m_indexes[10];
};

// The open database: its definition plus one worker thread with its own connection to the
// file. Nothing is opened until the first request; then `openStep` runs on the worker
// before any request (where the schema is created or upgraded).
class AppDatabase : public AppDatabaseDefinition {
public:
    using OpenStep = std::function<void(AppDatabase&, Connection&)>;

    static constexpr int schemaVersion = kSchemaVersion;

    // The database on `path` (the user's kelvarin.sqlite when empty). Without an open step
    // of its own, the first request creates or upgrades the schema, seeds sync_meta and
    // makes sure the Inbox exists.
    explicit AppDatabase(QString path = QString(), OpenStep openStep = {});
    // Finishes every queued request, then closes the connection.
    ~AppDatabase() override;

    [[nodiscard]] const QString& path() const { return m_worker->path(); }
    [[nodiscard]] DatabaseWorker& worker() { return *m_worker; }
    // See DatabaseWorker::opened: the file opened, created or upgraded by its open step.
    [[nodiscard]] QFuture<void> opened() const { return m_worker->opened(); }

    // Requests: f(Connection&) on the worker, see DatabaseWorker.
    template <class F> auto run(F&& f) { return m_worker->run(std::forward<F>(f)); }
    template <class F> auto transaction(F&& f) { return m_worker->transaction(std::forward<F>(f)); }
    template <class F> auto watch(F&& query, std::optional<QSet<QString>> readsFrom = std::nullopt) {
        return m_worker->watch(std::forward<F>(query), std::move(readsFrom));
    }
    template <class Row>
    Stream<RowList<Row>> watchRows(RowListQuery query,
                                   std::optional<QSet<QString>> readsFrom = std::nullopt) {
        return m_worker->watchRows<Row>(std::move(query), std::move(readsFrom));
    }
    // Announces tables as changed to this database's watched queries.
    void announce(const QSet<QString>& tables) { m_worker->announce(tables); }

    // The sync bookkeeping helpers as requests (inside a closure, use the Connection forms
    // of data/sync_meta.h, which join the caller's transaction).
    [[nodiscard]] QFuture<QString> metaGet(const QString& key);
    QFuture<void> metaSet(const QString& key, const QString& value);
    QFuture<void> ensureSyncMeta();
    QFuture<void> ensureInbox();
    QFuture<void> createActivityTriggers();
    QFuture<void> createSyncTriggers();
    QFuture<void> saveShares(const QList<ShareInfo>& shares);
    // body(Connection&) with capture (or the log) off, in one write transaction.
    template <class F> auto withoutCapture(F&& body) {
        return run([fn = std::forward<F>(body)](Connection& c) mutable {
            return kelvarin::withoutCapture(c, [&] { return fn(c); });
        });
    }
    template <class F> auto withoutLog(F&& body) {
        return run([fn = std::forward<F>(body)](Connection& c) mutable {
            return kelvarin::withoutLog(c, [&] { return fn(c); });
        });
    }

private:
    std::unique_ptr<DatabaseWorker> m_worker;
};

} // namespace kelvarin
