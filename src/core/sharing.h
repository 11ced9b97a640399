// Roles and members of a project shared through the sync server, and their JSON forms.
// Reading is lenient: a record that lacks what it needs gives nothing, and a member list
// loses only its bad members. A role or member list of the wrong JSON type is no such
// gap but a broken payload: it raises JsonTypeException.
#pragma once

#include "core/errors.h"
#include "core/json_fwd.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvarin {

// owner, admin, member, viewer (in this order, so `<` ranks by decreasing rights).
// Converts to its enumerator, so `switch (role)` and `role == ShareRole::owner` work.
class ShareRole {
public:
    enum Value : int { owner, admin, member, viewer };

    // Implicit both ways on purpose: a role reads like its enumerator.
    constexpr ShareRole(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // The role whose name equals the text exactly ("Owner", " owner", "" and null give nothing).
    [[nodiscard]] static std::optional<ShareRole> parse(const std::optional<QString>& text);
    // "owner", "admin", "member" or "viewer": the stored and sent form.
    [[nodiscard]] QString name() const;

private:
    Value m_value;
};

struct ShareMember {
    QString id; // user id on the sync server
    QString name;
    ShareRole role = ShareRole::viewer;

    // Nothing unless "id" and "name" are text and "role" names a role; throws
    // JsonTypeException when "role" is present and neither text nor null.
    [[nodiscard]] static std::optional<ShareMember> fromJson(const Json& value);
    // {"id", "name", "role"} in this order.
    [[nodiscard]] Json toJson() const;
};

struct ShareInfo {
    QString projectId; // the local projects id
    QString ownerId;
    ShareRole myRole = ShareRole::viewer;
    QList<ShareMember> members; // in the server's order

    // Nothing unless "projectId" and "ownerId" are text and "myRole" names a role.
    // Throws JsonTypeException when "myRole" is present and neither text nor null, when
    // "members" is present and neither a list nor null, or when a member does; members
    // are read before the identifying fields are tested.
    [[nodiscard]] static std::optional<ShareInfo> fromJson(const Json& value);
    // {"projectId", "ownerId", "myRole", "members"} in this order.
    [[nodiscard]] Json toJson() const;
};

} // namespace kelvarin
