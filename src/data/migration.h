// Creating, upgrading and opening the database file, and the schema helpers the open
// steps use. Everything here runs on the database worker, on its connection.
//
// A new file is created at schema version 7; an older one is upgraded once. Both run as
// one transaction together with the new user version, so a failure leaves the file as it
// was and the next open tries again.
#pragma once

#include "core/sharing.h"
#include "data/sql.h"

#include <QList>
#include <QString>

namespace kelvarin {

class AppDatabaseDefinition;

inline constexpr int kSchemaVersion = 7;

// The file name in the user's documents folder.
inline const QString kDatabaseFileName = QStringLiteral("kelvarin.sqlite");
// The documents folder's kelvarin.sqlite.
[[nodiscard]] QString defaultDatabasePath();
// Whether `path` names that same file.
[[nodiscard]] bool isDefaultDatabasePath(const QString& path);

// Points SQLite's temporary files at the platform's temporary folder; once per process.
void setSqliteTempDirectory();

// The creation or upgrade step when one is due, then the steps of every open.
// Throws when the file's schema is newer than this version knows.
void openSchema(const AppDatabaseDefinition& def, Connection& c);
[[nodiscard]] int userVersion(Connection& c);

void createActivityTriggers(Connection& c);
void createSyncTriggers(Connection& c);
// Makes sure the Inbox exists and is not in the trash.
void ensureInbox(Connection& c);
// The partial index of outbox rows still to be stamped, kept only while the device is paired
// (capture on): every capture trigger's clock statement looks for those rows, and without it
// each one reads the whole outbox, which a restore or an import fills by the million. A file
// that is not paired holds the schema's indexes alone; dropping drops the cell index too.
void ensureUnstampedIndex(Connection& c);
void dropUnstampedIndex(Connection& c);
// The index of trashed tasks by their deleted time, which the start-up purge reads: it holds
// only trashed rows, so it costs the writes of other rows nothing.
void ensureTrashedIndex(Connection& c);
// The index of repeating tasks by their due date, which the calendar's first read of some days
// walks for those due before them: without it that read steps over every overdue task. It
// holds only tasks with a rule.
void ensureRepeatingIndex(Connection& c);
// The outbox rows by cell, through which applying a remote change finds the cell's unsent
// local clock. Made by the first round that brings remote changes, since keeping it up costs
// every round that only sends (a first sync sends the whole database).
void ensureOutboxCellIndex(Connection& c);
// Replaces the shared-projects table with exactly these records, in one transaction.
void saveShares(Connection& c, const QList<ShareInfo>& shares);

// The tables and added columns of each upgrade block, for building the old schemas.
struct UpgradeBlock {
    int below;                              // runs when the stored version is below this
    QList<QPair<QString, QString>> columns; // table, column
    QStringList tables;
};
[[nodiscard]] const QList<UpgradeBlock>& upgradeBlocks();

} // namespace kelvarin
