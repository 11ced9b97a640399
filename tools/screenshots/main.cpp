// Renders every screen of the shot table over a freshly seeded demo database, offscreen:
//   kelvarin_screenshots <output folder> [shot name...]
// (only the named shots when names are given).
// The database lives in a temporary folder; the clock, zone, locale and font are pinned,
// so two runs draw the same pictures. A shot that cannot be reached is reported and the
// run ends non-zero after the others are written.
#include "demo_data.h"
#include "event_wait.h"
#include "progress_shots.h"
#include "shots.h"
#include "sync_shots.h"

#include "core/clock.h"
#include "core/errors.h"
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
#include "ui/kit/safe_application.h"
#include "ui/shell/app_destinations.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QCursor>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

using namespace kelvarin;
using namespace kelvarin::shots;

namespace {

// Enough for the streams a screen opens to deliver and its rebuilds to run.
constexpr int kSettleMs = 250;

void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// One picture: a new root window at the size, the shot's steps, a pause, the grab.
bool render(Catalog& catalog, Repo& repo, const DemoIds& ids, const ShotServices& services, const Shot& shot,
            int width, const QString& theme, const QDir& out) {
    const QString file = fileName(shot.name, width, theme);
    // The pointer rests outside the window, so that no control under it shows its hover.
    QCursor::setPos(-100, -100);
    auto app = std::make_unique<KelvarinApp>(catalog, repo, appDestinations());
    app->resize(width, kHeight);
    app->show();
    bool ok = true;
    try {
        if (!waitUntil([&] { return app->home() && app->home()->width() == width; }))
            throw std::runtime_error("the home shell did not get its size");
        settle(kSettleMs);
        const Stage stage{*app, ids, services};
        shot.open(stage);
        settle(kSettleMs);
        if (shot.ready && !waitUntil([&] { return shot.ready(stage); }))
            throw std::runtime_error("the screen did not get ready");
        settle(50);
        if (!app->grab().save(out.filePath(file), "PNG"))
            throw std::runtime_error("the picture could not be written");
    } catch (const std::exception& e) {
        fail(file + QStringLiteral(": ") + errorText(e));
        ok = false;
    }
    // Open dialogs answer before the window goes: their callers then end as after a
    // dismissal, instead of waking up to a future whose dialog vanished.
    while (app->overlays().dismissTop())
        settle(20);
    app.reset();
    settle(20);
    // What a shot put in place goes, so the next one starts from the app's first state.
    catalog.sync = nullptr;
    if (services.lock && services.lock->locked())
        await(services.lock->enable(QStringLiteral("2468"), false));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Pinned before Qt reads any of them.
    qputenv("TZ", "UTC");
    tzset();
    qputenv("LANG", "en_US.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SafeApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        fail(QStringLiteral("usage: kelvarin_screenshots <output folder> [shot name...]"));
        return 2;
    }
    const QStringList only = args.mid(2);
    for (const QString& name : only) {
        if (std::none_of(shotTable().begin(), shotTable().end(),
                         [&](const Shot& s) { return s.name == name; })) {
            fail(QStringLiteral("no shot is named ") + name);
            return 2;
        }
    }
    QDir out(args.at(1));
    if (!out.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create the folder ") + args.at(1));
        return 2;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // A steady caret, so that a focused field looks the same in every run.
    QApplication::setCursorFlashTime(0);
    applyTheme(qapp, ThemeBrightness::Light);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        fail(QStringLiteral("cannot create a temporary folder: ") + dir.errorString());
        return 2;
    }
    int failures = 0;
    try {
        AppDatabase db(dir.filePath(QStringLiteral("kelvarin.sqlite")));
        Repo repo(db);
        await(db.ensureInbox());
        AttachmentStore store(repo, dir.filePath(QStringLiteral("attachments")));
        const DemoIds ids = seedDemo(repo, store, dir.path());
        ScopedClock clock(demoNow());
        Catalog catalog(repo);
        catalog.attachments = &store;
        AutoBackup backups(repo, [&dir] { return dir.filePath(QStringLiteral("backups")); });
        catalog.autoBackup = &backups;
        // An app lock with a PIN, unlocked; the lock shots lock it.
        MemorySecureStore secureStore;
        SecureSecretStore secrets(secureStore);
        UnavailableBiometric biometric;
        AppLock lock(secrets, biometric);
        await(lock.init());
        await(lock.enable(QStringLiteral("2468"), false));
        catalog.lock = &lock;
        // Two paired sync services: one up to date, one whose pass failed (nothing listens
        // on the discard port). Their addresses are read once, at init.
        SecureTokenStore tokens(secureStore);
        await(tokens.write(QStringLiteral("demo-token")));
        await(repo.setSetting(QString(settings::keys::syncUser), QStringLiteral("Ada")));
        await(repo.setSetting(QString(settings::keys::syncUrl), QStringLiteral("https://sync.example.org")));
        SyncService idle(repo, tokens);
        await(idle.init(false));
        await(repo.setSetting(QString(settings::keys::syncUrl), QStringLiteral("http://127.0.0.1:9")));
        SyncService failing(repo, tokens);
        await(failing.init(false));
        // Its pass reaches the network only with capture on; off again, the other shots count no
        // waiting changes.
        const auto capture = [&db](const char* on) {
            await(db.run([on](Connection& c) { metaSet(c, meta::kCapture, QString::fromLatin1(on)); }));
        };
        capture("1");
        await(failing.syncNow());
        capture("0");
        const ShotServices services{&catalog, &lock, &idle, &failing};
        if (!waitUntil([&] { return catalog.inbox().has_value(); }))
            throw std::runtime_error("the catalog did not load");
        for (const char* themeName : kThemes) {
            const QString theme = QString::fromLatin1(themeName);
            await(repo.setSetting(settings::keys::themeMode, theme));
            const auto mode = settings::readThemeMode(theme);
            if (!waitUntil([&] { return catalog.themeMode() == mode; }))
                throw std::runtime_error("the theme setting did not reach the catalog");
            for (const Shot& shot : shotTable()) {
                if (!only.isEmpty() && !only.contains(shot.name))
                    continue;
                for (int width : kWidths) {
                    if (!render(catalog, repo, ids, services, shot, width, theme, out))
                        ++failures;
                }
            }
        }
    } catch (const std::exception& e) {
        fail(QStringLiteral("screenshots: ") + errorText(e));
        endSyncShots();
        endProgressShots();
        return 1;
    }
    endSyncShots();
    endProgressShots();
    if (failures > 0)
        fail(QString::number(failures) + QStringLiteral(" pictures could not be made"));
    return failures == 0 ? 0 : 1;
}
