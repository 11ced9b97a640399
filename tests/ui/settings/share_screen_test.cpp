// The share page and the join dialog against the test server: who gets a member menu,
// the private and shared pages of an owner and an admin, an invitation, a role change,
// leaving after a refusal, joining, and every action while unpaired.
#include "server_fixture.h"

#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/share_screen.h"
#include "ui/settings/show_secret.h"

#include <QLabel>
#include <QPushButton>

namespace kelvarin::test {
namespace {

// The table fixes the menu for twelve pairs of roles. An owner can move anyone but another owner
// to the two other roles below owner or remove them. An admin can only switch others between
// member and read only, or remove them, and gets no menu on owners or other admins. Members and
// viewers get none on the rows tried here.
TEST(ShareText, MemberMenuForEachPairOfRoles) {
    const QString me = QStringLiteral("me");
    // Joins the labels with "|", so one comparison covers both which items there are and their
    // order, and an empty string means no menu. The default id "x" differs from "me", so the row
    // counts as somebody else's.
    auto labels = [&](ShareRole mine, ShareRole theirs, const QString& id = QStringLiteral("x")) {
        QStringList out;
        for (const MemberMenuItem& item : memberMenu(mine, ShareMember{id, QStringLiteral("Bo"), theirs}, me))
            out << item.label;
        return out.join(u'|');
    };
    const QString remove = QStringLiteral("Remove from project");
    const struct {
        ShareRole mine;
        ShareRole theirs;
        QString expected;
    } cases[] = {
        {ShareRole::owner, ShareRole::owner, {}},
        {ShareRole::owner, ShareRole::admin, QStringLiteral("Make member|Make read only|") + remove},
        {ShareRole::owner, ShareRole::member, QStringLiteral("Make admin|Make read only|") + remove},
        {ShareRole::owner, ShareRole::viewer, QStringLiteral("Make admin|Make member|") + remove},
        {ShareRole::admin, ShareRole::owner, {}},
        {ShareRole::admin, ShareRole::admin, {}},
        {ShareRole::admin, ShareRole::member, QStringLiteral("Make read only|") + remove},
        {ShareRole::admin, ShareRole::viewer, QStringLiteral("Make member|") + remove},
        {ShareRole::member, ShareRole::viewer, {}},
        {ShareRole::member, ShareRole::member, {}},
        {ShareRole::viewer, ShareRole::member, {}},
        {ShareRole::viewer, ShareRole::viewer, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(c.mine, c.theirs), c.expected) << int(c.mine) << " sees " << int(c.theirs);
    // With the default id this pair gives "Make admin|Make read only|Remove from project"; the
    // matching id alone empties the menu.
    EXPECT_EQ(labels(ShareRole::owner, ShareRole::member, me), QString()); // my own row
    const QList<MemberMenuItem> items =
        memberMenu(ShareRole::owner, ShareMember{QStringLiteral("x"), {}, ShareRole::member}, me);
    // The value is what an item stands for, apart from its label: "Make admin" carries "admin".
    // The table has already shown that this pair yields three items, so first() and last() have
    // something to read.
    EXPECT_EQ(items.first().value, QStringLiteral("admin"));
    EXPECT_EQ(items.last().value, QStringLiteral("remove"));
}

class ShareTest : public ServerPageTest {
protected:
    // A local project; its id.
    QString project(const QString& name) {
        // A finished write does not yet mean that the catalog lists the project, so a second wait
        // follows and callers can use the catalog at once.
        const QString id = awaitFuture(repo->createProject(name));
        EXPECT_TRUE(waitUntil([&] { return catalog->project(id).has_value(); }));
        return id;
    }
    // Waits up to 20 seconds before reading, since QFuture::result() blocks the calling thread
    // while the future is unfinished.
    template <class T> T awaitFuture(QFuture<T> f) {
        EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }, 20000));
        return f.result();
    }
    // Puts a Home page under the share page. Without it there would be nothing to fall back to,
    // and the leave test could not wait for a stack depth of 1.
    ShareScreen* openShare(const QString& projectId) {
        open([](QWidget* parent) { return titledPage(parent, QStringLiteral("Home")); });
        return static_cast<ShareScreen*>(
            open([projectId](QWidget* parent) { return new ShareScreen(projectId, parent); }));
    }
    // A failed ASSERT returns from this helper alone; the calling test runs on.
    void syncAndWait(const std::function<bool()>& until) {
        QFuture<void> pass = sync->syncNow();
        waitIdle();
        ASSERT_TRUE(waitUntil(until));
    }
    // Shown, or shown soon: a rebuilt part shows its widgets from the event loop.
    bool shows(QWidget* root, const QString& text) {
        return waitUntil([&] { return findNamed(root, text) != nullptr; }, 3000);
    }
    // Lets the event loop run for a moment first: right after a change, a widget that is about to
    // appear would be missing too, and the check would pass too early.
    bool absent(QWidget* root, const QString& text) {
        settle(30);
        return findNamed(root, text) == nullptr;
    }
};

TEST_F(ShareTest, UnpairedEveryActionAsksForSyncFirst) {
    const QString id = project(QStringLiteral("Garden"));
    ShareScreen* screen = openShare(id);
    EXPECT_EQ(screen->title(), QStringLiteral("Share Garden"));
    EXPECT_TRUE(
        shows(screen, QStringLiteral("Sharing goes through your sync server. Set up sync first (Settings, "
                                     "Sync), then come back.")));
    // A plain lookup will do here, as the wait above has already seen the page built.
    EXPECT_EQ(findButton(screen, QStringLiteral("Invite someone")), nullptr);
    FakePrompts prompts;
    (void)showJoinDialog(screen);
    EXPECT_TRUE(barShows(
        QStringLiteral("Set up sync first (Settings, Sync). Sharing goes through your sync server.")));
    // No answer was queued for the prompts. The empty list proves that joining stops at the
    // missing pairing, before anybody is asked for a code.
    EXPECT_TRUE(prompts.asked().isEmpty());
}

TEST_F(ShareTest, AnOwnerInvitesAndThePageFollowsTheShare) {
    pair();
    const QString id = project(QStringLiteral("Garden"));
    ShareScreen* screen = openShare(id);
    EXPECT_TRUE(
        shows(screen, QStringLiteral("This project is private. Invite someone to share it: they will see "
                                     "its tasks, sections and comments, and everything else of yours stays "
                                     "private (your Inbox, Today and your other projects).")));
    // A private project has no share to end and none to leave, so both buttons must be missing,
    // not merely disabled.
    EXPECT_EQ(findButton(screen, QStringLiteral("Stop sharing")), nullptr);
    EXPECT_EQ(findButton(screen, QStringLiteral("Leave project")), nullptr);
    EXPECT_TRUE(
        shows(screen, QStringLiteral("Your role: Owner. Sharing is not end-to-end encrypted: the person who "
                                     "runs the server can read shared tasks, like all your tasks.")));
    FakePrompts prompts;
    // The index counts from 0 in the options the page offers: Admin, Member, Read only. The answer
    // must be queued before the press that opens the prompt.
    prompts.pick(1); // Member
    press(screen, QStringLiteral("Invite someone"));
    // The null check comes first because dialog() is empty until the server has answered. A dialog
    // that is already closing does not count.
    ASSERT_TRUE(waitUntil([&] {
        return dialog() && !dialog()->isClosing() && findNamed(dialog(), QStringLiteral("Invitation code"));
    }));
    EXPECT_EQ(prompts.asked().first().options, (QStringList{"Admin", "Member", "Read only"}));
    // The invitation is one flow that lasts until its dialog is closed, so the page stays busy and
    // refuses a second invitation while the code is on show.
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(shownButton(screen, QStringLiteral("Invite someone"))->isEnabled());
    const QString code = dialog()->findChild<QLabel*>(QStringLiteral("secret"))->text();
    // Eight characters leave no room for the hyphen of the ABCD-2345 form, which would make nine.
    EXPECT_EQ(code.size(), 8);
    press(dialog(), QStringLiteral("Done"));
    // The sync pass after the dialog brings the share record.
    ASSERT_TRUE(
        waitUntil([&] { return shows(screen, QStringLiteral("Ada (you)")) && !screen->busy(); }, 20000));
    EXPECT_TRUE(shownButton(screen, QStringLiteral("Invite another person"))->isEnabled());
    EXPECT_TRUE(shownButton(screen, QStringLiteral("Stop sharing"))->isEnabled());
    // Ada is the signed-in user, and her own row gets no menu even though she owns the project.
    EXPECT_EQ(findAllNamed(screen, QStringLiteral("Change Ada")).size(), 0);
}

TEST_F(ShareTest, AnAdminSeesMenusOnMembersOnlyAndChangesARole) {
    pair();
    const QString id = project(QStringLiteral("Garden"));
    const QString owner = server.addUser(QStringLiteral("Olga"));
    const QString bo = server.addUser(QStringLiteral("Bo"));
    const QString cy = server.addUser(QStringLiteral("Cy"));
    const QString di = server.addUser(QStringLiteral("Di"));
    // Olga owns the share on the server although the project was made on this device, so the
    // signed-in user opens it as an admin.
    server.shareProject(id, owner,
                        {{user, QStringLiteral("admin")},
                         {bo, QStringLiteral("member")},
                         {cy, QStringLiteral("viewer")},
                         {di, QStringLiteral("admin")}});
    // The share record reaches the catalog through a sync pass. Opening the page before that would
    // show the project as private.
    syncAndWait([&] { return catalog->sharedOf(id).has_value(); });
    ShareScreen* screen = openShare(id);
    EXPECT_TRUE(shows(screen, QStringLiteral("Invite another person")));
    EXPECT_TRUE(shows(screen, QStringLiteral("Leave project")));
    // An admin may leave but not end the share. The check follows two positive waits, so it looks
    // at a page that is already built.
    EXPECT_TRUE(absent(screen, QStringLiteral("Stop sharing")));
    EXPECT_TRUE(shows(screen, QStringLiteral("Ada (you)")));
    EXPECT_TRUE(shows(screen, QStringLiteral("Change Bo")));
    EXPECT_TRUE(shows(screen, QStringLiteral("Change Cy")));
    // Di is an admin and Olga the owner, the two roles an admin gets no menu on.
    EXPECT_EQ(findButton(screen, QStringLiteral("Change Di")), nullptr);
    EXPECT_EQ(findButton(screen, QStringLiteral("Change Olga")), nullptr);

    FakePrompts prompts;
    // A dismissed prompt is still recorded, so the offered options can be read without sending an
    // invitation.
    prompts.dismiss();
    press(screen, QStringLiteral("Invite another person"));
    settle(50);
    // An owner is offered three roles; an admin cannot hand out Admin, so two remain.
    EXPECT_EQ(prompts.asked().last().options, (QStringList{"Member", "Read only"}));

    // For an admin looking at a member the menu is "Make read only|Remove from project", so index
    // 0 changes the role and index 1 would remove Bo.
    prompts.pick(0); // "Make read only"
    press(screen, QStringLiteral("Change Bo"));
    EXPECT_TRUE(barShows(QStringLiteral("Bo is now read only")));
    // The five members are Olga and the four given to shareProject. The check takes index 2 to be
    // Bo, after Olga and Ada.
    ASSERT_TRUE(waitUntil([&] {
        const auto shared = catalog->sharedOf(id);
        return shared && shared->members.size() == 5 && shared->members[2].role == ShareRole::viewer;
    }));
}

TEST_F(ShareTest, LeavingReturnsToTheFirstPageEvenAfterARefusal) {
    pair();
    const QString id = project(QStringLiteral("Club"));
    const QString owner = server.addUser(QStringLiteral("Olga"));
    server.shareProject(id, owner, {{user, QStringLiteral("member")}});
    syncAndWait([&] { return catalog->sharedOf(id).has_value(); });
    ShareScreen* screen = openShare(id);
    EXPECT_EQ(findButton(screen, QStringLiteral("Invite another person")), nullptr);
    // The refusal is set for the exact path of this project's own-membership request, and its
    // message is the text the bar must show.
    server.addFault({QStringLiteral("DELETE"),
                     QStringLiteral("/v1/projects/") + id + QStringLiteral("/members/me"), 1, 403,
                     R"({"message":"Owners cannot leave"})"});
    FakePrompts prompts;
    prompts.yes();
    press(screen, QStringLiteral("Leave project"));
    EXPECT_TRUE(barShows(QStringLiteral("Owners cannot leave")));
    // The page closes although the server said no, which leaves Home alone on the stack. Nothing
    // below uses the screen again.
    ASSERT_TRUE(waitUntil([&] { return window->stack().depth() == 1; }));
    EXPECT_EQ(prompts.asked().first().title, QStringLiteral("Leave this project?"));
}

TEST_F(ShareTest, JoiningReportsTheProjectWhenTheCatalogHasIt) {
    pair();
    // This project is in the local catalog, so the join message can name it. The one called
    // remote-project exists on the server alone and gets the message without a name.
    const QString known = project(QStringLiteral("Garden"));
    const QString owner = server.addUser(QStringLiteral("Olga"));
    server.shareProject(known, owner);
    server.shareProject(QStringLiteral("remote-project"), owner);
    QWidget* page = open([](QWidget* parent) { return titledPage(parent, QStringLiteral("Browse")); });
    // Invitations made by the owner's device.
    const QString ownerToken = server.addDevice(owner);
    // A second client with Olga's token makes the invitations, apart from the app's own signed-in
    // session.
    ServerApi ownerApi(server.url(), ownerToken);
    auto invite = [&](const QString& projectId) {
        QString code;
        bool done = false;
        // The captures live in the lambda object, not in the coroutine's frame, so flow, code and
        // done must outlive the coroutine. The wait below keeps them in scope until it is done.
        auto flow = [&]() -> QCoro::Task<void> {
            QCoro::Task<QString> creating = ownerApi.createInvite(projectId, ShareRole::member);
            code = co_await creating;
            done = true;
        };
        QCoro::Task<void> running = flow();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return code;
    };
    FakePrompts prompts;
    // The spaces around the code must not matter: joining succeeds all the same. The invitation is
    // made while this argument is evaluated, before the dialog opens.
    prompts.text(QStringLiteral("  ") + invite(known) + QStringLiteral(" "));
    (void)showJoinDialog(page);
    EXPECT_TRUE(barShows(QStringLiteral("You joined \"Garden\"")));
    EXPECT_EQ(prompts.asked().last().hint, QStringLiteral("Invitation code, like ABCD-2345"));
    prompts.text(invite(QStringLiteral("remote-project")));
    (void)showJoinDialog(page);
    EXPECT_TRUE(barShows(QStringLiteral("Joined. The project appears after the next sync.")));
    // A well-formed code that no invitation produced, so the refusal is about the code being
    // unknown and not about its shape.
    prompts.text(QStringLiteral("NOPE-2345"));
    (void)showJoinDialog(page);
    EXPECT_TRUE(barShows(QStringLiteral("Unknown invite code")));
}

} // namespace
} // namespace kelvarin::test
