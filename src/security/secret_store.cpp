/*
 * Forwards keys and values unchanged to the platform store; only the plain read alters the
 * outcome.
 */
#include "security/secret_store.h"

namespace kelvarin {

QFuture<std::optional<QString>> SecureSecretStore::read(const QString& key) {
    // A handler without a parameter catches every exception type, but a cancelled future stays
    // cancelled.
    return m_store.read(key).onFailed([] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> SecureSecretStore::readChecked(const QString& key) {
    return m_store.read(key);
}

QFuture<void> SecureSecretStore::write(const QString& key, const QString& value) {
    return m_store.write(key, value);
}

QFuture<void> SecureSecretStore::remove(const QString& key) {
    return m_store.remove(key);
}

} // namespace kelvarin
