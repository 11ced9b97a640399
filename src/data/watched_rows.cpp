/*
 * Helps keep a watched list of rows current without running its whole query after each write.
 * ChangesSince gathers the rowids that writes touched, or gives up when it can no longer name
 * them. The functions below build the SQL that reads the full list or probes one row, take sort
 * keys from the results, and compare those keys in C++ as SQLite would, so that a changed row can
 * be placed among the old ones. Version numbers and guard values show changes that the rowids do
 * not.
 */
#include "data/watched_rows.h"

#include <sqlite3.h>

#include <QStringList>

#include <cmath>
#include <cstring>

namespace kelvarin {

// The table, condition and column names go into the text as they stand. The condition may not be
// blank, since WHERE is always written; a list of all rows needs one such as "1".
QString RowListQuery::sql() const {
    QStringList terms;
    for (const RowOrder& o : order) {
        QString term = o.column;
        if (o.descending)
            term += QStringLiteral(" DESC");
        if (o.nulls == RowOrder::Nulls::First)
            term += QStringLiteral(" NULLS FIRST");
        else if (o.nulls == RowOrder::Nulls::Last)
            term += QStringLiteral(" NULLS LAST");
        terms.append(term);
    }
    QString text = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + where;
    if (!terms.isEmpty())
        text += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    return text;
}

// Starts a new period: what was gathered before is forgotten, and add() takes changes again even
// after it had given up.
void ChangesSince::reset(const QString& table, const QSet<QString>& reads, bool guarded) {
    m_guarded = guarded;
    m_othersChanged = false;
    m_table = table.toStdString();
    m_reads = reads;
    m_otherReads.clear();
    for (const QString& t : reads) {
        // The list's own table is left out, because its changes are followed row by row.
        if (t != table)
            m_otherReads.push_back(t.toStdString());
    }
    m_rows.clear();
    m_unknown = false;
}

// Once the changes are unknown they stay so until reset(), as later rowids could not make up for
// the lost ones.
void ChangesSince::add(const RowChanges& changes) {
    if (m_unknown)
        return;
    if (changes.everything) {
        invalidate();
        return;
    }
    for (const auto& [name, table] : changes.tables) {
        if (name == m_table) {
            if (table.overflow) {
                invalidate();
                return;
            }
            m_rows.insert(table.rowids.begin(), table.rowids.end());
            // Past this many rows the single rowids are given up, which also bounds the memory
            // held between two resets.
            if (m_rows.size() > kMaxRows) {
                m_rows.clear();
                invalidate();
                return;
            }
        } else if (std::find(m_otherReads.begin(), m_otherReads.end(), name) != m_otherReads.end()) {
            // The condition may read it: every row's membership may have changed, unless the
            // guards tell otherwise.
            if (!m_guarded) {
                invalidate();
                return;
            }
            // Only noted here; comparing the guards' values is left to the reader of this flag.
            m_othersChanged = true;
        }
    }
}

namespace rows_detail {

namespace {

// SQLite's order across types: null, then numbers, then text, then blobs. Integers and reals share
// a rank because they compare by value.
int rank(int type) {
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 1;
    case SQLITE_TEXT:
        return 2;
    default:
        return 3;
    }
}

template <class T> int sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// An integer against a real as SQLite compares them: exactly, also beyond 2^53.
int compareIntReal(qint64 i, double r) {
    if (std::isnan(r))
        return 1;
    // The bounds are -2^63 and 2^63. A real outside them lies beyond every qint64, and converting
    // it would be undefined, so this must come before the cast.
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    // The cast drops the fraction, and whole parts are compared as integers. Against
    // 9007199254740992.0 the integer 9007199254740993 is greater, though as a double it would
    // round to a tie.
    const auto y = qint64(r);
    if (i != y)
        return sign(i, y);
    // The whole parts are equal, so only a fraction can decide: 3 against 3.5 gives -1.
    return sign(double(i), r);
}

int compareValues(const SortValue& a, const SortValue& b) {
    const int ra = rank(a.type);
    const int rb = rank(b.type);
    if (ra != rb)
        return sign(ra, rb);
    switch (ra) {
    case 0:
        return 0;
    case 1:
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
            return sign(a.integer, b.integer);
        if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT)
            return sign(a.real, b.real);
        if (a.type == SQLITE_INTEGER)
            return compareIntReal(a.integer, b.real);
        return -compareIntReal(b.integer, a.real);
    default: {
        // The BINARY collation: the bytes, then the length.
        const qsizetype n = std::min(a.bytes.size(), b.bytes.size());
        const int c = n ? std::memcmp(a.bytes.constData(), b.bytes.constData(), size_t(n)) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return sign(a.bytes.size(), b.bytes.size());
    }
    }
}

} // namespace

// Both keys must hold one value per order term. The first term that differs decides; with no
// terms, or all equal, the result is 0.
int compareKeys(const SortValue* a, const SortValue* b, const QList<RowOrder>& order) {
    for (qsizetype i = 0; i < order.size(); ++i) {
        const RowOrder& term = order[i];
        const bool nullA = a[i].type == SQLITE_NULL;
        const bool nullB = b[i].type == SQLITE_NULL;
        int c;
        if (nullA || nullB) {
            if (nullA && nullB)
                continue;
            // NULL is the smallest value unless the term says where nulls go.
            const bool nullsFirst = term.nulls == RowOrder::Nulls::Default
                                        ? !term.descending
                                        : term.nulls == RowOrder::Nulls::First;
            // If a is the null, it goes first when nulls go first; if b is, the same test gives
            // the opposite. Descending is already in nullsFirst, so this result is not negated.
            c = nullA == nullsFirst ? -1 : 1;
        } else {
            c = compareValues(a[i], b[i]);
            if (term.descending)
                c = -c;
        }
        if (c != 0)
            return c;
    }
    return 0;
}

// Finds each order term's place in the result once, so that reading a row's key needs no search by
// name. The terms must be plain result columns, not expressions.
std::vector<int> keyColumns(const Query& q, const QList<RowOrder>& order) {
    std::vector<int> columns;
    columns.reserve(size_t(order.size()));
    for (const RowOrder& o : order) {
        const int index = q.columnIndex(o.column);
        if (index < 0)
            throw RowMappingException(
                QStringLiteral("The result has no column %1 to order by.").arg(o.column));
        columns.push_back(index);
    }
    return columns;
}

// Adds one value per term to the end of out, so the keys of many rows lie in one flat array. For a
// null only the type is set.
void appendKey(const Query& q, const std::vector<int>& columns, std::vector<SortValue>& out) {
    for (int column : columns) {
        SortValue v;
        v.type = q.columnType(column);
        switch (v.type) {
        case SQLITE_INTEGER:
            v.integer = q.int64(column);
            break;
        case SQLITE_FLOAT:
            v.real = q.real(column);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            v.bytes = q.bytes(column);
            break;
        default:
            break;
        }
        out.push_back(std::move(v));
    }
}

// Returns row positions in sorted order and moves neither rowids nor keys. Row i's key starts at i
// * width: with two terms, row 3's begins at 6.
std::vector<qsizetype> orderOf(const std::vector<qint64>& rowids, const std::vector<SortValue>& keys,
                               const QList<RowOrder>& order) {
    const size_t width = size_t(order.size());
    std::vector<qsizetype> at(rowids.size());
    for (size_t i = 0; i < at.size(); ++i)
        at[i] = qsizetype(i);
    // Ties go by rowid, so that a patch knows where a row that ties with another goes.
    std::sort(at.begin(), at.end(), [&](qsizetype a, qsizetype b) {
        return precedes(keys.data() + size_t(a) * width, rowids[size_t(a)], keys.data() + size_t(b) * width,
                        rowids[size_t(b)], order);
    });
    return at;
}

// Has no ORDER BY, unlike sql(). The rowid is put first, so the table's own columns start at 1.
QString fullSql(const RowListQuery& query) {
    return QStringLiteral("SELECT rowid, * FROM ") + query.table + QStringLiteral(" WHERE ") + query.where;
}

// Asks whether one row belongs to the list, and reads it in the same step. A null condition gives
// 0, just as WHERE would drop the row; no result at all means the rowid is gone.
QString probeSql(const RowListQuery& query) {
    return QStringLiteral("SELECT CASE WHEN (") + query.where +
           QStringLiteral(") THEN 1 ELSE 0 END, rowid, * FROM ") + query.table +
           QStringLiteral(" WHERE rowid = ?");
}

// data_version changes when another connection commits, not for this connection's own writes;
// schema_version changes with the schema.
Versions versions(Connection& c) {
    Versions v;
    {
        auto q = c.prepare(QStringLiteral("PRAGMA data_version"), Announce::No);
        if (q.step())
            v.data = q.int64(0);
    }
    {
        auto q = c.prepare(QStringLiteral("PRAGMA schema_version"), Announce::No);
        if (q.step())
            v.schema = q.int64(0);
    }
    return v;
}

// Runs the guard queries and flattens their results into one list, so two moments can be compared
// value by value.
QList<SqlValue> guardValues(Connection& c, const QList<QString>& guards) {
    QList<SqlValue> out;
    for (const QString& sql : guards) {
        auto q = c.prepare(sql, Announce::No);
        while (q.step()) {
            for (int i = 0; i < q.columnCount(); ++i)
                out.append(q.value(i));
        }
        // Where one guard's rows end, so that two guards' rows never read as the other's.
        out.append(SqlValue(QByteArray("\0guard", 6)));
    }
    return out;
}

} // namespace rows_detail

} // namespace kelvarin
