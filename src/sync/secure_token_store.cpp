#include "sync/secure_token_store.h"

namespace kelvarin {

QFuture<std::optional<QString>> SecureTokenStore::read() {
    return m_store.read(QString::fromLatin1(tokenKey)).onFailed([] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> SecureTokenStore::readChecked() {
    return m_store.read(QString::fromLatin1(tokenKey));
}

QFuture<void> SecureTokenStore::write(const QString& token) {
    return m_store.write(QString::fromLatin1(tokenKey), token);
}

QFuture<void> SecureTokenStore::clear() {
    return m_store.remove(QString::fromLatin1(tokenKey));
}

} // namespace kelvarin
