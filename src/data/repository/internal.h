// Building blocks of the Repository's operations, run on the database worker inside the
// operation's closure. They throw RuleException with the messages the user sees.
#pragma once

#include "data/repository/repo.h"
#include "data/sql.h"

#include <QString>

#include <optional>

namespace kelvarin::repo_detail {

[[nodiscard]] std::optional<QString> getSetting(Connection& c, const QString& key);
void setSetting(Connection& c, const QString& key, const QString& value);

// The project's row of `shared_projects`, or nothing for a private project.
[[nodiscard]] std::optional<SharedProject> sharedProject(Connection& c, const QString& projectId);

// Refuses a viewer. A private project passes; a role text the device does not know
// counts as viewer, so an unreadable row never grants more than looking.
void requireEdit(Connection& c, const QString& projectId);
// The edit check on the task's project, trashed and completed tasks included; an id
// without a row passes.
void requireEditTask(Connection& c, const QString& taskId);
// Refuses member and viewer (and an unknown role); a null id and a private project pass.
void requireAdmin(Connection& c, const std::optional<QString>& projectId);

} // namespace kelvarin::repo_detail
