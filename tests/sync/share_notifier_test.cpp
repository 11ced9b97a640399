/*
 * Checks which comments and assignments in shared projects become toasts, how their texts are
 * built and which events are remembered. The tests write rows straight into the tables, run one
 * check and then read the toasts caught by a fake backend and the list of seen keys kept in the
 * settings. That list decides what counts as new, so a test that expects toasts must store a list
 * before its first check; with none stored, the check takes the run as the first and stays silent.
 */
#include "sync/share_notifier.h"

#include "core/json.h"
#include "data/repository/settings.h"
#include "platform/notification_service.h"

#include "platform/fake_toast_backend.h"
#include "platform/platform_fixture.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;

// Setting that holds a JSON array of event keys: "c:" and the comment id, or "a:", the task id,
// ":" and who assigned it. No setting means a first run, "[]" a run that has seen nothing.
const QString kSeen = QStringLiteral("share.seen");

// A project shared with "me" by Bob, a private project, and a pinned clock.
class ShareNotifierTest : public test::PlatformRepoTest {
protected:
    // The member list names Bob and me alone. Zoe, who comments and assigns later, is not in it,
    // so her toast says "Someone".
    ShareNotifierTest() {
        m_repo->me = QStringLiteral("me");
        team = await(m_repo->createProject(QStringLiteral("Team")));
        own = await(m_repo->createProject(QStringLiteral("Mine")));
        exec(QStringLiteral("INSERT INTO shared_projects (project_id, owner_id, my_role, members_json) VALUES "
                            "(?, 'bob', 'member', ?)"),
             {sqlValue(team), sqlValue(QStringLiteral(R"([{"id":"bob","name":"Bob","role":"owner"},)"
                                      R"({"id":"me","name":"Me","role":"member"}])"))});
        task(QStringLiteral("t"), QStringLiteral("Plan trip"));
    }

    qint64 ago(int days) { return now.addDays(-days).toSecsSinceEpoch(); }
    void task(const QString& id, const QString& title, bool shared = true) {
        exec(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) VALUES (?, ?, ?, ?, ?)"),
             {sqlValue(ago(1)), sqlValue(ago(1)), sqlValue(id), sqlValue(title), sqlValue(shared ? team : own)});
    }
    void comment(const QString& id, const SqlValue& author, const QString& body = QStringLiteral("Hi"),
                 int daysAgo = 1, const QString& taskId = QStringLiteral("t"), bool deleted = false) {
        exec(QStringLiteral("INSERT INTO comments (created_at, updated_at, deleted_at, id, task_id, body, author_id) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {sqlValue(ago(daysAgo)), sqlValue(ago(daysAgo)), deleted ? sqlValue(ago(0)) : SqlValue(),
              sqlValue(id), sqlValue(taskId), sqlValue(body), author});
    }
    void comments(int n) {
        for (int i = 0; i < n; ++i)
            comment(QStringLiteral("c%1").arg(i), sqlValue(QStringLiteral("bob")), QStringLiteral("Note %1").arg(i));
    }
    int check() { return await(notifier.check()); }
    QStringList seen() {
        QStringList keys;
        for (const Json& k : parseJson(setting(kSeen).value_or(QStringLiteral("null"))))
            keys << jsonText(k);
        return keys;
    }

    QString team, own;
    // The order of these members matters: the clock is pinned from now, and the notifier takes
    // alerts, which takes toasts. Row ages count back from the same now.
    QDateTime now = test::local(2026, 12, 15, 12, 0);
    ScopedClock clock{now};
    test::FakeToastBackend toasts;
    NotificationService alerts{*m_repo, toasts};
    ShareNotifier notifier{*m_repo, alerts};
};

TEST_F(ShareNotifierTest, SilentWithoutAUserOrASharedProject) {
    comments(2);
    m_repo->me.reset();
    EXPECT_EQ(check(), 0);
    m_repo->me = QStringLiteral("me");
    exec(QStringLiteral("DELETE FROM shared_projects"));
    EXPECT_EQ(check(), 0);
    // Neither silent check stored anything, so the real first run is still to come.
    EXPECT_EQ(setting(kSeen), std::nullopt);
    EXPECT_TRUE(toasts.shown.isEmpty());
}

TEST_F(ShareNotifierTest, FirstRunRemembersEverythingAndShowsNothing) {
    comments(30);
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(toasts.shown.isEmpty());
    EXPECT_EQ(seen().size(), 30);
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(toasts.shown.isEmpty());
}

// With 7 new events the first five get toasts 7000 to 7004 and the other 7 - 5 = 2 share the
// summary, 7005. The check returns the 7 events, not the 6 toasts.
TEST_F(ShareNotifierTest, FiveToastsThenOneSummary) {
    for (int n : {5, 7}) {
        SCOPED_TRACE(n);
        exec(QStringLiteral("DELETE FROM comments"));
        setSetting(kSeen, QStringLiteral("[]"));
        toasts.shown.clear();
        comments(n);
        EXPECT_EQ(check(), n);
        ASSERT_EQ(toasts.shown.size(), n == 5 ? 5 : 6);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(toasts.shown[i].id, 7000 + i);
            EXPECT_EQ(toasts.shown[i].title, QStringLiteral("Bob commented on \"Plan trip\""));
            EXPECT_EQ(toasts.shown[i].body, QStringLiteral("Note %1").arg(i));
            EXPECT_EQ(toasts.shown[i].payload, QStringLiteral("t"));
        }
        if (n == 7) {
            EXPECT_EQ(toasts.shown[5], (Toast{7005, QStringLiteral("2 more updates in shared projects"),
                                              QStringLiteral("Open Vemra to see them."), std::nullopt, {}}));
        }
    }
    // The two events that appeared only in the summary's count were stored as seen too.
    EXPECT_EQ(check(), 0);
}

TEST_F(ShareNotifierTest, AnnouncesOnlyOthersRecentLiveEvents) {
    setSetting(kSeen, QStringLiteral("[]"));
    const SqlValue bob = sqlValue(QStringLiteral("bob"));
    comment(QStringLiteral("mine"), sqlValue(QStringLiteral("me")));
    comment(QStringLiteral("anonymous"), SqlValue());
    comment(QStringLiteral("deleted"), bob, QStringLiteral("x"), 1, QStringLiteral("t"), true);
    comment(QStringLiteral("old"), bob, QStringLiteral("x"), 15);
    task(QStringLiteral("private"), QStringLiteral("Private"), false);
    comment(QStringLiteral("elsewhere"), bob, QStringLiteral("x"), 1, QStringLiteral("private"));
    comment(QStringLiteral("stranger"), sqlValue(QStringLiteral("zoe")), QStringLiteral("From Zoe"));

    // Assignments to me: only the open, live, recently changed one made by someone else.
    struct Assigned {
        const char* id;
        const char* by;
        const char* extra;
    };
    // The extra text goes straight into the SET list. A time of 5 is five seconds after the epoch,
    // which for updated_at is far too old to announce.
    for (const Assigned& a : {Assigned{"a-bob", "bob", ""}, Assigned{"a-self", "me", ""},
                              Assigned{"a-done", "bob", ", completed_at = 5"},
                              Assigned{"a-trashed", "bob", ", deleted_at = 5"},
                              Assigned{"a-stale", "bob", ", updated_at = 5"}}) {
        task(QString::fromLatin1(a.id), QStringLiteral("Task ") + QString::fromLatin1(a.id));
        exec(QStringLiteral("UPDATE tasks SET assignee_id = 'me', assigned_by = ?") + QString::fromLatin1(a.extra) +
                 QStringLiteral(" WHERE id = ?"),
             {sqlValue(QString::fromLatin1(a.by)), sqlValue(QString::fromLatin1(a.id))});
    }

    EXPECT_EQ(check(), 2);
    ASSERT_EQ(toasts.shown.size(), 2);
    EXPECT_EQ(toasts.shown[0].title, QStringLiteral("Someone commented on \"Plan trip\""));
    EXPECT_EQ(toasts.shown[0].body, QStringLiteral("From Zoe"));
    EXPECT_EQ(toasts.shown[1].title, QStringLiteral("Bob assigned you a task"));
    EXPECT_EQ(toasts.shown[1].body, QStringLiteral("Task a-bob"));
    EXPECT_EQ(toasts.shown[1].payload, QStringLiteral("a-bob"));
    // Events that were filtered out leave no key; the list holds just the two that were shown.
    EXPECT_EQ(seen(), (QStringList{QStringLiteral("c:stranger"), QStringLiteral("a:a-bob:bob")}));

    // Assigned again by the same person: the same event; by someone else: a new one.
    exec(QStringLiteral("UPDATE tasks SET assigned_by = 'zoe' WHERE id = 'a-bob'"));
    // The key contains the assigner, so "a:a-bob:zoe" is not covered by the stored "a:a-bob:bob".
    EXPECT_EQ(check(), 1);
}

TEST_F(ShareNotifierTest, LongBodiesAreCut) {
    setSetting(kSeen, QStringLiteral("[]"));
    // The limit is 120 UTF-16 code units: 120 stay whole, while 121 become 117 and three dots. The
    // 61 emoji take 122 units, and 117 would end inside a pair, so 116 are kept.
    comment(QStringLiteral("c120"), sqlValue(QStringLiteral("bob")), QString(120, u'a'));
    comment(QStringLiteral("c121"), sqlValue(QStringLiteral("bob")), QString(121, u'b'));
    // The cut would fall inside the 59th emoji: the body keeps 58 of them, never half of one.
    comment(QStringLiteral("c122"), sqlValue(QStringLiteral("bob")),
            QStringLiteral("\U0001F600").repeated(61));
    EXPECT_EQ(check(), 3);
    ASSERT_EQ(toasts.shown.size(), 3);
    EXPECT_EQ(toasts.shown[0].body, QString(120, u'a'));
    EXPECT_EQ(toasts.shown[1].body, QString(117, u'b') + QStringLiteral("..."));
    EXPECT_EQ(toasts.shown[2].body, QStringLiteral("\U0001F600").repeated(58) + QStringLiteral("..."));
}

TEST_F(ShareNotifierTest, UnreadableSeenKeysMakeEveryEventNew) {
    comments(2);
    // The last list does contain "c:c0", but one entry that is not text discards it whole. An
    // unreadable list is also not a first run, which would have shown nothing.
    for (const char* stored : {"not json", "{\"c:c0\": 1}", "[1, \"c:c0\"]"}) {
        SCOPED_TRACE(stored);
        setSetting(kSeen, QString::fromLatin1(stored));
        toasts.shown.clear();
        EXPECT_EQ(check(), 2);
        EXPECT_EQ(toasts.shown.size(), 2);
        EXPECT_EQ(seen(), (QStringList{QStringLiteral("c:c0"), QStringLiteral("c:c1")}));
    }
}

TEST_F(ShareNotifierTest, KeepsTheNewest600Keys) {
    Json old = Json::array();
    for (int i = 0; i < 600; ++i)
        old.push_back(QStringLiteral("c:old%1").arg(i).toStdString());
    setSetting(kSeen, writeJson(old));
    comments(3);
    EXPECT_EQ(check(), 3);
    const QStringList keys = seen();
    ASSERT_EQ(keys.size(), 600);
    // 600 old keys and 3 new ones make 603, so the three at the front, old0 to old2, are dropped.
    EXPECT_EQ(keys.first(), QStringLiteral("c:old3"));
    EXPECT_EQ(keys.last(), QStringLiteral("c:c2"));
}

} // namespace
} // namespace kelvarin
