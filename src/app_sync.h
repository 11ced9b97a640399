// The sync services' part of start-up: the share notifier and the sync service beside the
// token store and the blob mover, the foreground heartbeat, and the service's init.
#pragma once

#include <QFuture>

#include <memory>

namespace kelvarin {

class AppRuntime;
class ForegroundMark;
class KeyringWatch;
class ShareNotifier;
class SyncService;

// The sync objects start-up keeps for the whole run.
struct SyncParts {
    SyncParts();
    ~SyncParts();
    std::unique_ptr<ShareNotifier> shareNotifier;
    std::unique_ptr<SyncService> service;
    std::unique_ptr<ForegroundMark> heartbeat;
    // Only while the sync token cannot be read: the keyring's arrival reads it again.
    std::unique_ptr<KeyringWatch> keyringWatch;
};

// After the token store and the blob mover exist.
void createSyncServices(AppRuntime& app);
// The foreground heartbeat; with `held`, its writes wait for releaseHeartbeat().
void startHeartbeat(AppRuntime& app, bool held);
void releaseHeartbeat(AppRuntime& app);
// Waited for before the app lock is read.
[[nodiscard]] QFuture<void> initSyncService(AppRuntime& app);
// For the Catalog; nullptr without a sync service.
[[nodiscard]] SyncService* syncServiceOf(AppRuntime& app);

} // namespace kelvarin
