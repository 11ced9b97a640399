/*
 * Prepares the services that the settings pages use, puts them in a window, and finds and taps
 * rows by title. The services are owned here, and open() hands the catalog plain pointers to them,
 * so lock() and the sync helpers must have run by then. A service that was not created reaches the
 * page as null, which is how tests get its unavailable state.
 */
#include "settings_fixture.h"

#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/settings_screen.h"

#include <QAbstractButton>

namespace kelvarin::test {

BarLog::BarLog(OverlayHost& host) {
    // The context object ends the connection when the log is destroyed, so a later bar cannot
    // append to a dead list.
    QObject::connect(&host, &OverlayHost::barShown, &m_context,
                     [this](const QString& t) { texts.append(t); });
}

SettingsTest::SettingsTest() {
    m_files.documents = m_dir.filePath(QStringLiteral("Documents"));
    m_attachments = std::make_unique<AttachmentStore>(*m_repo, m_dir.filePath(QStringLiteral("attachments")));
    const QString backups = m_files.documents + QStringLiteral("/Kelvarin/backups");
    m_backup = std::make_unique<AutoBackup>(*m_repo, [backups] { return backups; });
}

SettingsTest::~SettingsTest() {
    // The window goes before the services its pages use, and the catalog before the sync service
    // it points to.
    m_window.reset();
    settle(0);
    if (m_sync) {
        m_sync->dispose();
        waitUntil([&] { return !m_sync->busy(); });
    }
    m_catalog.reset();
    m_sync.reset();
    m_server.reset();
}

AppLock& SettingsTest::lock(bool pin) {
    m_lock = std::make_unique<AppLock>(m_secrets, m_biometric);
    await(m_lock->init());
    if (pin)
        await(m_lock->enable(QStringLiteral("2468"), false));
    return *m_lock;
}

SyncService& SettingsTest::unpairedSync() {
    // The server is created once and kept, so accounts already added survive a second call; the
    // service itself is new each time.
    if (!m_server)
        m_server = std::make_unique<TestSyncServer>();
    m_sync = std::make_unique<SyncService>(*m_repo, m_tokens);
    await(m_sync->init(false));
    return *m_sync;
}

SyncService& SettingsTest::pairedSync() {
    SyncService& sync = unpairedSync();
    const QString user = m_server->addUser(QStringLiteral("Ada"));
    m_server->addPairingCode(QStringLiteral("PAIRCODE"), user);
    await(sync.pair(m_server->url().toString(), QStringLiteral("PAIRCODE"), QStringLiteral("Laptop")));
    EXPECT_EQ(sync.state(), SyncState::idle) << sync.message().value_or(QString()).toStdString();
    return sync;
}

QWidget* SettingsTest::open(std::function<QWidget*(QWidget*)> page) {
    Catalog& c = catalog();
    c.autoBackup = m_backup.get();
    c.attachments = m_attachments.get();
    c.lock = m_lock.get();
    c.sync = m_sync.get();
    waitForCatalog();
    m_window = std::make_unique<KitWindow>(900, 1400);
    new AppScope(m_window.get(), c, *m_repo, Destinations());
    // The log is attached before the page is pushed, so it also catches messages shown while the
    // page is being built.
    m_bars = std::make_unique<BarLog>(m_window->host());
    if (!page)
        page = [](QWidget* parent) { return new SettingsScreen(parent); };
    m_page = m_window->stack().push(page);
    settle(100);
    return m_page;
}

QWidget* SettingsTest::row(const QString& title) {
    // A plain label can carry the same name as a row, so only widgets that can be tapped count;
    // the first match wins, and null means there is none.
    for (QWidget* w : findAllNamed(m_window.get(), title)) {
        if (qobject_cast<SettingsRow*>(w) || qobject_cast<QAbstractButton*>(w))
            return w;
    }
    return nullptr;
}

void SettingsTest::tap(const QString& title) {
    QWidget* w = row(title);
    if (!w)
        throw std::runtime_error("no row " + title.toStdString());
    if (auto* r = qobject_cast<SettingsRow*>(w))
        r->tap();
    else
        qobject_cast<QAbstractButton*>(w)->click();
    settle(20);
}

} // namespace kelvarin::test
