#include "app.h"

#include "app_residence.h"
#include "app_sync.h"
#include "core/clock.h"
#include "core/date_parser.h"
#include "core/errors.h"
#include "data/database.h"
#include "data/file_locks.h"
#include "data/migration.h"
#include "data/repository/repo.h"
#include "data/sync_meta.h"
#include "platform/app_lifecycle.h"
#include "platform/attachment_store.h"
#include "platform/auto_backup.h"
#include "platform/autostart_entry.h"
#include "platform/intents.h"
#include "platform/secure_store.h"
#include "platform/toast_backend.h"
#include "security/app_lock.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"
#include "sync/blob_sync.h"
#include "sync/secure_token_store.h"
#include "ui/kit/after_frame.h"
#include "ui/kit/desktop_files.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/shell/app_destinations.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/intent_router.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace kelvarin {

namespace {

QString reasonOf(std::exception_ptr error) {
    return failureMessage(error, QStringLiteral("unknown error"));
}

StartFailure failed(const QString& what, std::exception_ptr error) {
    QString reason = reasonOf(error);
    // One line on stderr, however the reason was written.
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return StartFailure{1, QStringLiteral("kelvarin: could not ") + what + QStringLiteral(": ") +
                               reason.trimmed()};
}

AutoBackup::DefaultDir backupFolderOf(const QString& documentsFolder) {
    if (documentsFolder.isEmpty())
        return [] { return AutoBackup::defaultFolder(); }; // resolved anew on each call
    // Returns a QString, not the string builder, which would outlive its literal.
    return [documentsFolder]() -> QString { return documentsFolder + QStringLiteral("/Kelvarin/backups"); };
}

NotificationService::OpenTask taskOpener(AppRuntime& app) {
    AppRuntime* runtime = &app;
    // In the window, which comes up (or is built) first.
    return [runtime](const QString& taskId) {
        runtime->raiseWindow();
        runtime->openTask(taskId);
    };
}

NotificationService::CompleteTask completeWith(Repo& repo) {
    Repo* r = &repo;
    return
        [r](const QString& taskId) { return r->completeTask(taskId).then([](const CompletionOutcome&) {}); };
}

// The first backup reads every table, so it waits until the home's first rows are shown:
// the worker answers in order, so a request made after the first frame is answered after the
// reads its screens made, and the frame after that answer shows their rows.
void startBackupsAfterHome(AppRuntime& app) {
    AppRuntime* runtime = &app;
    const auto start = [runtime] { runtime->autoBackup->start(); };
    app.database->run([](Connection&) {})
        .then(app.window.get(), [runtime, start] { afterNextFrame(runtime->window.get(), start); })
        .onFailed(app.window.get(), start);
}

// Finishes once the window's first frame has been drawn, or when the window goes first, or
// after half a second at the latest (a window that is never exposed draws no frame).
QFuture<void> firstFrameOf(AppRuntime& app) {
    struct Done {
        QPromise<void> promise;
        ~Done() { finish(); }
        void finish() {
            if (!promise.future().isFinished())
                promise.finish();
        }
    };
    auto done = std::make_shared<Done>();
    done->promise.start();
    QFuture<void> future = done->promise.future();
    afterNextFrame(app.window.get(), [done] { done->finish(); });
    QTimer::singleShot(std::chrono::milliseconds(500), app.window.get(), [done] { done->finish(); });
    return future;
}

void openAfterFirstFrame(AppRuntime& app, const std::optional<QString>& taskId) {
    AppRuntime* runtime = &app;
    afterNextFrame(app.window.get(), [runtime, taskId] {
        if (taskId)
            runtime->openTask(*taskId);
        runtime->started = true;
        runtime->repo->releaseToday();
        startBackupsAfterHome(*runtime);
    });
}

// The one line on stderr; on a real display also in a message box, so that an app started
// from a launcher does not just vanish. The app ends when the box is closed. There is no
// window yet to hold an overlay; the box opens without a nested event loop.
void reportFailure(const StartFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.message.toLocal8Bit().constData());
    const int code = failure.exitCode;
    const QString platform = QGuiApplication::platformName();
    if (!hasDisplay() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        QCoreApplication::exit(code);
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Kelvarin"), failure.message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, qApp, [code] { QCoreApplication::exit(code); });
    box->open();
}

// The autostart entry starts the app on the default database, so only that app keeps it.
void keepAutostartEntry(AppRuntime& app, const StartOptions& options) {
    if (options.autostartStep) {
        options.autostartStep();
        return;
    }
    if (!isDefaultDatabasePath(app.database->path()))
        return;
    ensureAutostartEntry(defaultAutostartEntry(), defaultAutostartMarker(),
                         QCoreApplication::applicationFilePath());
}

void buildCatalog(AppRuntime& app) {
    app.catalog = std::make_unique<Catalog>(*app.repo);
    app.catalog->notifications = app.notifications.get();
    app.catalog->sync = syncServiceOf(app);
    app.catalog->lock = app.lock.get();
    app.catalog->autoBackup = app.autoBackup.get();
    app.catalog->attachments = app.attachments.get();
    app.catalog->memory = &app.session;
}

void buildWindow(AppRuntime& app) {
    Destinations destinations = app.destinations ? *app.destinations : appDestinations();
    app.window = std::make_unique<KelvarinApp>(*app.catalog, *app.repo, std::move(destinations));
    app.window->resize(app.windowSize);
    app.residence->follow(app.window.get());
    app.window->show();
    app.lifecycle->watch(app.window->windowHandle());
}

void startIntents(AppRuntime& app) {
    try {
        AppRuntime* runtime = &app;
        app.intents = std::make_unique<IntentRouter>(
            *app.catalog, [runtime] { return runtime->rootStack(); },
            incomingSharesFolder(app.documentsFolder));
        app.intents->start();
    } catch (...) {
        reportUnexpected(app.window.get(), std::current_exception());
    }
}

QCoro::Task<void> runLaunch(AppRuntime& app, StartOptions options) {
    const std::shared_ptr<const bool> alive = app.lifeline();
    std::optional<StartFailure> failure;
    try {
        QCoro::Task<std::optional<StartFailure>> starting = startUp(app, std::move(options));
        failure = co_await starting;
    } catch (...) {
        failure = failed(QStringLiteral("start"), std::current_exception());
    }
    if (!*alive)
        co_return;
    if (failure)
        reportFailure(*failure);
}

} // namespace

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

StartOptions StartOptions::fromEnvironment() {
    StartOptions options;
    options.databasePath = qEnvironmentVariable("KELVARIN_DATABASE");
    return options;
}

std::optional<QString> StartOptions::readArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String(backgroundFlag))
            background = true;
        else
            return QStringLiteral("kelvarin: unknown argument \"") + arguments[i] +
                   QStringLiteral("\" (the one option is ") + QLatin1String(backgroundFlag) +
                   QStringLiteral(", a start without a window)");
    }
    return std::nullopt;
}

bool asksForBackground(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], backgroundFlag) == 0)
            return true;
    return false;
}

AppRuntime::AppRuntime() = default;
AppRuntime::~AppRuntime() {
    *m_alive = false;
    if (database)
        DesktopFiles::setAfterDialog({});
}

NavStack* AppRuntime::rootStack() const {
    return window ? &window->navigator() : nullptr;
}

void AppRuntime::raiseWindow() {
    if (!servicesReady) {
        windowWanted = true; // start-up shows it once it can
        return;
    }
    if (quitting)
        return;
    // Back from away before anything is built or shown: the lock decides now, so that a
    // relock covers the window from its first frame (the focus may come much later).
    const AppLifecycleState state = lifecycle->state();
    if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused)
        lifecycle->moveTo(AppLifecycleState::inactive);
    if (!window) {
        // Shown again: the lifecycle that follows the new window syncs and re-schedules as
        // for any window shown again.
        buildCatalog(*this);
        buildWindow(*this);
        startIntents(*this);
    }
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppRuntime::dropInterface() {
    intents.reset();
    window.reset();
    catalog.reset();
    if (!started) {
        // Closed before its first frame: what start-up left for after it.
        started = true;
        repo->releaseToday();
    }
    if (!autoBackup->started())
        autoBackup->start();
    releaseFreeMemory();
}

void AppRuntime::quit() {
    quitting = true;
    if (quitApp)
        quitApp();
    else
        QCoreApplication::quit();
}

QFuture<void> AppRuntime::openTask(const QString& taskId) {
    NavStack* stack = rootStack();
    if (!stack)
        return QtFuture::makeReadyFuture();
    const Destinations::IdPage page = Destinations::of(stack).taskDetail;
    if (!page)
        return QtFuture::makeReadyFuture();
    auto popped = std::make_shared<QPromise<void>>();
    popped->start();
    // The task's page, when one is open already, comes forward instead of a second one.
    stack->pushOnce(
        taskPageKey(taskId), [page, taskId](QWidget* parent) { return page(parent, taskId); },
        [popped] { popped->finish(); });
    return popped->future();
}

// Each step that waits completes before the next begins; timers and stream events of the
// services started earlier run in between.
QCoro::Task<std::optional<StartFailure>> startUp(AppRuntime& app, StartOptions options) {
    // Checked after every wait: the runtime may go while a step waits (an app ended early).
    const std::shared_ptr<const bool> alive = app.lifeline();
    // 1. The application object itself comes from main.
    QCoreApplication::setApplicationName(QStringLiteral("Kelvarin"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvarin"));
    // A start without a window leaves out what only the first frame needs.
    const bool withWindow = !options.background;
    app.destinations = options.destinations;
    app.windowSize = options.windowSize;
    app.quitApp = options.quit;
    std::exception_ptr error;
    // Names the file: a user with several files must know which one is broken.
    const auto openWhat = [&options]() -> QString {
        return QStringLiteral("open the database ") + QDir::toNativeSeparators(options.databasePath.isEmpty()
                                                                                   ? defaultDatabasePath()
                                                                                   : options.databasePath);
    };

    // 2. The database, opened on its worker at first use.
    try {
        app.database = std::make_unique<AppDatabase>(options.databasePath);
        app.repo = std::make_unique<Repo>(*app.database);
        // A file dialog may have listed the database's folder.
        AppDatabase* database = app.database.get();
        DesktopFiles::setAfterDialog([database] {
            askLockCheck();
            (void)database->run([](Connection&) {});
        });
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return failed(openWhat(), error);

    // The fonts of the first layout load while a step below waits for the worker.
    FontWarmUp fonts;

    // 3. The first access opens, creates or upgrades the file. The purge of old trash is
    // asked for just before the window's first reads (step 11), so that the reads the steps
    // up to there wait for do not queue behind its scan of every task, while each read the
    // window makes (the trash's among them) still comes after it on the worker.
    QFuture<QString> readId;
    try {
        readId = app.database->metaGet(meta::kDevice);
        QFuture<void> opened = app.database->opened();
        // Today's rows are read beside the worker as soon as the file is open, while the
        // worker answers the steps below and the Catalog. The purge removes only trashed
        // tasks, which Today never lists, so the read need not wait for it.
        if (withWindow)
            app.repo->readTodayAside(formatDate(Clock::now().date()), opened);
        // The first layout's fonts load while the worker opens the file, and the window's
        // first theme when this thread would wait for the fonts or the file: when both were
        // ready first, the window installs it as it is built.
        if (withWindow) {
            const bool themed = preloadFonts([] { KelvarinApp::prepareFirstTheme(); });
            // The window's appearance watcher (and the notifications) use the session bus,
            // whose connection waits for the bus to answer: it is made here, where this
            // thread would wait for the worker anyway, instead of in the window's building.
            (void)QDBusConnection::sessionBus();
            if (!themed && !opened.isFinished())
                KelvarinApp::prepareFirstTheme();
            fonts.whilePending(opened);
        }
        co_await opened;
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(openWhat(), error);

    // 4. The lifecycle the services below register with (the task opener is `openTask`).
    app.lifecycle = std::make_unique<AppLifecycle>();
    // Without a window the app starts hidden: the heartbeat does not beat, and showing the
    // window later is being shown again.
    if (!withWindow)
        app.lifecycle->moveTo(AppLifecycleState::hidden);

    // 5. Notifications, with the launcher entry their identity needs.
    try {
        app.toasts = options.toastBackend ? options.toastBackend() : makeToastBackend();
        app.notifications = std::make_unique<NotificationService>(*app.repo, *app.toasts, taskOpener(app));
        if (options.shortcutStep)
            app.notifications->setShortcutStep(options.shortcutStep);
        app.notifications->setCompleteTask(completeWith(*app.repo));
        QFuture<void> ready = app.notifications->init();
        co_await ready;
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(QStringLiteral("start the notifications"), error);
    // The entry that starts the app at login, while there is a service to show its reminders.
    if (app.notifications->canShow())
        keepAutostartEntry(app, options);

    // 6. The attachment folder (made by the first write).
    app.documentsFolder = options.documentsFolder.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              : options.documentsFolder;
    app.attachments = std::make_unique<AttachmentStore>(
        *app.repo, app.documentsFolder + QStringLiteral("/Kelvarin/attachments"));

    // 7.-9. The secure store, the token store, the blob mover and the sync services.
    try {
        app.secureStore = options.secureStore ? options.secureStore() : makeDesktopSecureStore();
        // Loading the keyring's client beside a thread that builds the window slows it
        // (the loader and the address space are shared): with a window it loads after the
        // first frame, or just before the lock's keyring read when that frame waits for it.
        if (withWindow)
            fonts.whilePending(readId);
        else
            app.secureStore->warmUp();
        const QString databaseId = co_await readId;
        if (!*alive)
            co_return std::nullopt;
        app.databaseSecrets = std::make_unique<DatabaseSecureStore>(
            *app.secureStore, databaseId, isDefaultDatabasePath(app.database->path()));
        app.tokens = std::make_unique<SecureTokenStore>(*app.databaseSecrets);
        app.blobs = std::make_unique<BlobSync>(*app.repo, *app.attachments);
        createSyncServices(app);
        // With a window, the sync service reads its token from the keyring after the first
        // frame (below); nothing the first frame shows depends on it.
        if (!withWindow) {
            QFuture<void> syncReady = initSyncService(app);
            co_await syncReady;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(QStringLiteral("start sync"), error);

    // 10. The app lock: locked before the first frame when a PIN is set. The lock's mark in
    // the settings decides the first frame, so that the keyring is read after it; without a
    // mark (a file the lock never noted) the keyring is read first.
    bool lockReady = false;
    try {
        app.secrets = std::make_unique<SecureSecretStore>(*app.databaseSecrets);
        app.biometric = std::make_unique<UnavailableBiometric>();
        app.lock = std::make_unique<AppLock>(*app.secrets, *app.biometric, app.lifecycle.get());
        app.lock->setMark(settingsLockMark(*app.repo));
        bool decided = false;
        if (withWindow) {
            QFuture<bool> fromMark = app.lock->initFromMark();
            decided = co_await fromMark;
            if (!*alive)
                co_return std::nullopt;
        }
        if (!decided) {
            if (withWindow)
                app.secureStore->warmUp();
            QFuture<void> initialised = app.lock->init();
            co_await initialised;
            if (!*alive)
                co_return std::nullopt;
            lockReady = true;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(QStringLiteral("read the app lock"), error);
    // The heartbeat's first write queues behind the lock's read, not before it; with a window,
    // behind the first frame's reads too: the file's first write of the run syncs its journal,
    // and on the worker the reads of Today and the Catalog would wait for it.
    startHeartbeat(app, withWindow);

    // Old trash goes before anything the window reads; see step 3.
    QFuture<void> purged = app.repo->purgeOldTrash();

    // 11.-14. Backups, the Catalog, the notification re-scheduler and the root window (the
    // Catalog and the window only when a window is wanted). Nothing here waits; a failure is
    // a fault of ours, and without a window the app cannot go on.
    try {
        AutoBackup::DefaultDir backupFolder = backupFolderOf(options.documentsFolder);
        app.autoBackup =
            std::make_unique<AutoBackup>(*app.repo, std::move(backupFolder), std::chrono::hours(1));
        AutoBackup* backups = app.autoBackup.get();
        QObject::connect(app.lifecycle.get(), &AppLifecycle::stateChanged, backups,
                         [backups](AppLifecycleState s) {
                             if (s == AppLifecycleState::resumed)
                                 backups->resumed();
                         });

        if (withWindow) {
            buildCatalog(app);
            // Today's rows are read while the window is built; the first frame shows Today.
            app.repo->holdToday(formatDate(Clock::now().date()));
        }

        app.notificationSync = std::make_unique<NotificationSync>(*app.notifications, *app.repo);
        QObject::connect(app.lifecycle.get(), &AppLifecycle::stateChanged, app.notificationSync.get(),
                         &NotificationSync::onLifecycleChange);

        app.residence = std::make_unique<Residence>(app);
        if (withWindow)
            buildWindow(app);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return failed(QStringLiteral("show the window"), error);

    // 15. Requests from other apps.
    if (withWindow) {
        startIntents(app);
        // Rows read while the window was built reach it before its first frame, not after.
        QCoreApplication::sendPostedEvents();
    }

    // What the first frame did not wait for: the keyring's answers for sync and the lock,
    // and the purge. A failure still ends the start as before.
    if (withWindow) {
        QFuture<void> framed = firstFrameOf(app);
        co_await framed;
        if (!*alive)
            co_return std::nullopt;
        releaseHeartbeat(app);
        if (!lockReady)
            app.secureStore->warmUp();
    }
    try {
        if (withWindow) {
            QFuture<void> syncReady = initSyncService(app);
            co_await syncReady;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(QStringLiteral("start sync"), error);
    try {
        if (!lockReady) {
            QFuture<void> initialised = app.lock->init();
            co_await initialised;
            if (!*alive)
                co_return std::nullopt;
        }
        // A file the lock never noted gets its mark, for the next start's first frame.
        QFuture<void> noted = app.lock->noteOffWhenUnset();
        co_await noted;
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(QStringLiteral("read the app lock"), error);
    try {
        co_await purged;
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    if (error)
        co_return failed(openWhat(), error);

    // 16. A notification that launched the process: its button's action is applied here,
    // its task opens after the first frame.
    std::optional<QString> launchTask;
    try {
        QFuture<std::optional<QString>> launched = app.notifications->launchTaskId();
        launchTask = co_await launched;
    } catch (...) {
        qWarning().noquote() << "The notification's action failed:" << reasonOf(std::current_exception());
    }
    if (!*alive || app.quitting)
        co_return std::nullopt;
    app.servicesReady = true;
    if (app.window) {
        openAfterFirstFrame(app, launchTask);
        co_return std::nullopt;
    }
    // Without a window (also one closed while a step waited): the backups start now, and a
    // window asked for meanwhile (or the notification's task) is shown.
    app.started = true;
    if (!app.residence->resident()) {
        std::fprintf(stderr, "kelvarin: no desktop notification service answers, so there is nothing to do "
                             "without a window\n");
        app.quit();
        co_return std::nullopt;
    }
    if (!app.autoBackup->started())
        app.autoBackup->start();
    if (launchTask || app.windowWanted)
        app.raiseWindow();
    if (launchTask)
        app.openTask(*launchTask);
    co_return std::nullopt;
}

void launch(AppRuntime& app, StartOptions options) {
    AppRuntime* runtime = &app;
    QTimer::singleShot(0, QCoreApplication::instance(), [runtime, options = std::move(options)]() mutable {
        runLaunch(*runtime, std::move(options));
    });
}

} // namespace kelvarin
