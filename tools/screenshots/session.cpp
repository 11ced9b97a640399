#include "session.h"

#include "demo_data.h"
#include "event_wait.h"
#include "progress_shots.h"
#include "sync_shots.h"

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "data/sync_meta.h"
#include "platform/attachment_store.h"
#include "platform/auto_backup.h"
#include "platform/secure_store.h"
#include "security/app_lock.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"
#include "sync/secure_token_store.h"
#include "sync/sync_service.h"
#include "ui/kit/overlay_host.h"
#include "ui/shell/app_destinations.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>

#include <ctime>
#include <stdexcept>

namespace kelvarin::shots {

namespace {

// Enough for the streams a screen opens to deliver and its rebuilds to run.
constexpr int kSettleMs = 250;

QString inTemporaryFolder(const QTemporaryDir& dir, const char* name) {
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder: " + dir.errorString().toStdString());
    return dir.filePath(QString::fromLatin1(name));
}

} // namespace

void pinEnvironment() {
    qputenv("TZ", "UTC");
    tzset();
    qputenv("LANG", "en_US.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

struct ShotSession::World {
    QTemporaryDir dir;
    AppDatabase db{inTemporaryFolder(dir, "kelvarin.sqlite")};
    Repo repo{db};
    AttachmentStore store{repo, dir.filePath(QStringLiteral("attachments"))};
    DemoIds ids;
    std::unique_ptr<ScopedClock> clock;
    Catalog catalog{repo};
    AutoBackup backups{repo, [this] { return dir.filePath(QStringLiteral("backups")); }};
    // An app lock with a PIN, unlocked; the lock shots lock it.
    MemorySecureStore secureStore;
    SecureSecretStore secrets{secureStore};
    UnavailableBiometric biometric;
    AppLock lock{secrets, biometric};
    SecureTokenStore tokens{secureStore};
    std::unique_ptr<SyncService> idle;
    std::unique_ptr<SyncService> failing;
    ShotServices services;
};

ShotSession::ShotSession() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // A steady caret, so that a focused field looks the same in every run.
    QApplication::setCursorFlashTime(0);
    applyTheme(*qApp, ThemeBrightness::Light);

    m_world = std::make_unique<World>();
    World& w = *m_world;
    await(w.db.ensureInbox());
    w.ids = seedDemo(w.repo, w.store, w.dir.path());
    w.clock = std::make_unique<ScopedClock>(demoNow());
    w.catalog.attachments = &w.store;
    w.catalog.autoBackup = &w.backups;
    await(w.lock.init());
    await(w.lock.enable(QStringLiteral("2468"), false));
    w.catalog.lock = &w.lock;
    // Two paired sync services: one up to date, one whose pass failed (nothing listens on the
    // discard port). Their addresses are read once, at init.
    await(w.tokens.write(QStringLiteral("demo-token")));
    await(w.repo.setSetting(QString(settings::keys::syncUser), QStringLiteral("Ada")));
    await(w.repo.setSetting(QString(settings::keys::syncUrl), QStringLiteral("https://sync.example.org")));
    w.idle = std::make_unique<SyncService>(w.repo, w.tokens);
    await(w.idle->init(false));
    await(w.repo.setSetting(QString(settings::keys::syncUrl), QStringLiteral("http://127.0.0.1:9")));
    w.failing = std::make_unique<SyncService>(w.repo, w.tokens);
    await(w.failing->init(false));
    // Its pass reaches the network only with capture on; off again, the other shots count no
    // waiting changes.
    const auto capture = [&w](const char* on) {
        await(w.db.run([on](Connection& c) { metaSet(c, meta::kCapture, QString::fromLatin1(on)); }));
    };
    capture("1");
    await(w.failing->syncNow());
    capture("0");
    w.services = ShotServices{&w.catalog, &w.lock, w.idle.get(), w.failing.get()};
    if (!waitUntil([&] { return w.catalog.inbox().has_value(); }))
        throw std::runtime_error("the catalog did not load");
}

ShotSession::~ShotSession() {
    endSyncShots();
    endProgressShots();
}

void ShotSession::setTheme(const QString& theme) {
    World& w = *m_world;
    await(w.repo.setSetting(settings::keys::themeMode, theme));
    const auto mode = settings::readThemeMode(theme);
    if (!waitUntil([&] { return w.catalog.themeMode() == mode; }))
        throw std::runtime_error("the theme setting did not reach the catalog");
}

void ShotSession::open(const Shot& shot, int width, const std::function<void(KelvarinApp&)>& use) {
    World& w = *m_world;
    // The pointer rests outside the window, so that no control under it shows its hover.
    QCursor::setPos(-100, -100);
    auto app = std::make_unique<KelvarinApp>(w.catalog, w.repo, appDestinations());
    app->resize(width, kHeight);
    app->show();
    std::exception_ptr failure;
    try {
        if (!waitUntil([&] { return app->home() && app->home()->width() == width; }))
            throw std::runtime_error("the home shell did not get its size");
        settle(kSettleMs);
        const Stage stage{*app, w.ids, w.services};
        shot.open(stage);
        settle(kSettleMs);
        if (shot.ready && !waitUntil([&] { return shot.ready(stage); }))
            throw std::runtime_error("the screen did not get ready");
        use(*app);
    } catch (...) {
        failure = std::current_exception();
    }
    // Open dialogs answer before the window goes: their callers then end as after a
    // dismissal, instead of waking up to a future whose dialog vanished.
    while (app->overlays().dismissTop())
        settle(20);
    app.reset();
    settle(20);
    // What a shot put in place goes, so the next one starts from the app's first state.
    w.catalog.sync = nullptr;
    if (w.lock.locked())
        await(w.lock.enable(QStringLiteral("2468"), false));
    if (failure)
        std::rethrow_exception(failure);
}

QImage ShotSession::grab(KelvarinApp& app) {
    const auto fading = [&app] {
        auto* fade = app.findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly);
        return fade && fade->isVisible();
    };
    if (!waitUntil([&] { return !fading(); }))
        throw std::runtime_error("the theme's fade did not end");
    settle(50);
    return app.grab().toImage();
}

} // namespace kelvarin::shots
