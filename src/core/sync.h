// The records a paired device exchanges with its sync server, the checks on them,
// and the one list of synced tables and columns from which the database's sync
// triggers, the outbox seeding and the engine's reset are generated.
//
// Clock text: 13-digit epoch milliseconds, "-", 10-digit outbox sequence, "-", device
// id; compared as plain text, which the fixed widths make the order of time.
#pragma once

#include "core/errors.h"
#include "core/json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarin {

// One field change. `v` is null, a boolean, a number or text; for the pseudo-column
// "_present" it is true (the row exists) or false (the row was deleted).
struct SyncChange {
    QString t; // table, a key of syncedColumns()
    QString r; // row id; for task_labels "taskId|labelId"
    QString c; // a synced column of `t`, or "_present"
    Json v;
    QString h; // clock text

    // Throws SyncFormatException with the first failing check's message.
    [[nodiscard]] static SyncChange fromJson(const Json& value);
    // The same checks on the fields as they are (a peer reads them with fromJson).
    void check() const;
    // {"t", "r", "c", "v", "h"} in this order.
    [[nodiscard]] Json toJson() const;
    // "SyncChange(t: ..., r: ..., c: ..., v: ..., h: ...)", for diagnostics.
    [[nodiscard]] QString toString() const;

    // Integer 1 and floating-point 1.0 are different values here, as on the wire.
    friend bool operator==(const SyncChange& a, const SyncChange& b);
};

// Combines t, r, c, h and v, in that order; consistent with operator==.
[[nodiscard]] size_t qHash(const SyncChange& change, size_t seed = 0);

struct SyncRequest {
    qint64 cursor = 0;
    QList<SyncChange> changes; // already collapsed
    int limit = 500;

    // {"cursor", "limit", "changes"} in this order.
    [[nodiscard]] Json toJson() const;
    // writeJsonUtf8(toJson()), written straight from the changes.
    [[nodiscard]] QByteArray toJsonUtf8() const;
};

struct SyncResponse {
    std::optional<QList<Json>> shares; // raw share records, read by ShareInfo::fromJson
    qint64 cursor = 0;
    QList<SyncChange> changes;
    bool more = false;

    // Throws SyncFormatException; nothing of a refused reply is returned.
    [[nodiscard]] static SyncResponse fromJson(const Json& value);
    // {"cursor", "more", "changes"} and "shares" only when present.
    [[nodiscard]] Json toJson() const;
};

// One change per cell (t, r, c): the greatest clock wins, of equal clocks the first;
// the result is sorted by clock, ascending. The argument is left unchanged.
[[nodiscard]] QList<SyncChange> collapseChanges(const QList<SyncChange>& changes);

// True when the whole text is a well-formed clock text.
[[nodiscard]] bool isValidHlc(const QString& text);

// Upper case, then only A-Z and 0-9 kept.
[[nodiscard]] QString normalisePairingCode(const QString& text);
// Eight symbols of "23456789ABCDEFGHJKMNPQRSTVWXYZ" once normalised.
[[nodiscard]] bool isValidPairingCode(const QString& text);

// One synced table and its synced columns in order. `id` is never listed: it travels
// as the row id. "_present" belongs to every table without being listed.
struct SyncedTable {
    QString table;
    QStringList columns;
};

// The 13 synced tables in their fixed order; a reset from the server walks it backwards.
[[nodiscard]] const QList<SyncedTable>& syncedColumns();
// The synced columns of a table, or nullptr when the table is not synced.
[[nodiscard]] const QStringList* syncedColumnsOf(const QString& table);

} // namespace kelvarin
