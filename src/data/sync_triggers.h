// The SQL triggers that capture every change of a synced column into the outbox, and
// the statements that fill the outbox with the whole synced content when a device pairs.
// Both are generated from the one list of synced tables and columns.
#pragma once

#include "core/sync.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvarin {

// The 121 CREATE TRIGGER texts: per table the insert trigger, the update triggers in
// column order, then the delete trigger.
[[nodiscard]] QStringList syncTriggerStatements();
[[nodiscard]] QStringList syncTriggerNames();
// The 14 statements that seed the outbox: per table one that queues each row's presence
// and its columns, then the clock statement that stamps them all.
[[nodiscard]] QStringList seedOutboxStatements();

// The same rows, one statement a table, each given its seq and its clock as it is queued:
// seq ?1 + its place among the rows the statement queues, clock 13 zeros, the seq and the
// device ?2 (the lowest clock a row of that seq can have). A statement queues as many rows
// as it reports changed.
[[nodiscard]] QStringList numberedSeedStatements();

// The statement that gives every unstamped outbox row its clock text.
[[nodiscard]] QString clockStatement();

namespace detail {
[[nodiscard]] QString insertChange(const QString& table, const QString& rowIdExpr, const QString& column,
                                   const QString& valueExpr);
[[nodiscard]] QString rowId(const QString& table, const QString& alias);
[[nodiscard]] QStringList syncTriggerStatements(const QList<SyncedTable>& tables);
[[nodiscard]] QStringList syncTriggerNames(const QList<SyncedTable>& tables);
[[nodiscard]] QStringList seedOutboxStatements(const QList<SyncedTable>& tables);
[[nodiscard]] QStringList numberedSeedStatements(const QList<SyncedTable>& tables);
} // namespace detail

} // namespace kelvarin
