// Start-up over a database file and a documents folder in a temporary folder, with the
// desktop's notifications, keyring and launcher entry replaced by fakes.
#pragma once

#include "app.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "data/sync_meta.h"
#include "platform/coro_future.h"
#include "platform/fake_toast_backend.h"
#include "platform/secure_store.h"

#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kelvarin::test {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name) {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    return true;
}

template <class T> T await(QFuture<T> future) {
    if (!waitUntil([&] { return future.isFinished(); }))
        throw std::runtime_error("future timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

class StartUpTest : public ::testing::Test {
public:
    ~StartUpTest() override {
        app.reset();
        QCoreApplication::processEvents();
    }

    [[nodiscard]] QString databasePath() const { return dir.filePath(QStringLiteral("kelvarin.sqlite")); }
    [[nodiscard]] QString documents() const { return dir.filePath(QStringLiteral("docs")); }

    // Writes into the database before the app starts, then closes it again.
    void seed(const std::function<void(Repo&)>& fill) {
        AppDatabase db(databasePath());
        Repo repo(db);
        fill(repo);
    }

    // The keyring's name of a secret of the database at `path` (opened to learn its id).
    [[nodiscard]] static QString keyringKey(const char* key, const QString& path) {
        AppDatabase db(path);
        return DatabaseSecureStore::keyFor(QString::fromLatin1(key), await(db.metaGet(meta::kDevice)));
    }
    [[nodiscard]] QString keyringKey(const char* key) const { return keyringKey(key, databasePath()); }

    [[nodiscard]] StartOptions options() {
        StartOptions o;
        o.databasePath = databasePath();
        o.documentsFolder = documents();
        o.toastBackend = [this] {
            auto backend = std::make_unique<FakeToastBackend>();
            backend->launch = launch;
            backend->failInit = failToasts;
            backend->showable = toastsShowable;
            toasts = backend.get();
            return backend;
        };
        o.secureStore = [this] {
            auto store = std::make_unique<MemorySecureStore>();
            store->values() = secrets;
            store->setFailure(keyringFailure);
            keyring = store.get();
            return store;
        };
        o.shortcutStep = [] { return QtFuture::makeReadyFuture(true); };
        o.autostartStep = [this] { ++autostarts; };
        o.quit = [this] { ++quits; };
        o.windowSize = QSize(1000, 700);
        return o;
    }

    // Runs the start-up sequence to its end; the failure it gave, if any.
    std::optional<StartFailure> start(StartOptions o) { return await(toFuture(startUp(*app, std::move(o)))); }
    std::optional<StartFailure> start() { return start(options()); }
    // Starts and waits until the first frame has passed.
    void startAndShow() {
        const auto failure = start();
        ASSERT_FALSE(failure) << failure->message.toStdString();
        ASSERT_TRUE(waitUntil([this] { return app->started; }));
    }

    QTemporaryDir dir;
    std::unique_ptr<AppRuntime> app = std::make_unique<AppRuntime>();
    // What the fakes start with.
    ToastLaunch launch;
    bool failToasts = false;
    bool toastsShowable = true;
    QHash<QString, QString> secrets;
    MemorySecureStore::Failure keyringFailure = MemorySecureStore::Failure::none;
    // The fakes the app owns, once made.
    FakeToastBackend* toasts = nullptr;
    MemorySecureStore* keyring = nullptr;
    // How often the app kept its autostart entry and asked to end.
    int autostarts = 0;
    int quits = 0;
};

} // namespace kelvarin::test
