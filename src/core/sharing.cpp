/*
 * Reads project roles, members and share records from JSON and writes them back. Reading runs from
 * the outside in: a share record reads its own role, then each member, and each member reads its
 * role and texts through the same small helpers. A gap comes back as an empty optional that the
 * caller drops or passes on, while a wrongly typed role or member list throws through every level
 * above it.
 */
#include "core/sharing.h"

#include "core/json.h"
#include "core/json_type_exception.h"

#include <array>

namespace kelvarin {

namespace {

// Indexed by the enumerator's number, so the order must match `ShareRole::Value`. `parse` turns a
// position into a role and `name` does the reverse; a name moved here would silently change both.
const std::array<QLatin1String, 4> kRoleNames = {QLatin1String("owner"), QLatin1String("admin"),
                                                 QLatin1String("member"), QLatin1String("viewer")};

const Json* find(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A role member: absent or null reads as no role; text is parsed; anything else is a type error.
std::optional<ShareRole> readRole(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw JsonTypeException(QStringLiteral("%1 must be text or null").arg(QLatin1String(key)));
    return ShareRole::parse(jsonText(*value));
}

// More lenient than `readRole`: a number or list under the key counts as missing and does not
// throw.
std::optional<QString> readText(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return jsonText(*value);
}

} // namespace

std::optional<ShareRole> ShareRole::parse(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    for (size_t i = 0; i < kRoleNames.size(); ++i) {
        if (*text == kRoleNames[i])
            return ShareRole(Value(i));
    }
    return std::nullopt;
}

QString ShareRole::name() const {
    return kRoleNames[size_t(m_value)];
}

std::optional<ShareMember> ShareMember::fromJson(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    // Read before the texts are tested, so a role of the wrong type throws even when the member
    // also lacks an id.
    const std::optional<ShareRole> role = readRole(value, "role");
    const std::optional<QString> id = readText(value, "id");
    const std::optional<QString> name = readText(value, "name");
    if (!id || !name || !role)
        return std::nullopt;
    return ShareMember{*id, *name, *role};
}

Json ShareMember::toJson() const {
    Json out = Json::object();
    out["id"] = toStd(id);
    out["name"] = toStd(name);
    out["role"] = toStd(role.name());
    return out;
}

std::optional<ShareInfo> ShareInfo::fromJson(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    const std::optional<ShareRole> myRole = readRole(value, "myRole");
    QList<ShareMember> members;
    if (const Json* list = find(value, "members"); list && !list->is_null()) {
        if (!list->is_array())
            throw JsonTypeException(QStringLiteral("members must be a list or null"));
        for (const Json& element : *list) {
            // A member that gives nothing is skipped, but a JsonTypeException from one leaves this
            // loop and ends the reading of the whole record.
            if (std::optional<ShareMember> member = ShareMember::fromJson(element))
                members.append(std::move(*member));
        }
    }
    const std::optional<QString> projectId = readText(value, "projectId");
    const std::optional<QString> ownerId = readText(value, "ownerId");
    if (!projectId || !ownerId || !myRole)
        return std::nullopt;
    return ShareInfo{*projectId, *ownerId, *myRole, std::move(members)};
}

Json ShareInfo::toJson() const {
    Json list = Json::array();
    for (const ShareMember& member : members)
        list.push_back(member.toJson());
    Json out = Json::object();
    out["projectId"] = toStd(projectId);
    out["ownerId"] = toStd(ownerId);
    out["myRole"] = toStd(myRole.name());
    out["members"] = std::move(list);
    return out;
}

} // namespace kelvarin
