// A Repo over a fresh database in a temporary folder, and helpers that keep the event
// loop running while a test waits for futures, coroutines and timers.
#pragma once

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"

#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kelvarin::test {

// Processes events until pred() holds or the time is up; gives pred().
template <class P> bool spinUntil(P pred, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return pred();
}

// Lets the event loop run for a while, so that timers of that length can fire.
inline void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits for a future while the event loop runs; rethrows its failure.
template <class T> T await(QFuture<T> future) {
    if (!spinUntil([&] { return future.isFinished(); }))
        throw std::runtime_error("future timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

class PlatformRepoTest : public ::testing::Test {
protected:
    PlatformRepoTest() {
        m_db = std::make_unique<AppDatabase>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
        m_repo = std::make_unique<Repo>(*m_db);
    }
    ~PlatformRepoTest() override {
        m_repo.reset();
        m_db.reset();
    }

    // Runs SQL on the worker without announcing anything, and waits.
    void exec(const QString& sql, const QList<SqlValue>& args = {}) {
        await(m_db->run([sql, args](Connection& c) {
            auto q = c.prepare(sql, Announce::No);
            q.bindList(args);
            q.execute();
        }));
    }
    std::optional<QString> setting(const QString& key) { return await(m_repo->getSetting(key)); }
    void setSetting(const QString& key, const QString& value) { await(m_repo->setSetting(key, value)); }

    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<Repo> m_repo;
};

} // namespace kelvarin::test
