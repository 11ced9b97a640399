// The app as a resident reminder process: with a notification service, closing the window
// (or starting without one) leaves the schedule and the notifications' buttons at work;
// the window comes back from the tray, from another start and from a notification; Quit,
// Ctrl+Q and the end of the session end the app; without a service, closing the window does.
#include "app_instance.h"
#include "app_residence.h"
#include "startup_fixture.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "platform/autostart_entry.h"
#include "platform/fake_notification_server.h"
#include "platform/private_bus.h"
#include "security/app_lock.h"
#include "security/secret_store.h"
#include "ui/editing/task_detail.h"
#include "ui/kit/nav_stack.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace kelvarin {
namespace {

using test::await;
using test::FakeNotificationServer;
using test::ScopedEnv;
using test::StartUpTest;
using test::waitUntil;

const QDateTime kFire(QDate(2030, 3, 5), QTime(8, 30));

// The desktop's notifications on the test's bus, with the moments the app handed them over.
class WatchedToasts : public DBusToastBackend {
public:
    using DBusToastBackend::DBusToastBackend;
    void schedule(const Toast& toast, const QDateTime& at) override {
        scheduled.insert(toast.id, at);
        DBusToastBackend::schedule(toast, at);
    }
    QHash<int, QDateTime> scheduled;
};

class ResidentTest : public StartUpTest {
protected:
    ~ResidentTest() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
        // The app's notifications use the bus: they go first.
        app.reset();
        QCoreApplication::processEvents();
    }

    // The fake notification server on a bus of the test's own.
    void startServer() {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "needs dbus-daemon (Debian package dbus)";
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(bus->isRunning()) << bus->error().toStdString();
        server = std::make_unique<QDBusConnection>(bus->connect(QStringLiteral("fake-notifications")));
        ASSERT_TRUE(server->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // The app's options with the desktop's own notifications over the test's bus.
    StartOptions busOptions() {
        StartOptions o = options();
        o.toastBackend = [this] {
            auto backend =
                std::make_unique<WatchedToasts>(bus->connect(QStringLiteral("app-%1").arg(++apps)));
            watched = backend.get();
            return backend;
        };
        return o;
    }

    // A task due at 09:00 on the day of kFire, whose default reminder fires at kFire.
    QString seedDueTask(const QString& title) {
        QString id;
        seed([&](Repo& repo) {
            id = await(repo.addTask(title));
            TaskEdit edit;
            edit.dueDate = formatDate(kFire.date());
            edit.dueTime = QStringLiteral("09:00");
            await(repo.updateTask(id, edit));
        });
        return id;
    }

    // The index of the server's first notification with this summary, or -1.
    qsizetype notified(const QString& summary) const {
        for (qsizetype i = 0; i < fake.notified.size(); ++i)
            if (fake.notified[i].summary == summary)
                return i;
        return -1;
    }

    // A press on one of the buttons of the server's notification number `index`.
    void press(qsizetype index, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << uint(101 + index) << key; // the fake's ids
        ASSERT_TRUE(server->send(signal));
    }

    [[nodiscard]] Task taskOf(const QString& id) const { return *await(app->repo->getTask(id)); }

    void startProgram(const QStringList& args, bool withBus) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Folders of the program's own, the runtime folder aside: there a second start finds
        // the app of this test.
        env.insert(QStringLiteral("HOME"), dir.path());
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(variable),
                       dir.filePath(QStringLiteral("program-") + QString::fromLatin1(variable).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KELVARIN_DATABASE"), databasePath());
        if (withBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        else
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KELVARIN_EXE), args);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    [[nodiscard]] bool programEnded(int timeoutMs = 60000) {
        return waitUntil([this] { return program.state() == QProcess::NotRunning; }, timeoutMs);
    }

    // The clock the app reads; reminders fire by it.
    QDateTime now = kFire.addMSecs(-400);
    ScopedClock clock{[this] { return now; }};
    FakeNotificationServer fake;
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<QDBusConnection> server;
    WatchedToasts* watched = nullptr;
    int apps = 0;
    QProcess program;
};

TEST_F(ResidentTest, AReminderComesWithItsButtonsAndCompletesItsTaskWithoutTheWindow) {
    startServer();
    if (IsSkipped())
        return;
    const struct {
        const char* name;
        bool background;
    } cases[] = {{"the window closed", false}, {"started without a window", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<AppRuntime>();
        autostarts = 0;
        now = kFire.addMSecs(-400);
        const QString title = QStringLiteral("Call the plumber, ") + QLatin1String(c.name);
        const QString id = seedDueTask(title);
        StartOptions o = busOptions();
        o.background = c.background;
        const auto failure = start(o);
        ASSERT_FALSE(failure) << failure->message.toStdString();
        ASSERT_TRUE(waitUntil([this] { return app->started; }));
        if (c.background) {
            EXPECT_EQ(app->window, nullptr) << "no window is built";
            EXPECT_EQ(app->catalog, nullptr);
        } else {
            ASSERT_NE(app->window, nullptr);
            EXPECT_TRUE(app->window->close());
            ASSERT_TRUE(waitUntil([this] { return app->window == nullptr; })) << "the window goes";
            EXPECT_EQ(app->catalog, nullptr);
        }
        EXPECT_EQ(quits, 0) << "the app runs on";
        EXPECT_EQ(autostarts, 1) << "the autostart entry is kept at every start";

        // Scheduled by the first pass; nothing shows before its minute.
        ASSERT_TRUE(waitUntil([&] { return watched->scheduled.values().contains(kFire); }));
        EXPECT_EQ(notified(title), -1);

        now = kFire;
        ASSERT_TRUE(waitUntil([&] { return notified(title) >= 0; }));
        const FakeNotificationServer::Notification shown = fake.notified[notified(title)];
        EXPECT_EQ(shown.body, QStringLiteral("30 minutes before"));
        EXPECT_EQ(shown.actions,
                  (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                               QStringLiteral("complete:") + id, QStringLiteral("Complete"),
                               QStringLiteral("snooze10:") + id, QStringLiteral("Snooze 10 min")}));

        press(notified(title), QStringLiteral("complete:") + id);
        EXPECT_TRUE(waitUntil([&] { return taskOf(id).completedAt.has_value(); }))
            << "completed in the database";
        EXPECT_EQ(app->window, nullptr) << "a button brings no window";
        fake.notified.clear();
    }
}

// The buttons act on the task whatever the window does; a press on the notification itself
// opens its task in the window, which is built when there is none.
TEST_F(ResidentTest, ThePressesActWhetherTheWindowIsShownClosedOrNeverBuilt) {
    QString taskId;
    seed([&](Repo& repo) { taskId = await(repo.addTask(QStringLiteral("Water the plants"))); });
    enum class Window { shown, closed, neverBuilt };
    const struct {
        const char* name;
        Window window;
        bool snooze; // else the notification itself
    } cases[] = {
        {"Snooze 10 min, window shown", Window::shown, true},
        {"Snooze 10 min, window closed", Window::closed, true},
        {"Snooze 10 min, no window yet", Window::neverBuilt, true},
        {"the notification, window closed", Window::closed, false},
        {"the notification, no window yet", Window::neverBuilt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<AppRuntime>();
        StartOptions o = options();
        o.background = c.window == Window::neverBuilt;
        const auto failure = start(o);
        ASSERT_FALSE(failure) << failure->message.toStdString();
        ASSERT_TRUE(waitUntil([this] { return app->started; }));
        if (c.window == Window::closed) {
            app->window->close();
            ASSERT_TRUE(waitUntil([this] { return app->window == nullptr; }));
        }

        if (c.snooze) {
            toasts->press(QStringLiteral("snooze10:") + taskId, QStringLiteral("snooze10:") + taskId);
            ASSERT_TRUE(waitUntil([&] { return taskOf(taskId).snoozedUntil.has_value(); }));
            EXPECT_EQ(taskOf(taskId).snoozedUntil->toSecsSinceEpoch(), now.addSecs(600).toSecsSinceEpoch());
            EXPECT_EQ(app->window != nullptr, c.window == Window::shown);
            await(app->repo->snoozeTask(taskId, std::nullopt));
            continue;
        }
        toasts->press(taskId);
        ASSERT_NE(app->window, nullptr);
        EXPECT_TRUE(app->window->isVisible());
        ASSERT_NE(app->catalog, nullptr);
        NavStack& root = app->window->navigator();
        ASSERT_EQ(root.depth(), 2);
        auto* page = qobject_cast<TaskDetailPage*>(root.top());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->taskId(), taskId);
        EXPECT_EQ(root.pages().first(), app->window->home());
    }
}

// Shown again, the window follows the lifecycle as after any absence: the lock relocks after
// 60 seconds away, and the notifications are scheduled again.
TEST_F(ResidentTest, TheWindowShownAgainRelocksAfterAMinuteAwayAndReschedules) {
    const struct {
        int awaySeconds;
        bool locked;
    } cases[] = {{59, false}, {60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.awaySeconds);
        app = std::make_unique<AppRuntime>();
        secrets.clear();
        seed([](Repo& repo) { await(repo.setSetting(QStringLiteral("lock.on"), QStringLiteral("false"))); });
        secrets[keyringKey(SecureSecretStore::pinKey)] =
            pinRecord(QStringLiteral("2468"), QByteArray(16, 's'), 2);
        startAndShow();
        ASSERT_TRUE(app->lock->locked());
        ASSERT_EQ(await(app->lock->unlock(QStringLiteral("2468"))), UnlockResult::ok);
        ASSERT_TRUE(waitUntil([this] { return toasts->cancels > 0; }));

        app->window->close();
        ASSERT_TRUE(waitUntil([this] { return app->window == nullptr; }));
        EXPECT_FALSE(app->lock->locked());
        const int passes = toasts->cancels;
        now = now.addSecs(c.awaySeconds);
        app->raiseWindow();
        ASSERT_NE(app->window, nullptr);
        EXPECT_TRUE(app->window->isVisible());
        EXPECT_EQ(app->lock->locked(), c.locked);
        ASSERT_NE(app->window->lockGate(), nullptr);
        EXPECT_EQ(app->window->lockGate()->covering(), c.locked);
        EXPECT_TRUE(waitUntil([&] { return toasts->cancels > passes; })) << "scheduled again";
    }
}

TEST_F(ResidentTest, TheTrayOpensTheWindowAgainAndCtrlQOrItsQuitEndTheApp) {
    const struct {
        const char* name;
        std::function<void(ResidentTest&)> quit;
    } cases[] = {
        {"the tray's Quit",
         [](ResidentTest& t) { t.app->residence->trayMenu()->actions().at(1)->trigger(); }},
        {"Ctrl+Q",
         [](ResidentTest& t) {
             QWidget* window = t.app->window.get();
             window->activateWindow();
             QApplication::setActiveWindow(window);
             ASSERT_TRUE(QTest::qWaitForWindowActive(window));
             QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<AppRuntime>();
        quits = 0;
        startAndShow();
        QMenu* menu = app->residence->trayMenu();
        ASSERT_NE(menu, nullptr);
        QStringList labels;
        for (const QAction* action : menu->actions())
            labels << action->text();
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Open"), QStringLiteral("Quit")}));

        app->window->close();
        ASSERT_TRUE(waitUntil([this] { return app->window == nullptr; }));
        menu->actions().at(0)->trigger();
        ASSERT_NE(app->window, nullptr) << "Open builds the window again";
        EXPECT_TRUE(app->window->isVisible());
        ASSERT_NE(app->window->home(), nullptr);
        EXPECT_EQ(quits, 0);

        c.quit(*this);
        EXPECT_EQ(quits, 1);
        // The app is ending: the window's close that follows decides nothing more.
        app->window->close();
        QCoreApplication::processEvents();
        EXPECT_NE(app->window, nullptr);
        EXPECT_EQ(quits, 1);
    }
}

TEST_F(ResidentTest, WithoutANotificationServiceClosingTheWindowEndsTheApp) {
    toastsShowable = false;
    startAndShow();
    EXPECT_EQ(app->residence->trayMenu(), nullptr) << "no tray without reminders to show";
    EXPECT_EQ(autostarts, 0) << "nothing to start at login for";
    app->window->close();
    EXPECT_TRUE(waitUntil([this] { return quits == 1; }));

    // A start without a window has nothing to wait for either.
    app = std::make_unique<AppRuntime>();
    quits = 0;
    StartOptions o = options();
    o.background = true;
    const auto failure = start(o);
    ASSERT_FALSE(failure) << failure->message.toStdString();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(app->window, nullptr);
}

// Another start on the file shows the running app's window, built if there is none; a start
// without a window leaves it as it is.
TEST_F(ResidentTest, ASecondStartShowsTheWindowOfAnAppStartedWithoutOne) {
    StartOptions o = options();
    o.background = true;
    const auto failure = start(o);
    ASSERT_FALSE(failure) << failure->message.toStdString();
    ASSERT_EQ(app->window, nullptr);
    // As the program wires it.
    const SingleInstance first(databasePath(), [this] { app->raiseWindow(); });
    ASSERT_TRUE(first.listening());

    const struct {
        const char* name;
        QStringList args;
        bool shown;
    } cases[] = {{"with the flag", {QString::fromLatin1(backgroundFlag)}, false}, {"plain", {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startProgram(c.args, false);
        ASSERT_TRUE(programEnded());
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        QCoreApplication::processEvents();
        ASSERT_EQ(app->window != nullptr, c.shown);
        if (c.shown) {
            EXPECT_TRUE(waitUntil([this] { return app->window->isVisible() && app->window->home(); }));
        }
    }
}

// The program itself: started without a window beside a notification server it stays, and
// the end of the session ends it; without a server it has nothing to wait for.
TEST_F(ResidentTest, TheProgramStaysWithoutAWindowUntilTheSessionEnds) {
    startServer();
    if (IsSkipped())
        return;
    // The data folder of the desktop that runs the tests: the programs started here leave it alone.
    QTemporaryDir desktopData;
    const ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(desktopData.path()));
    startProgram({QString::fromLatin1(backgroundFlag)}, true);
    ASSERT_TRUE(waitUntil([this] { return fake.capabilityCalls > 0; })) << "it asks the server";
    EXPECT_FALSE(programEnded(1500)) << "it stays";
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(programEnded(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    server->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    startProgram({QString::fromLatin1(backgroundFlag)}, true);
    ASSERT_TRUE(programEnded());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines =
        QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("kelvarin: no desktop notification service answers, so there is "
                                           "nothing to do without a window"));

    startProgram({QStringLiteral("--backgruond")}, false);
    ASSERT_TRUE(programEnded());
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()).trimmed().split(u'\n').last(),
              QStringLiteral("kelvarin: unknown argument \"--backgruond\" (the one option is --background, a "
                             "start without a window)"));
    EXPECT_EQ(QDir(desktopData.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "no app-menu entry in the desktop's data folder";
}

// The entry that starts the app at login belongs to the app on the default database, and only
// while a notification service can show its reminders.
TEST_F(ResidentTest, OnlyTheAppOnTheDefaultDatabaseKeepsTheAutostartEntry) {
    const QByteArray home = dir.filePath(QStringLiteral("home")).toUtf8();
    QDir().mkpath(QString::fromUtf8(home));
    const ScopedEnv homeVar("HOME", home);
    const ScopedEnv config("XDG_CONFIG_HOME", home + "/.config");
    const ScopedEnv data("XDG_DATA_HOME", home + "/.local/share");
    const QString entry =
        QString::fromUtf8(home) + QStringLiteral("/.config/autostart/Kelvarin.Barsel.App.desktop");
    ASSERT_EQ(defaultAutostartEntry(), entry);
    const struct {
        const char* name;
        bool defaultDatabase;
        bool service;
        bool written;
    } cases[] = {
        {"a database named by path", false, true, false},
        {"the default database, no notification service", true, false, false},
        {"the default database", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<AppRuntime>();
        toastsShowable = c.service;
        StartOptions o = options();
        o.autostartStep = {};
        if (c.defaultDatabase)
            o.databasePath.clear();
        const auto failure = start(o);
        ASSERT_FALSE(failure) << failure->message.toStdString();
        ASSERT_TRUE(waitUntil([this] { return app->started; }));
        ASSERT_EQ(QFile::exists(entry), c.written);
        if (!c.written)
            continue;
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()),
                  autostartEntryText(QCoreApplication::applicationFilePath()));
    }
}

} // namespace
} // namespace kelvarin
