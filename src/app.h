// Start-up: opens the database, purges old trash, creates every long-lived service in a
// fixed order, builds the Catalog, shows the root window and finally opens the task of a
// notification that launched the process. Everything it creates lives in one `AppRuntime`
// for the whole run.
#pragma once

#include "platform/notification_service.h"
#include "ui/kit/destinations.h"

#include <QCoroTask>
#include <QFuture>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvarin {

class AppDatabase;
class AppLifecycle;
class AppLock;
class AttachmentStore;
class AutoBackup;
class BlobSync;
class Catalog;
class DeviceBiometric;
class IntentRouter;
class KelvarinApp;
class NavStack;
class Repo;
class SecureSecretStore;
class SecureStore;
class SecureTokenStore;
class SyncService;
class ToastBackend;
struct SyncParts;

// True when Qt can open a window here: a platform was named, or a display exists.
[[nodiscard]] bool hasDisplay();

// What start-up may take from elsewhere than the user's desktop (tests, benchmarks).
struct StartOptions {
    // The database file; empty: kelvarin.sqlite in the user's documents folder.
    QString databasePath;
    // Holds Kelvarin/attachments and Kelvarin/backups; empty: the user's documents folder.
    QString documentsFolder;
    // Empty: the app's own pages and dialogs.
    std::optional<Destinations> destinations;
    // Empty: desktop notifications, the desktop's keyring, the launcher entry.
    std::function<std::unique_ptr<ToastBackend>()> toastBackend;
    std::function<std::unique_ptr<SecureStore>()> secureStore;
    NotificationService::ShortcutStep shortcutStep;
    QSize windowSize{1100, 720};

    // The defaults, with the database path from KELVARIN_DATABASE when it is set.
    [[nodiscard]] static StartOptions fromEnvironment();
};

// A step before the first frame failed: the one line for stderr and the exit code.
struct StartFailure {
    int exitCode = 1;
    QString message;
};

// Everything start-up creates, in the order it creates it; destroyed in reverse.
class AppRuntime {
public:
    AppRuntime();
    ~AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    // Pushes the task's detail page on the root stack; finishes when that page is popped.
    // Before the root window exists it does nothing and finishes at once.
    QFuture<void> openTask(const QString& taskId);
    // The root window's navigation stack, or nullptr before it is shown.
    [[nodiscard]] NavStack* rootStack() const;
    // Shows the root window on top, restored when minimized (another start asked for it);
    // nothing before the window exists, which start-up shows on top anyway.
    void raiseWindow();

    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<AppLifecycle> lifecycle;
    std::unique_ptr<ToastBackend> toasts;
    std::unique_ptr<NotificationService> notifications;
    QString documentsFolder;
    std::unique_ptr<AttachmentStore> attachments;
    std::unique_ptr<SecureStore> secureStore;
    // The secrets of this database file, over `secureStore`.
    std::unique_ptr<SecureStore> databaseSecrets;
    std::unique_ptr<SecureTokenStore> tokens;
    std::unique_ptr<BlobSync> blobs;
    std::unique_ptr<SyncParts> sync;
    std::unique_ptr<SecureSecretStore> secrets;
    std::unique_ptr<DeviceBiometric> biometric;
    std::unique_ptr<AppLock> lock;
    std::unique_ptr<AutoBackup> autoBackup;
    std::unique_ptr<Catalog> catalog;
    std::unique_ptr<NotificationSync> notificationSync;
    std::unique_ptr<KelvarinApp> window;
    std::unique_ptr<IntentRouter> intents;
    // Set after the first frame, once the launch task (if any) was opened.
    bool started = false;
};

// The start-up sequence over `app` (the application object exists already). A failure of
// a step before the first frame gives its message and changes nothing more; later
// failures are logged and shown, and a launch task that fails opens nothing.
QCoro::Task<std::optional<StartFailure>> startUp(AppRuntime& app, StartOptions options);

// Runs `startUp` inside the event loop; a failure is written to stderr and ends the loop
// with its exit code.
void launch(AppRuntime& app, StartOptions options);

} // namespace kelvarin
