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
    QStringList out;
    for (const auto& [t, columns] : tables) {
        const QString r = t == QStringLiteral("task_labels") ? QStringLiteral("task_id || '|' || label_id")
                                                             : QStringLiteral("id");
        const QString head = QStringLiteral("INSERT INTO outbox(tbl, row_id, col, value) SELECT '") + t +
                             QStringLiteral("', ") + r + QStringLiteral(", '");
        out << head + QStringLiteral("_present', 'true' FROM ") + t;
        for (const QString& c : columns)
            out << head + c + QStringLiteral("', json_quote(") + c + QStringLiteral(") FROM ") + t;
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
