// `Repo`: the data-access object through which the screens and services read and change
// the data. Every read a view shows is a `Stream` that delivers now and again after each
// announcement of a table it reads; every write returns a `QFuture` and runs as one
// closure on the database worker, so that its checks and writes form one transaction.
// A refused rule fails the future with `RuleException` carrying the message the user sees.
#pragma once

#include "core/sharing.h"
#include "data/database_worker.h"
#include "data/streams.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>

namespace kelvarin {

// A shared project as this device sees it, from one `shared_projects` row.
struct SharedProject {
    QString projectId;
    // A stored role text that names no role reads as viewer.
    ShareRole myRole = ShareRole::viewer;
    // In stored order; unreadable member text gives fewer members, never a failure.
    QList<ShareMember> members;

    // Builds the value from the row's columns: project id, role text and member JSON.
    [[nodiscard]] static SharedProject fromColumns(const QString& projectId, const QString& myRole,
                                                   const QString& membersJson);
    // The first member with that id.
    [[nodiscard]] std::optional<ShareMember> member(const QString& userId) const;

    friend bool operator==(const SharedProject& a, const SharedProject& b) {
        return a.projectId == b.projectId && a.myRole == b.myRole && a.members.size() == b.members.size() &&
               std::equal(a.members.begin(), a.members.end(), b.members.begin(), [](const auto& x, const auto& y) {
                   return x.id == y.id && x.name == y.name && x.role == y.role;
               });
    }
};

class Repo {
public:
    explicit Repo(DatabaseWorker& db);
    ~Repo();
    Repo(const Repo&) = delete;
    Repo& operator=(const Repo&) = delete;

    // The database the object works on; services query it directly.
    DatabaseWorker& db;
    // The current sync user's id; null until loadMe or setMe.
    std::optional<QString> me;

    // Settings (the keys and their values are in data/repository/settings.h).
    QFuture<void> setSetting(const QString& key, const QString& value);
    [[nodiscard]] QFuture<std::optional<QString>> getSetting(const QString& key);
    // Re-delivers after every write to `settings`, whichever key was written.
    [[nodiscard]] Stream<std::optional<QString>> watchSetting(const QString& key);

    // Sets `me` at once; null deletes the "sync.userid" row, otherwise stores it.
    QFuture<void> setMe(const std::optional<QString>& userId);
    // `me` := the stored "sync.userid"; the future finishes once it is set.
    QFuture<void> loadMe();

    // Shared projects as the sync engine stored them.
    QFuture<void> forgetShares();
    [[nodiscard]] QFuture<std::optional<SharedProject>> sharedProject(const QString& projectId);
    // Null for a private project and for a role text that names no role.
    [[nodiscard]] QFuture<std::optional<ShareRole>> myRole(const QString& projectId);
    [[nodiscard]] Stream<QList<SharedProject>> watchSharedProjects();

private:
    // Lives on the thread that built the object; continuations that touch `me` run there.
    std::unique_ptr<QObject> m_context;
};

} // namespace kelvarin
