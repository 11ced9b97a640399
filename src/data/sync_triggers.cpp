/*
 * Builds SQL text and runs none of it: triggers that copy row changes into the outbox, and
 * statements that seed the outbox from rows already there. Triggers and the plain seed work in two
 * steps, queuing rows without a clock and then stamping those whose hlc is ''; the numbered seed
 * writes seq and hlc itself. Table and column names are spliced in unescaped, so the lists must
 * hold plain SQL identifiers.
 */
#include "data/sync_triggers.h"

namespace kelvarin {

namespace {

// Evaluated at each firing, so flipping the switch takes effect without dropping triggers. A
// missing row gives NULL, which counts as off.
const QString kCaptureOn = QStringLiteral("(SELECT value FROM sync_meta WHERE key = 'capture') = '1'");

QString newLine() {
    return QStringLiteral("\n  ");
}

} // namespace

QString clockStatement() {
    // The time is in milliseconds: '%f' gives text like '07.250', and substr from 4 takes the
    // '250'. max() with hlc_floor keeps the clock from falling below the floor when the system
    // time is behind it. Zero padding makes text order agree with time order, then seq order.
    // There is no closing semicolon, because the triggers append their own.
    return QStringLiteral(
        "UPDATE outbox SET hlc = printf('%013d-%010d-%s',\n"
        "  max((CAST(strftime('%s', 'now') AS INTEGER) * 1000 + CAST(substr(strftime('%f', 'now'), 4) AS "
        "INTEGER)), (SELECT CAST(value AS INTEGER) FROM sync_meta WHERE key = 'hlc_floor')),\n"
        "  seq,\n"
        "  (SELECT value FROM sync_meta WHERE key = 'device'))\n"
        "WHERE hlc = ''\n");
}

QString detail::insertChange(const QString& table, const QString& rowIdExpr, const QString& column,
                             const QString& valueExpr) {
    // rowIdExpr and valueExpr are SQL expressions, while table and column become quoted literals.
    // hlc is not set here; the clock statement has to follow.
    return QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) VALUES ('") + table +
           QStringLiteral("', ") + rowIdExpr + QStringLiteral(", '") + column + QStringLiteral("', ") +
           valueExpr + QStringLiteral(");");
}

QString detail::rowId(const QString& table, const QString& alias) {
    // task_labels rows are identified by a pair: task t1 with label l2 becomes 't1|l2'.
    if (table == QStringLiteral("task_labels"))
        return alias + QStringLiteral(".task_id || '|' || ") + alias + QStringLiteral(".label_id");
    return alias + QStringLiteral(".id");
}

QStringList detail::syncTriggerNames(const QList<SyncedTable>& tables) {
    QStringList names;
    // Names and their order must match what syncTriggerStatements() creates; a table with two
    // columns gives four names.
    for (const auto& [t, columns] : tables) {
        names << QStringLiteral("sync_") + t + QStringLiteral("_ins");
        for (const QString& c : columns)
            names << QStringLiteral("sync_") + t + QStringLiteral("_upd_") + c;
        names << QStringLiteral("sync_") + t + QStringLiteral("_del");
    }
    return names;
}

QStringList detail::syncTriggerStatements(const QList<SyncedTable>& tables) {
    // Each trigger ends by stamping, so a captured change gets its clock within the statement that
    // caused it.
    const QString stamp = newLine() + clockStatement() + QStringLiteral(";\nEND");
    const QString begin = QStringLiteral("\nBEGIN\n  ");
    QStringList out;
    for (const auto& [t, columns] : tables) {
        const QString newId = rowId(t, QStringLiteral("NEW"));
        QString ins = QStringLiteral("CREATE TRIGGER sync_") + t + QStringLiteral("_ins AFTER INSERT ON ") +
                      t + QStringLiteral(" WHEN ") + kCaptureOn + begin +
                      insertChange(t, newId, QStringLiteral("_present"), QStringLiteral("'true'"));
        // A new row is queued as its presence plus one entry per column. json_quote keeps types
        // apart: text abc becomes "abc" with quotes, NULL becomes null.
        QStringList cells;
        for (const QString& c : columns)
            cells << insertChange(t, newId, c, QStringLiteral("json_quote(NEW.") + c + u')');
        ins += newLine() + cells.join(newLine()) + stamp;
        out << ins;
        for (const QString& c : columns) {
            // AFTER UPDATE OF fires when the column is merely named in SET, so the WHEN clause
            // also compares values. IS NOT handles NULL, where <> would yield NULL and miss a
            // change to or from it. An update naming three columns but changing two queues two
            // entries.
            out << QStringLiteral("CREATE TRIGGER sync_") + t + QStringLiteral("_upd_") + c +
                       QStringLiteral(" AFTER UPDATE OF ") + c + QStringLiteral(" ON ") + t +
                       QStringLiteral(" WHEN ") + kCaptureOn + QStringLiteral(" AND NEW.") + c +
                       QStringLiteral(" IS NOT OLD.") + c + begin +
                       insertChange(t, newId, c, QStringLiteral("json_quote(NEW.") + c + u')') + stamp;
        }
        // NEW does not exist in a delete trigger, so the id comes from OLD. A deletion queues a
        // single '_present' entry and no columns.
        out << QStringLiteral("CREATE TRIGGER sync_") + t + QStringLiteral("_del AFTER DELETE ON ") + t +
                   QStringLiteral(" WHEN ") + kCaptureOn + begin +
                   insertChange(t, rowId(t, QStringLiteral("OLD")), QStringLiteral("_present"),
                                QStringLiteral("'false'")) +
                   stamp;
    }
    return out;
}

namespace {

// One table's part of the seed: every row's presence and columns as (n, col, value), n
// being the cell's place in its row, from the row `t`.
struct SeedCells {
    QString rowId; // the row id's expression
    QString cells; // a subquery of (n, col), joined as `c`; empty when the row has no columns
    QString value; // the value of cell c.n
};

// For columns a and b, cells yields (0, '_present'), (1, 'a'), (2, 'b'), and value picks
// json_quote(t.a) for 1, json_quote(t.b) for 2 and 'true' for 0 through the ELSE. Both strings
// must number the columns alike.
SeedCells seedCells(const QString& table, const QStringList& columns) {
    SeedCells out{detail::rowId(table, QStringLiteral("t")), {}, QStringLiteral("'true'")};
    if (columns.isEmpty())
        return out;
    out.cells = QStringLiteral("SELECT 0 AS n, '_present' AS col");
    out.value = QStringLiteral("CASE c.n");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString n = QString::number(i + 1);
        out.cells += QStringLiteral(" UNION ALL SELECT ") + n + QStringLiteral(", '") + columns[i] + u'\'';
        out.value += QStringLiteral(" WHEN ") + n + QStringLiteral(" THEN json_quote(t.") + columns[i] + u')';
    }
    out.value += QStringLiteral(" ELSE 'true' END");
    return out;
}

} // namespace

QStringList detail::seedOutboxStatements(const QList<SyncedTable>& tables) {
    // A row's cells go together, rows in the order of their ids: the clocks of a sent batch
    // then land side by side in field_clock, here and on the devices that take them in.
    QStringList out;
    for (const auto& [t, columns] : tables) {
        const SeedCells s = seedCells(t, columns);
        const QString head = QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) SELECT '") + t +
                             QStringLiteral("', ") + s.rowId;
        if (s.cells.isEmpty()) {
            out << head + QStringLiteral(", '_present', 'true' FROM ") + t +
                       QStringLiteral(" AS t ORDER BY ") + s.rowId;
            continue;
        }
        // The join repeats each table row once per cell, and c.n as the last sort key puts
        // presence ahead of the columns.
        out << head + QStringLiteral(", c.col, ") + s.value + QStringLiteral(" FROM ") + t +
                   QStringLiteral(" AS t CROSS JOIN (") + s.cells + QStringLiteral(") AS c ORDER BY ") +
                   s.rowId + QStringLiteral(", c.n");
    }
    // Must come last: one UPDATE stamps the rows of the whole seed with the same time, leaving seq
    // to order them.
    out << clockStatement();
    return out;
}

QStringList detail::numberedSeedStatements(const QList<SyncedTable>& tables) {
    QStringList out;
    for (const auto& [t, columns] : tables) {
        const SeedCells s = seedCells(t, columns);
        const QString perRow = QString::number(columns.size() + 1);
        // With ?1 = 100 and two columns, perRow is 3: the first row takes 101 to 103, the second
        // 104 to 106. Adding the six changed rows to ?1 gives 106, so the next statement carries
        // on at 107.
        const QString seq = QStringLiteral("?1 + (t.place - 1) * ") + perRow +
                            (s.cells.isEmpty() ? QStringLiteral(" + 1") : QStringLiteral(" + c.n + 1"));
        // The alias t is used inside and outside the subquery so that the same row id expression
        // works in both places. hlc is filled here, so the clock statement passes these rows by.
        QString sql = QStringLiteral("INSERT INTO outbox(seq, tbl, row_id, col, value, hlc) SELECT ") + seq +
                      QStringLiteral(", '") + t + QStringLiteral("', ") + s.rowId + QStringLiteral(", ") +
                      (s.cells.isEmpty() ? QStringLiteral("'_present'") : QStringLiteral("c.col")) +
                      QStringLiteral(", ") + s.value + QStringLiteral(", printf('%013d-%010d-%s', 0, ") +
                      seq + QStringLiteral(", ?2) FROM (SELECT row_number() OVER (ORDER BY ") + s.rowId +
                      QStringLiteral(") AS place, * FROM ") + t + QStringLiteral(" AS t) AS t");
        if (!s.cells.isEmpty())
            sql += QStringLiteral(" CROSS JOIN (") + s.cells + QStringLiteral(") AS c");
        out << sql;
    }
    return out;
}

QStringList syncTriggerStatements() {
    return detail::syncTriggerStatements(syncedColumns());
}
QStringList syncTriggerNames() {
    return detail::syncTriggerNames(syncedColumns());
}
QStringList seedOutboxStatements() {
    return detail::seedOutboxStatements(syncedColumns());
}
QStringList numberedSeedStatements() {
    return detail::numberedSeedStatements(syncedColumns());
}

} // namespace kelvarin
