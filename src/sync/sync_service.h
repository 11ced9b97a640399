// `SyncService`: the device's sync scheduler and the state the screens show. It pairs and
// unpairs the device, runs sync passes (the engine, then attachment files, then the
// shared-project alerts) every 30 seconds, 2 seconds after the outbox count query reports
// waiting rows, when the app is shown again and on request, resets the device from the
// server, and hands out a `ServerApi` for the screens that talk to the server directly.
//
// At most one pass loop runs at a time: requests made while a pass runs are folded into
// exactly one further pass. A pass never fails its caller: a failure lands in `message`
// (or marks the device signed out). Reset and unpair wait for the running loop and keep
// new passes out until they are done.
#pragma once

#include "data/streams.h"
#include "platform/app_lifecycle.h"
#include "sync/transport.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvarin {

class BlobSync;
class Repo;
class SecureTokenStore;
class ShareNotifier;

enum class SyncState { unpaired, idle, syncing, error, signedOut };

class SyncService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds period{30000};
    static constexpr std::chrono::milliseconds debounce{2000};
    static constexpr int maxRounds = 50;

    // `blobs`, `notifier` and `lifecycle` may be null; everything given must outlive the
    // service. `lifecycle` is followed only while background work runs.
    SyncService(Repo& repo, SecureTokenStore& tokenStore, BlobSync* blobs = nullptr,
                ShareNotifier* notifier = nullptr, AppLifecycle* lifecycle = nullptr,
                QObject* parent = nullptr);
    ~SyncService() override;

    // Shorter timers for tests.
    void setIntervals(std::chrono::milliseconds periodic, std::chrono::milliseconds followUp);

    // Loads the paired state; with `background` also starts the timers, follows the
    // lifecycle and starts a first pass when idle.
    QFuture<void> init(bool background = true);
    // Completes when the pass loop it started or joined ends; nothing while unpaired,
    // signed out or without a token.
    QFuture<void> syncNow();
    // Fails with SyncTransportException (an unusable address fails before any call);
    // nothing is stored when the server refuses. Completes after the first pass.
    QFuture<void> pair(const QString& address, const QString& code, const QString& deviceName);
    // Removes everything of the pairing; the local data, `sync.background`, `share.seen`
    // and the clock floor stay.
    QFuture<void> unpair();
    // Replaces the device's synced data with the server's; its failure reaches the caller.
    QFuture<void> resetFromServer();
    // Deletes the account on the server, then unpairs; nothing is unpaired when that fails.
    QFuture<void> deleteServerData();
    QFuture<void> revokeDevice(const QString& deviceId);
    QFuture<MeInfo> loadMe();
    // Downloads one attachment file now; false without a blob mover or a pairing.
    QFuture<bool> fetchAttachment(const QString& hash);

    // A client for the paired server and token, or null when not paired.
    [[nodiscard]] std::unique_ptr<ServerApi> api() const;

    // Once: stops the timers and the lifecycle observation and drops every listener.
    void dispose();
    void onLifecycleChange(AppLifecycleState state);

    [[nodiscard]] SyncState state() const { return m_state; }
    [[nodiscard]] const std::optional<QUrl>& url() const { return m_url; }
    [[nodiscard]] const std::optional<QString>& userName() const { return m_userName; }
    [[nodiscard]] const std::optional<QString>& deviceName() const { return m_deviceName; }
    [[nodiscard]] const std::optional<QDateTime>& lastSync() const { return m_lastSync; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] int pending() const { return m_pending; }
    // Whether background sync is allowed on this device (`sync.background` is not "0").
    [[nodiscard]] bool background() const { return m_background; }
    // Whether the timers and the outbox count run (between pairing or init and unpairing,
    // a sign-out or dispose).
    [[nodiscard]] bool backgroundRunning() const { return m_periodic.isActive(); }
    // Whether a pass loop, a reset or an unpairing is under way.
    [[nodiscard]] bool busy() const { return m_running.has_value(); }
    // Whether the device is paired (`sync.url` is set) but its token could not be read: the
    // secure store failed, as a keyring does that is not started or not unlocked yet. The state
    // stays `unpaired` and no pass runs; with background work the token is read again on the
    // periodic tick, when the app is shown again and on keyringAppeared.
    [[nodiscard]] bool keyringUnreadable() const { return m_keyringUnreadable; }
    // The secure store's service came onto the bus: the token is read again if it could not be.
    void keyringAppeared();

Q_SIGNALS:
    // After every change of the shown state.
    void changed();

private:
    class Private;
    friend class Private;

    void notify();
    void tick();
    void retryToken();
    // Only the periodic tick and the lifecycle, for reading the token again.
    void startWaiting();
    void startBackground();
    void stopBackground();
    [[nodiscard]] std::unique_ptr<ServerApi> makeApi() const;

    Repo& m_repo;
    SecureTokenStore& m_tokenStore;
    BlobSync* m_blobs;
    ShareNotifier* m_notifier;
    QPointer<AppLifecycle> m_lifecycle;

    SyncState m_state = SyncState::unpaired;
    std::optional<QUrl> m_url;
    std::optional<QString> m_userName;
    std::optional<QString> m_deviceName;
    std::optional<QDateTime> m_lastSync;
    std::optional<QString> m_message;
    int m_pending = 0;
    bool m_background = true;
    bool m_keyringUnreadable = false;
    bool m_readingToken = false;
    // What init was given: background work runs once the token is read.
    bool m_backgroundWork = false;

    std::optional<QString> m_token;
    bool m_again = false;
    std::optional<QFuture<void>> m_running;
    bool m_disposed = false;
    bool m_observing = false;
    QTimer m_periodic;
    QTimer m_debounce;
    // Last, so that no count arrives at a half-destroyed service.
    Subscription m_outboxCount;
};

} // namespace kelvarin
