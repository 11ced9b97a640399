/*
 * Builds one private sync setup on first use and hands out pages that show it in different states.
 * syncShotPage picks one of three sync services, puts it into the shared Catalog and places the
 * matching screen in a page with that Catalog's scope. syncShotReady is then asked about that page
 * until it returns true, and for the secret shot it also opens the secret on the way. The setup is
 * kept between shots until endSyncShots tears it down, and a later page would build a new one.
 */
#include "sync_shots.h"

#include "event_wait.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/secure_store.h"
#include "sync/secure_token_store.h"
#include "sync/sync_service.h"
#include "ui/kit/feedback.h"
#include "ui/settings/integrations_screen.h"
#include "ui/settings/share_screen.h"
#include "ui/settings/show_secret.h"
#include "ui/settings/sync_screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include "test_sync_server.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace kelvarin::shots {

namespace {

using Json = test::TestSyncServer::Json;

// The order of the members matters: tokens refers to store, and the service is built on tokens, so
// destruction in reverse order takes the user of each before the thing it uses.
struct Device {
    MemorySecureStore store;
    SecureTokenStore tokens{store};
    std::unique_ptr<SyncService> service;
};

// One account on a local server with two devices, integrations and two shared projects.
struct World {
    // Accounts come first because pairing codes and shares name their ids, and the projects come
    // before the shares for the same reason.
    World() {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder for the sync shots");
        user = server.addUser(QStringLiteral("Ada Lovelace"));
        const QString olga = server.addUser(QStringLiteral("Olga Berg"));
        const QString bo = server.addUser(QStringLiteral("Bo Chen"));
        const QString cy = server.addUser(QStringLiteral("Cy Diaz"));
        server.addDevice(user, QStringLiteral("Phone"));
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("sync.sqlite")));
        repo = std::make_unique<Repo>(*db);
        await(db->ensureInbox());
        garden = await(repo->createProject(QStringLiteral("Garden")));
        club = await(repo->createProject(QStringLiteral("Book club")));
        catalog = std::make_unique<Catalog>(*repo);
        // The three services share one Repo, and so one database. What tells them apart is the
        // token store each one has.
        unpaired.service = std::make_unique<SyncService>(*repo, unpaired.tokens);
        paired.service = std::make_unique<SyncService>(*repo, paired.tokens);
        signedOut.service = std::make_unique<SyncService>(*repo, signedOut.tokens);
        // A periodic pass landing while a screen is grabbed would show "Syncing" on one copy of it
        // only; a long run of shots under load outlasts the usual period.
        for (Device* d : {&unpaired, &paired, &signedOut})
            d->service->setIntervals(std::chrono::hours(24), SyncService::debounce);
        // The signed-out state is reached by a real pairing: the token it left in the store is
        // revoked on the server, and the next pass runs with that revoked token.
        pair(signedOut, QStringLiteral("Tablet"), QStringLiteral("SGND2345"));
        server.revokeToken(signedOut.store.values().value(QString::fromLatin1(SecureTokenStore::tokenKey)));
        await(signedOut.service->syncNow());
        pair(paired, QStringLiteral("Laptop"), QStringLiteral("PAIR2345"));

        server.setGoogleStatus(user, Json{{"configured", true},
                                          {"connected", true},
                                          {"calendarReady", true},
                                          {"timeZone", "Europe/Berlin"},
                                          {"lastSync", 1773144000},
                                          {"lastError", nullptr},
                                          {"needsReconnect", false}});
        // The two tokens differ in readOnly and in lastUsed (a time and null), so the list has
        // both cases of each.
        server.setIntegrationList(user, QStringLiteral("apiTokens"),
                                  Json::array({{{"id", "t1"},
                                                {"name", "Backup script"},
                                                {"readOnly", true},
                                                {"lastUsed", 1773100000},
                                                {"revoked", false}},
                                               {{"id", "t2"},
                                                {"name", "Home automation"},
                                                {"readOnly", false},
                                                {"lastUsed", nullptr},
                                                {"revoked", false}}}));
        server.setIntegrationList(user, QStringLiteral("webhooks"),
                                  Json::array({{{"id", "w1"},
                                                {"url", "https://hooks.example.com/kelvarin-hook"},
                                                {"active", true},
                                                {"lastStatus", 200}},
                                               {{"id", "w2"},
                                                {"url", "https://old.example.net/notify"},
                                                {"active", false},
                                                {"lastStatus", 503}}}));
        server.setIntegrationList(
            user, QStringLiteral("hooks"),
            Json::array({{{"id", "h1"}, {"name", "Shortcuts"}, {"lastUsed", nullptr}}}));
        // Garden belongs to the pictured user and Book club to Olga, with the user as admin. This
        // gives the share screen its two points of view.
        server.shareProject(garden, user, {{bo, QStringLiteral("admin")}, {cy, QStringLiteral("member")}});
        server.shareProject(club, olga,
                            {{user, QStringLiteral("admin")},
                             {bo, QStringLiteral("member")},
                             {cy, QStringLiteral("viewer")}});
        // The pass alone is not enough: the Catalog must also report both projects as shared, or
        // the share screens would be built without that data.
        await(paired.service->syncNow());
        if (!waitUntil([&] { return catalog->sharedOf(garden) && catalog->sharedOf(club); }))
            throw std::runtime_error("the shared projects did not arrive");
    }

    // Users go before what they use: all services are told to stop and waited for, then destroyed,
    // and after them the Catalog, the Repo and the database. The database is closed before the
    // temporary folder is removed with the members.
    ~World() {
        for (Device* d : {&unpaired, &paired, &signedOut}) {
            d->service->dispose();
            waitUntil([&] { return !d->service->busy(); });
        }
        // This is a plain pointer to one of the services destroyed next, so it is cleared while
        // they still exist.
        catalog->sync = nullptr;
        for (Device* d : {&unpaired, &paired, &signedOut})
            d->service.reset();
        catalog.reset();
        repo.reset();
        db.reset();
    }

    // The device's service must exist already. The code is registered on the server before the
    // device presents it, and the wait lets work that follows the pairing finish before the next
    // step.
    void pair(Device& device, const QString& name, const QString& code) {
        server.addPairingCode(code, user);
        await(device.service->pair(server.url().toString(), code, name));
        waitUntil([&] { return !device.service->busy(); });
    }

    test::TestSyncServer server;
    QTemporaryDir dir;
    QString user;
    QString garden;
    QString club;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<Catalog> catalog;
    Device unpaired;
    Device paired;
    Device signedOut;
};

// Returned by reference so that world() can fill the holder and endSyncShots() can empty it.
std::unique_ptr<World>& theWorld() {
    static std::unique_ptr<World> w;
    return w;
}

// If the constructor throws, the holder stays empty and the next call tries again.
World& world() {
    if (!theWorld())
        theWorld() = std::make_unique<World>();
    return *theWorld();
}

// A page that carries the sync world's scope above the screen it holds.
class WorldPage : public QWidget {
public:
    WorldPage(QWidget* parent, World& w, SyncService* sync)
        : QWidget(parent) {
        // The Catalog is shared by these pages, so the page built last decides which service it
        // points to.
        w.catalog->sync = sync;
        new AppScope(this, *w.catalog, *w.repo);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Separate from the constructor because the screen takes this page as its parent, so the page
    // and its scope must exist first.
    void hold(QWidget* screen) { layout()->addWidget(screen); }
};

} // namespace

QWidget* syncShotPage(QWidget* parent, SyncShot shot) {
    World& w = world();
    // Shots other than pairing and signedOut use the paired service.
    SyncService* sync = shot == SyncShot::pairing     ? w.unpaired.service.get()
                        : shot == SyncShot::signedOut ? w.signedOut.service.get()
                                                      : w.paired.service.get();
    auto* page = new WorldPage(parent, w, sync);
    switch (shot) {
    case SyncShot::pairing:
    case SyncShot::paired:
    case SyncShot::signedOut:
        page->hold(new SyncScreen(page));
        break;
    case SyncShot::integrations:
    case SyncShot::secret:
        page->hold(new IntegrationsScreen(page));
        break;
    case SyncShot::shareOwner:
        page->hold(new ShareScreen(w.garden, page));
        break;
    case SyncShot::shareAdmin:
        page->hold(new ShareScreen(w.club, page));
        break;
    }
    return page;
}

// Does nothing if no page was ever asked for.
void endSyncShots() {
    theWorld().reset();
}

bool syncShotReady(QWidget* page, SyncShot shot) {
    // Every request answered: no progress bar left.
    for (QProgressBar* bar : page->findChildren<QProgressBar*>())
        if (bar->isVisible())
            return false;
    // The mark is kept on the page, so repeated checks open the secret once. With a bar still
    // visible the first check returns false; the next one without a bar opens the secret and
    // returns true; a third just returns true.
    if (shot == SyncShot::secret && !page->property("secretShown").toBool()) {
        page->setProperty("secretShown", true);
        (void)showSecret(
            page,
            QStringLiteral("Use it as \"Authorization: Bearer <token>\" on https://sync.example.org"
                           "/api/v1/tasks and the other API addresses. It is shown only now."),
            QStringLiteral("api-7KQ2MX9WJ4R8TZ3PVN6H"), QStringLiteral("Your API token"));
    }
    return true;
}

} // namespace kelvarin::shots
