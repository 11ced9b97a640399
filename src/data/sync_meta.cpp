/*
 * Keeps small text values in the key/value table sync_meta: one lookup, one overwrite, and a
 * seeding pass that fills in what is missing. Values are plain text, so the switches are the
 * strings "0" and "1" and callers compare them as such.
 */
#include "data/sync_meta.h"

#include <QRandomGenerator>

namespace kelvarin {

QString metaGet(Connection& c, const QString& key) {
    auto q = c.prepare(QStringLiteral("SELECT value FROM sync_meta WHERE key = ?"), Announce::No);
    q.bindAll(key);
    // A missing key and a stored empty text compare equal for the caller.
    return q.step() ? q.text(0) : QString();
}

void metaSet(Connection& c, const QString& key, const QString& value) {
    c.executeSilently(QStringLiteral("INSERT OR REPLACE INTO sync_meta(key, value) VALUES (?, ?)"), key, value);
}

QString newDeviceId() {
    // QRandomGenerator::system() draws from the operating system's secure source.
    static const char digits[] = "0123456789abcdef";
    QString id;
    id.reserve(16);
    for (int i = 0; i < 16; ++i)
        id += QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]);
    return id;
}

void ensureSyncMeta(Connection& c) {
    const QString pairs[][2] = {
        {meta::kDevice, newDeviceId()},         {meta::kCapture, QStringLiteral("0")},
        {meta::kHlcFloor, QStringLiteral("0")}, {meta::kCursor, QStringLiteral("0")},
        {meta::kLog, QStringLiteral("1")},
    };
    // OR IGNORE makes a second run harmless: a capture already at "1" stays on.
    for (const auto& [key, value] : pairs)
        c.executeSilently(QStringLiteral("INSERT OR IGNORE INTO sync_meta(key, value) VALUES (?, ?)"), key, value);
}

} // namespace kelvarin
