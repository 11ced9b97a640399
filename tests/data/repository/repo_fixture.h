// A Repo over a fresh database file in a temporary folder, with helpers that wait for
// futures and streams while the event loop runs (continuations and stream events need it).
#pragma once

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"

#include "../data_support.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace kelvarin::test {

// The message of the exception a future fails with, or nothing when it succeeds.
template <class T> std::optional<QString> failure(QFuture<T> future) {
    try {
        await(std::move(future));
    } catch (const KelvarinException& e) {
        return e.message();
    }
    return std::nullopt;
}

// Collects a stream's values; next() waits for the next one.
template <class T> class Recorder {
public:
    explicit Recorder(Stream<T> stream) {
        m_sub = stream.listen([this](const T& v) { m_values.push_back(v); },
                              [this](std::exception_ptr e) { m_errors.push_back(e); });
    }
    T next() {
        QDeadlineTimer deadline(20000);
        while (m_values.empty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_values.empty())
            throw std::runtime_error("no stream value");
        T v = m_values.front();
        m_values.pop_front();
        return v;
    }
    // Waits for a value, lets the events already posted through, and gives the last value.
    T latest() {
        T v = next();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        while (!m_values.empty()) {
            v = m_values.front();
            m_values.pop_front();
        }
        return v;
    }
    // Takes values until one satisfies pred and gives it; a write may be followed by more
    // than one delivery (a join re-runs for each table), so waiting for the wanted value
    // is the race-free check.
    template <class P> T until(P pred) {
        for (;;) {
            T v = next();
            if (pred(v))
                return v;
        }
    }
    // Lets the events already posted through; true when a value is waiting.
    bool hasPending() {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !m_values.empty();
    }
    [[nodiscard]] std::size_t errors() const { return m_errors.size(); }

private:
    std::deque<T> m_values;
    std::deque<std::exception_ptr> m_errors;
    Subscription m_sub;
};

// A task row written straight into the table (announcing nothing).
struct TaskRow {
    QString id{};
    QString projectId = QStringLiteral("inbox");
    std::optional<QString> parentId{};
    std::optional<QString> sectionId{};
    std::optional<QString> dueDate{};
    std::optional<QString> dueTime{};
    std::optional<QString> recurrence{};
    int priority = 4;
    qint64 sortOrder = 0;
    qint64 createdAt = 1000;
    std::optional<qint64> completedAt{};
    std::optional<qint64> deletedAt{};
    std::optional<QString> assigneeId{};
};

class RepoTest : public ::testing::Test {
protected:
    RepoTest();
    ~RepoTest() override;

    // Runs SQL on the worker (announcing nothing) and waits.
    void exec(const QString& sql, const QList<SqlValue>& args = {});
    // The first column of the first row as an integer (-1 without a row) or as text.
    qint64 count(const QString& sql, const QList<SqlValue>& args = {});
    std::optional<QString> text(const QString& sql, const QList<SqlValue>& args = {});
    void insert(const TaskRow& row);
    void link(const QString& taskId, const QString& labelId);
    // Ids of a list of tasks, in list order.
    static QStringList ids(const QList<Task>& tasks);
    static QStringList ids(const TaskList& tasks) { return ids(tasks.toList()); }
    void share(const QString& projectId, const QString& role,
               const QString& membersJson = QStringLiteral("[]"));

    QTemporaryDir m_dir;
    ScopedClock m_clock{test::local(2026, 12, 15, 9, 0, 0)};
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<Repo> m_repo;
};

} // namespace kelvarin::test
