// The description of the tables: column definitions, the table description objects, row
// records (read only through row mapping, by column name) and partial-write records
// ("companions": every field absent, present with a value, or present null), their
// integrity validation and the typed writes built on them.
//
// Storage conventions: text as TEXT, integers as 64-bit INTEGER, booleans as INTEGER 0 or 1
// (read back: 0 is false, anything else true), date-times as whole epoch seconds, read back
// as local time. Each table lists its columns once, in an X-macro of rows
//   C(field, sql_name, Kind, Nullable|NotNull, NoDefault|AutoIncrement|Default("literal"))
// from which the records, the column definitions and every operation over them are made.
#pragma once

#include "core/errors.h"
#include "core/json_fwd.h"
#include "core/memory_pages.h"
#include "data/sql.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelvarin {

class AppDatabaseDefinition;

enum class ColumnKind { Text, Integer, Boolean, DateTime };

namespace schema {
enum Nullability { NotNull, Nullable };

struct ColumnDefault {
    std::optional<QString> literal;
    bool autoIncrement = false;
};
inline const ColumnDefault NoDefault{};
inline const ColumnDefault AutoIncrement{std::nullopt, true};
inline ColumnDefault Default(const char* literal) {
    return ColumnDefault{QString::fromUtf8(literal), false};
}

template <ColumnKind K> struct KindTraits;
template <> struct KindTraits<ColumnKind::Text> { using Type = QString; };
template <> struct KindTraits<ColumnKind::Integer> { using Type = qint64; };
template <> struct KindTraits<ColumnKind::Boolean> { using Type = bool; };
template <> struct KindTraits<ColumnKind::DateTime> { using Type = QDateTime; };

template <ColumnKind K> using BaseType = typename KindTraits<K>::Type;
template <ColumnKind K, Nullability N>
using FieldType = std::conditional_t<N == Nullable, std::optional<BaseType<K>>, BaseType<K>>;
} // namespace schema

// A write that integrity validation refused; nothing was written.
class InvalidDataException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A present-or-absent value of a partial-write record. Present values may be null, and may
// be an SQL expression written into the statement as is (only ever a constant of our code).
template <class T> class Value {
public:
    Value() = default;
    template <class U,
              std::enable_if_t<std::is_convertible_v<U, T> && !std::is_same_v<std::decay_t<U>, Value> &&
                                   !std::is_same_v<std::decay_t<U>, std::nullopt_t>,
                               int> = 0>
    Value(U&& v)
        : m_state(State::Present)
        , m_value(T(std::forward<U>(v))) {}
    Value(std::nullopt_t)
        : m_state(State::Present) {}
    Value(std::optional<T> v)
        : m_state(State::Present)
        , m_value(std::move(v)) {}

    [[nodiscard]] static Value absent() { return Value(); }
    [[nodiscard]] static Value expression(QString sql) {
        Value v;
        v.m_state = State::Expression;
        v.m_sql = std::move(sql);
        return v;
    }

    [[nodiscard]] bool present() const { return m_state != State::Absent; }
    [[nodiscard]] bool isNull() const { return m_state == State::Present && !m_value; }
    [[nodiscard]] bool isExpression() const { return m_state == State::Expression; }
    // The present value, null included; empty when absent.
    [[nodiscard]] const std::optional<T>& value() const { return m_value; }
    [[nodiscard]] const QString& sql() const { return m_sql; }

    bool operator==(const Value& o) const = default;

private:
    enum class State { Absent, Present, Expression };
    State m_state = State::Absent;
    std::optional<T> m_value;
    QString m_sql;
};

// One column of a table.
struct ColumnDefinition {
    QString name;  // SQL name, snake_case
    QString field; // record field, lowerCamelCase
    ColumnKind kind;
    bool nullable;
    schema::ColumnDefault defaults;

    [[nodiscard]] QString sqlType() const;
    [[nodiscard]] bool hasDefault() const { return defaults.literal.has_value(); }
    // The boolean check, or "PRIMARY KEY AUTOINCREMENT"; empty otherwise.
    [[nodiscard]] QString constraint() const;
    // The column as CREATE TABLE and ALTER TABLE ADD COLUMN write it.
    [[nodiscard]] QString definitionSql() const;
    // Neither nullable nor defaulted nor an auto-increment key: an insert must give it.
    [[nodiscard]] bool requiredOnInsert() const {
        return !nullable && !defaults.literal && !defaults.autoIncrement;
    }
};

// A present value of a partial-write record under its SQL column name.
struct ColumnEntry {
    QString column;
    SqlValue value;
    std::optional<QString> expression;
    bool operator==(const ColumnEntry&) const = default;
};
using ColumnMap = QList<ColumnEntry>;

struct ValidationEntry {
    QString field;
    bool ok;
    QString message; // empty when ok
};

// The result of integrity validation: one entry per field examined or found missing.
class ValidationResult {
public:
    void reserve(qsizetype n) { m_entries.reserve(n); }
    void add(ValidationEntry e) { m_entries.append(std::move(e)); }
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] const QList<ValidationEntry>& entries() const { return m_entries; }
    [[nodiscard]] QList<ValidationEntry> failures() const;

private:
    QList<ValidationEntry> m_entries;
};

namespace schema {
inline const QString kNotNullable = QStringLiteral(
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
inline const QString kRequired = QStringLiteral("This value was required, but isn't present");
} // namespace schema

// What is fixed about one table, made once on first use.
struct TableSpec {
    QString sqlName;
    QString rowClass;
    QString companionClass; // empty when the table has none
    QList<ColumnDefinition> columns;
    QStringList primaryKey;
    // An extra value check of one column: the message when the value fails.
    std::function<std::optional<QString>(const ColumnDefinition&, const SqlValue&)> extraCheck;
    QStringList columnNames;

    TableSpec(
        QString sqlName, QString rowClass, QString companionClass, QList<ColumnDefinition> columns,
        QStringList primaryKey,
        std::function<std::optional<QString>(const ColumnDefinition&, const SqlValue&)> extraCheck = {});
    [[nodiscard]] const ColumnDefinition* column(const QString& sqlName) const;
    [[nodiscard]] ValidationResult validate(const ColumnMap& map, bool inserting) const;
    // validate(map, inserting).isValid(), without the report.
    [[nodiscard]] bool accepts(const ColumnMap& map, bool inserting) const;
    [[nodiscard]] QString createStatement() const;
};

// One entry of the schema list: a table or an index.
class SchemaEntity {
public:
    virtual ~SchemaEntity() = default;
    [[nodiscard]] virtual QString entityName() const = 0;
    [[nodiscard]] virtual QString createStatement() const = 0;
};

class IndexDefinition final : public SchemaEntity {
public:
    IndexDefinition(QString name, QString createSql)
        : m_name(std::move(name))
        , m_sql(std::move(createSql)) {}
    [[nodiscard]] QString entityName() const override { return m_name; }
    [[nodiscard]] QString createStatement() const override { return m_sql; }

private:
    QString m_name;
    QString m_sql;
};

// A table description: a table of one database, optionally under an alias.
class TableInfo : public SchemaEntity {
public:
    TableInfo(const AppDatabaseDefinition* db, const TableSpec& spec, std::optional<QString> alias)
        : m_db(db)
        , m_spec(&spec)
        , m_alias(std::move(alias)) {}

    [[nodiscard]] const AppDatabaseDefinition* attachedDatabase() const { return m_db; }
    [[nodiscard]] const std::optional<QString>& alias() const { return m_alias; }
    [[nodiscard]] const TableSpec& spec() const { return *m_spec; }
    [[nodiscard]] const QList<ColumnDefinition>& columns() const { return m_spec->columns; }
    [[nodiscard]] const QStringList& primaryKey() const { return m_spec->primaryKey; }
    [[nodiscard]] const QString& actualTableName() const { return m_spec->sqlName; }
    // The name columns are qualified with: the alias, else the table name.
    [[nodiscard]] QString aliasedName() const { return m_alias.value_or(m_spec->sqlName); }
    // "qualifying name"."column"
    [[nodiscard]] QString qualified(const QString& column) const;
    // The select list `ref."col" AS "prefix.col", ...` for reading this table in a join.
    [[nodiscard]] QString columnsAs(const QString& tableRef, const QString& prefix) const;

    [[nodiscard]] QString entityName() const override { return m_spec->sqlName; }
    [[nodiscard]] QString createStatement() const override { return m_spec->createStatement(); }
    [[nodiscard]] ValidationResult validateIntegrity(const ColumnMap& map, bool inserting = false) const {
        return m_spec->validate(map, inserting);
    }

    // Same description class, qualifying name and database.
    bool operator==(const TableInfo& o) const;

private:
    const AppDatabaseDefinition* m_db;
    const TableSpec* m_spec;
    std::optional<QString> m_alias;
};

size_t qHash(const TableInfo& t, size_t seed = 0);

// ---- field helpers used by the generated record code ----
namespace schema {

void failMissingColumn(const TableSpec& spec, const ColumnDefinition& c, const QString& prefix);
void failNullColumn(const TableSpec& spec, const ColumnDefinition& c);

// What one read keeps between its rows: the date-times converted last. A row's created and
// updated moments are often the same second, and rows written together share theirs; each
// conversion to local time is a C library call, a copy is not.
class MomentCache {
public:
    explicit MomentCache(int slots)
        : m_slots(size_t(slots)) {}
    const QDateTime& at(qint64 secs) {
        Slot& slot = m_slots[quint64(secs) % m_slots.size()];
        if (!slot.used || slot.secs != secs) {
            slot.secs = secs;
            slot.moment = fromEpochSeconds(secs);
            slot.used = true;
        }
        return slot.moment;
    }

private:
    struct Slot {
        qint64 secs = 0;
        QDateTime moment;
        bool used = false;
    };
    std::vector<Slot> m_slots;
};

// Texts that repeat down a column (project and section ids, dates, repeat rules) shared by
// the rows of one read instead of each row holding its own copy, by the value's bytes. Rows
// that share a text also keep it in cache where a view groups them by it: a board of 100,000
// tasks read each task's own copy of its section id otherwise. A column whose values hardly
// repeat is no longer looked at.
class TextCache {
public:
    // No columns: nothing is shared (a read of one row).
    explicit TextCache(qsizetype columns)
        : m_columns(size_t(columns)) {}
    QString at(int column, const char* data, int size) {
        if (m_columns.empty() || size == 0 || size > kMaxBytes)
            return QString::fromUtf8(data, size);
        std::unique_ptr<Column>& c = m_columns[size_t(column)];
        if (!c)
            c = std::make_unique<Column>();
        if (c->misses >= 64 && c->hits * 4 < c->misses)
            return QString::fromUtf8(data, size);
        // Four ways a set, so that a project's twenty-odd sections keep their slots however
        // their ids fall, also when the rows take them in turn.
        const size_t set = setOf(data, size);
        Slot* const ways = &c->slots[set * kWays];
        for (int w = 0; w < kWays; ++w) {
            Slot& slot = ways[w];
            if (slot.size == size && std::memcmp(slot.bytes, data, size_t(size)) == 0) {
                ++c->hits;
                return slot.value;
            }
        }
        ++c->misses;
        Slot& slot = ways[c->next[set]];
        c->next[set] = (c->next[set] + 1) % kWays;
        slot.size = size;
        std::memcpy(slot.bytes, data, size_t(size));
        slot.value = QString::fromUtf8(data, size);
        return slot.value;
    }

private:
    static constexpr int kSetBits = 5;
    static constexpr int kSets = 1 << kSetBits;
    static constexpr int kWays = 4;
    static constexpr int kMaxBytes = 40;
    struct Slot {
        int size = 0; // no text is kept empty
        char bytes[kMaxBytes];
        QString value;
    };
    struct Column {
        Slot slots[kSets * kWays];
        quint8 next[kSets] = {}; // the way a miss replaces
        int hits = 0;
        int misses = 0;
    };
    // Over every byte, eight at a time: ids may differ anywhere, dates only at their end.
    static size_t setOf(const char* data, int size) {
        quint64 h = quint64(size);
        for (int at = 0; at < size; at += 8) {
            quint64 word = 0;
            std::memcpy(&word, data + at, size_t(std::min(8, size - at)));
            h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        }
        return size_t((h ^ (h >> 29)) * 0xFF51AFD7ED558CCDull >> (64 - kSetBits));
    }
    std::vector<std::unique_ptr<Column>> m_columns;
};

// What one read of many rows keeps between them.
struct RowCache {
    RowCache(int momentSlots, qsizetype columns)
        : moments(momentSlots)
        , texts(columns) {}
    MomentCache moments;
    TextCache texts;
};

inline void readField(const Query& q, int index, int column, RowCache& cache, QString& out) {
    int size = 0;
    const char* data = q.utf8(index, &size);
    out = data ? cache.texts.at(column, data, size) : QString();
}
inline void readField(const Query& q, int index, int, RowCache&, qint64& out) {
    out = q.int64(index);
}
inline void readField(const Query& q, int index, int, RowCache&, bool& out) {
    out = q.int64(index) != 0;
}
inline void readField(const Query& q, int index, int, RowCache& cache, QDateTime& out) {
    out = cache.moments.at(q.int64(index));
}

// Column indexes were checked for the whole read (checkColumns).
template <class T>
void mapField(const Query& q, int index, int column, const TableSpec& spec, RowCache& cache, T& out) {
    if (q.isNull(index))
        failNullColumn(spec, spec.columns[column]);
    readField(q, index, column, cache, out);
}
template <class T>
void mapField(const Query& q, int index, int column, const TableSpec&, RowCache& cache,
              std::optional<T>& out) {
    if (q.isNull(index)) {
        out.reset();
        return;
    }
    readField(q, index, column, cache, out.emplace());
}

// Throws RowMappingException for the first column the result lacks.
void checkColumns(const TableSpec& spec, const QList<int>& indexes, const QString& prefix);

inline bool fieldEqual(const QDateTime& a, const QDateTime& b) {
    return a == b && a.timeSpec() == b.timeSpec();
}
template <class T> bool fieldEqual(const T& a, const T& b) {
    return a == b;
}
template <class T> bool fieldEqual(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || fieldEqual(*a, *b);
}

inline size_t combine(size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}
size_t entryHash(const ColumnEntry& e);
size_t fieldHash(const QString& v);
size_t fieldHash(qint64 v);
size_t fieldHash(bool v);
size_t fieldHash(const QDateTime& v);
template <class T> size_t fieldHash(const std::optional<T>& v) {
    return v ? combine(1, fieldHash(*v)) : 0;
}

Json jsonValue(const QString& v);
Json jsonValue(qint64 v);
Json jsonValue(bool v);
Json jsonValue(const QDateTime& v);
// Dependent on T so that only callers need the full JSON type.
template <class T> auto jsonValue(const std::optional<T>& v) -> decltype(jsonValue(*v)) {
    return v ? jsonValue(*v) : decltype(jsonValue(*v))(nullptr);
}

QString textValue(const QString& v);
QString textValue(qint64 v);
QString textValue(bool v);
QString textValue(const QDateTime& v);
template <class T> QString textValue(const std::optional<T>& v) {
    return v ? textValue(*v) : QStringLiteral("null");
}
template <class T> QString textValue(const Value<T>& v) {
    if (!v.present())
        return QStringLiteral("Value.absent()");
    if (v.isExpression())
        return QStringLiteral("Value(") + v.sql() + u')';
    return QStringLiteral("Value(") + textValue(v.value()) + u')';
}

template <class T> void addColumn(ColumnMap& map, const ColumnDefinition& c, const Value<T>& v) {
    if (!v.present())
        return;
    if (v.isExpression())
        map.append(ColumnEntry{c.name, SqlValue{}, v.sql()});
    else
        map.append(ColumnEntry{c.name, sqlValue(v.value()), std::nullopt});
}

QString recordText(const QString& className, const QStringList& fields, const QStringList& values);

} // namespace schema

// ---- generic operations over the records ----

namespace schema {
template <class Row> void mapInto(const Query& q, const QList<int>& indexes, RowCache& cache, Row& row) {
    const TableSpec& spec = Row::tableSpec();
    int i = 0;
    row.visitFields([&](auto& field) {
        mapField(q, indexes[i], i, spec, cache, field);
        ++i;
    });
}
// A large list's room for rows not yet filled, on large pages where the system allows.
template <class Row> void adviseFreeRows(QList<Row>& rows) {
    adviseLargePages(rows.data() + rows.size(), (rows.capacity() - rows.size()) * qsizetype(sizeof(Row)));
}
template <class Row> void reserveRows(QList<Row>& rows, qsizetype n) {
    rows.reserve(n);
    adviseFreeRows(rows);
}
// A full list of some megabytes moves into a twice as large block that was advised before the
// move touched it; a smaller one grows as lists do.
template <class Row> void growRows(QList<Row>& rows) {
    if (rows.capacity() * qsizetype(sizeof(Row)) < (qsizetype(4) << 20))
        return;
    QList<Row> next;
    reserveRows(next, rows.capacity() * 2);
    for (Row& row : rows)
        next.emplace_back(std::move(row));
    rows.swap(next);
}
} // namespace schema

// Builds one row record from the current row of q; with a prefix each column is read as
// prefix + "." + column. Throws RowMappingException for a missing column or a NULL in a
// NOT NULL column.
template <class Row> Row mapRow(const Query& q, const QString& prefix = QString()) {
    const TableSpec& spec = Row::tableSpec();
    const QList<int>& indexes = q.resolve(&spec, prefix, spec.columnNames);
    schema::checkColumns(spec, indexes, prefix);
    schema::RowCache cache(2, 0);
    Row row;
    schema::mapInto(q, indexes, cache, row);
    return row;
}

// Every remaining row of q. The list is sized from the statement's previous read, and each
// record is built in its place.
template <class Row> QList<Row> readRows(Query& q, const QString& prefix = QString()) {
    QList<Row> rows;
    if (!q.step())
        return rows;
    const TableSpec& spec = Row::tableSpec();
    const QList<int>& indexes = q.resolve(&spec, prefix, spec.columnNames);
    schema::checkColumns(spec, indexes, prefix);
    schema::reserveRows(rows, q.rowCountHint());
    schema::RowCache cache(64, spec.columns.size());
    do {
        if (rows.size() == rows.capacity())
            schema::growRows(rows);
        schema::mapInto(q, indexes, cache, rows.emplace_back());
    } while (q.step());
    q.setRowCountHint(rows.size());
    return rows;
}

// Each remaining row of q handed to f in turn; only one record is held at a time.
template <class Row, class F> void forEachRow(Query& q, F&& f, const QString& prefix = QString()) {
    if (!q.step())
        return;
    const TableSpec& spec = Row::tableSpec();
    const QList<int>& indexes = q.resolve(&spec, prefix, spec.columnNames);
    schema::checkColumns(spec, indexes, prefix);
    schema::RowCache cache(64, spec.columns.size());
    do {
        Row row;
        schema::mapInto(q, indexes, cache, row);
        f(std::as_const(row));
    } while (q.step());
}

// The next row of q, or nothing.
template <class Row> std::optional<Row> readRow(Query& q, const QString& prefix = QString()) {
    if (!q.step())
        return std::nullopt;
    return mapRow<Row>(q, prefix);
}

// Runs a query with its arguments bound and maps every row.
template <class Row, class... A> QList<Row> selectRows(Connection& c, const QString& sql, const A&... args) {
    auto q = c.select(sql, args...);
    return readRows<Row>(q);
}

// J is Json; a parameter so that only callers need the full JSON type.
template <class J, class Row> J rowToJson(const Row& row) {
    const TableSpec& spec = Row::tableSpec();
    J j = J::object();
    int i = 0;
    row.visitFields([&](const auto& field) {
        j[spec.columns[i].field.toStdString()] = schema::jsonValue(field);
        ++i;
    });
    return j;
}

template <class Record> QString recordToString(const Record& r, const QString& className, bool withRowid) {
    const TableSpec& spec = Record::tableSpec();
    QStringList fields;
    QStringList values;
    int i = 0;
    r.visitFields([&](const auto& field) {
        fields.append(spec.columns[i].field);
        values.append(schema::textValue(field));
        ++i;
    });
    if constexpr (requires { r.rowid; }) {
        if (withRowid) {
            fields.append(QStringLiteral("rowid"));
            values.append(schema::textValue(r.rowid));
        }
    }
    return schema::recordText(className, fields, values);
}

template <class Companion> ColumnMap columnMap(const Companion& c) {
    const TableSpec& spec = Companion::tableSpec();
    ColumnMap map;
    map.reserve(spec.columns.size());
    int i = 0;
    c.visitFields([&](const auto& field) {
        schema::addColumn(map, spec.columns[i], field);
        ++i;
    });
    return map;
}

// Typed writes. Each validates first and throws InvalidDataException before any SQL runs.
enum class InsertMode { Insert, InsertOrIgnore, InsertOrReplace };

namespace schema {
[[noreturn]] void failValidation(const QString& recordText, const ValidationResult& result);
void insertColumns(Connection& c, const TableSpec& spec, const ColumnMap& map, InsertMode mode);
// The rows in their order, with as few statements as the rows' shapes allow: a run of rows that
// give the same columns shares multi-row statements. With `update`, a row whose primary key is
// taken (also by a row before it in the same call) sets those columns of the row it meets
// instead, with that row's update triggers.
void insertColumnRows(Connection& c, const TableSpec& spec, const QList<ColumnMap>& rows, InsertMode mode,
                      const QStringList& update = {});
void upsertColumns(Connection& c, const TableSpec& spec, const ColumnMap& map);
int updateColumns(Connection& c, const TableSpec& spec, const ColumnMap& map, const QString& where,
                  const QList<SqlValue>& args);

// Rows for one table kept compact until write(), which writes them in their order with one
// statement per run of rows that give the same columns; as insertColumnRows does otherwise.
// With `update`, a row whose primary key is taken (also by a row kept before it) sets those
// columns of the row it meets instead.
class InsertStage {
public:
    InsertStage(const TableSpec& spec, InsertMode mode, QStringList update = {});
    // Rows of other columns than those kept, and rows with computed values, write the kept
    // ones first.
    void add(Connection& c, const QList<ColumnMap>& rows);
    void write(Connection& c);
    [[nodiscard]] qsizetype size() const;

private:
    const TableSpec* m_spec;
    InsertMode m_mode;
    QStringList m_update;
    ColumnMap m_shape; // the first kept row: its columns name the statement's
    quint64 m_shapeMask = 0;
    RowSet m_rows;
};
} // namespace schema

template <class Companion> ValidationResult validateIntegrity(const Companion& c, bool inserting = false) {
    return Companion::tableSpec().validate(columnMap(c), inserting);
}

// The present fields of a record to insert, validated as insertRow does: for writes that
// collect many rows and give them to schema::insertColumnRows.
template <class Companion> ColumnMap insertColumnsOf(const Companion& companion) {
    ColumnMap map = columnMap(companion);
    const TableSpec& spec = Companion::tableSpec();
    if (!spec.accepts(map, true))
        schema::failValidation(companion.toString(), spec.validate(map, true));
    return map;
}

// INSERT [OR IGNORE | OR REPLACE] of the present fields; absent ones take their defaults.
template <class Companion>
void insertRow(Connection& c, const Companion& companion, InsertMode mode = InsertMode::Insert) {
    schema::insertColumns(c, Companion::tableSpec(), insertColumnsOf(companion), mode);
}

// An insert that, on a primary-key conflict, updates the row's other present columns instead.
template <class Companion> void upsertRow(Connection& c, const Companion& companion) {
    const ColumnMap map = columnMap(companion);
    const ValidationResult result = Companion::tableSpec().validate(map, true);
    if (!result.isValid())
        schema::failValidation(companion.toString(), result);
    schema::upsertColumns(c, Companion::tableSpec(), map);
}

// UPDATE of the present fields in the rows that `where` (SQL after WHERE, with ? for args)
// selects; no statement runs when no field is present. Gives the number of rows changed.
template <class Companion>
int updateRows(Connection& c, const Companion& companion, const QString& where,
               const QList<SqlValue>& args = {}) {
    const ColumnMap map = columnMap(companion);
    const ValidationResult result = Companion::tableSpec().validate(map, false);
    if (!result.isValid())
        schema::failValidation(companion.toString(), result);
    return schema::updateColumns(c, Companion::tableSpec(), map, where, args);
}

// The table description class of one row record.
template <class Row> class Table final : public TableInfo {
public:
    using RowType = Row;
    using Companion = typename Row::Companion;

    explicit Table(const AppDatabaseDefinition* db, std::optional<QString> alias = std::nullopt)
        : TableInfo(db, Row::tableSpec(), std::move(alias)) {}

    [[nodiscard]] Row map(const Query& q, const QString& prefix = QString()) const {
        return mapRow<Row>(q, prefix);
    }
    [[nodiscard]] std::unique_ptr<Table> createAlias(const QString& alias) const {
        return std::make_unique<Table>(attachedDatabase(), alias);
    }
    using TableInfo::validateIntegrity;
    template <class C = Companion, std::enable_if_t<!std::is_void_v<C>, int> = 0>
    [[nodiscard]] ValidationResult validateIntegrity(const C& companion, bool inserting = false) const {
        return kelvarin::validateIntegrity(companion, inserting);
    }
};

} // namespace kelvarin

// ---- the X-macro pieces ----

#define KELVARIN_ROW_FIELD(field, sql, kind, null, def)                                                      \
    ::kelvarin::schema::FieldType<::kelvarin::ColumnKind::kind, ::kelvarin::schema::null> field{};
#define KELVARIN_COMPANION_FIELD(field, sql, kind, null, def)                                                \
    ::kelvarin::Value<::kelvarin::schema::BaseType<::kelvarin::ColumnKind::kind>> field{};
#define KELVARIN_VISIT_FIELD(field, ...) f(field);
#define KELVARIN_EQUAL_FIELD(field, ...) &&::kelvarin::schema::fieldEqual(field, o.field)
#define KELVARIN_HASH_FIELD(field, ...)                                                                      \
    seed = ::kelvarin::schema::combine(seed, ::kelvarin::schema::fieldHash(r.field));
#define KELVARIN_COLUMN_DEFINITION(field, sql, kind, null, def)                                              \
    ::kelvarin::ColumnDefinition{QStringLiteral(#sql), QStringLiteral(#field), ::kelvarin::ColumnKind::kind, \
                                 ::kelvarin::schema::null == ::kelvarin::schema::Nullable,                   \
                                 ::kelvarin::schema::def},

// Inside a row record: the record operations.
#define KELVARIN_ROW_RECORD(Row, CompanionType, COLUMNS)                                                     \
    using Companion = CompanionType;                                                                         \
    static const ::kelvarin::TableSpec& tableSpec();                                                         \
    template <class F> void visitFields(F&& f) {                                                             \
        COLUMNS(KELVARIN_VISIT_FIELD)                                                                        \
    }                                                                                                        \
    template <class F> void visitFields(F&& f) const {                                                       \
        COLUMNS(KELVARIN_VISIT_FIELD)                                                                        \
    }                                                                                                        \
    bool operator==(const Row& o) const {                                                                    \
        return true COLUMNS(KELVARIN_EQUAL_FIELD);                                                           \
    }                                                                                                        \
    template <class J = ::kelvarin::Json> [[nodiscard]] J toJson() const {                                   \
        return ::kelvarin::rowToJson<J>(*this);                                                              \
    }                                                                                                        \
    [[nodiscard]] QString toString() const {                                                                 \
        return ::kelvarin::recordToString(*this, tableSpec().rowClass, false);                               \
    }                                                                                                        \
    friend size_t qHash(const Row& r, size_t seed = 0) {                                                     \
        COLUMNS(KELVARIN_HASH_FIELD)                                                                         \
        return seed;                                                                                         \
    }

// Inside a partial-write record: the record operations (the insert form is written by hand).
#define KELVARIN_COMPANION_RECORD(Companion, RowType, COLUMNS)                                               \
    ::kelvarin::Value<qint64> rowid{};                                                                       \
    using Row = RowType;                                                                                     \
    static const ::kelvarin::TableSpec& tableSpec() {                                                        \
        return RowType::tableSpec();                                                                         \
    }                                                                                                        \
    template <class F> void visitFields(F&& f) const {                                                       \
        COLUMNS(KELVARIN_VISIT_FIELD)                                                                        \
    }                                                                                                        \
    [[nodiscard]] ::kelvarin::ColumnMap toColumns() const {                                                  \
        return ::kelvarin::columnMap(*this);                                                                 \
    }                                                                                                        \
    bool operator==(const Companion& o) const {                                                              \
        return toColumns() == o.toColumns();                                                                 \
    }                                                                                                        \
    [[nodiscard]] QString toString() const {                                                                 \
        return ::kelvarin::recordToString(*this, tableSpec().companionClass, true);                          \
    }                                                                                                        \
    friend size_t qHash(const Companion& c, size_t seed = 0) {                                               \
        for (const auto& e : c.toColumns())                                                                  \
            seed = ::kelvarin::schema::combine(seed, ::kelvarin::schema::entryHash(e));                      \
        return seed;                                                                                         \
    }

// In the table's .cpp: the table's fixed description.
#define KELVARIN_DEFINE_TABLE_SPEC(Row, sqlName, companionName, COLUMNS, ...)                                \
    const ::kelvarin::TableSpec& Row::tableSpec() {                                                          \
        static const ::kelvarin::TableSpec definition(QStringLiteral(sqlName), QStringLiteral(#Row),         \
                                                      QStringLiteral(companionName),                         \
                                                      {COLUMNS(KELVARIN_COLUMN_DEFINITION)}, __VA_ARGS__);   \
        return definition;                                                                                   \
    }
