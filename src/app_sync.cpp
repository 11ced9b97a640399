/*
 * Builds the sync objects into the runtime's SyncParts, then runs the foreground heartbeat and the
 * service's init on them. createSyncServices() comes first, since the heartbeat and init functions
 * use app.sync unchecked, and releaseHeartbeat() needs an earlier startHeartbeat().
 * syncServiceOf() alone answers nullptr when there is no SyncParts.
 */
#include "app_sync.h"

#include "app.h"
#include "platform/keyring_watch.h"
#include "sync/background_sync.h"
#include "sync/share_notifier.h"
#include "sync/sync_service.h"

namespace kelvarin {

namespace {
constexpr int kMaxShareAlerts = 5;
constexpr int kShareWindowDays = 14;
constexpr std::chrono::seconds kHeartbeat{45};
} // namespace

SyncParts::SyncParts() = default;
SyncParts::~SyncParts() = default;

void createSyncServices(AppRuntime& app) {
    app.sync = std::make_unique<SyncParts>();
    // Made before the service, which takes a plain pointer to it; SyncParts also destroys it after
    // the service.
    app.sync->shareNotifier =
        std::make_unique<ShareNotifier>(*app.repo, *app.notifications, kMaxShareAlerts, kShareWindowDays);
    app.sync->service = std::make_unique<SyncService>(*app.repo, *app.tokens, app.blobs.get(),
                                                      app.sync->shareNotifier.get(), app.lifecycle.get());
    SyncParts* parts = app.sync.get();
    // The first change that finds the keyring unreadable makes the watch; later ones see it set
    // and connect nothing twice.
    QObject::connect(parts->service.get(), &SyncService::changed, parts->service.get(), [parts] {
        if (parts->service->keyringUnreadable() && !parts->keyringWatch) {
            parts->keyringWatch = std::make_unique<KeyringWatch>();
            QObject::connect(parts->keyringWatch.get(), &KeyringWatch::appeared, parts->service.get(),
                             &SyncService::keyringAppeared);
        }
    });
}

void startHeartbeat(AppRuntime& app, bool held) {
    app.sync->heartbeat = std::make_unique<ForegroundMark>(*app.repo, app.lifecycle.get(), kHeartbeat);
    if (held)
        app.sync->heartbeat->holdWrites();
    app.sync->heartbeat->start();
}

void releaseHeartbeat(AppRuntime& app) {
    app.sync->heartbeat->releaseWrites();
}

QFuture<void> initSyncService(AppRuntime& app) {
    return app.sync->service->init(true);
}

SyncService* syncServiceOf(AppRuntime& app) {
    return app.sync ? app.sync->service.get() : nullptr;
}

} // namespace kelvarin
