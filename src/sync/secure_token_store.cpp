#include "sync/secure_token_store.h"

#include "platform/coro_future.h"

#include <QCoro/QCoroFuture>

namespace kelvarin {

namespace {

QCoro::Task<std::optional<QString>> readOrFail(SecureStore& store, QString key) {
    // Asked before the read as well: a keyring unlocked between an "absent" read and the
    // question after it would make a locked keyring's answer look like a true absence.
    QFuture<bool> askingBefore = store.locked();
    const bool lockedBefore = co_await askingBefore;
    QFuture<std::optional<QString>> read = store.read(key);
    const std::optional<QString> token = co_await read;
    if (token)
        co_return token;
    QFuture<bool> asking = store.locked();
    const bool locked = co_await asking;
    if (lockedBefore || locked)
        throw SecureStoreException(
            QStringLiteral("The secure store could not be used: the keyring is locked"));
    co_return token;
}

} // namespace

QFuture<std::optional<QString>> SecureTokenStore::read() {
    return m_store.read(QString::fromLatin1(tokenKey)).onFailed([] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> SecureTokenStore::readChecked() {
    return toFuture(readOrFail(m_store, QString::fromLatin1(tokenKey)));
}

QFuture<void> SecureTokenStore::write(const QString& token) {
    return m_store.write(QString::fromLatin1(tokenKey), token);
}

QFuture<void> SecureTokenStore::clear() {
    return m_store.remove(QString::fromLatin1(tokenKey));
}

} // namespace kelvarin
