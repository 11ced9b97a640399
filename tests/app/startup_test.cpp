/*
 * Drives the whole start-up sequence inside the test process, with the fixture's fakes in place of
 * the desktop, and reads the outcome from the AppRuntime it filled in. The options are built
 * first, the sequence is awaited, and then the checks poll, because the first frame, the backup
 * and the keyring writes can finish after start() has returned. Cases in a loop share one database
 * file, so each puts a new AppRuntime in place and resets what the one before it left behind. One
 * test runs the built program as a child process instead, to see its exit code and its last line
 * of error output.
 */
#include "startup_fixture.h"

#include "app_sync.h"

#include "core/date_parser.h"
#include "data/migration.h"
#include "data/repository/repo.h"
#include "platform/attachment_store.h"
#include "platform/auto_backup.h"
#include "platform/intents.h"
#include "security/app_lock.h"
#include "security/secret_store.h"
#include "sync/background_sync.h"
#include "sync/secure_token_store.h"
#include "sync/sync_service.h"
#include "ui/editing/task_detail.h"
#include "ui/kit/destinations.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/search_screen.h"
#include "ui/screens/today_screen.h"
#include "ui/shell/app_destinations.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/intent_router.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/entry_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Reads the version through a second connection to the same file, which closes on return, so it
// sees what start-up has really written and not what the running app holds in memory.
int userVersionOf(const QString& path) {
    Connection c(path);
    return userVersion(c);
}

} // namespace

TEST_F(StartUpTest, OpensTheShellOnTodayWithEveryServiceInPlace) {
    const auto failure = start();
    // The streamed text is evaluated only when the assertion fails, so the empty optional of a
    // good start is never dereferenced. The same pattern is used after the other starts.
    ASSERT_FALSE(failure) << failure->message.toStdString();
    // Polled until the first frame: a loaded machine may draw it before start() returns.
    bool backupsBeforeFrame = false;
    // The flag is sticky: one poll that sees the backups started while app->started is still false
    // keeps it true to the end. It is worked out before app->started is returned, so the last poll
    // counts too.
    ASSERT_TRUE(waitUntil([&] {
        backupsBeforeFrame = backupsBeforeFrame || (!app->started && app->autoBackup->started());
        return app->started;
    }));
    EXPECT_FALSE(backupsBeforeFrame) << "the backups start after the first frame";
    EXPECT_TRUE(waitUntil([this] { return app->autoBackup->started(); }));
    KelvarinApp* window = app->window.get();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vemra"));
    // The theme has to reach the application's palette, so that widgets outside the window's own
    // tree get it as well.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), currentScheme().surface);

    // The home shell on its Today screen, alone on the root stack: nothing launched it.
    ASSERT_NE(window->home(), nullptr);
    EXPECT_EQ(window->navigator().depth(), 1);
    EXPECT_EQ(window->home()->selectedKey(), QStringLiteral("today"));
    ASSERT_NE(window->home()->pane(), nullptr);
    EXPECT_NE(qobject_cast<TodayScreen*>(window->home()->pane()->top()), nullptr);

    // The file is created at the given path, current and with its Inbox.
    EXPECT_EQ(app->database->path(), databasePath());
    // A new file must end up at 7 at once. When that number moves on, the test without a path,
    // which checks it too, has to move with it.
    EXPECT_EQ(userVersionOf(databasePath()), 7);
    Catalog& catalog = *app->catalog;
    // The Inbox reaches the catalog some time after start-up has returned. The assertion also
    // guards the next line, which dereferences the optional.
    ASSERT_TRUE(waitUntil([&] { return catalog.inbox().has_value(); }));
    EXPECT_EQ(catalog.inbox()->id, QStringLiteral("inbox"));

    // The Catalog holds the services; without a token the device is not paired.
    EXPECT_EQ(catalog.notifications, app->notifications.get());
    EXPECT_EQ(catalog.lock, app->lock.get());
    EXPECT_EQ(catalog.autoBackup, app->autoBackup.get());
    EXPECT_EQ(catalog.attachments, app->attachments.get());
    // The sync service exists without a pairing too: the pointer is set and only its state says
    // unpaired.
    ASSERT_NE(catalog.sync, nullptr);
    EXPECT_EQ(catalog.sync->state(), SyncState::unpaired);
    EXPECT_TRUE(app->sync->heartbeat->beating());
    EXPECT_TRUE(app->notifications->ready());
    EXPECT_EQ(toasts->identity.displayName, QStringLiteral("Vemra"));
    EXPECT_FALSE(app->lock->locked());
    EXPECT_EQ(window->lockGate()->covering(), false);

    // Attachments and backups live under the documents folder; the first backup check runs
    // after the first frame, and the first re-schedule of the notifications follows.
    EXPECT_EQ(app->attachments->folder(), documents() + QStringLiteral("/Kelvarin/attachments"));
    EXPECT_FALSE(QDir(app->attachments->folder()).exists()) << "made by the first write only";
    const QString backup =
        documents() + QStringLiteral("/Kelvarin/backups/") + AutoBackup::fileName(QDate::currentDate());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(backup); }));
    // The fake counts the cancels it is asked for; a count above zero is the trace a re-schedule
    // leaves even when there is nothing to show.
    EXPECT_TRUE(waitUntil([&] { return toasts->cancels > 0; })) << "notifications re-scheduled";

    EXPECT_TRUE(window->close());
}

// The first backup reads every table, so it waits for Today's first rows, also when they
// come well after the first frame (a busy database worker holds them back); it still runs.
TEST_F(StartUpTest, TheFirstBackupStartsOnceTodayShowsItsRows) {
    // One task due today is what gives Today a row to show. The due date goes in as a second step,
    // by an edit, and both futures are awaited before seed() closes the database.
    seed([](Repo& repo) {
        const QString id = await(repo.addTask(QStringLiteral("Pay the rent")));
        TaskEdit edit;
        edit.dueDate = formatDate(QDate::currentDate());
        await(repo.updateTask(id, edit));
    });
    Destinations d = appDestinations();
    // A copy of the real page factory. The lambda below replaces d.today, so calling d.today from
    // inside it would call itself without end.
    const Destinations::Page today = d.today;
    d.today = [this, today](QWidget* parent) {
        // Queued just before Today's own reads.
        app->database->run([](Connection&) { QThread::msleep(400); });
        return today(parent);
    };
    StartOptions o = options();
    o.destinations = d;
    const auto failure = start(o);
    ASSERT_FALSE(failure) << failure->message.toStdString();

    // Gives 0 while the screen or its list does not exist yet, so it can be polled at any moment.
    const auto todayRows = [this] {
        QWidget* screen = app->window->findChild<QWidget*>(QStringLiteral("todayScreen"));
        EntryList* list = screen ? screen->findChild<EntryList*>() : nullptr;
        return list ? list->entryCount() : 0;
    };
    // -1 stands for "backups not started yet". The first poll that finds them started stores the
    // row count, and any count from 0 up ends the wait: one row gives 1 and passes, while a backup
    // that came before the rows gives 0 and fails the check below, without running into the
    // timeout.
    int rowsWhenStarted = -1;
    ASSERT_TRUE(waitUntil([&] {
        if (app->autoBackup->started())
            rowsWhenStarted = todayRows();
        return rowsWhenStarted >= 0;
    }));
    EXPECT_TRUE(app->started);
    EXPECT_GT(rowsWhenStarted, 0);
    const QString backup =
        documents() + QStringLiteral("/Kelvarin/backups/") + AutoBackup::fileName(QDate::currentDate());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(backup); }));
}

TEST_F(StartUpTest, WithoutAPathTheDatabaseLivesInTheDocumentsFolder) {
    // A home of its own, so the user's own documents are never touched.
    const QByteArray home = dir.filePath(QStringLiteral("home")).toUtf8();
    QDir().mkpath(QString::fromUtf8(home));
    // Qt looks up the documents folder through the user-dirs file in the configuration folder and
    // falls back to the home folder. Both variables must point into the temporary folder, or the
    // user's own setting could still name a real folder.
    ScopedEnv homeVar("HOME", home);
    ScopedEnv config("XDG_CONFIG_HOME", home + "/.config");
    const QString docs = QString::fromUtf8(home) + QStringLiteral("/Documents");
    // Has to hold before anything starts: if Qt still gave another folder, the start would create
    // its files there.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), docs);

    StartOptions o = options();
    // With both paths empty, start-up has to ask Qt for the documents folder. The database then
    // lies directly in it, while the attachments go into its Kelvarin subfolder.
    o.databasePath.clear();
    o.documentsFolder.clear();
    const auto failure = start(o);
    ASSERT_FALSE(failure) << failure->message.toStdString();
    EXPECT_EQ(app->database->path(), docs + QStringLiteral("/kelvarin.sqlite"));
    EXPECT_EQ(app->attachments->folder(), docs + QStringLiteral("/Kelvarin/attachments"));
    ASSERT_TRUE(waitUntil([this] { return app->started; }));
    EXPECT_EQ(userVersionOf(docs + QStringLiteral("/kelvarin.sqlite")), 7);
}

TEST_F(StartUpTest, OnlyTheDefaultDatabaseTakesOverTheSecretsOfAnEarlierVersion) {
    const QString token = QString::fromLatin1(SecureTokenStore::tokenKey);
    const QString pin = QString::fromLatin1(SecureSecretStore::pinKey);
    // Both secrets are stored under their bare names. The names that keyFor() makes include the id
    // of one database, which is how the two kinds are told apart further down.
    secrets[token] = QStringLiteral("tok");
    secrets[pin] = pinRecord(QStringLiteral("2468"), QByteArray(16, 's'), 2);

    // A database named by path keeps out of them: no lock, and they stay where they are.
    startAndShow();
    EXPECT_FALSE(app->lock->locked());
    // The whole map is compared, so a copy made under a new name would fail here just as a removal
    // would.
    EXPECT_EQ(keyring->values(), secrets);

    const QByteArray home = dir.filePath(QStringLiteral("home")).toUtf8();
    QDir().mkpath(QString::fromUtf8(home));
    ScopedEnv homeVar("HOME", home);
    ScopedEnv config("XDG_CONFIG_HOME", home + "/.config");
    // A second start with a new runtime. options() fills the new fake keyring from `secrets`
    // again, so the first start cannot influence it, and `keyring` points to the new store once
    // start-up has made it.
    app = std::make_unique<AppRuntime>();
    StartOptions o = options();
    o.databasePath.clear();
    const auto failure = start(o);
    ASSERT_FALSE(failure) << failure->message.toStdString();
    ASSERT_TRUE(waitUntil([this] { return app->started; }));
    EXPECT_TRUE(app->lock->locked()) << "the PIN moved along";
    // The id is made with the database, so the new names can be worked out only after the start.
    const QString id = await(app->database->metaGet(meta::kDevice));
    // The move may still be running when the first frame has passed. Both halves are waited for
    // together: the secret is there under its new name and gone from the old one.
    EXPECT_TRUE(waitUntil([&] {
        return keyring->values().contains(DatabaseSecureStore::keyFor(token, id)) &&
               !keyring->values().contains(token);
    }));
    EXPECT_EQ(keyring->values().value(DatabaseSecureStore::keyFor(pin, id)), secrets[pin]);
    EXPECT_FALSE(keyring->values().contains(pin));
    // Unlocking with the original digits shows that the moved record is still usable, and not
    // merely present under the right name.
    EXPECT_EQ(await(app->lock->unlock(QStringLiteral("2468"))), UnlockResult::ok);
}

// Each case spoils one thing before the start. The message must match as a whole, since it is what
// the user gets to read, and neither a window nor a catalog may be left behind.
TEST_F(StartUpTest, AFailingStepGivesOneMessageAndNoWindow) {
    struct Case {
        const char* name;
        std::function<void(StartUpTest&)> spoil;
        QString message;
    } cases[] = {
        {"not a database",
         [](StartUpTest& t) {
             // 4096 bytes of 'x' lack the header an SQLite file begins with, so SQLite itself
             // supplies the end of the message, "file is not a database".
             QFile f(t.databasePath());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'x'));
         },
         QStringLiteral("kelvarin: could not open the database ") + databasePath() +
             QStringLiteral(": file is not a database")},
        {"notifications refuse", [](StartUpTest& t) { t.failToasts = true; },
         QStringLiteral("kelvarin: could not start the notifications: no service")},
    };
    for (const Case& c : cases) {
        // The order matters. Replacing the runtime lets go of the previous one before its file is
        // removed, and the file must go before the next case: the garbage of the first would
        // otherwise make the second fail on the database and never reach the notifications.
        app = std::make_unique<AppRuntime>();
        QFile::remove(databasePath());
        failToasts = false;
        c.spoil(*this);
        const auto failure = start();
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->message, c.message) << c.name;
        EXPECT_NE(failure->exitCode, 0) << c.name;
        EXPECT_EQ(app->window, nullptr) << c.name;
        EXPECT_EQ(app->catalog, nullptr) << c.name;
    }
}

TEST_F(StartUpTest, TheProgramSaysWhyItCannotStartAndExitsNonZero) {
    QFile bad(databasePath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(4096, 'x'));
    // Closing writes out the buffered bytes, so the child process finds the full 4096.
    bad.close();
    struct Case {
        const char* name;
        // Entries have the form NAME=value and are split at the first '=' below.
        QStringList env;
        QStringList unset;
        int exitCode;
        QString lastLine;
    } cases[] = {
        {"broken database",
         {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("KELVARIN_DATABASE=") + databasePath()},
         {},
         1,
         QStringLiteral("kelvarin: could not open the database ") + databasePath() +
             QStringLiteral(": file is not a database")},
        {"no display",
         {},
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")},
         2,
         QStringLiteral("kelvarin: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                        "start it from a desktop session")},
    };
    // The child inherits the test's environment with a few changes. The names to unset matter for
    // the display case: a QT_QPA_PLATFORM inherited from the test run would give the program a
    // platform, and it would start after all.
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Whatever the program looks up under the home folder then falls into the temporary
        // folder.
        env.insert(QStringLiteral("HOME"), dir.path());
        for (const QString& name : c.unset)
            env.remove(name);
        // Section 1 runs to the end of the text, so further '=' signs stay in the value:
        // KELVARIN_DATABASE=/tmp/a=b sets the path /tmp/a=b.
        for (const QString& pair : c.env)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KELVARIN_EXE), {});
        // A program that starts when it should refuse would run on; the wait gives up after 30
        // seconds, and the QProcess destructor then kills it.
        ASSERT_TRUE(program.waitForFinished(30000)) << c.name;
        // Tells a crash from a refusal, because the exit code means something only after a normal
        // exit.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.name;
        const QStringList lines =
            QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        // Only the last line is compared: Qt or the platform may print lines of their own before
        // it.
        EXPECT_EQ(lines.last(), c.lastLine) << c.name;
    }
}

// The payload decides what happens: a bare task id opens the task, while "snooze10:" or
// "complete:" before the id acts on it without opening a page. The cases share one task and one
// database, so each has to hand the task on open and not snoozed.
TEST_F(StartUpTest, TheLaunchNotificationActsOrOpensItsTaskAfterTheFirstFrame) {
    QString taskId;
    seed([&](Repo& repo) { taskId = await(repo.addTask(QStringLiteral("Call the plumber"))); });
    struct Case {
        const char* name;
        std::optional<QString> payload; // none: not launched by a notification
        bool pinSet;
        bool opens;
        bool completed;
        bool snoozed;
    } cases[] = {
        {"started normally", std::nullopt, false, false, false, false},
        {"the toast itself", taskId, false, true, false, false},
        {"the toast itself, locked", taskId, true, true, false, false},
        {"Snooze 10 min", QStringLiteral("snooze10:") + taskId, false, false, false, true},
        {"a task that is gone", QStringLiteral("complete:no-such-task"), false, false, false, false},
        {"Complete", QStringLiteral("complete:") + taskId, false, false, true, false},
    };
    for (const Case& c : cases) {
        app = std::make_unique<AppRuntime>();
        // Must be set before the start, because the fake backend copies `launch` when start-up
        // asks for it.
        launch = c.payload ? ToastLaunch{true, c.payload} : ToastLaunch{};
        secrets.clear();
        // The lock of an earlier case was never turned off: its mark would keep the app closed.
        seed([](Repo& repo) { await(repo.setSetting(QStringLiteral("lock.on"), QStringLiteral("false"))); });
        // Comes after seed(), which has created the database if need be: the key holds that
        // database's id, and keyringKey() opens the file to read it.
        if (c.pinSet)
            secrets[keyringKey(SecureSecretStore::pinKey)] =
                pinRecord(QStringLiteral("2468"), QByteArray(16, 's'), 2);
        // Records what the root stack is asked to open, and whether a frame was drawn by then.
        QStringList opened;
        // Starts as true so that cases which open nothing pass. Each opening can only turn it to
        // false.
        bool drawnFirst = true;
        Destinations d;
        d.taskDetail = [&](QWidget* parent, const QString& id) {
            opened << id;
            // The native window does not exist before the window is first shown, hence the check
            // for null. Exposed means that the window system has it on screen.
            QWindow* handle = app->window ? app->window->windowHandle() : nullptr;
            drawnFirst = drawnFirst && handle && handle->isExposed();
            auto* page = new QWidget(parent);
            page->setAccessibleName(QStringLiteral("Task ") + id);
            return page;
        };
        StartOptions o = options();
        o.destinations = d;

        const auto failure = start(o);
        ASSERT_FALSE(failure) << c.name;
        ASSERT_TRUE(waitUntil([this] { return app->started; })) << c.name;
        EXPECT_TRUE(drawnFirst) << c.name << ": opened only after the first frame";
        NavStack& root = app->window->navigator();
        // Checked right after app->started turns true, without another wait, so the page must have
        // been pushed by then. The gone task opens nothing and leaves the stack at depth 1, as a
        // normal start does.
        EXPECT_EQ(opened, c.opens ? QStringList{taskId} : QStringList{}) << c.name;
        EXPECT_EQ(root.depth(), c.opens ? 2 : 1) << c.name;
        EXPECT_EQ(root.pages().first(), app->window->home()) << c.name;
        // With a PIN the page is still pushed, depth 2 as without one, but the gate lies over it
        // until the user unlocks.
        EXPECT_EQ(app->window->lockGate()->covering(), c.pinSet) << c.name << ": the lock covers the page";

        const Task task = *await(app->repo->getTask(taskId));
        EXPECT_EQ(task.completedAt.has_value(), c.completed) << c.name;
        EXPECT_EQ(task.snoozedUntil.has_value(), c.snoozed) << c.name;
        // Undone for the next case: a snooze left by "Snooze 10 min" would still be set in the two
        // cases after it, which expect none.
        if (task.completedAt)
            await(app->repo->reopenTask(taskId));
        if (task.snoozedUntil)
            await(app->repo->snoozeTask(taskId, std::nullopt));
    }
}

TEST_F(StartUpTest, OpenTaskPushesTheDetailPageOnTheRootStackOncePerTask) {
    QString taskId;
    seed([&](Repo& repo) { taskId = await(repo.addTask(QStringLiteral("Water the plants"))); });
    EXPECT_TRUE(app->openTask(taskId).isFinished()) << "before the window there is no stack to open it on";

    startAndShow();
    NavStack& root = app->window->navigator();
    // A press on a reminder toast while the app runs.
    toasts->press(taskId);
    // No wait here: the press has to push the page before it returns.
    ASSERT_EQ(root.depth(), 2);
    auto* page = qobject_cast<TaskDetailPage*>(root.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->taskId(), taskId);
    EXPECT_TRUE(waitUntil([page] { return page->loaded(); }));

    // Pressed again: the task's page is shown already, and a second one would write its
    // older text over the first one's when it closes.
    QFuture<void> open = app->openTask(taskId);
    EXPECT_EQ(root.depth(), 2);
    EXPECT_EQ(root.top(), page);
    // The second request gets a future tied to the page already shown, so it stays open as long as
    // that page does.
    EXPECT_FALSE(open.isFinished());
    root.pop();
    EXPECT_TRUE(waitUntil([&] { return open.isFinished(); })) << "finishes when its page is popped";
}

// The database keeps a mark of whether the lock was on. When the keyring cannot be read, the mark
// decides: "true" starts locked, since the PIN may exist, and "false" starts open, so a broken
// keyring does not shut out a user who never set one.
TEST_F(StartUpTest, AnUnreadableKeyringLocksOnlyWhenTheLockWasOn) {
    struct Case {
        const char* mark;
        bool locked;
    } cases[] = {{"true", true}, {"false", false}};
    for (const Case& c : cases) {
        app = std::make_unique<AppRuntime>();
        seed([&](Repo& repo) {
            await(repo.setSetting(QStringLiteral("lock.on"), QString::fromLatin1(c.mark)));
        });
        // Handed to the fake keyring when start-up creates it, so it must be set before the start.
        // The value stays for the second case.
        keyringFailure = MemorySecureStore::Failure::reads;
        startAndShow();
        EXPECT_EQ(app->lock->locked(), c.locked) << c.mark;
        ASSERT_NE(app->window->lockGate(), nullptr);
        EXPECT_EQ(app->window->lockGate()->covering(), c.locked) << c.mark;
    }
}

TEST_F(StartUpTest, AFailureThatEscapesAnEventHandlerIsShownAndTheAppGoesOn) {
    startAndShow();
    KelvarinApp* window = app->window.get();
    // Looks for the exact text on a visible label, so a longer message or a hidden label does not
    // count.
    auto shown = [window](const QString& text) {
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    };
    QTimer::singleShot(0, window, [] { throw std::logic_error("index out of range\nat line 3"); });
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("Something went wrong: index out of range")); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->navigator().depth(), 1);
}

TEST_F(StartUpTest, TheIntentRouterActsOnTheRunningWindow) {
    startAndShow();
    ASSERT_NE(app->intents, nullptr);
    KelvarinApp* window = app->window.get();
    NavStack& root = window->navigator();

    IntentMessage search;
    search.kind = QStringLiteral("search");
    await(app->intents->handle(search));
    ASSERT_EQ(root.depth(), 2);
    EXPECT_NE(qobject_cast<SearchScreen*>(root.top()), nullptr);
    // Back to the home screen, so the share below starts from the same state as the search did.
    root.pop();

    // A copy in the incoming-shares folder under the documents folder is stored and goes.
    const QString incoming = documents() + QStringLiteral("/Kelvarin/incoming");
    ASSERT_TRUE(QDir().mkpath(incoming));
    QFile copy(incoming + QStringLiteral("/receipt.txt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("total 12.50");
    // Closed before the router gets it, so the text is on disk by the time the file is stored.
    copy.close();
    IntentMessage share;
    share.kind = QStringLiteral("share");
    share.text = QStringLiteral("Receipt");
    share.files = {SharedFile{copy.fileName(), QStringLiteral("receipt.txt"), QStringLiteral("text/plain")}};
    await(app->intents->handle(share));
    EXPECT_EQ(window->overlays().barText(), QStringLiteral("Added to Inbox with 1 file"));
    EXPECT_FALSE(QFile::exists(copy.fileName()));
    // The single entry proves that the shared file was stored before its copy was deleted; the
    // message on the bar alone would not.
    EXPECT_EQ(QDir(app->attachments->folder()).entryList(QDir::Files).size(), 1);
}
