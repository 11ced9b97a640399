// The task detail page over a real Repo on a temporary database, with a Catalog, an
// attachment store in the temporary folder and a pinned clock, inside a shown window
// whose navigation stack holds a plain page below the detail pages.
#pragma once

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/attachment_store.h"
#include "ui/editing/task_detail.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include "ui/support/helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace kelvarin::test {

// Waits for the future with the event loop running; rethrows its failure.
template <class T> T await(QFuture<T> future) {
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

class DetailTest : public ::testing::Test {
protected:
    DetailTest();
    ~DetailTest() override;

    // Pushes the task's page and waits until it shows the task (or its state settles).
    TaskDetailPage* open(const QString& taskId, bool waitLoaded = true);
    [[nodiscard]] QString addTask(const QString& title, const NewTask& args = {});
    [[nodiscard]] Task task(const QString& id);
    // The text of the message bar (empty when none).
    [[nodiscard]] QString bar() const;
    // Waits until the message bar shows `text`.
    bool barShows(const QString& text);
    // Marks the project shared with this device in `role`, with the members' JSON list.
    void share(const QString& projectId, const QString& role, const QString& membersJson);

    QTemporaryDir m_dir;
    ScopedClock m_clock{test::local(2026, 12, 15, 9, 0, 0)};
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<Repo> m_repo;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<AttachmentStore> m_store;
    std::unique_ptr<KitWindow> m_window;
    FakePrompts m_prompts;
};

} // namespace kelvarin::test
