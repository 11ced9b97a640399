// The settings screens over a real Repo on a temporary database: a window with an app
// scope, the app's services (automatic backup, attachment store, app lock over an
// in-memory secure store, a sync service against the in-process test server when asked
// for), the desktop's files answered by a fake, and dialogs answered by FakePrompts.
#pragma once

#include "platform/attachment_store.h"
#include "platform/auto_backup.h"
#include "platform/secure_store.h"
#include "security/app_lock.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"
#include "sync/secure_token_store.h"
#include "sync/sync_service.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog_fixture.h"
#include "ui/support/fake_desktop_files.h"

#include "test_sync_server.h"

#include <QStringList>

#include <memory>

namespace kelvarin::test {

// Every message bar shown, in order.
class BarLog {
public:
    explicit BarLog(OverlayHost& host);
    QStringList texts;

private:
    QObject m_context;
};

class SettingsTest : public CatalogFixture {
protected:
    SettingsTest();
    ~SettingsTest() override;

    // The app lock, PIN "2468" when `pin` is set; call before `open`.
    AppLock& lock(bool pin = true);
    // A sync service paired with the test server (user "Ada"); call before `open`.
    SyncService& pairedSync();
    SyncService& unpairedSync();
    // The window with the scope and `page` pushed on its stack (the settings screen when none).
    QWidget* open(std::function<QWidget*(QWidget*)> page = {});
    [[nodiscard]] std::optional<QString> setting(QLatin1StringView key) {
        return await(m_repo->getSetting(QString(key)));
    }
    // The settings row, button or switch with that title.
    QWidget* row(const QString& title);
    void tap(const QString& title);
    [[nodiscard]] QString lastMessage() const {
        return m_bars ? m_bars->texts.value(m_bars->texts.size() - 1) : QString();
    }

    FakeDesktopFiles m_files;
    FakePrompts m_prompts;
    MemorySecureStore m_store;
    SecureSecretStore m_secrets{m_store};
    UnavailableBiometric m_biometric;
    std::unique_ptr<AppLock> m_lock;
    std::unique_ptr<AttachmentStore> m_attachments;
    std::unique_ptr<AutoBackup> m_backup;
    SecureTokenStore m_tokens{m_store};
    std::unique_ptr<TestSyncServer> m_server;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<KitWindow> m_window;
    std::unique_ptr<BarLog> m_bars;
    QWidget* m_page = nullptr;
};

} // namespace kelvarin::test
