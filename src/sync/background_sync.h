// One sync pass outside the app window, and the heartbeat that keeps it out of the way of
// a running app. `ForegroundMark` writes the time into `app.foreground.at` every 45
// seconds while the app is shown and "0" when it is hidden or closed; a background pass
// skips while that beat is under 120 seconds old. Nothing on this desktop registers the
// background entry point, so it runs only when something calls it.
#pragma once

#include "platform/app_lifecycle.h"
#include "platform/notification_service.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace kelvarin {

class BlobSync;
class Repo;
class SecureStore;
class SecureTokenStore;
class ToastBackend;

enum class BackgroundSyncOutcome { skippedAppOpen, notPaired, signedOut, switchedOff, synced, failed };

// One pass with a short-lived sync service of its own (no timers, no lifecycle). `alerts`
// shows the shared-project alerts, `blobs` moves attachment files and `reminders` is
// re-scheduled after the pass; each may be null. A failure that escapes the pass (a
// database that cannot be read) reaches the caller.
[[nodiscard]] QFuture<BackgroundSyncOutcome> runBackgroundSync(Repo& repo, SecureTokenStore& tokenStore,
                                                               NotificationService* alerts = nullptr,
                                                               BlobSync* blobs = nullptr,
                                                               NotificationService* reminders = nullptr);

// What the background task works with besides its own database connection.
struct BackgroundSyncEnvironment {
    QString databasePath;      // the app's database file (the user's kelvarin.sqlite when empty)
    QString attachmentsFolder; // the attachment folder
    SecureStore* secureStore = nullptr;
    ToastBackend* toasts = nullptr;
    // Replaces the notification service's launcher-entry check when set (tests).
    NotificationService::ShortcutStep shortcutStep;
};

// The background task's body: opens its own connection to the database file and its own
// services around runBackgroundSync, refreshes the today tile, always closes the database
// and always reports success (true), also after a failure.
[[nodiscard]] QFuture<bool> backgroundSyncTask(BackgroundSyncEnvironment environment);

// The entry point a background-task runner would call: the task over the user's database,
// keyring and notification service.
[[nodiscard]] QFuture<bool> backgroundSyncDispatcher();

class ForegroundMark : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPeriod{45000};
    static constexpr qint64 freshMs = 120000;

    // `repo` (and `lifecycle`, when given) must outlive the mark.
    explicit ForegroundMark(Repo& repo, AppLifecycle* lifecycle = nullptr,
                            std::chrono::milliseconds period = defaultPeriod, QObject* parent = nullptr);
    ~ForegroundMark() override;

    // Follows the lifecycle from now on; beats at once unless the app is already away.
    void start();
    // resumed: beat; paused, hidden, detached: gone; inactive: nothing.
    void onLifecycleChange(AppLifecycleState state);

    // Whether a running app beat less than 120 seconds ago (a moment ahead counts too).
    [[nodiscard]] static QFuture<bool> isActive(Repo& repo);

    [[nodiscard]] bool beating() const { return m_timer.isActive(); }

    // Until releaseWrites(), beats write nothing and only the last one is kept, which then
    // is written. A start holds them until the window's first frame: the file's first write
    // commits (and syncs) on the worker ahead of the reads that frame waits for.
    void holdWrites();
    void releaseWrites();

private:
    void beat();
    void gone();
    void write(const QString& value);

    Repo& m_repo;
    QPointer<AppLifecycle> m_lifecycle;
    QTimer m_timer;
    bool m_started = false;
    bool m_held = false;
    std::optional<QString> m_heldValue;
};

} // namespace kelvarin
