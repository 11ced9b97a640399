// `SecureSecretStore`: the app lock's secrets in the platform's secure store. Plain reads
// never fail (a failing store reads as empty); `readChecked` keeps the failure for the
// lock, which must not take a broken keyring for a missing PIN.
#pragma once

#include "platform/secure_store.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace kelvarin {

class SecureSecretStore {
public:
    static constexpr const char* pinKey = "kelvarin.lock.pin";
    static constexpr const char* biometricKey = "kelvarin.lock.biometric";
    static constexpr const char* failsKey = "kelvarin.lock.fails";
    static constexpr const char* untilKey = "kelvarin.lock.until";

    // `store` must outlive this object.
    explicit SecureSecretStore(SecureStore& store)
        : m_store(store) {}

    // The value, or null when absent and also when the store fails.
    [[nodiscard]] QFuture<std::optional<QString>> read(const QString& key);
    // The value or null when absent; a failing store fails the future (SecureStoreException).
    [[nodiscard]] QFuture<std::optional<QString>> readChecked(const QString& key);
    // Failures of the store reach the caller.
    QFuture<void> write(const QString& key, const QString& value);
    QFuture<void> remove(const QString& key);
    // False when no keyring service runs on this desktop at all.
    [[nodiscard]] bool serviceRuns() const { return m_store.serviceRuns(); }

private:
    SecureStore& m_store;
};

} // namespace kelvarin
