// A Repo and a Catalog over a fresh database file, for the tests of every floor above the
// Catalog. Waiting helpers keep the event loop running, since futures, streams and rebuilds
// all need it.
#pragma once

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/state/catalog.h"

#include "test_support.h"
#include "ui/support/helpers.h"

#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kelvarin::test {

// Waits for a future while the event loop runs; rethrows its failure.
template <class T> T await(QFuture<T> future) {
    if (!waitUntil([&] { return future.isFinished(); }, 20000))
        throw std::runtime_error("future timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

class CatalogFixture : public ::testing::Test {
protected:
    CatalogFixture();
    ~CatalogFixture() override;

    // Builds the Catalog (tests that need settings in place first call it later).
    Catalog& catalog();
    // Waits until the Catalog has its first projects, so the Inbox is there.
    void waitForCatalog();
    // Runs SQL on the worker without announcing it, then announces `tables`.
    void exec(const QString& sql, const QList<SqlValue>& args = {}, const QSet<QString>& tables = {});
    void setSetting(const QString& key, const QString& value) { await(m_repo->setSetting(key, value)); }
    QString addTask(const QString& title, const NewTask& args = {}) {
        return await(m_repo->addTask(title, args));
    }
    void share(const QString& projectId, const QString& role, const QString& membersJson);

    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<Repo> m_repo;
    std::unique_ptr<Catalog> m_catalog;
};

} // namespace kelvarin::test
