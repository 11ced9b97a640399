#include "data/sync_triggers.h"

namespace kelvarin {

namespace {

const QString kCaptureOn = QStringLiteral("(SELECT value FROM sync_meta WHERE key = 'capture') = '1'");

QString newLine() {
    return QStringLiteral("\n  ");
}

} // namespace

QString clockStatement() {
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
    return QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) VALUES ('") + table +
           QStringLiteral("', ") + rowIdExpr + QStringLiteral(", '") + column + QStringLiteral("', ") +
           valueExpr + QStringLiteral(");");
}

QString detail::rowId(const QString& table, const QString& alias) {
    if (table == QStringLiteral("task_labels"))
        return alias + QStringLiteral(".task_id || '|' || ") + alias + QStringLiteral(".label_id");
    return alias + QStringLiteral(".id");
}

QStringList detail::syncTriggerNames(const QList<SyncedTable>& tables) {
    QStringList names;
    for (const auto& [t, columns] : tables) {
        names << QStringLiteral("sync_") + t + QStringLiteral("_ins");
        for (const QString& c : columns)
            names << QStringLiteral("sync_") + t + QStringLiteral("_upd_") + c;
        names << QStringLiteral("sync_") + t + QStringLiteral("_del");
    }
    return names;
}

QStringList detail::syncTriggerStatements(const QList<SyncedTable>& tables) {
    const QString stamp = newLine() + clockStatement() + QStringLiteral(";\nEND");
    const QString begin = QStringLiteral("\nBEGIN\n  ");
    QStringList out;
    for (const auto& [t, columns] : tables) {
        const QString newId = rowId(t, QStringLiteral("NEW"));
        QString ins = QStringLiteral("CREATE TRIGGER sync_") + t + QStringLiteral("_ins AFTER INSERT ON ") +
                      t + QStringLiteral(" WHEN ") + kCaptureOn + begin +
                      insertChange(t, newId, QStringLiteral("_present"), QStringLiteral("'true'"));
        QStringList cells;
        for (const QString& c : columns)
            cells << insertChange(t, newId, c, QStringLiteral("json_quote(NEW.") + c + u')');
        ins += newLine() + cells.join(newLine()) + stamp;
        out << ins;
        for (const QString& c : columns) {
            out << QStringLiteral("CREATE TRIGGER sync_") + t + QStringLiteral("_upd_") + c +
                       QStringLiteral(" AFTER UPDATE OF ") + c + QStringLiteral(" ON ") + t +
                       QStringLiteral(" WHEN ") + kCaptureOn + QStringLiteral(" AND NEW.") + c +
                       QStringLiteral(" IS NOT OLD.") + c + begin +
                       insertChange(t, newId, c, QStringLiteral("json_quote(NEW.") + c + u')') + stamp;
        }
        out << QStringLiteral("CREATE TRIGGER sync_") + t + QStringLiteral("_del AFTER DELETE ON ") + t +
                   QStringLiteral(" WHEN ") + kCaptureOn + begin +
                   insertChange(t, rowId(t, QStringLiteral("OLD")), QStringLiteral("_present"),
                                QStringLiteral("'false'")) +
                   stamp;
    }
    return out;
}

QStringList detail::seedOutboxStatements(const QList<SyncedTable>& tables) {
    // A row's cells go together, rows in the order of their ids: the clocks of a sent batch
    // then land side by side in field_clock, here and on the devices that take them in.
    QStringList out;
    for (const auto& [t, columns] : tables) {
        const QString r = rowId(t, QStringLiteral("t"));
        const QString head =
            QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) SELECT '") + t + QStringLiteral("', ") + r;
        if (columns.isEmpty()) {
            out << head + QStringLiteral(", '_present', 'true' FROM ") + t + QStringLiteral(" AS t ORDER BY ") + r;
            continue;
        }
        QString cells = QStringLiteral("SELECT 0 AS n, '_present' AS col");
        QString value = QStringLiteral("CASE c.n");
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString n = QString::number(i + 1);
            cells += QStringLiteral(" UNION ALL SELECT ") + n + QStringLiteral(", '") + columns[i] + u'\'';
            value += QStringLiteral(" WHEN ") + n + QStringLiteral(" THEN json_quote(t.") + columns[i] + u')';
        }
        value += QStringLiteral(" ELSE 'true' END");
        out << head + QStringLiteral(", c.col, ") + value + QStringLiteral(" FROM ") +
                   t + QStringLiteral(" AS t CROSS JOIN (") + cells + QStringLiteral(") AS c ORDER BY ") + r +
                   QStringLiteral(", c.n");
    }
    out << clockStatement();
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

} // namespace kelvarin
