// The app lock after a spell away, as the window comes back: built again after it was
// closed (from the tray, another start or a notification's press) or restored from the
// task bar. With a PIN set and a minute or more away, the lock screen covers the window
// from its first frame, and nothing of the content is painted before the right PIN. Run
// under a real display too (QT_QPA_PLATFORM=xcb beside a window manager), where the
// focus comes after the window's first frame, if at all.
#include "startup_fixture.h"

#include "core/clock.h"
#include "data/repository/repo.h"
#include "platform/app_lifecycle.h"
#include "security/app_lock.h"
#include "security/secret_store.h"
#include "ui/editing/task_detail.h"
#include "ui/kit/nav_stack.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;
using test::StartUpTest;
using test::waitUntil;

const char kPin[] = "2468";

// What the app's window showed from the moment the log was made: whether the gate already
// covered it when it was first shown, and the paints of the gate (with the lock screen) and
// of the content beneath it (pages, dialogs, messages).
class PaintLog : public QObject {
public:
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }

    std::optional<bool> coveredWhenShown;
    int lockPaints = 0;
    int contentPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* window = widget ? qobject_cast<KelvarinApp*>(widget->window()) : nullptr;
        if (!window || !window->lockGate())
            return false;
        if (event->type() == QEvent::Show && widget == window && !coveredWhenShown)
            coveredWhenShown = window->lockGate()->covering();
        if (event->type() != QEvent::Paint)
            return false;
        QWidget* content = window->findChild<QWidget*>(QStringLiteral("appContent"));
        if (widget == window->lockGate() || window->lockGate()->isAncestorOf(widget))
            ++lockPaints;
        else if (content && (widget == content || content->isAncestorOf(widget)))
            ++contentPaints;
        return false;
    }
};

class RelockTest : public StartUpTest {
protected:
    // Started with a PIN set, unlocked, and the window's first frames painted.
    void startUnlocked() {
        secrets[keyringKey(SecureSecretStore::pinKey)] =
            pinRecord(QString::fromLatin1(kPin), QByteArray(16, 's'), 2);
        startAndShow();
        ASSERT_TRUE(app->lock->locked());
        unlock();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window.get()));
    }

    // Minimised (another app takes the focus), then closed from the task bar.
    void minimiseAndClose() {
        minimise();
        app->window->close();
        ASSERT_TRUE(waitUntil([this] { return app->window == nullptr; }));
    }

    void minimise() {
        app->window->showMinimized();
        ASSERT_TRUE(waitUntil([this] { return app->lifecycle->state() == AppLifecycleState::hidden; }));
        QTest::qWait(200); // what the desktop says about the focus
    }

    // Lets the window come up and paint, whatever the platform does with the focus.
    void settle() {
        ASSERT_NE(app->window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window.get()));
        QTest::qWait(300);
    }

    void unlock() { ASSERT_EQ(await(app->lock->unlock(QString::fromLatin1(kPin))), UnlockResult::ok); }

    QDateTime now = QDateTime(QDate(2030, 3, 5), QTime(8, 30));
    ScopedClock clock{[this] { return now; }};
};

// Built again from the tray or by another start.
TEST_F(RelockTest, AWindowBuiltAgainAfterAMinuteShowsTheLockFromItsFirstFrame) {
    const struct {
        int awaySeconds;
        bool locks;
    } cases[] = {{59, false}, {60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.awaySeconds);
        app = std::make_unique<AppRuntime>();
        startUnlocked();
        minimiseAndClose();
        now = now.addSecs(c.awaySeconds);

        PaintLog paints;
        app->raiseWindow();
        settle();
        EXPECT_EQ(app->lock->locked(), c.locks);
        EXPECT_EQ(paints.coveredWhenShown, std::optional<bool>(c.locks));
        if (!c.locks) {
            EXPECT_GT(paints.contentPaints, 0);
            continue;
        }
        EXPECT_GT(paints.lockPaints, 0);
        EXPECT_EQ(paints.contentPaints, 0) << "nothing of the content before the PIN";
        unlock();
        EXPECT_TRUE(waitUntil([&] { return paints.contentPaints > 0; })) << "shown once unlocked";
    }
}

// A press on a reminder while the window is closed: its task opens beneath the lock and is
// shown only once the PIN was right.
TEST_F(RelockTest, ANotificationsTaskOpensBehindTheLockAfterAMinuteAway) {
    QString taskId;
    seed([&](Repo& repo) { taskId = await(repo.addTask(QStringLiteral("Renew the passport"))); });
    startUnlocked();
    minimiseAndClose();
    now = now.addSecs(60);

    PaintLog paints;
    toasts->press(taskId);
    settle();
    EXPECT_TRUE(app->lock->locked());
    EXPECT_EQ(paints.coveredWhenShown, std::optional<bool>(true));
    EXPECT_EQ(paints.contentPaints, 0);
    NavStack& root = app->window->navigator();
    ASSERT_EQ(root.depth(), 2) << "the task waits beneath the lock";
    auto* page = qobject_cast<TaskDetailPage*>(root.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->taskId(), taskId);
    EXPECT_FALSE(page->isVisible());

    unlock();
    EXPECT_TRUE(waitUntil([&] { return page->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return paints.contentPaints > 0; }));
}

// Minimised, then restored a minute later by the app itself (the tray, another start) or by
// the desktop.
TEST_F(RelockTest, AWindowRestoredAfterAMinuteIsLockedBeforeItIsPainted) {
    const struct {
        const char* name;
        std::function<void(AppRuntime&)> restore;
    } cases[] = {
        {"the tray's Open", [](AppRuntime& app) { app.raiseWindow(); }},
        {"the task bar", [](AppRuntime& app) { app.window->showNormal(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = std::make_unique<AppRuntime>();
        startUnlocked();
        minimise();
        now = now.addSecs(60);

        PaintLog paints;
        c.restore(*app);
        settle();
        EXPECT_TRUE(app->lock->locked());
        EXPECT_TRUE(app->window->lockGate()->covering());
        EXPECT_GT(paints.lockPaints, 0);
        EXPECT_EQ(paints.contentPaints, 0);
    }
}

} // namespace
} // namespace kelvarin
