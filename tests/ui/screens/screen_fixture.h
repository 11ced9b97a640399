// A real Repo and Catalog over a temporary database, a window with an AppScope, a
// navigation stack and an overlay host, and destinations that record what they open.
#pragma once

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/support/helpers.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace kelvarin::test {

// Waits for a future while the event loop runs; rethrows its failure.
template <class T> T awaitUi(QFuture<T> future) {
    QDeadlineTimer deadline(20000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        throw std::runtime_error("future timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest();
    ~ScreenTest() override;

    // A task through the repository; its id.
    QString addTask(const QString& title, const NewTask& args = {});
    [[nodiscard]] Task task(const QString& id);
    // Runs SQL on the worker without announcing it.
    void exec(const QString& sql, const QList<SqlValue>& args = {});
    void share(const QString& projectId, const QString& role);
    // The text of the message bar shown now.
    [[nodiscard]] QString bar() const;
    // Presses the bar's "Undo" and waits for the write.
    void undo();
    // Waits until the message bar shows `text`.
    bool barShows(const QString& text);

    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<Repo> m_repo;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<KitWindow> m_window;
    AppScope* m_scope = nullptr;
    QList<QuickAddDefaults> m_quickAdds;
};

} // namespace kelvarin::test
