/*
 * Connects a running app and a one-shot background sync through one stored setting, the time of
 * the app's last beat. ForegroundMark writes that time while the app is shown, and backgroundPass
 * reads it before anything else and gives way when it is fresh. The public functions wrap
 * coroutines as futures: dispatch makes the platform services, task turns exceptions into log
 * lines, taskBody opens the database and builds the services on it, and backgroundPass syncs. What
 * a coroutine holds by reference or raw pointer has to live until its future finishes.
 */
#include "sync/background_sync.h"

#include "core/clock.h"
#include "data/database.h"
#include "data/migration.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "data/sync_meta.h"
#include "platform/attachment_store.h"
#include "platform/coro_future.h"
#include "platform/secure_store.h"
#include "platform/toast_backend.h"
#include "platform/today_widget.h"
#include "sync/blob_sync.h"
#include "sync/secure_token_store.h"
#include "sync/share_notifier.h"
#include "sync/sync_service.h"

#include <QDebug>

#include <QCoro/QCoroFuture>

#include <memory>
#include <utility>

namespace kelvarin {

namespace {

QCoro::Task<BackgroundSyncOutcome> backgroundPass(Repo& repo, SecureTokenStore& tokenStore,
                                                  NotificationService* alerts, BlobSync* blobs,
                                                  NotificationService* reminders) {
    QFuture<bool> checking = ForegroundMark::isActive(repo);
    const bool appOpen = co_await checking;
    if (appOpen)
        co_return BackgroundSyncOutcome::skippedAppOpen;

    // Declared ahead of the service, which gets a plain pointer to it, so that it is destroyed
    // after the service. Without `alerts` the pointer is null.
    const std::unique_ptr<ShareNotifier> notifier =
        alerts ? std::make_unique<ShareNotifier>(repo, *alerts, 5, 14) : nullptr;
    SyncService service(repo, tokenStore, blobs, notifier.get());
    // Disposes the service on each way out, early returns and exceptions included. As the last of
    // the three locals it runs first, while the service and the notifier still exist.
    struct Dispose {
        SyncService& service;
        ~Dispose() { service.dispose(); }
    } dispose{service};

    QFuture<void> loading = service.init(false);
    co_await loading;
    // These answers depend on what init() loaded, so they cannot be asked earlier. The background
    // switch is looked at last: an unpaired device reports notPaired even when the switch is off.
    if (service.state() == SyncState::unpaired)
        co_return BackgroundSyncOutcome::notPaired;
    if (service.state() == SyncState::signedOut)
        co_return BackgroundSyncOutcome::signedOut;
    if (!service.background())
        co_return BackgroundSyncOutcome::switchedOff;

    QFuture<void> passing = service.syncNow();
    co_await passing;
    // Any state but idle counts as a failed pass. Leaving here keeps the reminders as they were
    // and the stamp below at the last pass that succeeded.
    if (service.state() != SyncState::idle)
        co_return BackgroundSyncOutcome::failed;

    if (reminders) {
        // The data is already synced at this point, so a std::exception from re-scheduling is
        // logged and the pass still gets its stamp and counts as synced.
        try {
            QFuture<void> rescheduling = reminders->sync();
            co_await rescheduling;
        } catch (const std::exception& e) {
            qWarning().noquote() << "Re-scheduling after a background sync failed:"
                                 << QString::fromUtf8(e.what());
        }
    }
    QFuture<void> stamped = repo.setSetting(QString(settings::keys::syncBackgroundLast),
                                            settings::decimalText(Clock::now().toMSecsSinceEpoch()));
    co_await stamped;
    co_return BackgroundSyncOutcome::synced;
}

// Takes `env` by value, so its strings and pointers stay in the coroutine while it is suspended.
// `toasts` and `secureStore` are dereferenced here and must be set, although they default to null.
QCoro::Task<> taskBody(BackgroundSyncEnvironment env) {
    // Declared in this order so that the database closes last, after everything on it.
    auto db = std::make_unique<AppDatabase>(env.databasePath);
    auto repo = std::make_unique<Repo>(*db);
    auto notifications = std::make_unique<NotificationService>(*repo, *env.toasts);
    if (env.shortcutStep)
        notifications->setShortcutStep(env.shortcutStep);
    QFuture<void> ready = notifications->init();
    co_await ready;
    AttachmentStore store(*repo, env.attachmentsFolder);
    QFuture<QString> readId = db->metaGet(meta::kDevice);
    const QString databaseId = co_await readId;
    // The path is asked of the open database because env.databasePath may be empty, which stands
    // for the user's own file.
    DatabaseSecureStore secrets(*env.secureStore, databaseId, isDefaultDatabasePath(db->path()));
    SecureTokenStore tokens(secrets);
    BlobSync blobs(*repo, store);
    // The same notification service fills both roles, the shared-project alerts and the reminders.
    // Its init() has finished by now.
    QFuture<BackgroundSyncOutcome> passing =
        runBackgroundSync(*repo, tokens, notifications.get(), &blobs, notifications.get());
    const BackgroundSyncOutcome outcome = co_await passing;
    qInfo() << "Background sync:" << int(outcome);
    // Reached after every outcome, also a skipped or failed one; an exception from the steps above
    // bypasses it.
    TodayWidget tile(*repo);
    QFuture<void> pushed = tile.push();
    co_await pushed;
}

QCoro::Task<bool> task(BackgroundSyncEnvironment env) {
    try {
        QCoro::Task<> body = taskBody(std::move(env));
        co_await body;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Background sync failed:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "Background sync failed";
    }
    co_return true;
}

struct DispatcherServices {
    std::unique_ptr<SecureStore> store = makeDesktopSecureStore();
    std::unique_ptr<ToastBackend> toasts = makeToastBackend();
};

QCoro::Task<bool> dispatch() {
    // The environment carries raw pointers into these services, so they are held in this coroutine
    // until the awaited task has ended.
    auto services = std::make_unique<DispatcherServices>();
    BackgroundSyncEnvironment env;
    env.attachmentsFolder = AttachmentStore::defaultFolder();
    env.secureStore = services->store.get();
    env.toasts = services->toasts.get();
    QFuture<bool> running = backgroundSyncTask(std::move(env));
    const bool reported = co_await running;
    co_return reported;
}

} // namespace

// The references and pointers are not owned: the caller keeps them alive until the future
// finishes, not just until this call returns.
QFuture<BackgroundSyncOutcome> runBackgroundSync(Repo& repo, SecureTokenStore& tokenStore,
                                                 NotificationService* alerts, BlobSync* blobs,
                                                 NotificationService* reminders) {
    return toFuture(backgroundPass(repo, tokenStore, alerts, blobs, reminders));
}

QFuture<bool> backgroundSyncTask(BackgroundSyncEnvironment environment) {
    return toFuture(task(std::move(environment)));
}

QFuture<bool> backgroundSyncDispatcher() {
    return toFuture(dispatch());
}

// ---- ForegroundMark

ForegroundMark::ForegroundMark(Repo& repo, AppLifecycle* lifecycle, std::chrono::milliseconds period,
                               QObject* parent)
    : QObject(parent)
    , m_repo(repo)
    , m_lifecycle(lifecycle) {
    // The period has to stay well under freshMs. With 45 s against 120 s, one lost beat lets the
    // mark grow to at most about 90 s, still fresh; after two lost beats it passes 120 s before
    // the next one at 135 s.
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { write(QString::number(Clock::now().toMSecsSinceEpoch())); });
}

ForegroundMark::~ForegroundMark() = default;

// A repeated start beats again but does not connect a second time, which would make each state
// change run twice. An app that starts as inactive waits for the next resumed.
void ForegroundMark::start() {
    if (!m_started && m_lifecycle)
        connect(m_lifecycle, &AppLifecycle::stateChanged, this, &ForegroundMark::onLifecycleChange);
    m_started = true;
    if (!m_lifecycle || m_lifecycle->state() == AppLifecycleState::resumed)
        beat();
}

void ForegroundMark::onLifecycleChange(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        beat();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        gone();
        break;
    case AppLifecycleState::inactive:
        break;
    }
}

QFuture<bool> ForegroundMark::isActive(Repo& repo) {
    QFuture<std::optional<QString>> read = repo.getSetting(QString(settings::keys::appForegroundAt));
    return read.then([](const std::optional<QString>& text) {
        const qint64 at = settings::readForegroundAt(text);
        if (at == 0)
            return false;
        // A beat 119,999 ms old is still fresh and one of 120,000 ms is not. A time ahead of this
        // clock gives a negative age, which counts as fresh.
        return Clock::now().toMSecsSinceEpoch() - at < freshMs;
    });
}

// Restarting the timer along with the write puts the next beat a full period after this one, also
// when the app is resumed in the middle of a period.
void ForegroundMark::beat() {
    m_timer.stop();
    write(QString::number(Clock::now().toMSecsSinceEpoch()));
    m_timer.start();
}

// Writing "0" lets a background pass run at once instead of waiting for the last beat to age past
// freshMs. The timer stops first so that no later beat overwrites it.
void ForegroundMark::gone() {
    m_timer.stop();
    write(QStringLiteral("0"));
}

void ForegroundMark::holdWrites() {
    m_held = true;
}

void ForegroundMark::releaseWrites() {
    // Cleared before the write, which would otherwise put the value back into m_heldValue. The
    // exchange empties that slot, so a second release writes nothing. If a beat and then a "0"
    // came while held, just the "0" is written.
    m_held = false;
    if (std::optional<QString> value = std::exchange(m_heldValue, std::nullopt))
        write(*value);
}

void ForegroundMark::write(const QString& value) {
    if (m_held) {
        m_heldValue = value;
        return;
    }
    // Not waited for: a lost beat is made good by the next one.
    QFuture<void> written = m_repo.setSetting(QString(settings::keys::appForegroundAt), value);
    Q_UNUSED(written);
}

} // namespace kelvarin
