// Helpers for the storage tests: a database file in a temporary folder and a way to let
// the event loop deliver stream events.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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

// Waits for a future while keeping the event loop going; rethrows its exception.
template <class T> T await(QFuture<T> f) {
    spinUntil([&] { return f.isFinished(); });
    if constexpr (std::is_void_v<T>)
        f.waitForFinished();
    else
        return f.result();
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
