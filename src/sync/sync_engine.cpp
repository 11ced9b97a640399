#include "sync/sync_engine.h"

#include "core/format_exception.h"
#include "core/json_type_exception.h"
#include "core/parent_loops.h"
#include "core/sharing.h"
#include "data/database.h"
#include "data/migration.h"
#include "data/sync_meta.h"
#include "data/sync_triggers.h"
#include "sync/remote_values.h"
#include "sync/transport.h"

#include <QDebug>

#include <qcoro/qcorofuture.h>

#include <limits>

namespace kelvarin {

namespace {

const QString kPresent = QStringLiteral("_present");
const QString kTaskLabels = QStringLiteral("task_labels");
const QString kProjects = QStringLiteral("projects");
const QString kInbox = QStringLiteral("inbox");
// The colours the repository gives a new label and a new project (or filter).
constexpr qint64 kNewLabelColor = 0xff8d75b4;
constexpr qint64 kNewProjectColor = 0xff57927c;
const QString kUpsertClock = QStringLiteral(
    "INSERT INTO field_clock(tbl, row_id, col, hlc) VALUES (?, ?, ?, ?) ON CONFLICT(tbl, row_id, col) "
    "DO UPDATE SET hlc = excluded.hlc WHERE excluded.hlc > field_clock.hlc");

// What a device holds when it pairs is older than anything the account already holds, so
// its seeded rows carry the lowest clock: they add what the account lacks without undoing
// its edits and deletions (stamped now, a copy paired again would win every cell, bring
// trashed and deleted rows back, and a new device would reset the Inbox everywhere). Only
// the cells it changed since its last good pass with the same account are newer, and those
// keep the rows, and clocks, of their changes (see disable). The milliseconds of the
// seeded rows' clock, which no clock statement gives:
const QString kSeedMs = QStringLiteral("0000000000000-");
// The account whose changes the outbox keeps while the device is unpaired; empty otherwise.
const QString kParked = QStringLiteral("parked");

// A change that no retry can apply; the round skips it.
class Unappliable : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

int execSilently(Connection& c, const QString& sql, const QList<SqlValue>& args = {}) {
    auto q = c.prepare(sql, Announce::No);
    q.bindList(args);
    return q.execute();
}

qint64 metaInt(Connection& c, const QString& key) {
    bool ok = false;
    const qint64 v = metaGet(c, key).toLongLong(&ok);
    return ok ? v : 0;
}

struct CellKey {
    QString t, r, c;
    bool operator==(const CellKey&) const = default;
};
size_t qHash(const CellKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.t, k.r, k.c);
}

// The local clock of a cell: the newest of field_clock and the unsent outbox rows. A row's
// clocks are read together when one of its cells is first asked for, through the outbox's
// cell index, so that a round's cost follows its changes rather than what waits to be sent;
// changes come a row's cells together, so the next few questions are answered from memory.
class LocalClocks {
public:
    explicit LocalClocks(Connection& c)
        : m_c(c) {}

    std::optional<QString> get(const QString& t, const QString& r, const QString& col) {
        load(t, r);
        auto it = m_clocks.constFind(col);
        if (it == m_clocks.constEnd())
            return std::nullopt;
        return *it;
    }

    // The cell now holds `hlc`, which is newer than what it held.
    void applied(const QString& t, const QString& r, const QString& col, const QString& hlc) {
        load(t, r);
        m_clocks.insert(col, hlc);
    }

    // Something other than one cell's clock changed: read the row again when next asked.
    void forget() { m_loaded = false; }

private:
    void load(const QString& t, const QString& r) {
        if (m_loaded && m_t == t && m_r == r)
            return;
        m_clocks.clear();
        auto q = m_c.prepare(QStringLiteral("SELECT col, MAX(h) FROM (SELECT col, hlc AS h FROM field_clock "
                                            "WHERE tbl = ?1 AND row_id = ?2 UNION ALL SELECT col, hlc FROM "
                                            "outbox WHERE tbl = ?1 AND row_id = ?2) GROUP BY col"),
                             Announce::No);
        q.bindAll(t, r);
        while (q.step()) {
            if (!q.isNull(1))
                m_clocks.insert(q.text(0), q.text(1));
        }
        m_t = t;
        m_r = r;
        m_loaded = true;
    }

    Connection& m_c;
    bool m_loaded = false;
    QString m_t, m_r;
    QHash<QString, QString> m_clocks;
};

struct Where {
    QString clause;
    QList<SqlValue> args;
};

Where whereOf(const QString& table, const QString& rowId) {
    if (table == kTaskLabels) {
        const int bar = rowId.indexOf(QLatin1Char('|'));
        if (bar < 0)
            throw Unappliable(QStringLiteral("A label link id must hold \"|\""));
        return {QStringLiteral("task_id = ? AND label_id = ?"), {rowId.left(bar), rowId.mid(bar + 1)}};
    }
    return {QStringLiteral("id = ?"), {rowId}};
}

SqlValue bindable(const Json& v) {
    if (v.is_null())
        return {};
    if (v.is_boolean())
        return qint64(v.get<bool>() ? 1 : 0);
    if (v.is_number_unsigned()) {
        if (v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw Unappliable(QStringLiteral("The number is too large"));
        return qint64(v.get<quint64>());
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float())
        return v.get<double>();
    if (v.is_string())
        return jsonText(v);
    throw Unappliable(QStringLiteral("The value is not a scalar"));
}

const PlaceholderCache::Entry& placeholder(Connection& c, PlaceholderCache& cache, const QString& table) {
    auto it = cache.tables.constFind(table);
    if (it != cache.tables.constEnd())
        return *it;
    PlaceholderCache::Entry e;
    auto q = c.prepare(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"), Announce::No);
    while (q.step()) {
        const int notnull = q.columnIndex(QStringLiteral("notnull"));
        const int dflt = q.columnIndex(QStringLiteral("dflt_value"));
        const int pk = q.columnIndex(QStringLiteral("pk"));
        if (q.int64(notnull) != 1 || !q.isNull(dflt) || q.int64(pk) != 0)
            continue;
        const QString name = q.text(q.columnIndex(QStringLiteral("name")));
        e.columns << name;
        if (q.text(q.columnIndex(QStringLiteral("type"))).toUpper().contains(QStringLiteral("TEXT")))
            e.values << SqlValue(QString(QLatin1String("")));
        else if (name == QStringLiteral("color"))
            // Until its colour arrives (or for good, when the one that comes is refused) the
            // row shows in the colour a new one gets here, not in a transparent black.
            e.values << SqlValue(table == QStringLiteral("labels") ? kNewLabelColor : kNewProjectColor);
        else
            e.values << SqlValue(qint64(0));
    }
    return *cache.tables.insert(table, e);
}

bool exists(Connection& c, const QString& table, const Where& w) {
    auto q = c.prepare(QStringLiteral("SELECT 1 AS x FROM ") + table + QStringLiteral(" WHERE ") + w.clause,
                       Announce::No);
    q.bindList(w.args);
    return q.step();
}

void ensureRow(Connection& c, PlaceholderCache& cache, const QString& table, const QString& rowId,
               const Where& w) {
    if (exists(c, table, w))
        return;
    if (table == kTaskLabels) {
        execSilently(c, QStringLiteral("INSERT OR IGNORE INTO task_labels(task_id, label_id) VALUES (?, ?)"),
                     w.args);
        return;
    }
    const auto& p = placeholder(c, cache, table);
    QStringList marks(p.columns.size() + 1, QStringLiteral("?"));
    QList<SqlValue> args{rowId};
    args += p.values;
    execSilently(c,
                 QStringLiteral("INSERT OR IGNORE INTO ") + table + QStringLiteral("(") +
                     (QStringList{QStringLiteral("id")} + p.columns).join(QStringLiteral(", ")) +
                     QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                 args);
}

void applyOne(Connection& c, PlaceholderCache& cache, LocalClocks& clocks, const SyncChange& ch) {
    // Names go into SQL only when the fixed map knows them.
    const QStringList* columns = syncedColumnsOf(ch.t);
    if (!columns || (ch.c != kPresent && !columns->contains(ch.c)))
        throw Unappliable(QStringLiteral("Unknown table or column"));
    const Where w = whereOf(ch.t, ch.r);
    // The Inbox always exists and stays at the top, whatever another device or the server says.
    if (ch.t == kProjects && ch.r == kInbox) {
        if ((ch.c == kPresent && ch.v == Json(false)) ||
            (ch.c == QStringLiteral("deleted_at") && !ch.v.is_null()))
            throw Unappliable(QStringLiteral("The Inbox cannot be deleted"));
        if (ch.c == QStringLiteral("parent_id") && !ch.v.is_null())
            throw Unappliable(QStringLiteral("The Inbox cannot be moved"));
    }
    if (ch.c == kPresent) {
        if (ch.v.is_boolean() && !ch.v.get<bool>()) {
            execSilently(c, QStringLiteral("DELETE FROM ") + ch.t + QStringLiteral(" WHERE ") + w.clause,
                         w.args);
            execSilently(
                c,
                QStringLiteral("DELETE FROM field_clock WHERE tbl = ? AND row_id = ? AND col <> '_present'"),
                {ch.t, ch.r});
        } else {
            ensureRow(c, cache, ch.t, ch.r, w);
        }
        return;
    }
    const SqlValue value = bindable(ch.v);
    if (auto problem = remoteValueProblem(ch.t, ch.c, ch.v))
        throw Unappliable(*problem);
    QList<SqlValue> args{value};
    args += w.args;
    const QString update = QStringLiteral("UPDATE ") + ch.t + QStringLiteral(" SET ") + ch.c +
                           QStringLiteral(" = ? WHERE ") + w.clause;
    // The row is usually there already; no row updated is how a missing one shows.
    if (execSilently(c, update, args) > 0)
        return;
    // A row this device knew and removed stays removed; only its presence brings it back.
    if (clocks.get(ch.t, ch.r, kPresent))
        return;
    ensureRow(c, cache, ch.t, ch.r, w);
    execSilently(c, update, args);
}

// Two devices' moves can join into a loop of parent links (X under Y here, Y under X there),
// which no tree shows whole and every later walk up the parents refuses. Each loop is cut
// where the lists cut it, at its smallest id, which becomes a top-level row. The cut is a
// change of this device's (its clock follows everything applied), so every device ends with
// the same tree, whichever of them cut first.
void cutParentLoops(Connection& c, const QString& table) {
    QHash<QString, QString> parentOf;
    {
        auto q = c.prepare(QStringLiteral("SELECT id, parent_id FROM ") + table +
                               QStringLiteral(" WHERE parent_id IS NOT NULL"),
                           Announce::No);
        while (q.step())
            parentOf.insert(q.text(0), q.text(1));
    }
    for (const QString& id : parentLoopCuts(parentOf))
        execSilently(c,
                     QStringLiteral("UPDATE ") + table + QStringLiteral(" SET parent_id = NULL WHERE id = ?"),
                     {id});
}

bool neverApplies(const SqlException& e) {
    switch (e.code() & 0xff) {
    case 18: // SQLITE_TOOBIG
    case 19: // SQLITE_CONSTRAINT
    case 20: // SQLITE_MISMATCH
        return true;
    default:
        return false;
    }
}

struct OutboxRow {
    qint64 seq;
    CellKey cell;
    QString value;
    QString hlc;
};

struct Batch {
    QList<SyncChange> changes;
    QList<SkippedChange> unsent; // refused by the reply reader; they leave the outbox unsent
    qint64 lastSeq = -1;
    qint64 cursor = 0;
};

qint64 clockMs(const QString& hlc) {
    return hlc.left(13).toLongLong();
}

// Later stamps of this device come after `ms`.
void raiseFloorPast(Connection& c, qint64 ms) {
    if (metaInt(c, meta::kHlcFloor) <= ms)
        metaSet(c, meta::kHlcFloor, QString::number(ms + 1));
}

// This device's stamps follow its wall clock, which can step back (set right after running
// fast); a later edit of a cell stamped below the device's own earlier clock of that cell
// would lose to it everywhere else while it shows here. Such a waiting row is stamped again,
// by the clock statement with the floor raised past that clock, before it is sent. Earlier
// rows of the outbox are in this batch or were sent; a round raises the floor past the
// clocks it sent, so only a row stamped below the floor can be behind one in field_clock.
void restampBehindOwnClocks(Connection& c, QList<OutboxRow>& rows) {
    const qint64 floor = metaInt(c, meta::kHlcFloor);
    const QString device = metaGet(c, meta::kDevice);
    const auto sentClock = [&](const OutboxRow& row) -> QString {
        if (clockMs(row.hlc) >= floor)
            return {};
        auto q =
            c.prepare(QStringLiteral("SELECT hlc FROM field_clock WHERE tbl = ? AND row_id = ? AND col = ?"),
                      Announce::No);
        q.bindAll(row.cell.t, row.cell.r, row.cell.c);
        if (!q.step())
            return {};
        // The device id follows the 13 digits, the 10 digits and their two hyphens.
        const QString h = q.text(0);
        return h.mid(25) == device ? h : QString();
    };
    c.transaction([&] {
        QHash<CellKey, QString> newest;
        for (OutboxRow& row : rows) {
            // A row the pairing queued is the first of its cell since field_clock was emptied
            // (a kept change's cell gets none), and every later row of the cell is stamped
            // after it: it is never behind.
            if (row.hlc.startsWith(kSeedMs))
                continue;
            auto it = newest.find(row.cell);
            const QString own = it != newest.end() ? *it : sentClock(row);
            if (!own.isEmpty() && !(row.hlc > own)) {
                raiseFloorPast(c, clockMs(own));
                execSilently(c, QStringLiteral("UPDATE outbox SET hlc = '' WHERE seq = ?"), {row.seq});
                execSilently(c, clockStatement());
                auto q = c.prepare(QStringLiteral("SELECT hlc FROM outbox WHERE seq = ?"), Announce::No);
                q.bindAll(row.seq);
                if (q.step())
                    row.hlc = q.text(0);
            }
            if (it == newest.end())
                newest.insert(row.cell, row.hlc);
            else if (row.hlc > *it)
                *it = row.hlc;
        }
    });
}

Batch readBatch(Connection& c) {
    QList<OutboxRow> rows;
    {
        auto q = c.prepare(
            QStringLiteral("SELECT seq, tbl, row_id, col, value, hlc FROM outbox ORDER BY seq LIMIT ") +
                QString::number(SyncEngine::kBatch),
            Announce::No);
        while (q.step())
            rows.append({q.int64(0), CellKey{q.text(1), q.text(2), q.text(3)}, q.text(4), q.text(5)});
    }
    restampBehindOwnClocks(c, rows);
    Batch b;
    for (OutboxRow& row : rows) {
        b.lastSeq = row.seq;
        Json value;
        try {
            value = parseJson(row.value);
        } catch (const JsonSyntaxException& e) {
            throw FormatException(QStringLiteral("A waiting change cannot be read (outbox row ") +
                                  QString::number(b.lastSeq) + QStringLiteral("): ") + e.message());
        }
        SyncChange change{std::move(row.cell.t), std::move(row.cell.r), std::move(row.cell.c),
                          std::move(value), std::move(row.hlc)};
        // The peers check it as this reader does, and refuse a whole reply for one bad change.
        try {
            change.check();
        } catch (const SyncFormatException& e) {
            b.unsent.append({std::move(change), e.message()});
            continue;
        }
        b.changes.append(std::move(change));
    }
    b.cursor = metaInt(c, meta::kCursor);
    return b;
}

int countPending(Connection& c) {
    auto q = c.prepare(QStringLiteral("SELECT COUNT(*) AS n FROM outbox"), Announce::No);
    return q.step() ? int(q.int64(0)) : 0;
}

// The newest outbox row's seq, -1 when it is empty: a seek on the rowid, never a count.
qint64 lastOutboxSeq(Connection& c) {
    auto q = c.prepare(QStringLiteral("SELECT MAX(seq) FROM outbox"), Announce::No);
    return q.step() && !q.isNull(0) ? q.int64(0) : -1;
}

// Records each cell's clock, a stored clock only ever giving way to a greater one. A round
// records hundreds, so they go many rows a statement, in a few fixed sizes that the
// statement cache keeps.
void recordClocks(Connection& c, const QList<const SyncChange*>& changes) {
    qsizetype from = 0;
    for (const qsizetype rows : {100, 10, 1}) {
        QString sql = QStringLiteral("INSERT INTO field_clock(tbl, row_id, col, hlc) VALUES (?, ?, ?, ?)");
        for (qsizetype i = 1; i < rows; ++i)
            sql += QStringLiteral(", (?, ?, ?, ?)");
        sql += QStringLiteral(" ON CONFLICT(tbl, row_id, col) DO UPDATE SET hlc = excluded.hlc "
                              "WHERE excluded.hlc > field_clock.hlc");
        for (; changes.size() - from >= rows; from += rows) {
            QList<SqlValue> args;
            args.reserve(rows * 4);
            for (qsizetype i = from; i < from + rows; ++i) {
                const SyncChange& ch = *changes[i];
                args << ch.t << ch.r << ch.c << ch.h;
            }
            auto q = c.prepare(sql, Announce::No);
            q.bindList(args);
            q.execute();
        }
    }
}

// A round's commit does not wait for the disk; every other write of the connection still
// does. All a round writes can be had again: lost to a power cut, its outbox rows are sent
// again with the same clocks (which change nothing where they arrived) and the cursor it
// moved reads the same remote changes again. In WAL mode commits reach the file in order and
// a commit that waits for the disk waits for those before it, so no later edit survives
// without the rounds before it.
class RelaxedDurability {
public:
    explicit RelaxedDurability(Connection& c)
        : m_c(c) {
        if (c.inTransaction())
            return;
        qint64 level = -1;
        {
            auto q = c.prepare(QStringLiteral("PRAGMA synchronous"), Announce::No);
            if (q.step())
                level = q.int64(0);
        }
        if (level <= kNormal)
            return;
        c.executeScript(QStringLiteral("PRAGMA synchronous = NORMAL"));
        m_restore = level;
    }
    ~RelaxedDurability() {
        if (m_restore < 0)
            return;
        try {
            m_c.executeScript(QStringLiteral("PRAGMA synchronous = ") + QString::number(m_restore));
        } catch (const SqlException& e) {
            qWarning().noquote() << "sync: the connection's durability could not be restored:" << e.message();
        }
    }
    RelaxedDurability(const RelaxedDurability&) = delete;
    RelaxedDurability& operator=(const RelaxedDurability&) = delete;

private:
    static constexpr qint64 kNormal = 1;
    Connection& m_c;
    qint64 m_restore = -1;
};

struct RoundResult {
    // Rows remain in the outbox after the round.
    bool waiting = false;
    // Applying the reply wrote changes of this device's own (a cut loop).
    bool wroteChanges = false;
    QList<SkippedChange> skipped;
};

RoundResult commitRound(Connection& c, PlaceholderCache& cache, const QList<SyncChange>& sent,
                        const QList<SkippedChange>& unsent, qint64 lastSeq, const SyncResponse& response) {
    return c.transaction([&] {
        RoundResult result;
        QList<const SyncChange*> clocks;
        clocks.reserve(sent.size() + unsent.size());
        for (const SyncChange& ch : sent)
            clocks.append(&ch);
        // An older remote value must not replace the one kept here.
        for (const SkippedChange& s : unsent)
            clocks.append(&s.change);
        recordClocks(c, clocks);
        if (lastSeq >= 0)
            execSilently(c, QStringLiteral("DELETE FROM outbox WHERE seq <= ?"), {lastSeq});
        // Applying deletes no outbox row, so a newer last row is one it wrote.
        const qint64 before = lastOutboxSeq(c);
        result.skipped = detail::applyRemote(c, cache, response.changes);
        const qint64 after = lastOutboxSeq(c);
        result.wroteChanges = after > before;
        if (response.shares) {
            QList<ShareInfo> shares;
            for (const Json& raw : *response.shares) {
                try {
                    if (auto s = ShareInfo::fromJson(raw))
                        shares.append(*s);
                } catch (const JsonTypeException&) {
                    // A malformed record is refused like one that lacks its fields.
                }
            }
            saveShares(c, shares);
        }
        // No later stamp of this device may fall below what it has sent.
        qint64 sentMs = -1;
        for (const SyncChange& ch : sent)
            sentMs = std::max(sentMs, clockMs(ch.h));
        for (const SkippedChange& s : unsent)
            sentMs = std::max(sentMs, clockMs(s.change.h));
        if (sentMs >= 0)
            raiseFloorPast(c, sentMs);
        metaSet(c, meta::kCursor, QString::number(response.cursor));
        result.waiting = after >= 0;
        return result;
    });
}

} // namespace

namespace detail {

QList<SkippedChange> applyRemote(Connection& c, PlaceholderCache& cache, const QList<SyncChange>& changes) {
    QList<SkippedChange> skipped;
    if (changes.isEmpty())
        return skipped;
    const QString off = QStringLiteral("0");
    const QString on = QStringLiteral("1");
    metaSet(c, meta::kCapture, off);
    metaSet(c, meta::kLog, off);
    try {
        qint64 floor = metaInt(c, meta::kHlcFloor);
        ensureOutboxCellIndex(c);
        LocalClocks clocks(c);
        bool orphansPossible = false;
        QSet<QString> movedTables;
        for (const SyncChange& ch : changes) {
            const auto local = clocks.get(ch.t, ch.r, ch.c);
            floor = std::max(floor, clockMs(ch.h) + 1);
            if (local && !(ch.h > *local))
                continue;
            try {
                c.transaction([&] { applyOne(c, cache, clocks, ch); });
            } catch (const Unappliable& e) {
                skipped.append({ch, e.message()});
                continue;
            } catch (const SqlException& e) {
                if (!neverApplies(e))
                    throw;
                skipped.append({ch, e.message()});
                continue;
            }
            execSilently(c, kUpsertClock, {ch.t, ch.r, ch.c, ch.h});
            // A removal also dropped the row's other clocks.
            if (ch.c == kPresent && ch.v == Json(false))
                clocks.forget();
            else
                clocks.applied(ch.t, ch.r, ch.c, ch.h);
            // Links and reminders of a task that is gone, whichever arrived first: a link or
            // reminder that reaches a device after its task's deletion goes there too, as it
            // went where the task was deleted after it.
            if ((ch.t == QStringLiteral("tasks") && ch.c == kPresent && ch.v == Json(false)) ||
                ch.t == kTaskLabels || ch.t == QStringLiteral("reminders"))
                orphansPossible = true;
            if (ch.c == QStringLiteral("parent_id") && !ch.v.is_null())
                movedTables.insert(ch.t);
        }
        if (orphansPossible) {
            // A reminder whose task_id cell is still to come (the server's page ended after
            // its presence) is a placeholder, not an orphan.
            execSilently(
                c, QStringLiteral("DELETE FROM task_labels WHERE task_id NOT IN (SELECT id FROM tasks)"));
            execSilently(c, QStringLiteral("DELETE FROM reminders WHERE task_id <> '' AND task_id NOT IN "
                                           "(SELECT id FROM tasks)"));
        }
        metaSet(c, meta::kCapture, on);
        metaSet(c, meta::kHlcFloor, QString::number(floor));
        // Recorded for sending, after the floor: not logged, since no one moved anything.
        for (const QString& table : {QStringLiteral("projects"), QStringLiteral("tasks")})
            if (movedTables.contains(table))
                cutParentLoops(c, table);
        metaSet(c, meta::kLog, on);
    } catch (...) {
        metaSet(c, meta::kCapture, on);
        metaSet(c, meta::kLog, on);
        throw;
    }
    for (const SkippedChange& s : skipped)
        qWarning().noquote() << "sync: skipped a remote change of" << s.change.t << "/" << s.change.c << ":"
                             << s.reason;
    return skipped;
}

} // namespace detail

SyncEngine::SyncEngine(AppDatabase& db, SyncTransport& transport, int maxRounds)
    : m_db(db)
    , m_transport(transport)
    , m_maxRounds(maxRounds)
    , m_cache(std::make_shared<PlaceholderCache>()) {}

SyncEngine::~SyncEngine() = default;

QFuture<bool> SyncEngine::enabled() {
    return m_db.run([](Connection& c) {
        return metaGet(c, meta::kCapture) == QStringLiteral("1") && metaGet(c, kParked).isEmpty();
    });
}

QFuture<int> SyncEngine::pending() {
    return m_db.run([](Connection& c) { return countPending(c); });
}

QCoro::Task<SyncReport> SyncEngine::run() {
    const bool on = co_await enabled();
    if (!on)
        throw SyncStateException(QStringLiteral("Sync is not turned on for this device"));
    SyncReport report;
    auto cache = m_cache;
    while (report.rounds < m_maxRounds) {
        ++report.rounds;
        auto read = [](Connection& c) { return readBatch(c); };
        const Batch batch = co_await m_db.run(read);
        SyncRequest request;
        request.cursor = batch.cursor;
        request.changes = collapseChanges(batch.changes);
        request.limit = kBatch;
        const SyncResponse response = co_await m_transport.sync(request);

        auto commit = [cache, sent = request.changes, unsent = batch.unsent, lastSeq = batch.lastSeq,
                       response](Connection& c) {
            const RelaxedDurability relaxed(c);
            return commitRound(c, *cache, sent, unsent, lastSeq, response);
        };
        const RoundResult result = co_await m_db.run(commit);
        if (!response.changes.isEmpty())
            m_db.announce(m_db.allTableNames());
        report.sent += int(request.changes.size());
        report.received += int(response.changes.size());
        report.skipped += result.skipped;
        report.unsent += batch.unsent;

        if (!response.more && !result.waiting)
            break;
        if (!response.more && batch.lastSeq < 0 && !result.wroteChanges)
            break;
    }
    co_return report;
}

QFuture<void> SyncEngine::enable(const QString& account) {
    return m_db.run([account](Connection& c) {
        c.transaction([&] {
            const bool keep = !account.isEmpty() && metaGet(c, kParked) == account;
            metaSet(c, meta::kCapture, QStringLiteral("0"));
            qint64 kept = 0;
            if (keep) {
                auto q = c.prepare(QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM outbox"), Announce::No);
                kept = q.step() ? q.int64(0) : 0;
            } else {
                execSilently(c, QStringLiteral("DELETE FROM outbox"));
            }
            execSilently(c, QStringLiteral("DELETE FROM field_clock"));
            metaSet(c, meta::kCursor, QStringLiteral("0"));
            // Numbered from where the outbox's seq goes on, so that no seq, and so no clock, is
            // given twice.
            qint64 last = 0;
            {
                auto q = c.prepare(
                    QStringLiteral("SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE "
                                   "name = 'outbox'), 0), COALESCE((SELECT MAX(seq) FROM outbox), 0))"),
                    Announce::No);
                if (q.step())
                    last = q.int64(0);
            }
            const QString device = metaGet(c, meta::kDevice);
            for (const QString& sql : numberedSeedStatements())
                last += execSilently(c, sql, {last, device});
            // A kept change is the cell's value and clock; a seeded copy behind it would read
            // as a later edit of the same cell and be stamped anew.
            if (kept > 0)
                execSilently(c,
                             QStringLiteral("DELETE FROM outbox WHERE seq > ?1 AND (tbl, row_id, col) IN "
                                            "(SELECT tbl, row_id, col FROM outbox WHERE seq <= ?1)"),
                             {kept});
            metaSet(c, kParked, QString());
            metaSet(c, meta::kCapture, QStringLiteral("1"));
            ensureUnstampedIndex(c);
        });
    });
}

QFuture<void> SyncEngine::disable(const QString& account) {
    return m_db.run([account](Connection& c) {
        c.transaction([&] {
            execSilently(c, QStringLiteral("DELETE FROM field_clock"));
            metaSet(c, meta::kCursor, QStringLiteral("0"));
            if (!account.isEmpty() && metaGet(c, meta::kCapture) == QStringLiteral("1")) {
                // Recording goes on, unsent: what changes until the next pairing with this
                // account is this device's newer value there.
                metaSet(c, kParked, account);
                return;
            }
            metaSet(c, meta::kCapture, QStringLiteral("0"));
            execSilently(c, QStringLiteral("DELETE FROM outbox"));
            metaSet(c, kParked, QString());
            dropUnstampedIndex(c);
        });
    });
}

QCoro::Task<SyncReport> SyncEngine::resetFromServer() {
    auto wipe = [](Connection& c) {
        c.transaction([&] {
            metaSet(c, meta::kCapture, QStringLiteral("0"));
            const auto& tables = syncedColumns();
            for (auto it = tables.crbegin(); it != tables.crend(); ++it)
                execSilently(c, QStringLiteral("DELETE FROM ") + it->table);
            execSilently(c, QStringLiteral("DELETE FROM outbox"));
            execSilently(c, QStringLiteral("DELETE FROM field_clock"));
            metaSet(c, meta::kCursor, QStringLiteral("0"));
            metaSet(c, meta::kCapture, QStringLiteral("1"));
            ensureUnstampedIndex(c);
        });
        ensureInbox(c);
        // The re-created Inbox is the server's to send, not ours.
        execSilently(c, QStringLiteral("DELETE FROM outbox"));
    };
    co_await m_db.run(wipe);
    m_db.announce(m_db.allTableNames());
    co_return co_await run();
}

} // namespace kelvarin
