/*
 * Tests what the other repository operations lean on: settings, the current user, and the rights
 * that a role gives in a shared project. The current user lives both in the Repo object and in a
 * settings row, so the tests look at each of them and at a second Repo on the same database. The
 * role checks run on a Connection inside run() and refuse by throwing; failure() turns that into
 * the message, or nullopt when nothing was refused.
 */
#include "data/repository/internal.h"
#include "data/repository/settings.h"

#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

const QString readOnly =
    QStringLiteral("You can only look at this shared project: your role is \"Read only\".");
const QString adminOnly =
    QStringLiteral("Only an admin can change the shared project itself or its sections.");

} // namespace

// Writing a key twice has to replace its value, so one row is left holding the later "6".
TEST_F(RepoTest, SettingsUpsertAndRead) {
    EXPECT_EQ(await(m_repo->getSetting(QStringLiteral("weekStart"))), std::nullopt);
    await(m_repo->setSetting(QStringLiteral("weekStart"), QStringLiteral("7")));
    await(m_repo->setSetting(QStringLiteral("weekStart"), QStringLiteral("6")));
    EXPECT_EQ(await(m_repo->getSetting(QStringLiteral("weekStart"))), QStringLiteral("6"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM settings")), 1);
}

// The watch isn't filtered by key: a write to another setting delivers the same value again, so a
// receiver has to put up with repeats.
TEST_F(RepoTest, WatchSettingRedeliversOnAnyKey) {
    await(m_repo->setSetting(QStringLiteral("weekStart"), QStringLiteral("6")));
    Recorder<std::optional<QString>> week(m_repo->watchSetting(QStringLiteral("weekStart")));
    EXPECT_EQ(week.next(), QStringLiteral("6"));
    await(m_repo->setSetting(QString(settings::keys::appForegroundAt), QStringLiteral("123")));
    EXPECT_EQ(week.next(), QStringLiteral("6"));
    await(m_repo->setSetting(QStringLiteral("weekStart"), QStringLiteral("1")));
    EXPECT_EQ(week.next(), QStringLiteral("1"));

    // A key that was never written still gives a first delivery, with no value in it.
    Recorder<std::optional<QString>> none(m_repo->watchSetting(QStringLiteral("nothing")));
    EXPECT_EQ(none.next(), std::nullopt);
}

TEST_F(RepoTest, CurrentUser) {
    EXPECT_EQ(m_repo->me, std::nullopt);
    // The future is kept and awaited later, so the check in between sees what setMe changes before
    // its write is waited for. Clearing when nothing is stored has to work too.
    auto cleared = m_repo->setMe(std::nullopt);
    EXPECT_EQ(m_repo->me, std::nullopt);
    await(cleared);
    await(m_repo->loadMe());
    EXPECT_EQ(m_repo->me, std::nullopt);

    auto set = m_repo->setMe(QStringLiteral("u-1"));
    EXPECT_EQ(m_repo->me, QStringLiteral("u-1")); // before the write
    await(set);
    EXPECT_EQ(await(m_repo->getSetting(QStringLiteral("sync.userid"))), QStringLiteral("u-1"));

    // A second Repo has its own copy of the user and learns the stored one through loadMe.
    Repo other(*m_db);
    await(other.loadMe());
    EXPECT_EQ(other.me, QStringLiteral("u-1"));

    await(m_repo->setMe(std::nullopt));
    // Clearing deletes the row instead of storing an empty text.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key = 'sync.userid'")), 0);
    // The other Repo still held u-1; loading has to reset it when the row is gone, not just fill
    // it in.
    await(other.loadMe());
    EXPECT_EQ(other.me, std::nullopt);
}

// Plain TEST without the fixture, since fromColumns works on the three column texts and needs no
// database.
TEST(SharedProjectRow, MembersAndRole) {
    const QString a = QStringLiteral(R"({"id":"a","name":"Ann","role":"owner"})");
    const QString c = QStringLiteral(R"({"id":"c","name":"Cy","role":"viewer"})");
    // A questionable entry stands between two good ones, so the ids show whether reading went on
    // after it. A numeric id or an unknown role text drops that entry alone, giving a and c; a
    // role that isn't text ends the list, giving only a.
    struct Row {
        const char* name;
        QString json;
        QStringList ids;
    } rows[] = {
        {"three good", "[" + a + R"(,{"id":"b","name":"Bo","role":"member"},)" + c + "]", {"a", "b", "c"}},
        {"middle id a number", "[" + a + R"(,{"id":7,"name":"Bo","role":"member"},)" + c + "]", {"a", "c"}},
        {"middle role unknown", "[" + a + R"(,{"id":"b","name":"Bo","role":"boss"},)" + c + "]", {"a", "c"}},
        {"middle role a number ends the list",
         "[" + a + R"(,{"id":"b","name":"Bo","role":3},)" + c + "]",
         {"a"}},
        {"middle not an object", "[" + a + ",5," + c + "]", {"a", "c"}},
        {"not JSON", "[{", {}},
        {"an object", "{\"a\":1}", {}},
        {"empty text", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SharedProject p =
            SharedProject::fromColumns(QStringLiteral("p"), QStringLiteral("admin"), row.json);
        QStringList ids;
        for (const ShareMember& m : p.members)
            ids.append(m.id);
        EXPECT_EQ(ids, row.ids);
        // An unreadable member list doesn't affect the role, which comes from its own column.
        EXPECT_EQ(p.myRole, ShareRole::admin);
    }
    const SharedProject p =
        SharedProject::fromColumns(QStringLiteral("p"), QStringLiteral("Admin"), "[" + a + "]");
    // Role names are case-sensitive: "Admin" is unknown and falls back to viewer, the role with
    // the fewest rights.
    EXPECT_EQ(p.myRole, ShareRole::viewer);
    ASSERT_TRUE(p.member(QStringLiteral("a")));
    EXPECT_EQ(p.member(QStringLiteral("a"))->name, QStringLiteral("Ann"));
    EXPECT_FALSE(p.member(QStringLiteral("b")));
    EXPECT_FALSE(
        SharedProject::fromColumns(QStringLiteral("p"), QStringLiteral("owner"), QStringLiteral("[{"))
            .member(QStringLiteral("a")));
}

TEST_F(RepoTest, RoleChecks) {
    struct Row {
        const char* role; // nullptr: private project
        bool edit;
        bool admin;
        // Empty for a private project and also for a role text that isn't known, though only the
        // first of them may be edited.
        std::optional<ShareRole> myRole;
    } rows[] = {
        {nullptr, true, true, std::nullopt},
        {"owner", true, true, ShareRole::owner},
        {"admin", true, true, ShareRole::admin},
        {"member", true, false, ShareRole::member},
        {"viewer", false, false, ShareRole::viewer},
        {"superuser", false, false, std::nullopt}, // unknown text: treated as viewer
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role ? row.role : "private");
        // Each round starts without a share, so the row with nullptr really tests a private
        // project.
        exec(QStringLiteral("DELETE FROM shared_projects"));
        if (row.role)
            share(QStringLiteral("p1"), QString::fromUtf8(row.role));
        const auto edit =
            failure(m_db->run([](Connection& c) { repo_detail::requireEdit(c, QStringLiteral("p1")); }));
        // The cast gives both branches a common type, which nullopt and a QString don't have.
        EXPECT_EQ(edit, row.edit ? std::nullopt : std::optional<QString>(readOnly));
        const auto admin =
            failure(m_db->run([](Connection& c) { repo_detail::requireAdmin(c, QStringLiteral("p1")); }));
        EXPECT_EQ(admin, row.admin ? std::nullopt : std::optional<QString>(adminOnly));
        // Without a project id there is nothing to protect, so the check passes whatever the role
        // in p1.
        EXPECT_EQ(failure(m_db->run([](Connection& c) { repo_detail::requireAdmin(c, std::nullopt); })),
                  std::nullopt);
        EXPECT_EQ(await(m_repo->myRole(QStringLiteral("p1"))), row.myRole);
        const auto shared = await(m_repo->sharedProject(QStringLiteral("p1")));
        EXPECT_EQ(shared.has_value(), row.role != nullptr);
        // For "superuser" the two readings differ: myRole gives nothing, while the SharedProject
        // row reads as viewer.
        if (shared && !row.myRole) {
            EXPECT_EQ(shared->myRole, ShareRole::viewer);
        }
    }
}

TEST_F(RepoTest, TaskEditCheckReadsTheTaskInAnyState) {
    share(QStringLiteral("p1"), QStringLiteral("viewer"));
    // t1 is in the trash of a read-only project, t2 in a project that isn't shared.
    exec(QStringLiteral("INSERT INTO tasks (created_at, updated_at, deleted_at, id, title, project_id) "
                        "VALUES (0, 0, 5, 't1', 'Trashed', 'p1'), (0, 0, NULL, 't2', 'Mine', 'p2')"));
    auto check = [this](const char* id) {
        const QString taskId = QString::fromUtf8(id);
        return failure(m_db->run([taskId](Connection& c) { repo_detail::requireEditTask(c, taskId); }));
    };
    // A check that looked at live tasks only would miss t1 and let the edit through.
    EXPECT_EQ(check("t1"), readOnly);
    EXPECT_EQ(check("t2"), std::nullopt);
    // A task that doesn't exist has no project to forbid the edit, so the check passes.
    EXPECT_EQ(check("missing"), std::nullopt);
}

TEST_F(RepoTest, WatchSharedProjectsAndForget) {
    share(QStringLiteral("p1"), QStringLiteral("member"),
          QStringLiteral(R"([{"id":"u","name":"U","role":"member"}])"));
    share(QStringLiteral("p2"), QStringLiteral("nobody"));
    Recorder<QList<SharedProject>> shares(m_repo->watchSharedProjects());
    const auto first = shares.next();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].projectId, QStringLiteral("p1"));
    EXPECT_EQ(first[0].members.size(), 1);
    // The stored role "nobody" is unknown, so the project is still listed, as one that can only be
    // viewed.
    EXPECT_EQ(first[1].myRole, ShareRole::viewer);
    await(m_repo->forgetShares());
    EXPECT_TRUE(shares.next().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM shared_projects")), 0);
}
