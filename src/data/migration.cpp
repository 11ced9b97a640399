/*
 * Brings a database file to the current schema and keeps the rows and indexes that an open relies
 * on. openSchema reads the stored user version, refuses a newer file, and creates or upgrades an
 * older one in a transaction that also writes the new version. A second transaction then runs the
 * ensure steps, which have to be repeatable because they run at every open. The upgrade is driven
 * by the table in upgradeBlocks, whose names are looked up in the schema definition.
 */
#include "data/migration.h"

#include "core/clock.h"
#include "core/json.h"
#include "data/activity_triggers.h"
#include "data/database.h"
#include "data/sync_meta.h"
#include "data/sync_triggers.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <mutex>

namespace kelvarin {

namespace {

const QString kInboxId = QStringLiteral("inbox");
constexpr qint64 kInboxColor = 0xff678ac7;

// Throws instead of returning null, so upgrade can use the result unchecked. The name is the one
// SQL uses, and a misspelt name in an upgrade block ends here.
const TableInfo* tableNamed(const AppDatabaseDefinition& def, const QString& name) {
    for (const TableInfo* t : def.allTables())
        if (t->actualTableName() == name)
            return t;
    throw KelvarinException(QStringLiteral("Unknown table ") + name);
}

void setUserVersion(Connection& c, int version) {
    c.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void refuseNewer(int version) {
    if (version > kSchemaVersion)
        throw KelvarinException(QStringLiteral("This database was made by a newer version of Kelvarin "
                                               "(schema version %1); this version reads up to %2.")
                                    .arg(version)
                                    .arg(kSchemaVersion));
}

// Tables come first, since a trigger can only be created on a table that exists, and the two
// ensure steps write rows into them.
void createNew(const AppDatabaseDefinition& def, Connection& c) {
    def.createSchema(c);
    createSyncTriggers(c);
    createActivityTriggers(c);
    ensureSyncMeta(c);
    ensureInbox(c);
}

// Runs the blocks in list order, each adding its columns and then its tables, so a file several
// versions behind passes through every step it lacks.
void upgrade(const AppDatabaseDefinition& def, Connection& c, int from) {
    for (const UpgradeBlock& block : upgradeBlocks()) {
        // A file at version 4 skips the blocks for 2, 3 and 4 and runs those for 5, 6 and 7.
        if (from >= block.below)
            continue;
        // The column's text comes from today's definition. SQLite adds a NOT NULL column only when
        // it has a default that is not null, so a new column has to meet that.
        for (const auto& [table, column] : block.columns) {
            const ColumnDefinition* col = tableNamed(def, table)->spec().column(column);
            c.executeScript(
                QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2").arg(table, col->definitionSql()));
        }
        // These tables are made from today's definition too. A later block must not add a column
        // to one of them: a file that runs both blocks would already have it, and ADD COLUMN would
        // fail.
        for (const QString& table : block.tables)
            c.executeScript(tableNamed(def, table)->createStatement());
    }
    // The upgrade creates no index: the schema's indexes belong to files made new.
    createActivityTriggers(c);
    // Triggers are replaced only after the last block, when the tables and columns they may name
    // are there.
    createSyncTriggers(c);
}

} // namespace

// Kept in ascending order of version, the last equal to kSchemaVersion. Raising that constant
// needs a new block at the end, or older files would be stamped with the new version without its
// tables and columns.
const QList<UpgradeBlock>& upgradeBlocks() {
    static const QList<UpgradeBlock> blocks = {
        {2,
         {{QStringLiteral("tasks"), QStringLiteral("due_time")},
          {QStringLiteral("tasks"), QStringLiteral("recurrence")},
          {QStringLiteral("tasks"), QStringLiteral("deadline")},
          {QStringLiteral("tasks"), QStringLiteral("snoozed_until")}},
         {QStringLiteral("reminders"), QStringLiteral("completions"), QStringLiteral("project_comments")}},
        {3,
         {{QStringLiteral("tasks"), QStringLiteral("duration_minutes")},
          {QStringLiteral("projects"), QStringLiteral("view_options")}},
         {QStringLiteral("filters")}},
        {4, {}, {QStringLiteral("sync_meta"), QStringLiteral("outbox"), QStringLiteral("field_clock")}},
        {5, {}, {QStringLiteral("activity")}},
        {6, {}, {QStringLiteral("attachments")}},
        {7,
         {{QStringLiteral("tasks"), QStringLiteral("assignee_id")},
          {QStringLiteral("tasks"), QStringLiteral("assigned_by")},
          {QStringLiteral("comments"), QStringLiteral("author_id")}},
         {QStringLiteral("reactions"), QStringLiteral("shared_projects")}},
    };
    return blocks;
}

// Makes the folder as a side effect: SQLite creates a missing database file but not a missing
// folder.
QString defaultDatabasePath() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(docs);
    return QDir(docs).filePath(kDatabaseFileName);
}

bool isDefaultDatabasePath(const QString& path) {
    const QFileInfo given(path);
    // Not defaultDatabasePath(), which makes the documents folder.
    const QFileInfo standard(QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(kDatabaseFileName));
    // Canonical paths resolve links, so a link to the standard file counts as that file.
    if (given.exists() && standard.exists())
        return given.canonicalFilePath() == standard.canonicalFilePath();
    // A missing file has an empty canonical path, which would make two different missing files
    // compare equal. Absolute paths are compared instead.
    return given.absoluteFilePath() == standard.absoluteFilePath();
}

void setSqliteTempDirectory() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        // Without a temporary folder SQLite keeps its own choice, and later calls do not try
        // again.
        if (temp.isEmpty())
            return;
        // Has to come before sqlite3_mprintf, which initialises the library; sqlite3_config is
        // refused after that.
        configureSqlite();
        // SQLite keeps this pointer for the life of the process and frees it with sqlite3_free.
        sqlite3_temp_directory = sqlite3_mprintf("%s", QDir::toNativeSeparators(temp).toUtf8().constData());
    });
}

// A file that was never stamped, a new empty one included, gives 0, which openSchema takes as the
// sign to create the schema.
int userVersion(Connection& c) {
    auto q = c.prepare(QStringLiteral("PRAGMA user_version"), Announce::No);
    return q.step() ? int(q.int64(0)) : 0;
}

void openSchema(const AppDatabaseDefinition& def, Connection& c) {
    const int stored = userVersion(c);
    refuseNewer(stored);
    // Only now: a refused file stays byte-for-byte as it was.
    c.enableWal();
    // A file already at the current version skips this transaction.
    if (stored < kSchemaVersion) {
        c.transaction([&] {
            // Read again under the write lock: another connection may have created or
            // upgraded the file while this one waited for it.
            const int version = userVersion(c);
            refuseNewer(version);
            if (version == kSchemaVersion)
                return;
            if (version == 0)
                createNew(def, c);
            else
                upgrade(def, c, version);
            // Written in the same transaction as the schema change, so the number cannot be stored
            // without the tables it stands for.
            setUserVersion(c, kSchemaVersion);
        });
    }
    // Runs also right after a creation, where the first two steps find their work done.
    // ensureSyncMeta stays ahead of metaGet, which reads what it provides.
    c.transaction([&] {
        ensureSyncMeta(c);
        ensureInbox(c);
        ensureTrashedIndex(c);
        ensureRepeatingIndex(c);
        if (metaGet(c, meta::kCapture) == QLatin1String("1"))
            ensureUnstampedIndex(c);
    });
}

void ensureUnstampedIndex(Connection& c) {
    c.executeScript(
        QStringLiteral("CREATE INDEX IF NOT EXISTS outbox_unstamped ON outbox(seq) WHERE hlc = ''"));
}

void ensureOutboxCellIndex(Connection& c) {
    c.executeScript(QStringLiteral("CREATE INDEX IF NOT EXISTS outbox_cell ON outbox(tbl, row_id, col)"));
}

// IF NOT EXISTS goes by the name alone: changing the columns or the condition here leaves files
// that have the index with the old one, unless it is dropped or renamed.
void ensureTrashedIndex(Connection& c) {
    c.executeScript(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS tasks_trashed ON tasks (deleted_at) WHERE deleted_at IS NOT NULL"));
}

void ensureRepeatingIndex(Connection& c) {
    c.executeScript(QStringLiteral("CREATE INDEX IF NOT EXISTS tasks_repeating ON tasks (due_date) "
                                   "WHERE recurrence IS NOT NULL AND recurrence <> ''"));
}

// IF EXISTS matters for both: an unpaired file may have neither, and the cell index is made
// separately.
void dropUnstampedIndex(Connection& c) {
    c.executeScript(QStringLiteral("DROP INDEX IF EXISTS outbox_unstamped"));
    c.executeScript(QStringLiteral("DROP INDEX IF EXISTS outbox_cell"));
}

// Drops before creating, so a file with older trigger texts gets the current ones. Only listed
// names are dropped: a name taken off the list leaves its trigger behind in upgraded files.
void createActivityTriggers(Connection& c) {
    for (const QString& name : activityTriggerNames())
        c.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
    for (const QString& statement : activityTriggerStatements())
        c.executeScript(statement);
}

void createSyncTriggers(Connection& c) {
    for (const QString& name : syncTriggerNames())
        c.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
    for (const QString& statement : syncTriggerStatements())
        c.executeScript(statement);
}

void ensureInbox(Connection& c) {
    bool exists = false;
    bool trashed = false;
    {
        // The inner block ends the query before the table it reads is written.
        auto q = c.prepare(QStringLiteral("SELECT deleted_at FROM projects WHERE id = ?"));
        q.bindAll(kInboxId);
        if (q.step()) {
            exists = true;
            trashed = !q.isNull(0);
        }
    }
    if (!exists) {
        const QDateTime now = Clock::now();
        insertRow(c, ProjectsCompanion::insert(now, now, kInboxId, QStringLiteral("Inbox"), kInboxColor));
    } else if (trashed) {
        // Only the trash mark goes: the user's name, colour and updated time stay.
        c.execute(QStringLiteral("UPDATE projects SET deleted_at = NULL WHERE id = ?"), kInboxId);
    }
}

// Deletes the rows whose project is not in the list, then inserts or updates the rest, so projects
// that stay shared are not removed in between.
void saveShares(Connection& c, const QList<ShareInfo>& shares) {
    c.transaction([&] {
        QStringList ids;
        for (const ShareInfo& s : shares)
            ids << s.projectId;
        // An empty list means that nothing is shared, and the table is cleared.
        if (ids.isEmpty()) {
            c.execute(QStringLiteral("DELETE FROM shared_projects"));
        } else {
            // One mark for each id: three shares give "?,?,?", and the ids are bound as values
            // below.
            const QString marks = QStringList(QList<QString>(ids.size(), QStringLiteral("?"))).join(u',');
            auto del = c.prepare(QStringLiteral("DELETE FROM shared_projects WHERE project_id NOT IN (") +
                                 marks + u')');
            QList<SqlValue> args;
            for (const QString& id : ids)
                args << SqlValue(id);
            del.bindList(args);
            del.execute();
        }
        for (const ShareInfo& s : shares) {
            Json members = Json::array();
            for (const ShareMember& m : s.members)
                members.push_back(m.toJson());
            SharedProjectsCompanion row =
                SharedProjectsCompanion::insert(s.projectId, s.ownerId, s.myRole.name());
            row.membersJson = writeJson(members);
            upsertRow(c, row);
        }
    });
}

} // namespace kelvarin
