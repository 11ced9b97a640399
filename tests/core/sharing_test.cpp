/*
 * Checks how sharing records are read from JSON and written back. Two kinds of bad input are kept
 * apart: a missing field or an unknown role name gives an empty optional, while a role or member
 * list of the wrong JSON type throws JsonTypeException. ShareInfo reads its members through the
 * same rules, dropping those that come back empty but letting the exception through.
 */
#include "core/json_type_exception.h"
#include "core/sharing.h"

#include "core/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

Json member(const char* id, const char* name, const char* role) {
    return Json{{"id", id}, {"name", name}, {"role", role}};
}

// Ids in list order show both which members were kept and that their order did not change.
QStringList memberIds(const ShareInfo& info) {
    QStringList ids;
    for (const ShareMember& m : info.members)
        ids << m.id;
    return ids;
}

} // namespace

TEST(ShareRole, ParsesExactNamesOnly) {
    EXPECT_EQ(ShareRole::parse(QStringLiteral("owner")), ShareRole(ShareRole::owner));
    EXPECT_EQ(ShareRole::parse(QStringLiteral("admin")), ShareRole(ShareRole::admin));
    EXPECT_EQ(ShareRole::parse(QStringLiteral("member")), ShareRole(ShareRole::member));
    EXPECT_EQ(ShareRole::parse(QStringLiteral("viewer")), ShareRole(ShareRole::viewer));
    // Names are matched as they stand, with no trimming and no change of case.
    for (const char* text : {"Owner", " owner", "owner ", "", "editor"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ShareRole::parse(QString::fromLatin1(text)).has_value());
    }
    EXPECT_FALSE(ShareRole::parse(std::nullopt).has_value());
    for (ShareRole role : {ShareRole::owner, ShareRole::admin, ShareRole::member, ShareRole::viewer})
        EXPECT_EQ(ShareRole::parse(role.name()), role);
    EXPECT_LT(ShareRole(ShareRole::owner), ShareRole(ShareRole::viewer));
}

TEST(ShareMember, ReadsLenientlyButRefusesAMistypedRole) {
    const std::optional<ShareMember> ok = ShareMember::fromJson(member("u1", "", "admin"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->id, QStringLiteral("u1"));
    EXPECT_EQ(ok->name, QString());
    EXPECT_EQ(ok->role, ShareRole::admin);

    // The id and name must be present as text and the role must be a known name. A null role
    // counts as absent, unlike the number 1 below, which throws.
    const QList<Json> nothing = {
        Json::array(),
        Json{{"id", "u"}, {"role", "admin"}},
        Json{{"id", 1}, {"name", "n"}, {"role", "admin"}},
        member("u", "n", "Admin"),
        Json{{"id", "u"}, {"name", "n"}},
        Json{{"id", "u"}, {"name", "n"}, {"role", nullptr}},
    };
    for (const Json& input : nothing) {
        SCOPED_TRACE(input.dump());
        EXPECT_FALSE(ShareMember::fromJson(input).has_value());
    }
    EXPECT_THROW((void)ShareMember::fromJson(Json{{"id", "u"}, {"name", "n"}, {"role", 1}}),
                 JsonTypeException);
    // With id and name missing as well, the mistyped role still throws: it is not hidden by the
    // other gaps.
    EXPECT_THROW((void)ShareMember::fromJson(Json{{"role", Json::array()}}), JsonTypeException);
}

TEST(ShareInfo, KeepsGoodMembersInOrderAndSkipsBadOnes) {
    // Of five entries two survive. One lacks an id, "Admin" is not an exact role name and 7 is no
    // object; none of them spoils the record.
    const Json record = {
        {"projectId", "p1"},
        {"ownerId", "u1"},
        {"myRole", "member"},
        {"members", Json::array({member("u1", "Ann", "owner"), Json{{"name", "No id"}, {"role", "admin"}},
                                 member("u2", "Bo", "Admin"), 7, member("u3", "Cy", "viewer")})}};
    const std::optional<ShareInfo> info = ShareInfo::fromJson(record);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->projectId, QStringLiteral("p1"));
    EXPECT_EQ(info->ownerId, QStringLiteral("u1"));
    EXPECT_EQ(info->myRole, ShareRole::member);
    EXPECT_EQ(memberIds(*info), (QStringList{QStringLiteral("u1"), QStringLiteral("u3")}));

    // Written and read back: same fields, roles travel as names, keys in order.
    EXPECT_EQ(writeJson(info->toJson()),
              QStringLiteral(
                  R"({"projectId":"p1","ownerId":"u1","myRole":"member","members":[)"
                  R"({"id":"u1","name":"Ann","role":"owner"},{"id":"u3","name":"Cy","role":"viewer"}]})"));
    const std::optional<ShareInfo> again = ShareInfo::fromJson(info->toJson());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(writeJson(again->toJson()), writeJson(info->toJson()));
}

TEST(ShareInfo, NullForMissingFieldsTypeErrorForMistypedOnes) {
    const Json base = {{"projectId", "p"}, {"ownerId", "o"}, {"myRole", "owner"}};
    // Both helpers change a copy of base, so a case differs from a good record in one field alone.
    auto with = [&](const char* key, Json value) {
        Json j = base;
        j[key] = std::move(value);
        return j;
    };
    auto without = [&](const char* key) {
        Json j = base;
        j.erase(key);
        return j;
    };

    // An unknown role name is an empty result, while the value true for the same field throws
    // further down.
    EXPECT_FALSE(ShareInfo::fromJson(with("myRole", "boss")).has_value());
    EXPECT_FALSE(ShareInfo::fromJson(without("ownerId")).has_value());
    EXPECT_FALSE(ShareInfo::fromJson(with("projectId", 5)).has_value());
    EXPECT_FALSE(ShareInfo::fromJson(without("myRole")).has_value());
    EXPECT_FALSE(ShareInfo::fromJson(Json("x")).has_value());
    // Members are optional: absent and null both read as an empty list, whereas an object in their
    // place throws.
    for (const Json& input : {base, with("members", nullptr)}) {
        const std::optional<ShareInfo> info = ShareInfo::fromJson(input);
        ASSERT_TRUE(info.has_value());
        EXPECT_TRUE(info->members.isEmpty());
    }

    EXPECT_THROW((void)ShareInfo::fromJson(with("members", Json::object())), JsonTypeException);
    EXPECT_THROW((void)ShareInfo::fromJson(with("myRole", true)), JsonTypeException);
    // Members are read before the record is refused for lacking its project id.
    Json noProject = without("projectId");
    // Checking the project id first would return an empty result here instead of throwing.
    noProject["members"] = Json::array({Json{{"id", "u"}, {"name", "n"}, {"role", 1}}});
    EXPECT_THROW((void)ShareInfo::fromJson(noProject), JsonTypeException);
}
