// Start-up: opens the database, purges old trash, creates every long-lived service in a
// fixed order, builds the Catalog, shows the root window and finally opens the task of a
// notification that launched the process. The services live in one `AppRuntime` for the
// whole run; the interface (the Catalog, the window, the intent router) is built when a
// window is wanted. A start in the background (at login) builds none, and while a
// notification service answers, closing the window drops the interface and the services
// go on (see app_residence.h).
#pragma once

#include "platform/notification_service.h"
#include "ui/kit/destinations.h"
#include "ui/state/session_memory.h"

#include <QCoroTask>
#include <QFuture>
#include <QSize>
#include <QString>
#include <QStringList>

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
class Residence;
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
    // Without a window until one is asked for (the start at login).
    bool background = false;
    // Ends the app (Ctrl+Q, the tray's "Quit", the window closed without a notification
    // service); empty: the event loop ends.
    std::function<void()> quit;
    // Replaces keeping the autostart entry current (tests); empty: the entry of the user's
    // autostart folder, for the app on the default database only.
    std::function<void()> autostartStep;

    // The defaults, with the database path from KELVARIN_DATABASE when it is set.
    [[nodiscard]] static StartOptions fromEnvironment();
    // Reads the program's arguments (the first is the program): the message for an
    // argument it does not know, or none.
    [[nodiscard]] std::optional<QString> readArguments(const QStringList& arguments);
};

// Whether the raw arguments ask for a start without a window; main asks before the
// application object exists, to leave out what only a window needs.
[[nodiscard]] bool asksForBackground(int argc, char** argv);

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
    // While there is no window it does nothing and finishes at once.
    QFuture<void> openTask(const QString& taskId);
    // The root window's navigation stack, or nullptr while there is no window.
    [[nodiscard]] NavStack* rootStack() const;
    // Shows the root window on top, restored when minimized (another start or the tray asked
    // for it), building it first when the app runs without one. Before start-up has finished,
    // start-up shows it once it has.
    void raiseWindow();
    // Drops the window, the intent router and the Catalog; the services go on.
    void dropInterface();
    // Ends the app: the start-up option's quit, or the end of the event loop.
    void quit();
    // False once the runtime is being destroyed: a flow that resumes after that touches nothing.
    [[nodiscard]] std::shared_ptr<const bool> lifeline() const { return m_alive; }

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
    // What each new Catalog takes over from the window before it.
    SessionMemory session;
    std::unique_ptr<Catalog> catalog;
    std::unique_ptr<NotificationSync> notificationSync;
    std::unique_ptr<KelvarinApp> window;
    std::unique_ptr<IntentRouter> intents;
    std::unique_ptr<Residence> residence;
    // Set after the first frame, once the launch task (if any) was opened; without a window,
    // once start-up has finished.
    bool started = false;
    // Set once every service runs: from then on a window can be built.
    bool servicesReady = false;
    // A window was asked for before the services ran.
    bool windowWanted = false;
    // Set when the app began to end: closing the window then decides nothing.
    bool quitting = false;
    // What building the interface takes from the start-up options.
    std::optional<Destinations> destinations;
    QSize windowSize;
    std::function<void()> quitApp;

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The start-up sequence over `app` (the application object exists already). A failure of
// a step before the first frame gives its message and changes nothing more; later
// failures are logged and shown, and a launch task that fails opens nothing.
QCoro::Task<std::optional<StartFailure>> startUp(AppRuntime& app, StartOptions options);

// Runs `startUp` inside the event loop; a failure is written to stderr and ends the loop
// with its exit code.
void launch(AppRuntime& app, StartOptions options);

} // namespace kelvarin
