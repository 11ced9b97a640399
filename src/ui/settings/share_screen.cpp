/*
 * Shows who a project is shared with, and lets the user invite people, change roles, remove
 * members, stop sharing or leave; a separate dialog joins a project by code. The page is drawn
 * from the Catalog, and render replaces its body only when something it shows has changed. Each
 * page action is a coroutine that asks its question first and then hands one server call to run,
 * which marks the page busy, makes the call, syncs, reports the result and redraws. Code that
 * resumes after a wait checks that the page still exists before using it. Joining does not need
 * this page and works from whichever widget opened it.
 */
#include "ui/settings/share_screen.h"

#include "platform/coro.h"
#include "platform/coro_future.h"
#include "sync/sync_service.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/theme_follow.h"
#include "ui/settings/server_calls.h"
#include "ui/settings/show_secret.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvarin {

using namespace page_ui;

namespace {

// Shown by joinFlow and run when the sync service has no server API to give.
const QString kSetUpFirst =
    QStringLiteral("Set up sync first (Settings, Sync). Sharing goes through your sync server.");

// Every state but unpaired counts, so a sync error or a sign-out still leaves the sharing controls
// on the page; whether the server can be called is found out when an action asks for the API.
bool paired(const SyncService* sync) {
    return sync && sync->state() != SyncState::unpaired;
}

// One row of the role dialog. The dialog answers with a row's index, so the list of choices and
// the list of buttons must keep the same order.
struct RoleChoice {
    ShareRole role;
    QString label;
    QString explanation;
};

// "What may they do?": a list of roles with what each may do; the chosen role or none.
QFuture<std::optional<ShareRole>> askRole(QWidget* context, bool owner) {
    using R = std::optional<ShareRole>;
    // Only an owner may hand out the admin role, the same limit memberMenu sets for changing a
    // role. Member and viewer are offered to whoever may invite.
    QList<RoleChoice> choices;
    if (owner)
        choices.append(
            {ShareRole::admin, roleLabel(ShareRole::admin),
             QStringLiteral("Everything a member can do, and change the project, its sections and its "
                            "people.")});
    choices.append({ShareRole::member, roleLabel(ShareRole::member),
                    QStringLiteral("Add, change, complete and delete tasks, and comment.")});
    choices.append({ShareRole::viewer, roleLabel(ShareRole::viewer), QStringLiteral("Look only.")});
    auto answer = makeAnswer<R>();
    OverlayHost* host = OverlayHost::of(context);
    // Without an overlay host no dialog can open, so the answer "none" is given at once; otherwise
    // the coroutine waiting for it would never resume.
    if (!host) {
        answer->give(R());
        return answer->future();
    }
    const QString title = QStringLiteral("What may they do?");
    auto* card = new DialogCard(title);
    card->layout()->setContentsMargins(0, 24, 0, 16);
    // The card has no side margins, so that the rows reach its edges, and the heading gets its 24
    // pixels back here. This has to happen before the rows are added: findChild takes the first
    // label it meets, and each row brings labels of its own.
    if (auto* heading = card->findChild<QLabel*>())
        heading->setContentsMargins(24, 0, 24, 0);
    QList<QPushButton*> rows;
    for (const RoleChoice& c : choices) {
        auto* row = new QPushButton(card);
        row->setProperty("kind", QStringLiteral("listItem"));
        // The button has no text of its own, only labels laid out on it, so a screen reader needs
        // the name set explicitly.
        row->setAccessibleName(c.label);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(24, 8, 24, 8);
        lines->setSpacing(2);
        lines->addWidget(text(row, c.label, TextStyle::bodyLarge));
        lines->addWidget(text(row, c.explanation, TextStyle::bodyMedium, Tone::muted));
        // Mouse events pass through the labels to the button beneath, so the whole row acts as one
        // target.
        for (QLabel* l : row->findChildren<QLabel*>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setMinimumHeight(56);
        card->body()->addWidget(row);
        rows.append(row);
    }
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    if (!rows.isEmpty())
        rows.first()->setFocus(Qt::PopupFocusReason);
    PromptRequest request;
    // The request describes the same dialog as a pick from a list, with its options in the order
    // of the rows, so an index means the same role in both.
    request.kind = PromptRequest::Kind::pick;
    request.title = title;
    for (const RoleChoice& c : choices)
        request.options.append(c.label);
    // A negative index means that nothing was picked and becomes an empty answer. The choices are
    // captured by value because this function has returned long before a button is pressed.
    answerByButtons(overlay, request, rows, -1,
                    [answer, choices](int i) { answer->give(i < 0 ? R() : R(choices[i].role)); });
    return answer->future();
}

// An empty name gets "?" so the circle is not blank. Plain text format keeps a name that begins
// with a markup character from being read as rich text.
QLabel* avatar(QWidget* parent, const QString& name) {
    const QString letter = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    auto* label = new QLabel(letter, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(36, 36);
    // The colours come from the current scheme, so the style sheet is set again whenever the theme
    // changes. The radius of 18 is half of the fixed 36 pixel side, which makes the square a
    // circle.
    followTheme(label, [label] {
        const ColorScheme& s = currentScheme();
        label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px;")
                                 .arg(s.primaryContainer.name(), s.onPrimaryContainer.name()));
    });
    setTextStyle(label, TextStyle::titleMedium);
    return label;
}

// The invitation: a code from the server, shown once while the page is still there.
QCoro::Task<void> inviteAction(ServerApi& api, QString projectId, ShareRole role, Lifeline alive,
                               QWidget* page) {
    // The API is a reference, so its owner must outlive this coroutine; run sees to that by giving
    // the API to m_calls before the action starts.
    QCoro::Task<QString> creating = api.createInvite(projectId, role);
    const QString code = co_await creating;
    // The page can be closed while the server makes the code. There is then no widget left to show
    // it on, so the code is dropped.
    if (!alive)
        co_return;
    QFuture<void> shown = showSecret(
        page,
        QStringLiteral(
            "Give this code to the person. In Vemra they open Browse, choose \"Join a shared project\" "
            "and type it. It works once and expires in 24 hours. They need an account on the same "
            "server."),
        code, QStringLiteral("Invitation code"));
    // Waiting for the dialog keeps the action unfinished, so run stays busy and syncs only after
    // the code has been dealt with.
    co_await shown;
}

// Joins a project from a typed code. The widget is held as a QPointer by value, because the
// coroutine may outlive it and has to notice that after each wait.
QCoro::Task<void> joinFlow(QPointer<QWidget> context) {
    if (!isShown(context))
        co_return;
    QPointer<SyncService> sync = AppScope::of(context).sync;
    // The API is asked for here only to see whether there is one, so the user is not made to type
    // a code that cannot be sent.
    if (!sync || !sync->api()) {
        showMessage(context, kSetUpFirst);
        co_return;
    }
    QFuture<std::optional<QString>> asked =
        promptText(context, QStringLiteral("Join a shared project"), QStringLiteral("Join"),
                   QStringLiteral("Invitation code, like ABCD-2345"));
    const std::optional<QString> typed = co_await asked;
    // The prompt may have been cancelled or left blank, and the widget or the service may have
    // gone in the meantime; each of these ends the flow without a message.
    if (!typed || typed->trimmed().isEmpty() || !isShown(context) || !sync)
        co_return;
    const QString code = typed->trimmed();
    // Fetched again, since the pairing can have changed while the prompt was open. The pointer
    // lives in the coroutine's frame and so lasts across the waits below.
    std::unique_ptr<ServerApi> api = sync->api();
    if (!api) {
        showMessage(context, kSetUpFirst);
        co_return;
    }
    try {
        QCoro::Task<QString> redeeming = api->redeemInvite(code);
        const QString projectId = co_await redeeming;
        // The sync comes before the lookup because it can bring the new project into the Catalog,
        // where its name is read for the message. If the project is still not there, the second
        // text is used.
        if (sync) {
            QFuture<void> syncing = sync->syncNow();
            co_await syncing;
        }
        // The user has joined by now; only the message is dropped when the widget is no longer
        // shown.
        if (!isShown(context))
            co_return;
        const std::optional<Project> project = AppScope::of(context).project(projectId);
        showMessage(context, project ? QStringLiteral("You joined \"") + project->name + QStringLiteral("\"")
                                     : QStringLiteral("Joined. The project appears after the next sync."));
    } catch (...) {
        // A failed redemption and an error thrown by the sync both arrive here and are worded by
        // shareProblem.
        if (isShown(context))
            showMessage(context, shareProblem(std::current_exception()));
    }
}

} // namespace

// The wording for people. It differs from ShareRole::name, which serves as the menu value: the
// viewer, for example, is shown as "Read only".
QString roleLabel(ShareRole role) {
    switch (role) {
    case ShareRole::owner:
        return QStringLiteral("Owner");
    case ShareRole::admin:
        return QStringLiteral("Admin");
    case ShareRole::member:
        return QStringLiteral("Member");
    case ShareRole::viewer:
        return QStringLiteral("Read only");
    }
    // Reached only by a value outside the cases above; it falls back to the label with the fewest
    // rights.
    return QStringLiteral("Read only");
}

// One place for the error text of sharing, so that joining and the page's actions word the same
// failure alike.
QString shareProblem(std::exception_ptr error) {
    return serverFailureText(error);
}

// Works out what the user may do to one member, and an empty list means that the row gets no menu
// button. An owner looking at a member gets "Make admin", "Make read only" and the removal; an
// admin looking at a viewer gets "Make member" and the removal.
QList<MemberMenuItem> memberMenu(ShareRole myRole, const ShareMember& member,
                                 const std::optional<QString>& myUserId) {
    // Neither the user's own row nor an owner's row has a menu; leaving goes through the button
    // below the list. While the user's id is unknown, only the owner test can rule out a row here.
    if ((myUserId && member.id == *myUserId) || member.role == ShareRole::owner)
        return {};
    // An owner may change everyone who is left after the test above. An admin may change members
    // and viewers but not another admin, and members and viewers may change nobody.
    const bool allowed = myRole == ShareRole::owner ||
                         (myRole == ShareRole::admin &&
                          (member.role == ShareRole::member || member.role == ShareRole::viewer));
    if (!allowed)
        return {};
    QList<MemberMenuItem> items;
    QList<ShareRole> roles;
    if (myRole == ShareRole::owner)
        roles.append(ShareRole::admin);
    roles.append(ShareRole::member);
    roles.append(ShareRole::viewer);
    // The role the member already has is left out, since choosing it would change nothing. The
    // value is the role's name because memberAction turns it back into a role with
    // ShareRole::parse.
    for (ShareRole role : roles) {
        if (role != member.role)
            items.append({role.name(), QStringLiteral("Make ") + roleLabel(role).toLower()});
    }
    items.append({QStringLiteral("remove"), QStringLiteral("Remove from project")});
    return items;
}

// Catalog changes and sync service changes go through the same Rebuilder, because the page depends
// on both: the members come from the Catalog, the usable state from the service. The direct render
// at the end fills the page without waiting for a first change.
ShareScreen::ShareScreen(const QString& projectId, QWidget* parent)
    : ServicePage(parent, QStringLiteral("Share"))
    , m_projectId(projectId)
    , m_calls(new ServerCalls(this)) {
    setObjectName(QStringLiteral("shareScreen"));
    Rebuilder* rebuilder = followCatalog(this, [this] { render(); });
    if (SyncService* sync = AppScope::of(this).sync)
        connect(sync, &SyncService::changed, rebuilder, &Rebuilder::request);
    render();
}

// Rebuilds the whole body from the Catalog, the sync state and m_busy. Whatever else is drawn here
// in future must also go into the key, or a change to it would not appear.
void ShareScreen::render() {
    const Catalog& catalog = AppScope::of(this);
    const std::optional<Project> project = catalog.project(m_projectId);
    const std::optional<SharedProject> shared = catalog.sharedOf(m_projectId);
    const std::optional<QString>& me = catalog.myUserId();
    const bool usable = paired(catalog.sync);
    // A project that is not shared yet counts the user as its owner, which is what makes the
    // invite button appear and lets the first invitation start the sharing.
    const ShareRole myRole = shared ? shared->myRole : ShareRole(ShareRole::owner);

    // What the page shows, as one text: a rebuild with the same inputs changes nothing.
    QString key = (project ? project->name : QStringLiteral("\x01")) + u'\x02' + (usable ? u'1' : u'0') +
                  (m_busy ? u'1' : u'0') + u'\x02' + me.value_or(QStringLiteral("\x01")) + u'\x02';
    // The control characters keep neighbouring fields apart: without them the id "a" with the name
    // "bc" would read the same as "ab" with "c". In the part above, \x01 marks a missing project
    // or user id, so that it differs from an empty one.
    if (shared) {
        key += myRole.name();
        for (const ShareMember& m : shared->members)
            key += u'\x03' + m.id + u'\x04' + m.name + u'\x04' + m.role.name();
    }
    // Returning here keeps the existing widgets, so a repeated delivery of the same data does not
    // cost the user the focus or the scroll position.
    if (key == m_rendered)
        return;
    m_rendered = key;
    setTitle(QStringLiteral("Share ") + (project ? project->name : QStringLiteral("project")));

    QVBoxLayout* column = nullptr;
    QScrollArea* area = scrollingColumn(this, &column);
    area->setObjectName(QStringLiteral("shareBody"));
    QWidget* inner = area->widget();
    // Without a pairing no action could reach a server, so the body ends with the explanation and
    // no buttons are built.
    if (!usable) {
        QVBoxLayout* cardLayout = nullptr;
        QFrame* box = card(inner, &cardLayout);
        cardLayout->addWidget(
            text(box, QStringLiteral("Sharing goes through your sync server. Set up sync first "
                                     "(Settings, Sync), then come back.")));
        column->addWidget(box);
        column->addStretch(1);
        setBody(area);
        return;
    }
    column->addWidget(text(
        inner,
        shared
            ? QStringLiteral("Everyone below sees this project's tasks, sections and comments. Your Inbox, "
                             "Today and other projects stay private.")
            : QStringLiteral("This project is private. Invite someone to share it: they will see its "
                             "tasks, sections and comments, and everything else of yours stays private "
                             "(your Inbox, Today and your other projects).")));
    if (shared) {
        for (const ShareMember& member : shared->members) {
            auto* row = new QWidget(inner);
            // Named by id because two members can have the same name.
            row->setObjectName(QStringLiteral("member:") + member.id);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 6, 0, 6);
            line->setSpacing(16);
            line->addWidget(avatar(row, member.name));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            const bool mine = me && member.id == *me;
            texts->addWidget(
                text(row, member.name + (mine ? QStringLiteral(" (you)") : QString()), TextStyle::bodyLarge));
            texts->addWidget(text(row, roleLabel(member.role), TextStyle::bodyMedium, Tone::muted));
            line->addLayout(texts, 1);
            const QList<MemberMenuItem> items = memberMenu(myRole, member, me);
            if (!items.isEmpty()) {
                QToolButton* more = iconButton(row, PageIcon::more, QStringLiteral("Change ") + member.name);
                // m_busy is part of the key, so the render calls in run really do rebuild the page
                // and switch this button off and on.
                more->setEnabled(!m_busy);
                line->addWidget(more);
                // The items and the id are captured by value. The menu can stay open while the
                // list is rebuilt, and the row and loop variables would be gone by then.
                connect(more, &QToolButton::clicked, this, [this, more, items, id = member.id] {
                    QList<MenuItem> menu;
                    for (const MemberMenuItem& item : items)
                        menu.append({item.value, item.label, true, item.value == QLatin1String("remove")});
                    QFuture<std::optional<QString>> chosen = showMenu(more, menu);
                    // The answer belongs to the page, which finds the member again by id.
                    QPointer<ShareScreen> self = this;
                    chosen.then(this, [self, id](const std::optional<QString>& value) {
                        if (self && value)
                            detach(self->memberAction(id, *value), "share:");
                    });
                });
            }
            column->addWidget(row);
        }
    }
    // Members and viewers may look at the list but not invite, so they get no button.
    if (myRole == ShareRole::owner || myRole == ShareRole::admin) {
        QPushButton* invite =
            button(inner, shared ? QStringLiteral("Invite another person") : QStringLiteral("Invite someone"),
                   ButtonKind::filled, PageIcon::personAdd);
        invite->setEnabled(!m_busy);
        connect(invite, &QPushButton::clicked, this,
                [this, myRole] { detach(this->invite(myRole), "share:"); });
        auto* row = new QHBoxLayout;
        row->addWidget(invite);
        row->addStretch(1);
        column->addLayout(row);
    }
    // The same place offers an owner the end of the sharing and everyone else the way out, so an
    // owner is not offered to leave a project.
    if (shared) {
        const bool owner = myRole == ShareRole::owner;
        QPushButton* end =
            button(inner, owner ? QStringLiteral("Stop sharing") : QStringLiteral("Leave project"),
                   ButtonKind::outlined, owner ? PageIcon::linkOff : PageIcon::exit, Tone::error);
        end->setEnabled(!m_busy);
        connect(end, &QPushButton::clicked, this, [this, owner] {
            if (owner)
                detach(stopSharing(), "share:");
            else
                detach(leave(), "share:");
        });
        auto* row = new QHBoxLayout;
        row->addWidget(end);
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addWidget(
        note(inner, QStringLiteral("Your role: ") + roleLabel(myRole) +
                        QStringLiteral(". Sharing is not end-to-end encrypted: the person who runs "
                                       "the server can read shared tasks, like all your tasks.")));
    column->addStretch(1);
    setBody(area);
}

// The common path of every change on this page. The action makes the server call; the text in done
// is shown on success, and an empty one means that no message is needed. Both are taken by value
// because the coroutine still uses them after it has been suspended.
QCoro::Task<void> ShareScreen::run(std::function<QCoro::Task<void>(ServerApi&)> action,
                                   std::optional<QString> done) {
    // Taken before the first wait, while the page certainly exists; afterwards it tells whether
    // members may still be touched.
    const Lifeline alive = m_calls->lifeline();
    QPointer<SyncService> sync = AppScope::of(this).sync;
    std::unique_ptr<ServerApi> api = sync ? sync->api() : nullptr;
    if (!api) {
        showMessage(this, kSetUpFirst);
        co_return;
    }
    // m_calls takes over the API, so the reference handed to the action does not hang on a local
    // of this coroutine.
    m_calls->setApi(std::move(api));
    // Busy is set and drawn before the call starts, which disables the buttons and keeps a second
    // click from sending another change.
    m_busy = true;
    render();
    ServerCalls* calls = m_calls;
    QCoro::Task<Reply<void>> acting = calls->call<void>(action);
    Reply<void> reply = co_await acting;
    // Only an accepted change is followed by a sync, which lets the Catalog catch up before the
    // message appears. The test for the page comes after this block, so closing the page does not
    // by itself skip the sync.
    if (reply.ok() && sync) {
        QFuture<void> syncing = sync->syncNow();
        co_await syncing;
    }
    if (!alive)
        co_return;
    if (!reply.ok())
        showMessage(this, shareProblem(reply.error));
    else if (done)
        showMessage(this, *done);
    // Cleared after success and failure alike; otherwise the buttons would stay disabled after a
    // refusal.
    m_busy = false;
    render();
}

// Asks for the role before anything is sent, so a cancelled question leaves the page untouched. No
// success text is passed on, because the dialog with the code is itself the result.
QCoro::Task<void> ShareScreen::invite(ShareRole myRole) {
    const Lifeline alive = m_calls->lifeline();
    QFuture<std::optional<ShareRole>> asked = askRole(this, myRole == ShareRole::owner);
    const std::optional<ShareRole> role = co_await asked;
    if (!role || !alive)
        co_return;
    // The lambda gets copies and a guarded page pointer, so making the server call does not rely
    // on the page's members.
    const QString projectId = m_projectId;
    const ShareRole chosen = *role;
    QPointer<QWidget> page = this;
    QCoro::Task<void> running =
        run([projectId, chosen, alive,
             page](ServerApi& api) { return inviteAction(api, projectId, chosen, alive, page); },
            std::nullopt);
    co_await running;
}

// Carries out a choice from a member's menu. The member is looked up again by id, since the
// Catalog may have changed while the menu was open; if the person is gone or another action is
// running, nothing happens.
QCoro::Task<void> ShareScreen::memberAction(QString memberId, QString value) {
    const Lifeline alive = m_calls->lifeline();
    const std::optional<SharedProject> shared = AppScope::of(this).sharedOf(m_projectId);
    std::optional<ShareMember> member;
    if (shared) {
        for (const ShareMember& m : shared->members)
            if (m.id == memberId)
                member = m;
    }
    if (!member || m_busy)
        co_return;
    const QString projectId = m_projectId;
    // Tested before the value is parsed as a role, because "remove" shares the menu's value field
    // with the role names. Only removal asks for confirmation; a role change is sent at once and
    // can be set back from the same menu.
    if (value == QLatin1String("remove")) {
        QFuture<bool> asked = confirm(
            this, QStringLiteral("Remove ") + member->name + QStringLiteral("?"),
            QStringLiteral("They lose this project on their phone. The tasks stay for everyone else, and "
                           "tasks assigned to them become unassigned."),
            QStringLiteral("Remove"));
        const bool yes = co_await asked;
        if (!yes || !alive)
            co_return;
        QCoro::Task<void> running =
            run([projectId, memberId](ServerApi& api) { return api.removeMember(projectId, memberId); },
                member->name + QStringLiteral(" was removed"));
        co_await running;
        co_return;
    }
    // A value that is not a known role ends here without a server call.
    const std::optional<ShareRole> role = ShareRole::parse(value);
    if (!role)
        co_return;
    const ShareRole chosen = *role;
    QCoro::Task<void> running =
        run([projectId, memberId,
             chosen](ServerApi& api) { return api.setMemberRole(projectId, memberId, chosen); },
            member->name + QStringLiteral(" is now ") + roleLabel(chosen).toLower());
    co_await running;
}

// Asks first, because everyone else loses access. After the answer the page is checked before
// m_projectId is read, as it may have been closed under the question.
QCoro::Task<void> ShareScreen::stopSharing() {
    const Lifeline alive = m_calls->lifeline();
    QFuture<bool> asked =
        confirm(this, QStringLiteral("Stop sharing?"),
                QStringLiteral("Everyone else loses this project on their phone. You keep it with "
                               "all its tasks."),
                QStringLiteral("Stop sharing"));
    const bool yes = co_await asked;
    if (!yes || !alive)
        co_return;
    const QString projectId = m_projectId;
    QCoro::Task<void> running = run([projectId](ServerApi& api) { return api.stopSharing(projectId); },
                                    QStringLiteral("This project is private again"));
    co_await running;
}

QCoro::Task<void> ShareScreen::leave() {
    const Lifeline alive = m_calls->lifeline();
    QFuture<bool> asked =
        confirm(this, QStringLiteral("Leave this project?"),
                QStringLiteral("It disappears from your phone. Tasks assigned to you become unassigned."),
                QStringLiteral("Leave"));
    const bool yes = co_await asked;
    if (!yes || !alive)
        co_return;
    const QString projectId = m_projectId;
    // The stack is looked up while the page is still in the widget tree, and held guarded because
    // it can go away during the wait.
    QPointer<NavStack> stack = NavStack::nearest(this);
    // The word "me" takes the place of a member id, so leaving does not depend on the Catalog
    // knowing the user's own id.
    QCoro::Task<void> running =
        run([projectId](ServerApi& api) { return api.removeMember(projectId, QStringLiteral("me")); },
            QStringLiteral("You left the project"));
    co_await running;
    // Back to the first page, also when the server refused.
    if (alive && stack) {
        // Pops until one page is left: a depth of 3 takes two pops. This page may be among those
        // removed, so the loop uses only the local stack pointer and no members.
        while (stack->depth() > 1)
            stack->pop();
    }
}

// The way in from outside this page. The raw pointer is wrapped at once, so the flow can tell when
// the widget has been deleted; the future finishes with the flow, also when the user cancels.
QFuture<void> showJoinDialog(QWidget* context) {
    QPointer<QWidget> ctx = context;
    return toFuture(joinFlow(ctx));
}

} // namespace kelvarin
