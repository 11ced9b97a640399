// `SecureTokenStore`: the bearer token the sync server issued to this device, kept in the
// platform's secure store. No token means the device is not paired.
#pragma once

#include "platform/secure_store.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace kelvarin {

class SecureTokenStore {
public:
    static constexpr const char* tokenKey = "kelvarin.sync.token";

    // `store` must outlive this object; several wrappers may share one store.
    explicit SecureTokenStore(SecureStore& store)
        : m_store(store) {}

    // The token, or null when absent and also when the store fails (the device then counts
    // as unpaired).
    [[nodiscard]] QFuture<std::optional<QString>> read();
    // The token or null when the store says it is absent; a failing store fails the future
    // (SecureStoreException), and so does an absent token in a locked store, so that a keyring
    // not yet readable is not taken for no pairing.
    [[nodiscard]] QFuture<std::optional<QString>> readChecked();
    // Replaces any earlier token; a failing store fails the future.
    QFuture<void> write(const QString& token);
    // Deletes the token; a failing store fails the future.
    QFuture<void> clear();

private:
    SecureStore& m_store;
};

} // namespace kelvarin
