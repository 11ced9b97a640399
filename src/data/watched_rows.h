// Watched lists of one table's rows that keep up with large tables. After a commit the list
// is patched from the rows this connection changed (SQLite reports each one before it is
// written, conflict replacements included) instead of being read again: the changed rows
// are read by their row ids and merged into the last result by the list's order. Where a
// patch might differ from a re-run it is not made and the query runs in full: the first
// run, another connection's commit, a schema change, a change to another table the query
// reads, and more changed rows than a patch saves. Rows whose sort values tie go by rowid in
// the full run too, so a patch knows their places.
//
// The condition may read other tables but must decide each row by that row's own values
// alone (no subquery over the listed table), must not depend on the clock, and uses plain
// `?` parameters; the order terms are columns of the table. A change to another table it
// reads runs the list in full, unless the query names guards: statements over those tables
// that give everything the condition takes from them. While the guards give what they gave
// at the last full run, the list is patched as usual.
#pragma once

#include "core/shared_rows.h"
#include "data/schema.h"
#include "data/sql.h"

#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvarin {

struct RowOrder {
    enum class Nulls { Default, First, Last };
    QString column;
    bool descending = false;
    Nulls nulls = Nulls::Default;
};

// SELECT * FROM table WHERE condition ORDER BY terms, with its arguments.
struct RowListQuery {
    QString table;
    QString where;
    QList<SqlValue> args;
    QList<RowOrder> order;
    // Without parameters, each read to its end.
    QList<QString> guards{};

    // The statement a full run of the list is.
    [[nodiscard]] QString sql() const;
};

// The rows changed since a watched list last ran, gathered from its connection's reports.
class ChangesSince {
public:
    // Rows listed at most before the list is read again in full anyway.
    static constexpr size_t kMaxRows = 4096;

    // After a run: changes count from now on; `reads` are the tables the run's statements read.
    // With `guarded`, a change to another of them is noted instead of forgetting the run.
    void reset(const QString& table, const QSet<QString>& reads, bool guarded = false);
    // Forgets the last run: the next one is a full one.
    void invalidate() { m_unknown = true; }
    void add(const RowChanges& changes);

    // True when a patch cannot know what changed.
    [[nodiscard]] bool unknown() const { return m_unknown; }
    // True when another table the run read changed since (only noted when guarded).
    [[nodiscard]] bool othersChanged() const { return m_othersChanged; }
    [[nodiscard]] const std::unordered_set<qint64>& rows() const { return m_rows; }
    // The tables the last full run read (a patch may read none).
    [[nodiscard]] const QSet<QString>& reads() const { return m_reads; }

private:
    std::string m_table;
    QSet<QString> m_reads;
    std::vector<std::string> m_otherReads;
    std::unordered_set<qint64> m_rows;
    bool m_unknown = true;
    bool m_guarded = false;
    bool m_othersChanged = false;
};

namespace rows_detail {

// One sort value as SQLite holds it (text and blobs as their bytes).
struct SortValue {
    int type = 0; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;
};

// The order of two rows' sort values (each `order.size()` long) as SQLite's ORDER BY has it.
[[nodiscard]] int compareKeys(const SortValue* a, const SortValue* b, const QList<RowOrder>& order);
// The list's order: the sort values, then the rowid.
[[nodiscard]] inline bool precedes(const SortValue* a, qint64 aRowid, const SortValue* b, qint64 bRowid,
                                   const QList<RowOrder>& order) {
    const int c = compareKeys(a, b, order);
    return c < 0 || (c == 0 && aRowid < bRowid);
}
void appendKey(const Query& q, const std::vector<int>& columns, std::vector<SortValue>& out);
// The rows, their row ids and their keys (each `order.size()` long) put in the list's order.
[[nodiscard]] std::vector<qsizetype>
orderOf(const std::vector<qint64>& rowids, const std::vector<SortValue>& keys, const QList<RowOrder>& order);
template <class Row>
void sortRows(RowList<Row>& rows, std::vector<qint64>& rowids, std::vector<SortValue>& keys,
              const QList<RowOrder>& order) {
    const std::vector<qsizetype> at = orderOf(rowids, keys, order);
    const size_t width = size_t(order.size());
    RowList<Row> sorted;
    sorted.reserve(rows.size());
    std::vector<qint64> sortedIds;
    sortedIds.reserve(rowids.size());
    std::vector<SortValue> sortedKeys;
    sortedKeys.reserve(keys.size());
    for (const qsizetype i : at) {
        sorted.append(rows.row(i));
        sortedIds.push_back(rowids[size_t(i)]);
        const auto key = keys.begin() + ptrdiff_t(size_t(i) * width);
        std::move(key, key + ptrdiff_t(width), std::back_inserter(sortedKeys));
    }
    rows = std::move(sorted);
    rowids = std::move(sortedIds);
    keys = std::move(sortedKeys);
}
[[nodiscard]] std::vector<int> keyColumns(const Query& q, const QList<RowOrder>& order);

// The full run with each row's rowid in front, in no particular order.
[[nodiscard]] QString fullSql(const RowListQuery& query);
// One row by its rowid (the last parameter), whether the condition holds in front.
[[nodiscard]] QString probeSql(const RowListQuery& query);

// Changes when another connection commits, and when the schema changes.
struct Versions {
    qint64 data = 0;
    qint64 schema = 0;
    bool operator==(const Versions&) const = default;
};
[[nodiscard]] Versions versions(Connection& c);

// Every value of every row of each guard, in order.
[[nodiscard]] QList<SqlValue> guardValues(Connection& c, const QList<QString>& guards);

} // namespace rows_detail

// The state of one watched list on the database worker.
template <class Row> class RowListWatch {
public:
    explicit RowListWatch(RowListQuery query)
        : m_query(std::move(query))
        , m_fullSql(rows_detail::fullSql(m_query))
        , m_probeSql(rows_detail::probeSql(m_query)) {}

    // The list now: patched where that gives what a full run would, else a full run. The rows
    // a patch did not change are the last list's, shared.
    RowList<Row> run(Connection& c, ChangesSince& changes) {
        try {
            const bool guardsHold =
                !changes.othersChanged() || rows_detail::guardValues(c, m_query.guards) == m_guardValues;
            if (m_valid && !changes.unknown() && guardsHold) {
                if (patch(c, changes.rows())) {
                    changes.reset(m_query.table, m_reads, !m_query.guards.isEmpty());
                    return m_rows;
                }
            }
            return full(c, changes);
        } catch (...) {
            m_valid = false;
            changes.invalidate();
            throw;
        }
    }

private:
    using Key = rows_detail::SortValue;

    RowList<Row> full(Connection& c, ChangesSince& changes) {
        m_valid = false;
        m_versions = rows_detail::versions(c);
        RowList<Row> rows;
        std::vector<qint64> rowids;
        std::vector<Key> keys;
        // Read in whatever order SQLite finds the rows and put in order here: SQLite's sorter
        // would copy every whole row through it, and the rows mostly come in order already.
        auto q = c.prepare(m_fullSql);
        q.bindList(m_query.args);
        bool inOrder = true;
        if (q.step()) {
            const TableSpec& spec = Row::tableSpec();
            const QList<int>& indexes = q.resolve(&spec, QString(), spec.columnNames);
            schema::checkColumns(spec, indexes, QString());
            const std::vector<int> keyColumns = rows_detail::keyColumns(q, m_query.order);
            const size_t width = keyColumns.size();
            const qsizetype hint = q.rowCountHint();
            rows.reserve(hint);
            rowids.reserve(size_t(hint));
            keys.reserve(size_t(hint) * width);
            schema::RowCache cache(64, spec.columns.size());
            do {
                Row row;
                schema::mapInto(q, indexes, cache, row);
                rows.append(std::move(row));
                rowids.push_back(q.int64(0));
                rows_detail::appendKey(q, keyColumns, keys);
                const size_t n = rowids.size();
                if (inOrder && n > 1)
                    inOrder =
                        rows_detail::precedes(keys.data() + (n - 2) * width, rowids[n - 2],
                                              keys.data() + (n - 1) * width, rowids[n - 1], m_query.order);
            } while (q.step());
            q.setRowCountHint(rows.size());
        }
        if (!inOrder)
            rows_detail::sortRows(rows, rowids, keys, m_query.order);
        m_reads = q.tables().reads;
        m_guardValues = rows_detail::guardValues(c, m_query.guards);
        m_rows = rows;
        m_rowids = std::move(rowids);
        m_keys = std::move(keys);
        m_valid = true;
        changes.reset(m_query.table, m_reads, !m_query.guards.isEmpty());
        return rows;
    }

    struct Fresh {
        qint64 rowid;
        std::vector<Key> key;
        Row row;
    };

    // False when a full run must decide.
    bool patch(Connection& c, const std::unordered_set<qint64>& changed) {
        if (changed.size() > size_t(m_rows.size()) / 8 + 32)
            return false;
        if (!(rows_detail::versions(c) == m_versions))
            return false;
        const auto& order = m_query.order;
        const size_t width = size_t(order.size());
        std::vector<qint64> ids(changed.begin(), changed.end());
        std::sort(ids.begin(), ids.end());
        std::vector<Fresh> fresh;
        {
            schema::RowCache cache(2, 0);
            const TableSpec& spec = Row::tableSpec();
            for (qint64 rowid : ids) {
                auto q = c.prepare(m_probeSql);
                q.bindList(m_query.args);
                q.bindValue(int(m_query.args.size()), rowid);
                if (!q.step() || q.int64(0) == 0)
                    continue;
                const QList<int>& indexes = q.resolve(&spec, QString(), spec.columnNames);
                schema::checkColumns(spec, indexes, QString());
                Fresh f{rowid, {}, Row()};
                rows_detail::appendKey(q, rows_detail::keyColumns(q, order), f.key);
                schema::mapInto(q, indexes, cache, f.row);
                fresh.push_back(std::move(f));
            }
        }
        const auto precedes = [&](const Key* a, qint64 aRowid, const Key* b, qint64 bRowid) {
            return rows_detail::precedes(a, aRowid, b, bRowid, order);
        };
        std::sort(fresh.begin(), fresh.end(), [&](const Fresh& a, const Fresh& b) {
            return precedes(a.key.data(), a.rowid, b.key.data(), b.rowid);
        });

        // The places of the listed rows that changed.
        const size_t size = m_rowids.size();
        std::vector<size_t> gone;
        for (size_t i = 0; i < size; ++i)
            if (std::binary_search(ids.begin(), ids.end(), m_rowids[i]))
                gone.push_back(i);

        // Nothing of this list changed: the last list stays, still shared with what was
        // delivered, so a subscriber can tell it is the same list without comparing rows.
        if (fresh.empty() && gone.empty())
            return true;

        // How many staying rows come before each fresh one.
        const auto keyAt = [&](size_t i) { return m_keys.data() + i * width; };
        std::vector<size_t> before(fresh.size());
        for (size_t f = 0; f < fresh.size(); ++f) {
            const Key* key = fresh[f].key.data();
            size_t lo = 0;
            size_t hi = size;
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (precedes(keyAt(mid), m_rowids[mid], key, fresh[f].rowid))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            const size_t goneBefore = size_t(std::lower_bound(gone.begin(), gone.end(), lo) - gone.begin());
            before[f] = lo - goneBefore;
        }

        // Every changed row stays where it was (an edit that moves nothing): only those rows are
        // replaced, and the list shares every chunk but theirs with the last one.
        bool inPlace = fresh.size() == gone.size();
        for (size_t f = 0; inPlace && f < fresh.size(); ++f)
            inPlace = before[f] + f == gone[f];
        if (inPlace) {
            for (size_t f = 0; f < fresh.size(); ++f) {
                const size_t i = gone[f];
                m_rows.replace(qsizetype(i), std::move(fresh[f].row));
                m_rowids[i] = fresh[f].rowid;
                std::move(fresh[f].key.begin(), fresh[f].key.end(), m_keys.begin() + ptrdiff_t(i * width));
            }
            return true;
        }

        // Otherwise merged anew from the first change on; the rows before it keep their chunks,
        // row ids and keys. When as many rows came as went (an edit that moved a row), every row
        // after the last change keeps its place: from the chunk after it on, the list shares
        // its chunks and the row ids and keys stay, so a move costs the stretch it crossed.
        const size_t same =
            std::min(gone.empty() ? size : gone.front(), fresh.empty() ? size : before.front());
        const bool sameSize = fresh.size() == gone.size();
        size_t end = size;
        if (sameSize) {
            constexpr size_t chunk = size_t(RowList<Row>::kChunk);
            const size_t last = std::max(gone.back(), before.back() + fresh.size() - 1);
            end = std::min(size, (last / chunk + 1) * chunk);
        }
        RowList<Row> rows = m_rows.mid(0, qsizetype(same));
        std::vector<qint64> rowids;
        rowids.reserve(end - same + fresh.size());
        std::vector<Key> keys;
        keys.reserve((end - same + fresh.size()) * width);
        size_t next = 0;
        size_t staying = same;
        auto g = std::lower_bound(gone.begin(), gone.end(), same);
        auto emitFresh = [&](Fresh& f) {
            rows.append(std::move(f.row));
            rowids.push_back(f.rowid);
            std::move(f.key.begin(), f.key.end(), std::back_inserter(keys));
        };
        for (size_t i = same; i < end; ++i) {
            if (g != gone.end() && *g == i) {
                ++g;
                continue;
            }
            while (next < fresh.size() && before[next] == staying)
                emitFresh(fresh[next++]);
            rows.append(m_rows.row(qsizetype(i)));
            rowids.push_back(m_rowids[i]);
            std::move(keyAt(i), keyAt(i) + width, std::back_inserter(keys));
            ++staying;
        }
        while (next < fresh.size())
            emitFresh(fresh[next++]);
        if (sameSize) {
            rows.append(m_rows.mid(qsizetype(end)));
            std::copy(rowids.begin(), rowids.end(), m_rowids.begin() + ptrdiff_t(same));
            std::move(keys.begin(), keys.end(), m_keys.begin() + ptrdiff_t(same * width));
        } else {
            m_rowids.resize(same);
            m_rowids.insert(m_rowids.end(), rowids.begin(), rowids.end());
            m_keys.resize(same * width);
            std::move(keys.begin(), keys.end(), std::back_inserter(m_keys));
        }
        m_rows = std::move(rows);
        return true;
    }

    RowListQuery m_query;
    QString m_fullSql;
    QString m_probeSql;
    bool m_valid = false;
    rows_detail::Versions m_versions;
    QSet<QString> m_reads;
    QList<SqlValue> m_guardValues;
    RowList<Row> m_rows;
    std::vector<qint64> m_rowids;
    std::vector<Key> m_keys; // m_rows.size() * order.size()
};

} // namespace kelvarin
