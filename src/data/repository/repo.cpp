/*
 * Stores key-value settings and keeps the current user's id in step between memory and its
 * settings row. Reads and writes of settings run on the database worker, while `me` is changed on
 * the thread that owns the object.
 */
#include "data/repository/repo.h"
#include "data/database.h"

#include "data/repository/internal.h"
#include "data/repository/settings.h"

namespace kelvarin {

namespace repo_detail {

// Null means there is no row, which differs from a stored empty text.
std::optional<QString> getSetting(Connection& c, const QString& key) {
    auto q = c.select(QStringLiteral("SELECT value FROM settings WHERE key = ?"), key);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

void setSetting(Connection& c, const QString& key, const QString& value) {
    c.execute(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                             "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
              key, value);
}

} // namespace repo_detail

// Continuations are bound to m_context, so once it is destroyed with the object they no longer run
// on a dead `this`.
Repo::Repo(AppDatabase& database)
    : db(database)
    , m_context(std::make_unique<QObject>()) {}

Repo::~Repo() = default;

QFuture<void> Repo::setSetting(const QString& key, const QString& value) {
    return db.run([key, value](Connection& c) { repo_detail::setSetting(c, key, value); });
}

QFuture<std::optional<QString>> Repo::getSetting(const QString& key) {
    return db.run([key](Connection& c) { return repo_detail::getSetting(c, key); });
}

Stream<std::optional<QString>> Repo::watchSetting(const QString& key) {
    return db.watch([key](Connection& c) { return repo_detail::getSetting(c, key); });
}

// Overlapping calls are counted: after A then B the count is 2, the first finished write lowers it
// to 1 and leaves `me` alone, and the second reaches 0 and settles on B.
QFuture<void> Repo::setMe(const std::optional<QString>& userId) {
    me = userId;
    m_meSet = userId;
    ++m_meWrites;
    return db
        .run([userId](Connection& c) {
            if (userId)
                repo_detail::setSetting(c, settings::keys::syncUserId, *userId);
            else
                c.execute(QStringLiteral("DELETE FROM settings WHERE key = ?"),
                          QString(settings::keys::syncUserId));
        })
        .then(m_context.get(), [this](QFuture<void> written) {
            // A watch's read from before the write may have been applied meanwhile.
            if (--m_meWrites == 0)
                me = m_meSet;
            // Comes after the count is lowered, as a failed write would otherwise block
            // followStoredMe for good.
            written.waitForFinished(); // rethrows the write's failure
        });
}

QFuture<void> Repo::loadMe() {
    return getSetting(settings::keys::syncUserId).then(m_context.get(), [this](const std::optional<QString>& id) {
        followStoredMe(id);
    });
}

void Repo::followStoredMe(const std::optional<QString>& stored) {
    if (m_meWrites == 0)
        me = stored;
}

} // namespace kelvarin
