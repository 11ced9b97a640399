/*
 * Describes the database schema as objects and runs the app's requests on a database worker. The
 * accessors of `AppDatabaseDefinition` hand out table and index descriptions from their slots, the
 * `all...` methods gather them, and `createSchema` runs their statements on a connection.
 * `AppDatabase` gives its worker a step for opening the database; its other methods pass `run` a
 * function taking the connection and return a future.
 */
#include "data/database.h"

namespace kelvarin {

AppDatabaseDefinition::AppDatabaseDefinition() = default;
AppDatabaseDefinition::~AppDatabaseDefinition() = default;

// The factory gives the new table a pointer to this definition. As the template is defined in this
// source file, other files cannot instantiate it and have to go through the accessors.
template <class T> const T& AppDatabaseDefinition::table(const Lazy<T>& slot) const {
    return slot.get([this] { return std::make_unique<T>(this); });
}

// The factory captures `name` and `sql` by reference, so the slot must call it before `get`
// returns. The name is also written inside the SQL, and the two must agree.
const IndexDefinition& AppDatabaseDefinition::index(const Lazy<IndexDefinition>& slot, const char* name,
                                                    const char* sql) const {
    return slot.get(
        [&] { return std::make_unique<IndexDefinition>(QString::fromUtf8(name), QString::fromUtf8(sql)); });
}

// Every table accessor follows this pattern with a slot of its own. A new table needs a slot, an
// accessor and an entry in `allTables`, from which the schema and the set of names are built.
const ProjectsTable& AppDatabaseDefinition::projects() const {
    return table(m_projects);
}
const SectionsTable& AppDatabaseDefinition::sections() const {
    return table(m_sections);
}
const LabelsTable& AppDatabaseDefinition::labels() const {
    return table(m_labels);
}
const TasksTable& AppDatabaseDefinition::tasks() const {
    return table(m_tasks);
}
const TaskLabelsTable& AppDatabaseDefinition::taskLabels() const {
    return table(m_taskLabels);
}
const CommentsTable& AppDatabaseDefinition::comments() const {
    return table(m_comments);
}
const RemindersTable& AppDatabaseDefinition::reminders() const {
    return table(m_reminders);
}
const CompletionsTable& AppDatabaseDefinition::completions() const {
    return table(m_completions);
}
const ProjectCommentsTable& AppDatabaseDefinition::projectComments() const {
    return table(m_projectComments);
}
const FiltersTable& AppDatabaseDefinition::filters() const {
    return table(m_filters);
}
const ActivityTable& AppDatabaseDefinition::activity() const {
    return table(m_activity);
}
const AttachmentsTable& AppDatabaseDefinition::attachments() const {
    return table(m_attachments);
}
const ReactionsTable& AppDatabaseDefinition::reactions() const {
    return table(m_reactions);
}
const SharedProjectsTable& AppDatabaseDefinition::sharedProjects() const {
    return table(m_sharedProjects);
}
const SettingsTable& AppDatabaseDefinition::settings() const {
    return table(m_settings);
}
const SyncMetaTable& AppDatabaseDefinition::syncMeta() const {
    return table(m_syncMeta);
}
const OutboxTable& AppDatabaseDefinition::outbox() const {
    return table(m_outbox);
}
const FieldClockTable& AppDatabaseDefinition::fieldClock() const {
    return table(m_fieldClock);
}

// Each index has a fixed position in `m_indexes`, from 0 to 9. A new one needs an unused position
// within the array, because two accessors on one position would share a slot, and also an entry in
// `allSchemaEntities`.
const IndexDefinition& AppDatabaseDefinition::tasksProject() const {
    return index(m_indexes[0], "tasks_project", "CREATE INDEX tasks_project ON tasks (project_id)");
}
const IndexDefinition& AppDatabaseDefinition::tasksParent() const {
    return index(m_indexes[1], "tasks_parent", "CREATE INDEX tasks_parent ON tasks (parent_id)");
}
const IndexDefinition& AppDatabaseDefinition::tasksDue() const {
    return index(m_indexes[2], "tasks_due", "CREATE INDEX tasks_due ON tasks (due_date)");
}
const IndexDefinition& AppDatabaseDefinition::commentsTask() const {
    return index(m_indexes[3], "comments_task", "CREATE INDEX comments_task ON comments (task_id)");
}
const IndexDefinition& AppDatabaseDefinition::remindersTask() const {
    return index(m_indexes[4], "reminders_task", "CREATE INDEX reminders_task ON reminders (task_id)");
}
const IndexDefinition& AppDatabaseDefinition::completionsAt() const {
    return index(m_indexes[5], "completions_at", "CREATE INDEX completions_at ON completions (completed_at)");
}
const IndexDefinition& AppDatabaseDefinition::projectCommentsProject() const {
    return index(m_indexes[6], "project_comments_project",
                 "CREATE INDEX project_comments_project ON project_comments (project_id)");
}
const IndexDefinition& AppDatabaseDefinition::activityAt() const {
    return index(m_indexes[7], "activity_at", "CREATE INDEX activity_at ON activity (at_ms)");
}
const IndexDefinition& AppDatabaseDefinition::attachmentsComment() const {
    return index(m_indexes[8], "attachments_comment",
                 "CREATE INDEX attachments_comment ON attachments (comment_id)");
}
const IndexDefinition& AppDatabaseDefinition::reactionsComment() const {
    return index(m_indexes[9], "reactions_comment",
                 "CREATE INDEX reactions_comment ON reactions (comment_id)");
}

// The pointers refer to objects held by this definition, so they must not be used after it is
// gone. Calling this asks every table slot for its description.
QList<const TableInfo*> AppDatabaseDefinition::allTables() const {
    return {&projects(),  &sections(),       &labels(),          &tasks(),    &taskLabels(), &comments(),
            &reminders(), &completions(),    &projectComments(), &filters(),  &activity(),   &attachments(),
            &reactions(), &sharedProjects(), &settings(),        &syncMeta(), &outbox(),     &fieldClock()};
}

// Tables come before indexes because `createSchema` follows this order, and SQLite refuses CREATE
// INDEX on a table that does not exist yet.
QList<const SchemaEntity*> AppDatabaseDefinition::allSchemaEntities() const {
    QList<const SchemaEntity*> list;
    for (const TableInfo* t : allTables())
        list.append(t);
    list.append({&tasksProject(), &tasksParent(), &tasksDue(), &commentsTask(), &remindersTask(),
                 &completionsAt(), &projectCommentsProject(), &activityAt(), &attachmentsComment(),
                 &reactionsComment()});
    return list;
}

QSet<QString> AppDatabaseDefinition::allTableNames() const {
    QSet<QString> names;
    for (const TableInfo* t : allTables())
        names.insert(t->actualTableName());
    return names;
}

// Meant for a database without these objects: the index statements have no IF NOT EXISTS, so
// SQLite rejects them where the index is already there. No transaction is opened here; a caller
// that wants all or nothing has to supply one.
void AppDatabaseDefinition::createSchema(Connection& c) const {
    for (const SchemaEntity* e : allSchemaEntities())
        c.executeSilently(e->createStatement());
}

// A given `openStep` replaces `openSchema` and is not run in addition to it, so it must call
// `openSchema` itself if it wants that work done.
AppDatabase::AppDatabase(QString path, OpenStep openStep) {
    if (path.isEmpty())
        path = defaultDatabasePath();
    // Comes before the worker is made, so that the setting is in place before the worker can open
    // a connection.
    setSqliteTempDirectory();
    if (!openStep)
        openStep = [](AppDatabase& db, Connection& c) { openSchema(db, c); };
    // The step keeps `this`, so the object must stay at its address while the worker lives. The
    // worker receives the step in its constructor, when `m_worker` is not yet assigned; the step
    // should therefore work on the connection it is given and not queue requests through `run`.
    DatabaseWorker::OpenStep step = [this, openStep = std::move(openStep)](Connection& c) { openStep(*this, c); };
    m_worker = std::make_unique<DatabaseWorker>(std::move(path), std::move(step));
}

// The key is captured by value because the request may run after the caller's string is gone. The
// `kelvarin::` prefix is needed here and in the methods below: inside the class the plain name
// would find the member, not the free function that takes a connection.
QFuture<QString> AppDatabase::metaGet(const QString& key) {
    return run([key](Connection& c) { return kelvarin::metaGet(c, key); });
}

QFuture<void> AppDatabase::metaSet(const QString& key, const QString& value) {
    return run([key, value](Connection& c) { kelvarin::metaSet(c, key, value); });
}

QFuture<void> AppDatabase::ensureSyncMeta() {
    return run([](Connection& c) { kelvarin::ensureSyncMeta(c); });
}

QFuture<void> AppDatabase::ensureInbox() {
    return run([](Connection& c) { kelvarin::ensureInbox(c); });
}

QFuture<void> AppDatabase::createActivityTriggers() {
    return run([](Connection& c) { kelvarin::createActivityTriggers(c); });
}

QFuture<void> AppDatabase::createSyncTriggers() {
    return run([](Connection& c) { kelvarin::createSyncTriggers(c); });
}

// The list is copied into the request, so the caller may change its own afterwards; a QList copy
// shares its data until one side is modified.
QFuture<void> AppDatabase::saveShares(const QList<ShareInfo>& shares) {
    return run([shares](Connection& c) { kelvarin::saveShares(c, shares); });
}

// The reset is explicit so that the worker goes before any other member, whatever order the
// members are declared in.
AppDatabase::~AppDatabase() {
    // Queued requests may still use the table descriptions: let them finish first.
    m_worker.reset();
}

} // namespace kelvarin
