// The sync engine: moves changes between the local database and the sync server cell
// by cell. SQL triggers record every local change of a synced column in the outbox,
// stamped with a clock text; a round sends up to 500 waiting rows (one change per
// cell), applies the server's changes whose clock is newer than anything local for the
// same cell, stores the share records and the server's cursor, all in one transaction.
//
// A row exists or not by its "_present" cell alone: a column change for a row that was
// removed here is never turned back into a row, so that every device ends with the same
// rows whatever order the changes arrive in. A remote change that can never apply (a
// value its column refuses, a label link id without "|") is skipped and reported; it
// does not hold up the rounds after it. Nor does a waiting change that the reply reader
// refuses: sent, it would make every other device refuse each reply that carries it, so
// it stays here (its cell keeps this device's value) and is reported instead. A remote
// change never deletes, trashes or moves the Inbox. Where the applied parents join into a
// loop, the loop is cut as this device's own change, the same way on every device.
//
// Table and column names in SQL come only from syncedColumns(); every value is bound.
#pragma once

#include "core/errors.h"
#include "core/sync.h"
#include "data/sql.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace kelvarin {

class AppDatabase;
class SyncTransport;

// The engine was asked to sync while sync is off for this device.
class SyncStateException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

struct SkippedChange {
    SyncChange change;
    QString reason;
};

struct SyncReport {
    int sent = 0;                 // changes sent, after collapsing
    int received = 0;             // changes the server returned
    int rounds = 0;               // rounds started
    QList<SkippedChange> skipped; // remote changes that could not apply
    // Waiting changes that no device's reply reader accepts (a text too large for the wire, a
    // row id it refuses): they leave the outbox unsent, and the cell keeps its value here only.
    QList<SkippedChange> unsent;
};

// The values that create a row this device lacks, per table, from its schema.
struct PlaceholderCache {
    struct Entry {
        QStringList columns;
        QList<SqlValue> values;
    };
    QHash<QString, Entry> tables;
};

// One engine per use; it must outlive the calls it started.
class SyncEngine {
public:
    static constexpr int kBatch = 500;

    SyncEngine(AppDatabase& db, SyncTransport& transport, int maxRounds = 50);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Whether the device syncs: the triggers record (sync_meta capture is "1") for a pairing.
    [[nodiscard]] QFuture<bool> enabled();
    // The number of outbox rows waiting.
    [[nodiscard]] QFuture<int> pending();
    // Push and pull until caught up or maxRounds rounds have run. Throws
    // SyncStateException when sync is off; a transport failure passes on and leaves its
    // round undone, earlier rounds stay committed.
    [[nodiscard]] QCoro::Task<SyncReport> run();
    // Turns recording on and queues every existing row for sending, under the lowest clock,
    // so that the account's own values win every cell it already holds. When `account` is
    // the one the outbox was kept for (disable), the changes recorded since the last good
    // pass go instead with the clocks of their moment, and win over older values.
    QFuture<void> enable(const QString& account = {});
    // Stops syncing and forgets the cell clocks and the cursor. Without `account`, recording
    // stops and the outbox goes. With the account of the pairing that ends, the waiting
    // changes stay and recording goes on (not sent, and `enabled` is false) for a later
    // pairing with that same account.
    QFuture<void> disable(const QString& account = {});
    // Replaces all synced data of the device with the server's; shared-project rows,
    // settings, the device id and the clock floor stay.
    [[nodiscard]] QCoro::Task<SyncReport> resetFromServer();

private:
    AppDatabase& m_db;
    SyncTransport& m_transport;
    int m_maxRounds;
    std::shared_ptr<PlaceholderCache> m_cache;
};

namespace detail {
// Applies remote changes on `c` (inside the caller's transaction), with capture and the
// activity log off, raising the clock floor; gives the changes it skipped.
QList<SkippedChange> applyRemote(Connection& c, PlaceholderCache& cache, const QList<SyncChange>& changes);
} // namespace detail

} // namespace kelvarin
