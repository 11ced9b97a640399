// `SharedProject`: a shared project as this device reads it from its row.
#pragma once

#include "core/sharing.h"
#include "data/tables.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace kelvarin {

// A shared project as this device sees it, from one `shared_projects` row.
struct SharedProject {
    QString projectId;
    // A stored role text that names no role reads as viewer.
    ShareRole myRole = ShareRole::viewer;
    // In stored order; unreadable member text gives fewer members, never a failure.
    QList<ShareMember> members;

    // The owner id of the row is not carried.
    [[nodiscard]] static SharedProject fromRow(const SharedProjectRow& row);
    // The same from the row's columns: project id, role text and member JSON.
    [[nodiscard]] static SharedProject fromColumns(const QString& projectId, const QString& myRole,
                                                   const QString& membersJson);
    // The first member with that id.
    [[nodiscard]] std::optional<ShareMember> member(const QString& userId) const;

    friend bool operator==(const SharedProject& a, const SharedProject& b) {
        return a.projectId == b.projectId && a.myRole == b.myRole && a.members.size() == b.members.size() &&
               std::equal(a.members.begin(), a.members.end(), b.members.begin(),
                          [](const auto& x, const auto& y) {
                              return x.id == y.id && x.name == y.name && x.role == y.role;
                          });
    }
};

} // namespace kelvarin
