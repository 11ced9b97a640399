/*
 * Runs the sync-backed part of the app against an in-process server and drives it by polling
 * conditions until they hold or time out. The constructor builds upwards from database to window,
 * and the destructor takes it down in reverse once the sync service has gone quiet. A test that
 * needs a signed-in user calls pair() first, then opens a page, presses its buttons and checks the
 * bar, the dialog or the requests the server recorded.
 */
#include "server_fixture.h"

#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <stdexcept>

namespace kelvarin::test {

ServerPageTest::ServerPageTest() {
    user = server.addUser(QStringLiteral("Ada"));
    db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("kelvarin.sqlite")));
    repo = std::make_unique<Repo>(*db);
    catalog = std::make_unique<Catalog>(*repo);
    sync = std::make_unique<SyncService>(*repo, tokens);
    catalog->sync = sync.get();
    window = std::make_unique<KitWindow>();
    scope = new AppScope(window.get(), *catalog, *repo);
    EXPECT_TRUE(waitUntil([&] { return catalog->inbox().has_value(); }));
}

ServerPageTest::~ServerPageTest() {
    // The pages go first, while the catalog and repo they were given still exist. The sync service
    // is then disposed and waited for, so that no pass is still running when the repo and database
    // under it are destroyed.
    window.reset();
    settle(0);
    sync->dispose();
    waitUntil([&] { return !sync->busy(); });
    catalog->sync = nullptr;
    sync.reset();
    catalog.reset();
    repo.reset();
    db.reset();
}

void ServerPageTest::pair() {
    server.addPairingCode(QStringLiteral("ABCD2345"), user);
    QFuture<void> pairing =
        sync->pair(server.url().toString(), QStringLiteral("ABCD-2345"), QStringLiteral("Laptop"));
    QDeadlineTimer deadline(20000);
    // Events are pumped here because the server lives in this process, and a plain blocking wait
    // would leave queued work undone.
    while (!pairing.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(pairing.isFinished());
    // The future has already finished, so this does not block; it rethrows an exception that the
    // pairing stored.
    pairing.waitForFinished();
    waitIdle();
    ASSERT_EQ(sync->state(), SyncState::idle);
    ASSERT_TRUE(waitUntil([&] { return catalog->myUserId() == user; }));
}

QWidget* ServerPageTest::open(const std::function<QWidget*(QWidget*)>& builder) {
    QWidget* page = window->stack().push(builder);
    settle(30);
    return page;
}

void ServerPageTest::waitIdle() {
    EXPECT_TRUE(waitUntil([&] { return !sync->busy(); }, 20000));
}

QString ServerPageTest::bar() const {
    return window->host().barText();
}

bool ServerPageTest::barShows(const QString& text) {
    return waitUntil([&] { return bar() == text; });
}

void ServerPageTest::press(QWidget* root, const QString& name) {
    // Polling runs the event loop, which may destroy the root; the guarded pointer then turns null
    // and the wait ends in a failure, not in a dangling access.
    QPointer<QWidget> guard = root;
    if (!waitUntil([&] { return guard && findButton(guard, name) != nullptr; })) {
        ADD_FAILURE() << "no button " << name.toStdString();
        return;
    }
    findButton(guard, name)->click();
}

QAbstractButton* ServerPageTest::shownButton(QWidget* root, const QString& name) {
    QPointer<QWidget> guard = root;
    if (!waitUntil([&] { return guard && findButton(guard, name) != nullptr; }))
        throw std::runtime_error("no button " + name.toStdString());
    return findButton(guard, name);
}

Overlay* ServerPageTest::dialog() const {
    return window->host().top();
}

int ServerPageTest::requestCount(const QString& method, const QString& path) const {
    int n = 0;
    for (const TestSyncServer::Request& r : server.requests()) {
        // Segments are joined behind a leading slash, so "a" and "b" compare as "/a/b"; the match
        // is exact, with no prefixes.
        if (r.method == method && QLatin1Char('/') + r.segments.join(QLatin1Char('/')) == path)
            ++n;
    }
    return n;
}

} // namespace kelvarin::test
