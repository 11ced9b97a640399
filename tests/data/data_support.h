// Helpers for the storage tests: a database file in a temporary folder and a way to let
// the event loop deliver stream events.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace kelvarin::test {

// Processes events until pred() holds; false when it did not within many rounds, so that a
// missing delivery fails the test instead of hanging it.
template <class P> bool spinUntil(P pred, int rounds = 20000) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pred())
            return true;
        QThread::usleep(500);
    }
    return pred();
}

// Lets queued deliveries run (a few rounds of the event loop) without waiting for anything.
inline void settle() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Waits for a future while keeping the event loop going; rethrows its exception and
// fails when it has not finished within 20 s, so that a lost request fails the test.
template <class T> T await(QFuture<T> future) {
    QDeadlineTimer deadline(20000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        throw std::runtime_error("future timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a stored exception
    else
        return future.result();
}

class TempDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    [[nodiscard]] QString dbPath(const QString& name = QStringLiteral("test.sqlite")) const {
        return m_dir.filePath(name);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kelvarin::test
