// A thin layer over the sqlite3 C API: one `Connection` per thread of use, prepared
// statements cached by their SQL text, transactions that nest as savepoints, and table
// tracking. While a statement is prepared an authorizer records the tables it reads and
// the tables it writes itself (writes made by its triggers are not counted); at the
// outermost commit the written tables are announced to the connection's listener, and
// nothing is announced for work that was rolled back.
#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvarin {

// A failure reported by SQLite; the message is SQLite's own text.
class SqlException : public KelvarinException {
public:
    SqlException(QString message, int code)
        : KelvarinException(std::move(message))
        , m_code(code) {}
    // The extended SQLite result code.
    [[nodiscard]] int code() const noexcept { return m_code; }

private:
    int m_code;
};

// A read result row that does not fit its record (a NULL in a NOT NULL column, a missing column).
class RowMappingException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// One SQL value as SQLite stores it: null, integer, real, text or blob.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };
    SqlValue() = default;
    SqlValue(int v)
        : m_type(Type::Integer)
        , m_int(v) {}
    SqlValue(qint64 v)
        : m_type(Type::Integer)
        , m_int(v) {}
    SqlValue(double v)
        : m_type(Type::Real)
        , m_real(v) {}
    SqlValue(QString v)
        : m_type(Type::Text)
        , m_text(std::move(v)) {}
    SqlValue(QByteArray v)
        : m_type(Type::Blob)
        , m_blob(std::move(v)) {}

    [[nodiscard]] Type type() const { return m_type; }
    [[nodiscard]] bool isNull() const { return m_type == Type::Null; }
    [[nodiscard]] qint64 toInt() const { return m_int; }
    [[nodiscard]] double toReal() const { return m_real; }
    [[nodiscard]] const QString& toText() const { return m_text; }
    [[nodiscard]] const QByteArray& toBlob() const { return m_blob; }
    bool operator==(const SqlValue& o) const = default;

private:
    Type m_type = Type::Null;
    qint64 m_int = 0;
    double m_real = 0;
    QString m_text;
    QByteArray m_blob;
};

[[nodiscard]] inline bool isNull(const SqlValue& v) {
    return v.isNull();
}

// Rows of values kept compact, texts as UTF-8 in one buffer, for a statement that reads them
// all through the table-valued function `kelvarin_rows(?)` (columns c0, c1, ... in the order
// the values were added, rows in rowid order), bound with Query::bindRows.
class RowSet {
public:
    static constexpr int kMaxColumns = 64;
    struct Cell {
        qint64 value = 0; // the integer, the real's bits, or the offset of the bytes
        quint32 size = 0;
        SqlValue::Type type = SqlValue::Type::Null;
    };

    // At most kMaxColumns values a row.
    explicit RowSet(int columns);
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] qsizetype rows() const { return qsizetype(m_cells.size()) / m_columns; }
    [[nodiscard]] bool isEmpty() const { return m_cells.empty(); }
    // The next value of the last row, or the first of a new one.
    void append(const SqlValue& value);
    void clear();

    [[nodiscard]] const Cell& cell(qsizetype row, int column) const {
        return m_cells[size_t(row * m_columns + column)];
    }
    // A text's or blob's bytes, valid while the set is not changed.
    [[nodiscard]] const char* bytes(const Cell& cell) const { return m_bytes.data() + cell.value; }

private:
    int m_columns;
    std::vector<Cell> m_cells;
    std::vector<char> m_bytes;
};

// Conversions of the storage conventions: booleans as 0 or 1, date-times as whole epoch
// seconds (truncated toward zero), read back as local time.
[[nodiscard]] inline qint64 toEpochSeconds(const QDateTime& dt) {
    return dt.toMSecsSinceEpoch() / 1000;
}
[[nodiscard]] inline QDateTime fromEpochSeconds(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs);
}

[[nodiscard]] inline SqlValue sqlValue(std::nullopt_t) {
    return {};
}
[[nodiscard]] inline SqlValue sqlValue(const SqlValue& v) {
    return v;
}
[[nodiscard]] inline SqlValue sqlValue(bool v) {
    return qint64(v ? 1 : 0);
}
[[nodiscard]] inline SqlValue sqlValue(int v) {
    return qint64(v);
}
[[nodiscard]] inline SqlValue sqlValue(qint64 v) {
    return v;
}
[[nodiscard]] inline SqlValue sqlValue(double v) {
    return v;
}
[[nodiscard]] inline SqlValue sqlValue(const QString& v) {
    return v;
}
[[nodiscard]] inline SqlValue sqlValue(const char* v) {
    return QString::fromUtf8(v);
}
[[nodiscard]] inline SqlValue sqlValue(const QByteArray& v) {
    return v;
}
[[nodiscard]] inline SqlValue sqlValue(const QDateTime& v) {
    return toEpochSeconds(v);
}
template <class T> [[nodiscard]] SqlValue sqlValue(const std::optional<T>& v) {
    return v ? sqlValue(*v) : SqlValue{};
}

// The tables one statement touches, learned while it was prepared.
struct TableSets {
    QSet<QString> reads;
    QSet<QString> writes;
    // The statement inserts into a table it names: it announces even when no row changed.
    bool inserts = false;
};

// The rows a connection changed in one table, as SQLite reported each before writing it
// (rows that a conflict replaced, and every row of a whole-table delete, included).
struct TableChanges {
    static constexpr size_t kMaxListed = 4096;
    std::vector<qint64> rowids; // in report order, repeats included
    bool overflow = false;      // more than kMaxListed: the list was dropped
};
struct RowChanges {
    std::unordered_map<std::string, TableChanges> tables;
    // Rows may have changed unreported (VACUUM renumbers the row ids).
    bool everything = false;
    [[nodiscard]] bool empty() const { return tables.empty() && !everything; }
};

class Connection;

// A prepared statement. Owned by the connection's cache (or by a `Query` when the cached
// one is busy); reach it through `Query`.
class Statement {
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] const QString& sql() const { return m_sql; }
    [[nodiscard]] const TableSets& tables() const { return m_tables; }

private:
    friend class Connection;
    friend class Query;
    Statement(sqlite3_stmt* stmt, QString sql, TableSets tables);

    sqlite3_stmt* m_stmt;
    QString m_sql;
    TableSets m_tables;
    bool m_busy = false;
    quint64 m_lastUse = 0;
    // Column name -> index, built on first lookup; the column list of a prepared statement is fixed.
    QHash<QString, int> m_names;
    bool m_namesBuilt = false;
    // Resolved column indexes per (record layout, prefix), so row mapping looks names up once.
    QHash<QPair<const void*, QString>, std::shared_ptr<const QList<int>>> m_layouts;
    const void* m_lastLayoutKey = nullptr;
    QString m_lastPrefix;
    const QList<int>* m_lastLayout = nullptr;
    qsizetype m_rowCountHint = 0;
};

// A statement in use: binds, steps and reads columns. Resets the statement and gives it
// back to the cache when destroyed. Columns and parameters are 0-based here.
class Query {
public:
    Query(Query&& other) noexcept;
    Query& operator=(Query&&) = delete;
    Query(const Query&) = delete;
    ~Query();

    Query& bindValue(int index, const SqlValue& value);
    template <class... A> Query& bindAll(const A&... args) {
        int i = 0;
        (bindValue(i++, sqlValue(args)), ...);
        return *this;
    }
    Query& bindList(const QList<SqlValue>& values);
    // For `kelvarin_rows(?)`: the rows stay the caller's and must outlive the statement's run.
    Query& bindRows(int index, const RowSet& rows);

    // Advances to the next row: true while there is one. Throws SqlException.
    bool step();
    // Runs the statement to its end; gives the number of rows changed.
    int execute();

    [[nodiscard]] int columnCount() const;
    [[nodiscard]] QString columnName(int column) const;
    // The index of the result column of that name, or -1.
    [[nodiscard]] int columnIndex(const QString& name) const;
    [[nodiscard]] bool isNull(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    [[nodiscard]] int columnType(int column) const;
    // A text's UTF-8 bytes as stored, or a blob's bytes.
    [[nodiscard]] QByteArray bytes(int column) const;
    [[nodiscard]] qint64 int64(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] QString text(int column) const;
    // A text's UTF-8 bytes in SQLite's own buffer, valid until the next step; null for NULL.
    [[nodiscard]] const char* utf8(int column, int* size) const;
    [[nodiscard]] QByteArray blob(int column) const;
    [[nodiscard]] SqlValue value(int column) const;

    // Indexes of `names` (each looked up as prefix + "." + name when a prefix is given),
    // resolved once per statement for each layout key; -1 for a missing column.
    [[nodiscard]] const QList<int>& resolve(const void* layoutKey, const QString& prefix,
                                            const QStringList& names) const;

    // The number of rows the statement's last full read gave, to size the next one's list.
    [[nodiscard]] qsizetype rowCountHint() const { return m_stmt->m_rowCountHint; }
    void setRowCountHint(qsizetype rows) const { m_stmt->m_rowCountHint = rows; }

    [[nodiscard]] const TableSets& tables() const { return m_stmt->m_tables; }
    [[nodiscard]] const QString& sql() const { return m_stmt->m_sql; }

private:
    friend class Connection;
    Query(Connection* connection, Statement* stmt, std::unique_ptr<Statement> owned, bool announce);
    void ensureNames() const;

    Connection* m_connection;
    Statement* m_stmt;
    std::unique_ptr<Statement> m_owned;
    bool m_announce;
    bool m_started = false;
    bool m_finished = false;
};

// Process-wide SQLite settings, which take effect only before SQLite starts (at the first
// open or the first call of most of its functions); the connection applies them itself.
void configureSqlite();

// Whether a statement's writes are announced at commit.
enum class Announce { Yes, No };

// One open SQLite connection in WAL mode with a busy timeout. Use it on one thread only.
class Connection {
public:
    enum class Journal { Wal, Later };
    // Opens (creating when missing) the database file. Throws SqlException. With
    // `Journal::Later` the file keeps its journal mode until enableWal().
    explicit Connection(const QString& path, int busyTimeoutMs = 10000, Journal journal = Journal::Wal);
    struct ReadOnly {};
    // Opens an existing file to read only: it is never created, its journal mode stays as it
    // is, every write is refused, a busy file is not waited for and closing it leaves the
    // file as it was. Throws SqlException.
    Connection(const QString& path, ReadOnly);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement of the cache (prepared on first use). `Announce::No` is for raw writes
    // that must not wake watched queries (switches, schema, applying remote changes).
    [[nodiscard]] Query prepare(const QString& sql, Announce announce = Announce::Yes);

    // Runs one statement with its arguments bound; gives the number of rows changed.
    template <class... A> int execute(const QString& sql, const A&... args) {
        auto q = prepare(sql);
        q.bindAll(args...);
        return q.execute();
    }
    // Like execute(), announcing nothing.
    template <class... A> int executeSilently(const QString& sql, const A&... args) {
        auto q = prepare(sql, Announce::No);
        q.bindAll(args...);
        return q.execute();
    }
    // A query with its arguments bound, ready to step.
    template <class... A> [[nodiscard]] Query select(const QString& sql, const A&... args) {
        auto q = prepare(sql);
        q.bindAll(args...);
        return q;
    }
    // Runs SQL text of one or more statements without caching; announces nothing.
    void executeScript(const QString& sql);

    // Switches the file to WAL mode (done by the constructor unless it was told to wait, so
    // that an opener can look at a file before anything rewrites it).
    void enableWal();

    // Runs body in a transaction (BEGIN IMMEDIATE), or in a savepoint when one is open
    // already. An exception rolls the level back and propagates; tables written inside a
    // rolled-back level are not announced. When SQLite rolls the whole transaction back on
    // its own (an OR ROLLBACK conflict, a full disk, an I/O error), every statement fails
    // until the outermost level has unwound, so a body that catches the error cannot go on
    // writing outside the transaction.
    template <class F> auto transaction(F&& body) -> std::invoke_result_t<F&> {
        beginLevel();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                body();
                commitLevel();
            } else {
                auto result = body();
                commitLevel();
                return result;
            }
        } catch (...) {
            rollbackLevel();
            throw;
        }
    }
    [[nodiscard]] bool inTransaction() const { return !m_levels.isEmpty(); }

    // Announces tables as changed: at the outermost commit, or at once outside a transaction.
    void announce(const QSet<QString>& tables);
    // Receives the written tables of each commit (called on this connection's thread).
    void setAnnounceHandler(std::function<void(const QSet<QString>&)> handler) {
        m_onAnnounce = std::move(handler);
    }
    // While set, every statement that runs adds the tables it reads to *collector.
    void setReadCollector(QSet<QString>* collector) { m_readCollector = collector; }

    // The rows written through this connection since the last call (also by triggers, also
    // by statements that announce nothing, also in levels later rolled back).
    [[nodiscard]] RowChanges takeRowChanges();

    [[nodiscard]] qint64 lastInsertRowId() const;
    // The most values one statement may bind.
    [[nodiscard]] int maxBoundValues() const;
    [[nodiscard]] sqlite3* handle() const { return m_db; }

    // Number of statements kept in the cache at most.
    static constexpr int kCacheSize = 256;

private:
    friend class Query;

public:
    struct Tracker;

private:
    // sqlite3_open_v2 with `flags` and this connection's settings; throws when it fails.
    void open(const QString& path, int flags, int busyTimeoutMs);
    std::unique_ptr<Statement> prepareNew(const QString& sql);
    void release(Statement* stmt);
    void noteStarted(const Statement& stmt);
    void noteFinished(const Statement& stmt, bool announce, int changes);
    void beginLevel();
    void commitLevel();
    void rollbackLevel();
    void exec(const char* sql);
    // Steps the cached "SAVEPOINT sN" or "RELEASE sN" of a depth: they run once a level,
    // often once a row, and text would be parsed again every time.
    void execLevel(std::vector<sqlite3_stmt*>& cache, const char* verb, qsizetype depth);
    // Throws when SQLite has ended the transaction that the open levels belong to.
    void checkTransaction();
    [[noreturn]] void fail(int rc) const;
    void deliver(const QSet<QString>& tables);

    sqlite3* m_db = nullptr;
    std::unique_ptr<Tracker> m_tracker;
    QHash<QString, Statement*> m_cache;
    std::vector<sqlite3_stmt*> m_savepoints;
    std::vector<sqlite3_stmt*> m_releases;
    quint64 m_useCounter = 0;
    // Written tables per open level: [0] the transaction, then one per savepoint.
    QList<QSet<QString>> m_levels;
    std::function<void(const QSet<QString>&)> m_onAnnounce;
    QSet<QString>* m_readCollector = nullptr;
};

} // namespace kelvarin
