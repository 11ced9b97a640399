/*
 * Builds the SQL text for tables and writes from their descriptions, checks column maps against
 * those descriptions, and runs the resulting statements. A write arrives as a column map, an
 * ordered list of the columns present; entries with an expression go into the statement as text,
 * the others become placeholders with bound values. The statement builders do not validate: the
 * typed templates in the header do that before they call in here. Bulk inserts group neighbouring
 * rows that give the same columns, and rely on maps naming their columns in table order. The
 * remaining helpers give record fields their hash, JSON and text forms and raise the row mapping
 * errors.
 */
#include "data/schema.h"

#include "core/json.h"

#include <QHash>

#include <algorithm>

#include <typeinfo>

namespace kelvarin {

namespace {
// Doubles inner quotes, so a"b becomes "a""b" and stays a single identifier.
QString quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}
} // namespace

// ---- ColumnDefinition ----

QString ColumnDefinition::sqlType() const {
    // Integers, booleans and date-times share INTEGER; what sets a boolean apart in the table is
    // the CHECK from constraint().
    return kind == ColumnKind::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}

QString ColumnDefinition::constraint() const {
    // Tested before the kind, so an auto-increment column gets the key clause and no other
    // constraint.
    if (defaults.autoIncrement)
        return QStringLiteral("PRIMARY KEY AUTOINCREMENT");
    if (kind == ColumnKind::Boolean)
        return QStringLiteral("CHECK (") + quoted(name) + QStringLiteral(" IN (0, 1))");
    return QString();
}

QString ColumnDefinition::definitionSql() const {
    // The parts follow in a fixed order: name, type, nullability, default, constraint. A NOT NULL
    // boolean named done with default 0 gives "done" INTEGER NOT NULL DEFAULT 0 CHECK ("done" IN
    // (0, 1)).
    QString sql =
        quoted(name) + u' ' + sqlType() + (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    // The literal is pasted in as it stands, so a text default must bring its own SQL quotes.
    if (defaults.literal)
        sql += QStringLiteral(" DEFAULT ") + *defaults.literal;
    const QString extra = constraint();
    if (!extra.isEmpty())
        sql += u' ' + extra;
    return sql;
}

// ---- ValidationResult ----

bool ValidationResult::isValid() const {
    // A result without entries counts as valid, as for an update that gives no column.
    for (const auto& e : m_entries) {
        if (!e.ok)
            return false;
    }
    return true;
}

QList<ValidationEntry> ValidationResult::failures() const {
    QList<ValidationEntry> out;
    for (const auto& e : m_entries) {
        if (!e.ok)
            out.append(e);
    }
    return out;
}

// ---- TableSpec ----

TableSpec::TableSpec(
    QString sqlName_, QString rowClass_, QString companionClass_, QList<ColumnDefinition> columns_,
    QStringList primaryKey_,
    std::function<std::optional<QString>(const ColumnDefinition&, const SqlValue&)> extraCheck_)
    : sqlName(std::move(sqlName_))
    , rowClass(std::move(rowClass_))
    , companionClass(std::move(companionClass_))
    , columns(std::move(columns_))
    , primaryKey(std::move(primaryKey_))
    , extraCheck(std::move(extraCheck_)) {
    // Reads the member, since the parameter has been moved from. Index i means the same column in
    // columnNames and in columns, which row mapping depends on when it resolves names to result
    // indexes.
    for (const auto& c : columns)
        columnNames.append(c.name);
}

// The pointer leads into this spec's own list, so it holds only while the spec lives and its
// columns stay unchanged. An unknown name gives null.
const ColumnDefinition* TableSpec::column(const QString& name) const {
    for (const auto& c : columns) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

namespace {
// Calls note(column, ok, message) for every column the map gives, and for every column an
// insert must give but the map lacks.
template <class Note>
void checkEach(const TableSpec& spec, const ColumnMap& map, bool inserting, const Note& note) {
    // Maps nearly always name their columns in the table's order; the first entry of a name
    // counts.
    qsizetype next = 0;
    // The walk is over the table's columns and not the map's, so notes come in table order, at
    // most one for each column, and a map entry whose name the table lacks gets none.
    for (const ColumnDefinition& c : spec.columns) {
        const ColumnEntry* entry = nullptr;
        // The position moves on only at a match. With columns a, b, c and a map of a and c, a
        // matches at 0, b finds c there and falls back to the full scan, which finds nothing, and
        // c then matches at 1.
        if (next < map.size() && map[next].column == c.name) {
            entry = &map[next++];
        } else {
            for (const auto& e : map) {
                if (e.column == c.name) {
                    entry = &e;
                    break;
                }
            }
        }
        if (entry) {
            // What an expression yields is known only when the statement runs, so it passes here
            // and extraCheck does not see it.
            if (entry->expression) {
                note(c, true, QString());
            } else if (isNull(entry->value)) {
                // A given null is refused on a NOT NULL column even if that column has a default:
                // the default fills in for an absent column, not for a null one.
                if (c.nullable)
                    note(c, true, QString());
                else
                    note(c, false, schema::kNotNullable);
            } else if (auto message = spec.extraCheck ? spec.extraCheck(c, entry->value) : std::nullopt) {
                note(c, false, *message);
            } else {
                note(c, true, QString());
            }
        } else if (inserting && c.requiredOnInsert()) {
            // For an insert only. An update leaves columns it does not name as they are, so their
            // absence is no failure there.
            note(c, false, schema::kRequired);
        }
    }
}
} // namespace

ValidationResult TableSpec::validate(const ColumnMap& map, bool inserting) const {
    ValidationResult result;
    // checkEach makes at most one note for each column, so the list does not grow past this.
    result.reserve(columns.size());
    checkEach(*this, map, inserting, [&](const ColumnDefinition& c, bool ok, const QString& message) {
        // Entries carry the record's field name, not the SQL column name, since they end up in
        // messages about the record.
        result.add({c.field, ok, message});
    });
    return result;
}

// Shares checkEach with validate, so the two cannot disagree. insertColumnsOf asks this first and
// builds the full report only after a refusal.
bool TableSpec::accepts(const ColumnMap& map, bool inserting) const {
    bool ok = true;
    checkEach(*this, map, inserting,
              [&](const ColumnDefinition&, bool good, const QString&) { ok = ok && good; });
    return ok;
}

QString TableSpec::createStatement() const {
    QStringList parts;
    bool ownKey = false;
    for (const auto& c : columns) {
        parts.append(c.definitionSql());
        ownKey = ownKey || c.defaults.autoIncrement;
    }
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(sqlName) + QStringLiteral(" (") +
                  parts.join(QStringLiteral(", "));
    // An auto-increment column already declares the key in its own definition. A second PRIMARY
    // KEY clause would make SQLite reject the table.
    if (!ownKey && !primaryKey.isEmpty()) {
        QStringList keys;
        for (const auto& k : primaryKey)
            keys.append(quoted(k));
        sql += QStringLiteral(", PRIMARY KEY (") + keys.join(QStringLiteral(", ")) + u')';
    }
    return sql + QStringLiteral(");");
}

// ---- TableInfo ----

QString TableInfo::qualified(const QString& column) const {
    return quoted(aliasedName()) + u'.' + quoted(column);
}

// tableRef is pasted unquoted, so the caller quotes it where needed. The alias is one identifier
// with a dot inside: ref t, prefix t and column id give t."id" AS "t.id", the name mapRow looks
// for when it is given that prefix.
QString TableInfo::columnsAs(const QString& tableRef, const QString& prefix) const {
    QStringList parts;
    for (const auto& c : columns())
        parts.append(tableRef + u'.' + quoted(c.name) + QStringLiteral(" AS ") +
                     quoted(prefix + u'.' + c.name));
    return parts.join(QStringLiteral(", "));
}

bool TableInfo::operator==(const TableInfo& o) const {
    // typeid compares the dynamic class, so descriptions of different row types differ even under
    // the same alias and database.
    return typeid(*this) == typeid(o) && aliasedName() == o.aliasedName() && m_db == o.m_db;
}

// Leaves the class out, which equality allows: it may cause a collision but cannot make equal
// descriptions hash apart.
size_t qHash(const TableInfo& t, size_t seed) {
    seed = schema::combine(seed, ::qHash(t.aliasedName()));
    seed = schema::combine(seed, ::qHash(t.actualTableName()));
    return schema::combine(seed, ::qHash(static_cast<const void*>(t.attachedDatabase())));
}

// ---- field helpers ----

namespace schema {

void failMissingColumn(const TableSpec& spec, const ColumnDefinition& c, const QString& prefix) {
    // Names the column as the query had to deliver it: prefix t and column id are reported as
    // t.id.
    const QString name = prefix.isEmpty() ? c.name : prefix + u'.' + c.name;
    throw RowMappingException(
        QStringLiteral("The result has no column %1 for a row of %2.").arg(name, spec.sqlName));
}

// The indexes must be in the order of spec.columns, with a negative number for a column the result
// lacks. Running this once for a read spares mapField the test on each row.
void checkColumns(const TableSpec& spec, const QList<int>& indexes, const QString& prefix) {
    for (int i = 0; i < indexes.size(); ++i) {
        if (indexes[i] < 0)
            failMissingColumn(spec, spec.columns[i], prefix);
    }
}

void failNullColumn(const TableSpec& spec, const ColumnDefinition& c) {
    throw RowMappingException(QStringLiteral("A row of %1 has no value in column %2, which must not be null.")
                                  .arg(spec.sqlName, c.name));
}

size_t entryHash(const ColumnEntry& e) {
    size_t h = ::qHash(e.column);
    // An entry with an expression has no value of its own, so the text stands in for it.
    if (e.expression)
        return combine(h, ::qHash(*e.expression));
    const SqlValue& v = e.value;
    switch (v.type()) {
    case SqlValue::Type::Null:
        // The column name is still in the hash, so a field set to null adds to a companion's hash,
        // while an absent field has no entry and adds nothing.
        return combine(h, 0);
    case SqlValue::Type::Integer:
        return combine(h, ::qHash(v.toInt()));
    case SqlValue::Type::Real:
        return combine(h, ::qHash(v.toReal()));
    case SqlValue::Type::Text:
        return combine(h, ::qHash(v.toText()));
    case SqlValue::Type::Blob:
        return combine(h, ::qHash(v.toBlob()));
    }
    return h;
}

size_t fieldHash(const QString& v) {
    return ::qHash(v);
}
size_t fieldHash(qint64 v) {
    return ::qHash(v);
}
size_t fieldHash(bool v) {
    return v ? 0x51ed27u : 0x2a5u;
}
size_t fieldHash(const QDateTime& v) {
    // QDateTime compares and hashes by the moment, so the same instant in UTC and in local time
    // would look alike. fieldEqual tells them apart by time spec, and the hash follows it.
    return combine(::qHash(v), size_t(v.timeSpec()));
}

Json jsonValue(const QString& v) {
    return Json(v.toStdString());
}
Json jsonValue(qint64 v) {
    return Json(v);
}
Json jsonValue(bool v) {
    return Json(v);
}
Json jsonValue(const QDateTime& v) {
    // Milliseconds, unlike the whole seconds kept in the database: one second after the epoch is
    // 1000 here and 1 there.
    return Json(v.toMSecsSinceEpoch());
}

QString textValue(const QString& v) {
    return v;
}
QString textValue(qint64 v) {
    return QString::number(v);
}
QString textValue(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
QString textValue(const QDateTime& v) {
    // An invalid date-time prints as an empty optional does.
    if (!v.isValid())
        return QStringLiteral("null");
    return v.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// values must be at least as long as fields, as they are paired by index. Class Task with field id
// and value 7 gives Task(id: 7).
QString recordText(const QString& className, const QStringList& fields, const QStringList& values) {
    QStringList pairs;
    for (int i = 0; i < fields.size(); ++i)
        pairs.append(fields[i] + QStringLiteral(": ") + values[i]);
    return className + u'(' + pairs.join(QStringLiteral(", ")) + u')';
}

void failValidation(const QString& recordText, const ValidationResult& result) {
    QString message =
        QStringLiteral("Sorry, ") + recordText + QStringLiteral(" cannot be used for that because: \n");
    for (const auto& f : result.failures())
        message += QStringLiteral("• ") + f.field + QStringLiteral(": ") + f.message + u'\n';
    // The function is declared [[noreturn]], so it has to throw on every path, also when the
    // result holds no failures.
    throw InvalidDataException(message);
}

namespace {
// Placeholders for plain values, the expression text for computed ones.
QString valueSql(const ColumnEntry& e) {
    // Each ? written here needs its value from boundValues. The two must skip the same entries, or
    // later values would land on the wrong placeholders.
    return e.expression ? *e.expression : QStringLiteral("?");
}

// In map order, without computed entries: for a = 1, b as an expression and c = 3 it gives 1 and
// 3, matching the two placeholders.
QList<SqlValue> boundValues(const ColumnMap& map) {
    QList<SqlValue> out;
    for (const auto& e : map) {
        if (!e.expression)
            out.append(e.value);
    }
    return out;
}
} // namespace

namespace {
// An insert of `rows` rows of the map's columns; with `update`, a row whose key is taken sets
// those columns of the row it meets instead.
QString verbSql(InsertMode mode) {
    if (mode == InsertMode::InsertOrIgnore)
        return QStringLiteral("INSERT OR IGNORE");
    if (mode == InsertMode::InsertOrReplace)
        return QStringLiteral("INSERT OR REPLACE");
    return QStringLiteral("INSERT");
}

QString conflictSql(const TableSpec& spec, const QStringList& update) {
    // Without columns to update there is no conflict clause, and a taken key is handled as the
    // verb for the mode says.
    if (update.isEmpty())
        return {};
    // The clause covers the primary key alone; a clash with another unique index is not turned
    // into an update.
    QStringList keys;
    for (const auto& k : spec.primaryKey)
        keys.append(quoted(k));
    QStringList sets;
    // In an upsert, "excluded" stands for the row that could not be inserted, so the existing row
    // takes the new values.
    for (const QString& column : update)
        sets.append(quoted(column) + QStringLiteral(" = \"excluded\".") + quoted(column));
    return QStringLiteral(" ON CONFLICT (") + keys.join(QStringLiteral(", ")) +
           QStringLiteral(") DO UPDATE SET ") + sets.join(QStringLiteral(", "));
}

QString insertSql(const TableSpec& spec, const ColumnMap& map, InsertMode mode, int rows = 1,
                  const QStringList& update = {}) {
    QString sql = verbSql(mode) + QStringLiteral(" INTO ") + quoted(spec.sqlName);
    // SQL has no empty column list, hence this form. It writes a single row and takes neither the
    // row count nor the update columns into account, so callers send such rows one at a time.
    if (map.isEmpty())
        return sql + QStringLiteral(" DEFAULT VALUES");
    QStringList names;
    QStringList values;
    for (const auto& e : map) {
        names.append(quoted(e.column));
        values.append(valueSql(e));
    }
    const QString tuple = u'(' + values.join(QStringLiteral(", ")) + u')';
    sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ") + tuple;
    // The first tuple is already in place. Two rows of id and name give VALUES (?, ?), (?, ?), to
    // be bound row after row.
    for (int i = 1; i < rows; ++i)
        sql += QStringLiteral(", ") + tuple;
    return sql + conflictSql(spec, update);
}

// The same insert reading its rows from `kelvarin_rows(?)`, in their order.
QString rowSetInsertSql(const TableSpec& spec, const ColumnMap& map, InsertMode mode,
                        const QStringList& update) {
    QStringList names;
    QStringList values;
    for (const auto& e : map) {
        // The row set's columns go by position: the size is read before the name is appended, so
        // the first is c0. Expressions are not looked at here, so computed maps must be kept out.
        values.append(u'c' + QString::number(names.size()));
        names.append(quoted(e.column));
    }
    // WHERE keeps an upsert's ON from reading as a join's.
    return verbSql(mode) + QStringLiteral(" INTO ") + quoted(spec.sqlName) + QStringLiteral(" (") +
           names.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
           values.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM kelvarin_rows(?) WHERE true ORDER BY rowid") + conflictSql(spec, update);
}

// Which of the table's columns a map gives, as bits in the table's column order; maps name
// their columns in that order.
quint64 shapeOf(const TableSpec& spec, const ColumnMap& map) {
    // With table columns a, b, c, d and a map of a and c, bit 0 is set, b is passed over and bit 2
    // is set, giving 5. The position does not go back, so one pass is enough.
    quint64 mask = 0;
    int next = 0;
    for (const auto& e : map) {
        while (next < spec.columns.size() && spec.columns[next].name != e.column)
            ++next;
        mask |= quint64(1) << next;
    }
    return mask;
}

// The statement text of a plain insert depends only on which columns are present and how
// many rows it takes, so it is built once per shape; bulk inserts then skip the string work.
const QString& cachedInsertSql(const TableSpec& spec, const ColumnMap& map, InsertMode mode, int rows = 1,
                               const QStringList& update = {}) {
    // One cache per thread, so no lock is needed. The spec's address serves as key, which requires
    // a spec that stays in place, such as the static one tableSpec() returns.
    thread_local QHash<QPair<const TableSpec*, QPair<quint64, QString>>, QHash<int, QString>> cache;
    // The low two bits hold the mode, which leaves room for 62 columns. Columns 5 with mode 1 give
    // 21.
    const auto key =
        qMakePair(&spec, qMakePair((shapeOf(spec, map) << 2) | quint64(mode), update.join(QLatin1Char(','))));
    QHash<int, QString>& byCount = cache[key];
    auto it = byCount.constFind(rows);
    if (it == byCount.constEnd())
        it = byCount.insert(rows, insertSql(spec, map, mode, rows, update));
    // The reference points into the cache, and a later insertion may move the entry: use the text
    // before the next call.
    return *it;
}

// Such maps must stay away from the cache and the row sets: their expression text belongs to the
// statement, but the shape does not show it.
bool computed(const ColumnMap& map) {
    return std::any_of(map.begin(), map.end(), [](const ColumnEntry& e) { return e.expression.has_value(); });
}

// A run of a few rows goes in statements of a power of two rows, and its rest of fewer than
// kPowersFrom in one: a table needs only a few statement texts. A longer run reads its rows
// from a row set in one statement: a statement that fires triggers keeps a journal of every
// page it changes that existed before it, so each statement would copy again the pages the
// rows' random keys fall on.
constexpr int kMaxRowsPerInsert = 64;
constexpr int kPowersFrom = 16;

// Only the column names of the shape map count here, so any row of the run will do. The whole set
// is bound as the one parameter at index 0, whatever the number of rows.
void insertRowSet(Connection& c, const TableSpec& spec, const ColumnMap& shape, const RowSet& rows,
                  InsertMode mode, const QStringList& update) {
    auto q = c.prepare(rowSetInsertSql(spec, shape, mode, update));
    q.bindRows(0, rows);
    q.execute();
}
} // namespace

// The spec is held by pointer and must outlive the stage. The single column given to the row set
// is only a start: add() replaces the set when the first row has another width.
InsertStage::InsertStage(const TableSpec& spec, InsertMode mode, QStringList update)
    : m_spec(&spec)
    , m_mode(mode)
    , m_update(std::move(update))
    , m_rows(1) {}

void InsertStage::add(Connection& c, const QList<ColumnMap>& rows) {
    for (const ColumnMap& row : rows) {
        // A row set holds plain values under named columns, so these rows cannot join it. The kept
        // rows go out first, or this one would overtake them.
        if (row.isEmpty() || computed(row)) {
            write(c);
            insertColumnRows(c, *m_spec, {row}, m_mode, m_update);
            continue;
        }
        const quint64 shape = shapeOf(*m_spec, row);
        if (m_rows.isEmpty() || shape != m_shapeMask) {
            // Must come before the shape changes: write() names the statement's columns from
            // m_shape, and the kept rows belong to the old one. With nothing kept it does nothing.
            write(c);
            m_shape = row;
            m_shapeMask = shape;
            // The same set again keeps its memory, which is then still at hand.
            if (m_rows.columns() != int(row.size()))
                m_rows = RowSet(int(row.size()));
        }
        // Values go in flat, in column order, which is the same for all rows of one shape. A row
        // is complete once as many values as the set has columns are in.
        for (const ColumnEntry& e : row)
            m_rows.append(e.value);
    }
}

// Needed after the last add(), which leaves the final run in memory; destroying the stage does not
// write it.
void InsertStage::write(Connection& c) {
    if (m_rows.isEmpty())
        return;
    // Cleared also when the write fails: nothing is left to write again.
    try {
        insertRowSet(c, *m_spec, m_shape, m_rows, m_mode, m_update);
    } catch (...) {
        m_rows.clear();
        throw;
    }
    m_rows.clear();
}

qsizetype InsertStage::size() const {
    return m_rows.rows();
}

void insertColumns(Connection& c, const TableSpec& spec, const ColumnMap& map, InsertMode mode) {
    // An empty map takes the cached path too, with shape 0, and yields the DEFAULT VALUES form.
    auto q = c.prepare(computed(map) ? insertSql(spec, map, mode) : cachedInsertSql(spec, map, mode));
    q.bindList(boundValues(map));
    q.execute();
}

void insertColumnRows(Connection& c, const TableSpec& spec, const QList<ColumnMap>& rows, InsertMode mode,
                      const QStringList& update) {
    // i is the first row not yet written. Each round takes one row on its own or one whole run, so
    // rows reach the table in their given order.
    qsizetype i = 0;
    while (i < rows.size()) {
        const ColumnMap& first = rows[i];
        if (first.isEmpty() || computed(first)) {
            auto q = c.prepare(insertSql(spec, first, mode, 1, update));
            q.bindList(boundValues(first));
            q.execute();
            ++i;
            continue;
        }
        const quint64 shape = shapeOf(spec, first);
        qsizetype end = i + 1;
        // An empty row ends a run as well: its shape is 0, which the first row's cannot be, since
        // empty rows were dealt with above.
        while (end < rows.size() && !computed(rows[end]) && shapeOf(spec, rows[end]) == shape)
            ++end;
        // From 65 rows on, the run goes through a row set, where the limit on bound values does
        // not matter because one parameter carries them all.
        if (end - i > kMaxRowsPerInsert) {
            RowSet set(int(first.size()));
            for (qsizetype r = i; r < end; ++r) {
                for (const ColumnEntry& e : rows[r])
                    set.append(e.value);
            }
            insertRowSet(c, spec, first, set, mode, update);
            i = end;
            continue;
        }
        // The rows one statement can bind: a limit of 999 and 20 columns give 49. The floor of 1
        // keeps the loop below moving when a single row exceeds the limit. The division is sound
        // because first is not empty.
        const int fit = std::clamp(c.maxBoundValues() / int(first.size()), 1, kMaxRowsPerInsert);
        while (i < end) {
            const int most = int(std::min<qsizetype>(end - i, fit));
            int n = most;
            // With room for 64, a run of 50 goes as 32, 16 and 2: doubling from 16 stops at 32
            // because 64 is over 50, then 18 gives 16, and the last 2 go as they are.
            if (n >= kPowersFrom) {
                n = kPowersFrom;
                while (n * 2 <= most)
                    n *= 2;
            }
            auto q = c.prepare(cachedInsertSql(spec, first, mode, n, update));
            // Counts on across the rows: with 3 columns, the second row's values take indexes 3 to
            // 5.
            int bound = 0;
            for (qsizetype r = i; r < i + n; ++r) {
                for (const ColumnEntry& e : rows[r])
                    q.bindValue(bound++, e.value);
            }
            q.execute();
            i += n;
        }
    }
}

void upsertColumns(Connection& c, const TableSpec& spec, const ColumnMap& map) {
    QStringList names;
    QStringList values;
    QStringList updates;
    for (const auto& e : map) {
        names.append(quoted(e.column));
        values.append(valueSql(e));
        // Key columns are left out of the update, since the conflict means the existing row
        // already has those values.
        if (!spec.primaryKey.contains(e.column))
            updates.append(quoted(e.column) + QStringLiteral(" = \"excluded\".") + quoted(e.column));
    }
    QStringList keys;
    for (const auto& k : spec.primaryKey)
        keys.append(quoted(k));
    QString sql = QStringLiteral("INSERT INTO ") + quoted(spec.sqlName) + QStringLiteral(" (") +
                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                  values.join(QStringLiteral(", ")) + QStringLiteral(") ON CONFLICT (") +
                  keys.join(QStringLiteral(", ")) + QStringLiteral(") DO ");
    // A map of key columns alone leaves nothing to set, and an empty SET is not valid SQL, so a
    // taken key then leaves the row as it is.
    sql += updates.isEmpty() ? QStringLiteral("NOTHING")
                             : QStringLiteral("UPDATE SET ") + updates.join(QStringLiteral(", "));
    auto q = c.prepare(sql);
    q.bindList(boundValues(map));
    q.execute();
}

int updateColumns(Connection& c, const TableSpec& spec, const ColumnMap& map, const QString& where,
                  const QList<SqlValue>& args) {
    // An UPDATE needs at least one column to set, so an empty map runs no statement and reports 0
    // rows.
    if (map.isEmpty())
        return 0;
    QStringList sets;
    for (const auto& e : map)
        sets.append(quoted(e.column) + QStringLiteral(" = ") + valueSql(e));
    QString sql = QStringLiteral("UPDATE ") + quoted(spec.sqlName) + QStringLiteral(" SET ") +
                  sets.join(QStringLiteral(", "));
    // An empty condition adds no WHERE, and the update then reaches every row of the table.
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    auto q = c.prepare(sql);
    // Placeholders count from the left, and SET stands before WHERE, so the map's values go first.
    // Setting name to x where id = ? with argument 7 binds x, then 7.
    QList<SqlValue> bound = boundValues(map);
    bound.append(args);
    q.bindList(bound);
    return q.execute();
}

} // namespace schema

} // namespace kelvarin
