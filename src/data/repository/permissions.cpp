/*
 * Keeps what this device knows about shared projects and decides from it who may change what. A
 * row in shared_projects makes a project shared; without one it counts as private and the checks
 * let everything through. Other repository code calls requireEdit, requireEditTask or requireAdmin
 * before it writes, and a refusal is thrown as a RuleException. Role and member texts are read
 * leniently, so odd data yields fewer rights or fewer members, not a failed read.
 */
#include "core/json_type_exception.h"
#include "core/rule_exception.h"
#include "data/repository/internal.h"

#include "core/json.h"

namespace kelvarin {

namespace {

const QString& readOnlyMessage() {
    static const QString m =
        QStringLiteral("You can only look at this shared project: your role is \"Read only\".");
    return m;
}

const QString& adminMessage() {
    static const QString m =
        QStringLiteral("Only an admin can change the shared project itself or its sections.");
    return m;
}

// The role that counts for the checks: nothing for a private project, viewer for a role
// text this device does not know.
std::optional<ShareRole> checkedRole(Connection& c, const QString& projectId) {
    auto q = c.select(QStringLiteral("SELECT my_role FROM shared_projects WHERE project_id = ?"), projectId);
    if (!q.step())
        return std::nullopt;
    // Falling back to viewer means an unknown role is refused by both requireEdit and
    // requireAdmin.
    return ShareRole::parse(q.text(0)).value_or(ShareRole::viewer);
}

QList<SharedProject> readSharedProjects(Connection& c) {
    QList<SharedProject> out;
    auto q = c.select(QStringLiteral("SELECT project_id, my_role, members_json FROM shared_projects"));
    while (q.step())
        out.append(SharedProject::fromColumns(q.text(0), q.text(1), q.text(2)));
    return out;
}

} // namespace

// Builds the project from raw column texts. The id and role are set first, so every early return
// below still gives a usable project, just without members.
SharedProject SharedProject::fromColumns(const QString& projectId, const QString& myRole,
                                         const QString& membersJson) {
    SharedProject p;
    p.projectId = projectId;
    p.myRole = ShareRole::parse(myRole).value_or(ShareRole::viewer);
    Json list;
    try {
        list = parseJson(membersJson);
    } catch (const JsonSyntaxException&) {
        return p;
    }
    if (!list.is_array())
        return p;
    for (const Json& entry : list) {
        try {
            // An entry that yields no member is skipped and the loop goes on; only a type error
            // ends it.
            if (auto m = ShareMember::fromJson(entry))
                p.members.append(*m);
        } catch (const JsonTypeException&) {
            break; // a role of the wrong type ends the list; earlier members stay
        }
    }
    return p;
}

SharedProject SharedProject::fromRow(const SharedProjectRow& row) {
    return fromColumns(row.projectId, row.myRole, row.membersJson);
}

std::optional<ShareMember> SharedProject::member(const QString& userId) const {
    for (const ShareMember& m : members) {
        if (m.id == userId)
            return m;
    }
    return std::nullopt;
}

namespace repo_detail {

std::optional<SharedProject> sharedProject(Connection& c, const QString& projectId) {
    auto q = c.select(
        QStringLiteral("SELECT project_id, my_role, members_json FROM shared_projects WHERE project_id = ?"),
        projectId);
    if (!q.step())
        return std::nullopt;
    return SharedProject::fromColumns(q.text(0), q.text(1), q.text(2));
}

void requireEdit(Connection& c, const QString& projectId) {
    // A private project gives nullopt, which never equals viewer, so it passes.
    if (checkedRole(c, projectId) == ShareRole::viewer)
        throw RuleException(readOnlyMessage());
}

// Looks up the task's project and applies its rule. An id without a row passes, as there is no
// project to check.
void requireEditTask(Connection& c, const QString& taskId) {
    auto q = c.select(QStringLiteral("SELECT project_id FROM tasks WHERE id = ?"), taskId);
    if (!q.step())
        return;
    const QString projectId = q.text(0);
    requireEdit(c, projectId);
}

// Passes when there is no project id, when the project is private, and for owner and admin. Any
// other role is refused, including ones that requireEdit accepts.
void requireAdmin(Connection& c, const std::optional<QString>& projectId) {
    if (!projectId)
        return;
    const auto role = checkedRole(c, *projectId);
    if (role && *role != ShareRole::owner && *role != ShareRole::admin)
        throw RuleException(adminMessage());
}

} // namespace repo_detail

QFuture<void> Repo::forgetShares() {
    // With the rows gone, checkedRole finds nothing and the checks treat the projects as private.
    return db.run([](Connection& c) { c.execute(QStringLiteral("DELETE FROM shared_projects")); });
}

QFuture<std::optional<SharedProject>> Repo::sharedProject(const QString& projectId) {
    return db.run([projectId](Connection& c) { return repo_detail::sharedProject(c, projectId); });
}

// Unlike checkedRole, an unknown role text gives nullopt here, so an empty result means either
// "not shared" or "role not recognised".
QFuture<std::optional<ShareRole>> Repo::myRole(const QString& projectId) {
    return db.run([projectId](Connection& c) -> std::optional<ShareRole> {
        auto q =
            c.select(QStringLiteral("SELECT my_role FROM shared_projects WHERE project_id = ?"), projectId);
        if (!q.step())
            return std::nullopt;
        return ShareRole::parse(q.text(0));
    });
}

Stream<QList<SharedProject>> Repo::watchSharedProjects() {
    return db.watch([](Connection& c) { return readSharedProjects(c); });
}

} // namespace kelvarin
