// The server-backed settings pages over a real Repo, Catalog and SyncService, paired with
// the in-process test sync server, in a window with an overlay host; fake desktop files.
#pragma once

#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/secure_store.h"
#include "sync/secure_token_store.h"
#include "sync/sync_service.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/support/fake_desktop_files.h"
#include "ui/support/helpers.h"

#include "test_sync_server.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvarin {
class Overlay;
}

namespace kelvarin::test {

class ServerPageTest : public ::testing::Test {
protected:
    ServerPageTest();
    ~ServerPageTest() override;

    // Pairs the service with the test server as "Ada" on "Laptop"; waits for the first pass.
    void pair();
    // Pushes the page built by `builder` on the window's stack.
    QWidget* open(const std::function<QWidget*(QWidget*)>& builder);
    // Waits until the service has no pass under way.
    void waitIdle();
    [[nodiscard]] QString bar() const;
    bool barShows(const QString& text);
    // Clicks the visible button with that name once it shows (a rebuilt part shows its
    // buttons from the event loop); a test failure when none does.
    void press(QWidget* root, const QString& name);
    // The visible button with that name once it shows; throws when none does.
    QAbstractButton* shownButton(QWidget* root, const QString& name);
    // The overlay on top, or null.
    [[nodiscard]] Overlay* dialog() const;
    // Requests the server saw, by method and decoded path.
    [[nodiscard]] int requestCount(const QString& method, const QString& path) const;

    TestSyncServer server;
    QString user;
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<Catalog> catalog;
    MemorySecureStore store;
    SecureTokenStore tokens{store};
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<KitWindow> window;
    AppScope* scope = nullptr;
    FakeDesktopFiles browser;
};

} // namespace kelvarin::test
