// The platform's per-user secure key-value store behind one small interface: text values
// under text keys. A read tells an absent key (null) apart from a store that failed (the
// future fails with SecureStoreException); the wrappers above decide what a failure means.
#pragma once

#include "core/errors.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvarin {

// The secure store could not be used; the message carries the platform's reason.
class SecureStoreException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The value under `key`, null when the key is absent.
    [[nodiscard]] virtual QFuture<std::optional<QString>> read(const QString& key) = 0;
    // Stores `value`, replacing any earlier one.
    virtual QFuture<void> write(const QString& key, const QString& value) = 0;
    // Removes `key`; an absent key is no error.
    virtual QFuture<void> remove(const QString& key) = 0;
    // Readies beside the calling thread what the first call needs (a client library to
    // load, say), so that the call finds it ready; calls work without it.
    virtual void warmUp() {}
    // False when the service behind the store is not running at all (nothing to unlock, so
    // a failure's text must not ask for that); asked after a failure only.
    [[nodiscard]] virtual bool serviceRuns() const { return true; }
    // Whether the store is locked now, so that a key it reports absent may well be there (a
    // locked keyring that cannot ask for its password answers reads so). Never fails.
    [[nodiscard]] virtual QFuture<bool> locked();
};

// The desktop's keyring through QtKeychain (the Secret Service on Linux). Its plain-text
// fallback stays off: a machine without a keyring gets failures, never secrets in a file.
// Results are delivered on the thread that made the call, which needs an event loop.
class KeychainSecureStore final : public SecureStore {
public:
    // The keyring's service name under which every key of this app is kept.
    static constexpr const char* serviceName = "Kelvarin";

    [[nodiscard]] QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    // Loads the client library aside (preloadClientAside).
    void warmUp() override { preloadClientAside(); }
    // A Secret Service owns its name on the session bus or can be started there.
    [[nodiscard]] bool serviceRuns() const override;
    // Asks the Secret Service whether its default collection is locked; false where there
    // is no such service or it does not say.
    [[nodiscard]] QFuture<bool> locked() override;

    // Starts loading the keyring's client library (libsecret and GIO beneath it, which
    // QtKeychain loads at its first call) on a thread of its own, so that the first call
    // finds it loaded and the calling thread spends nothing on it meanwhile. Nothing happens
    // where the library is missing.
    static void preloadClientAside();
};

// Gives up on a store that does not answer a read: a read without an answer within
// `answerWithin` fails (which the wrappers take as absent), and while it stays unanswered every
// new call fails at once, so that a stuck keyring (an unlock prompt nobody answers, a hung
// daemon) costs a start one wait, not one per key, and the window still comes. Once the stuck
// read answers, calls go through again. Writes and removes wait as long as the keyring takes:
// the user makes them with the window up, and may be typing a new keyring's password.
class TimedSecureStore final : public SecureStore {
public:
    static constexpr std::chrono::milliseconds kAnswerWithin{10000};

    explicit TimedSecureStore(std::unique_ptr<SecureStore> inner,
                              std::chrono::milliseconds answerWithin = kAnswerWithin);
    ~TimedSecureStore() override;

    [[nodiscard]] QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    void warmUp() override { m_inner->warmUp(); }
    [[nodiscard]] bool serviceRuns() const override { return m_inner->serviceRuns(); }
    [[nodiscard]] QFuture<bool> locked() override { return m_inner->locked(); }

private:
    std::unique_ptr<SecureStore> m_inner;
    std::chrono::milliseconds m_within;
    // Reads that timed out and have not answered since.
    int m_unanswered = 0;
    // Parents the waits; calls still waiting when the store goes end cancelled.
    QObject m_waits;
};

// The desktop's keyring as the app uses it: the keychain behind a TimedSecureStore.
[[nodiscard]] std::unique_ptr<SecureStore> makeDesktopSecureStore();

// The secrets of one database file: every key carries the database's own id ("<key>@<id>"),
// so that two files never share a sync token or an app lock. The default database takes
// over a secret that earlier versions kept under the bare key: the first read that misses
// its own key moves it there (a failed move leaves it where it was for the next try).
class DatabaseSecureStore final : public SecureStore {
public:
    // `store` must outlive this object and its calls. An empty `databaseId` throws
    // SecureStoreException.
    DatabaseSecureStore(SecureStore& store, QString databaseId, bool adoptUnkeyed);

    [[nodiscard]] static QString keyFor(const QString& key, const QString& databaseId);
    [[nodiscard]] const QString& databaseId() const { return m_id; }

    [[nodiscard]] QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    // Removes the key and, in the default database, a bare key left by earlier versions.
    QFuture<void> remove(const QString& key) override;
    [[nodiscard]] bool serviceRuns() const override { return m_store.serviceRuns(); }
    [[nodiscard]] QFuture<bool> locked() override { return m_store.locked(); }

private:
    SecureStore& m_store;
    QString m_id;
    bool m_adopt;
};

// A store in memory, for tests and as a stand-in. It can be told to fail every call, reads
// only (a locked keyring) or writes only.
class MemorySecureStore final : public SecureStore {
public:
    enum class Failure { none, all, reads, writes };

    void setFailure(Failure failure) { m_failure = failure; }
    // Stands for a desktop without a keyring service (with a failure of `all`).
    void setServiceRuns(bool runs) { m_serviceRuns = runs; }
    [[nodiscard]] bool serviceRuns() const override { return m_serviceRuns; }
    // What the store holds now, without going through the failure switch.
    [[nodiscard]] const QHash<QString, QString>& values() const { return m_values; }
    QHash<QString, QString>& values() { return m_values; }

    [[nodiscard]] QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;

private:
    Failure m_failure = Failure::none;
    bool m_serviceRuns = true;
    QHash<QString, QString> m_values;
};

} // namespace kelvarin
