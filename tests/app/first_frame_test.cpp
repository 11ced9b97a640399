// What the window's first frame waits for: neither the keyring nor the purge of old trash,
// while the lock still covers that frame when a PIN is set and the trash never lists a task
// that the purge removes.
#include "startup_fixture.h"

#include "app_sync.h"
#include "core/clock.h"
#include "data/repository/settings.h"
#include "data/sql.h"
#include "security/app_lock.h"
#include "security/secret_store.h"
#include "sync/background_sync.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// A keyring that answers nothing until released, as a desktop keyring that has not been
// reached yet; it then answers every call made meanwhile, in order.
class HeldSecureStore final : public SecureStore {
public:
    explicit HeldSecureStore(QHash<QString, QString> values) { m_inner.values() = std::move(values); }

    void release() {
        m_held = false;
        while (!m_waiting.empty()) {
            std::function<void()> next = std::move(m_waiting.front());
            m_waiting.pop_front();
            next();
        }
    }
    [[nodiscard]] bool held() const { return m_held; }
    // Told when the start asks the store to ready itself.
    std::function<void()> warmedUp;
    void warmUp() override {
        if (warmedUp)
            warmedUp();
    }
    [[nodiscard]] const QHash<QString, QString>& values() const { return m_inner.values(); }

    QFuture<std::optional<QString>> read(const QString& key) override {
        return later<std::optional<QString>>([this, key] { return m_inner.read(key); });
    }
    QFuture<void> write(const QString& key, const QString& value) override {
        return later<void>([this, key, value] { return m_inner.write(key, value); });
    }
    QFuture<void> remove(const QString& key) override {
        return later<void>([this, key] { return m_inner.remove(key); });
    }

private:
    template <class T> QFuture<T> later(std::function<QFuture<T>()> call) {
        if (!m_held)
            return call();
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        m_waiting.push_back([promise, call] {
            QFuture<T> answer = call();
            answer.waitForFinished();
            try {
                if constexpr (std::is_void_v<T>)
                    answer.waitForFinished();
                else
                    promise->addResult(answer.result());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return promise->future();
    }

    MemorySecureStore m_inner;
    bool m_held = true;
    std::deque<std::function<void()>> m_waiting;
};

// Notes, at the window's first frame, whether the lock gate covered it and what `probe`
// said then. A frame is drawn while the exposed window handles an update request or its
// first expose.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(AppRuntime& app, std::function<bool()> probe)
        : m_app(app)
        , m_probe(std::move(probe)) {
        qApp->installEventFilter(this);
    }
    ~FirstFrameWatch() override { qApp->removeEventFilter(this); }

    [[nodiscard]] bool seen() const { return m_seen; }
    [[nodiscard]] bool covered() const { return m_covered; }
    [[nodiscard]] bool probed() const { return m_probed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_seen || (event->type() != QEvent::UpdateRequest && event->type() != QEvent::Expose))
            return false;
        QWidget* window = m_app.window.get();
        QWindow* handle = window ? window->windowHandle() : nullptr;
        if (!handle || (watched != handle && watched != window) || !handle->isExposed())
            return false;
        m_seen = true;
        LockGate* gate = m_app.window->lockGate();
        m_covered = gate && gate->covering();
        m_probed = m_probe();
        return false;
    }

private:
    AppRuntime& m_app;
    std::function<bool()> m_probe;
    bool m_seen = false;
    bool m_covered = false;
    bool m_probed = false;
};

class FirstFrameTest : public StartUpTest {
public:
    // The stored value of a setting in the file, read beside the app.
    [[nodiscard]] std::optional<QString> storedSetting(const QString& key) const {
        Connection c(databasePath(), Connection::ReadOnly{});
        auto q = c.select(QStringLiteral("SELECT value FROM settings WHERE key = ?"), key);
        return q.step() ? std::optional<QString>(q.text(0)) : std::nullopt;
    }
    // A new app over a new file that holds the lock's mark `mark` (none: no row).
    void freshStartWithMark(std::optional<const char*> mark) {
        app = std::make_unique<AppRuntime>();
        QFile::remove(databasePath());
        seed([&](Repo& repo) {
            if (mark)
                await(repo.setSetting(QStringLiteral("lock.on"), QString::fromLatin1(*mark)));
        });
    }
};

TEST_F(FirstFrameTest, TheLockDecidesTheFirstFrameFromItsMarkBeforeTheKeyringAnswers) {
    struct Case {
        const char* name;
        std::optional<const char*> mark; // the stored mark, none for no row
        bool pin;
        // The first frame came while the keyring had not answered yet: the mark decided it.
        bool beforeTheKeyring;
        std::optional<QString> markAfter;
    } cases[] = {
        {"PIN set, mark on", "true", true, true, QStringLiteral("true")},
        {"no PIN, mark off", "false", false, true, QStringLiteral("false")},
        // Only the keyring can tell: the first frame waits for it, and the mark is noted.
        {"PIN set, no mark yet", std::nullopt, true, false, QStringLiteral("true")},
        {"no PIN, no mark yet", std::nullopt, false, false, QStringLiteral("false")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStartWithMark(c.mark);
        QHash<QString, QString> values;
        if (c.pin)
            values[keyringKey(SecureSecretStore::pinKey)] =
                pinRecord(QStringLiteral("2468"), QByteArray(16, 's'), 2);
        HeldSecureStore* held = nullptr;
        StartOptions o = options();
        o.secureStore = [&held, values] {
            auto store = std::make_unique<HeldSecureStore>(values);
            held = store.get();
            return store;
        };
        const FirstFrameWatch frame(*app, [&held] { return held && held->held(); });
        QFuture<std::optional<StartFailure>> starting = toFuture(startUp(*app, o));
        // A window that needs no keyring shows its first frame; one that does must not within
        // a second.
        waitUntil([&] { return frame.seen(); }, c.beforeTheKeyring ? 20000 : 1000);
        ASSERT_NE(held, nullptr);
        held->release();
        ASSERT_TRUE(waitUntil([&] { return starting.isFinished() && app->started; }));
        ASSERT_FALSE(starting.result()) << starting.result()->message.toStdString();

        ASSERT_TRUE(frame.seen());
        EXPECT_EQ(frame.probed(), c.beforeTheKeyring) << "first frame before the keyring answered";
        EXPECT_EQ(frame.covered(), c.pin) << "the lock covered the first frame";
        EXPECT_EQ(app->lock->locked(), c.pin);
        EXPECT_EQ(app->window->lockGate()->covering(), c.pin);
        EXPECT_EQ(storedSetting(QStringLiteral("lock.on")), c.markAfter);
        EXPECT_FALSE(held->values().contains(QStringLiteral("kelvarin.lock.probe")));
        if (c.pin) {
            EXPECT_EQ(await(app->lock->unlock(QStringLiteral("2468"))), UnlockResult::ok);
        }
    }
}

TEST_F(FirstFrameTest, TheWindowComesBeforeThePurgeAndItsTrashNeverListsWhatThePurgeRemoves) {
    // Enough old trash that removing it, one transaction each, outlasts building the window.
    constexpr int kOld = 3000;
    const qint64 now = toEpochSeconds(Clock::now());
    seed([&](Repo& repo) {
        await(repo.db.run([&](Connection& c) {
            c.transaction([&] {
                c.execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ('lock.on', 'false')"));
                auto q = c.prepare(QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "INSERT INTO tasks (created_at, updated_at, deleted_at, id, title, project_id, "
                    "sort_order) "
                    "SELECT 1, 1, ? - 31 * 86400 - i, 'old' || i, 'Old ' || i, 'inbox', i FROM n"));
                q.bindList({kOld, now});
                q.execute();
                c.execute(QStringLiteral(
                              "INSERT INTO tasks (created_at, updated_at, deleted_at, id, title, "
                              "project_id, sort_order) VALUES (1, 1, ?, 'recent', 'Recent', 'inbox', 0)"),
                          now - 86400);
            });
        }));
    });
    const auto oldInFile = [this, now] {
        Connection c(databasePath(), Connection::ReadOnly{});
        auto q =
            c.select(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE deleted_at < ?"), now - 30 * 86400);
        return q.step() ? q.int64(0) : -1;
    };
    std::optional<QList<QString>> trashAtFirstFrame;
    Subscription trash;
    const FirstFrameWatch frame(*app, [&] {
        // The trash as a screen opened at once would first list it.
        trash = app->repo->watchTrashedTasks().listen([&](const TaskList& rows) {
            if (trashAtFirstFrame)
                return;
            trashAtFirstFrame.emplace();
            for (const Task& t : rows)
                trashAtFirstFrame->append(t.id);
        });
        return oldInFile() > 0;
    });
    QFuture<std::optional<StartFailure>> starting = toFuture(startUp(*app, options()));
    ASSERT_TRUE(waitUntil([&] { return starting.isFinished() && trashAtFirstFrame.has_value(); }, 60000));
    ASSERT_FALSE(starting.result()) << starting.result()->message.toStdString();

    EXPECT_TRUE(frame.probed()) << "the first frame waited for the purge";
    EXPECT_EQ(*trashAtFirstFrame, QList<QString>{QStringLiteral("recent")});
    EXPECT_EQ(oldInFile(), 0);
}

// The start's first write (the foreground heartbeat) commits and syncs the journal on the
// worker; queued before the first frame, the reads that frame shows would wait behind it.
TEST_F(FirstFrameTest, TheHeartbeatWritesAfterTheFirstFrame) {
    freshStartWithMark("false");
    // Queued on the worker as the first frame is drawn: a write asked for before it would
    // be in the file for this read.
    QFuture<std::optional<QString>> atFirstFrame;
    const FirstFrameWatch frame(*app, [&] {
        atFirstFrame = app->repo->getSetting(QString(settings::keys::appForegroundAt));
        return true;
    });
    startAndShow();
    ASSERT_TRUE(frame.seen());
    EXPECT_EQ(await(atFirstFrame), std::nullopt);
    ASSERT_TRUE(
        waitUntil([&] { return storedSetting(QString(settings::keys::appForegroundAt)).has_value(); }));
    EXPECT_NE(storedSetting(QString(settings::keys::appForegroundAt)), QStringLiteral("0"));
    EXPECT_TRUE(app->sync->heartbeat->beating());
}

// The keyring's client loads beside the interface thread, which it would otherwise slow on
// the way to the first frame: after that frame when the lock's mark decides it, before the
// keyring is read when only the keyring can tell.
TEST_F(FirstFrameTest, TheKeyringReadiesAfterTheFirstFrameUnlessTheFrameWaitsForIt) {
    struct Case {
        const char* name;
        std::optional<const char*> mark;
        bool beforeTheFrame;
    } cases[] = {
        {"mark off", "false", false},
        {"mark on", "true", false},
        {"no mark yet", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStartWithMark(c.mark);
        std::optional<bool> framedAtWarmUp;
        HeldSecureStore* held = nullptr;
        std::unique_ptr<FirstFrameWatch> frame;
        StartOptions o = options();
        o.secureStore = [&] {
            auto store = std::make_unique<HeldSecureStore>(QHash<QString, QString>{});
            held = store.get();
            store->warmedUp = [&] {
                if (!framedAtWarmUp)
                    framedAtWarmUp = frame->seen();
            };
            return store;
        };
        frame = std::make_unique<FirstFrameWatch>(*app, [] { return true; });
        QFuture<std::optional<StartFailure>> starting = toFuture(startUp(*app, o));
        waitUntil([&] { return frame->seen() || framedAtWarmUp.has_value(); }, 20000);
        ASSERT_NE(held, nullptr);
        held->release();
        ASSERT_TRUE(waitUntil([&] { return starting.isFinished() && app->started; }));
        ASSERT_FALSE(starting.result()) << starting.result()->message.toStdString();

        ASSERT_TRUE(framedAtWarmUp.has_value()) << "the keyring was never readied";
        EXPECT_EQ(!*framedAtWarmUp, c.beforeTheFrame) << "readied before the first frame";
        frame.reset();
    }
}

} // namespace
