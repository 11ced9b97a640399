// The calendar link, API token and webhook sections of the integrations page.
#include "core/json.h"
#include "platform/coro.h"
#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/integrations_sections.h"
#include "ui/settings/service_page.h"
#include "ui/settings/show_secret.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kelvarin {

using namespace page_ui;

namespace {

// Gives back the widget and its layout together, since a render needs both: rows go into the
// layout, and the widget goes to setPart. The margins are zero because the section's own layout
// already spaces the part.
QWidget* column(QWidget* parent, QVBoxLayout** layout) {
    auto* part = new QWidget(parent);
    auto* l = new QVBoxLayout(part);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    *layout = l;
    return part;
}

// The stretch after the widget takes the spare width, so a button keeps its natural size at the
// left edge instead of filling the column.
void addLeft(QVBoxLayout* layout, QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->addWidget(widget);
    row->addStretch(1);
    layout->addLayout(row);
}

// "What may it do?": yes for "Read only", no for "Read and change", none otherwise.
QFuture<std::optional<bool>> askReadOnly(QWidget* context) {
    using R = std::optional<bool>;
    // The handlers below share this one answer and more than one of them can run for the same
    // dialog: a button gives its value, then the closing gives an empty one. The result depends on
    // the first value given being the one that counts.
    auto once = makeAnswer<R>();
    QFuture<R> answer = once->future();
    auto give = [once](R value) { once->give(value); };
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        // With no overlay host there is nowhere to show the question, so the future is completed
        // at once with none. create() takes that the same way as a dismissed dialog and sends
        // nothing.
        give(R());
        return answer;
    }
    auto* card = new DialogCard(QStringLiteral("What may it do?"));
    card->body()->addWidget(
        text(card, QStringLiteral("A read-only token can look at your tasks but not change anything.")));
    QPushButton* readOnly = card->addButton(QStringLiteral("Read only"));
    readOnly->setProperty("kind", QStringLiteral("text"));
    QPushButton* change = card->addButton(QStringLiteral("Read and change"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    change->setFocus(Qt::PopupFocusReason);
    QObject::connect(readOnly, &QPushButton::clicked, overlay, [overlay, give] {
        // The value goes in before finish(), because closing the overlay gives an empty answer of
        // its own.
        give(R(true));
        overlay->finish();
    });
    QObject::connect(change, &QPushButton::clicked, overlay, [overlay, give] {
        give(R(false));
        overlay->finish();
    });
    // These two connections cover a dialog that goes away without a button press, whether
    // dismissed or destroyed. Without them the coroutine that awaits the answer would stay
    // suspended. The context object is qApp, so the handlers do not depend on the section that
    // asked.
    QObject::connect(overlay, &Overlay::closed, qApp, [give] { give(R()); });
    QObject::connect(overlay, &QObject::destroyed, qApp, [give] { give(R()); });
    return answer;
}

} // namespace

// ---- Calendar link

FeedSection::FeedSection(QWidget* parent)
    : IntegrationSection(
          parent, QStringLiteral("Calendar link"),
          QStringLiteral("A read-only link that shows your dated tasks in any calendar app (Google, "
                         "Apple, Outlook). It works one way: the calendar cannot change your "
                         "tasks.")) {
    setObjectName(QStringLiteral("feedSection"));
}

// Draws first, while m_enabled is still empty, so the progress bar is there during the request.
// The client must have been set before this, since fetch() uses it at once.
void FeedSection::start() {
    render();
    detach(fetch(), "calendar link:");
}

QCoro::Task<void> FeedSection::fetch() {
    // Taken before the first co_await, because the section can be destroyed while the coroutine is
    // suspended. After each wait the coroutines here test it before they touch a member or use the
    // section as a dialog's parent; a new co_await needs the same test after it.
    const Lifeline alive = lifeline();
    ServerCalls& c = calls();
    QCoro::Task<Reply<bool>> asking = c.call<bool>([](ServerApi& api) { return api.calendarFeedEnabled(); });
    Reply<bool> reply = co_await asking;
    // The answer only fills the unknown state: if m_enabled already has a value by now, that value
    // stays.
    if (!alive || m_enabled)
        co_return;
    // A failed question shows the section as if there were no link.
    m_enabled = reply.ok() && *reply.value;
    render();
}

// Draws one of three states from m_enabled: empty is not known yet and shows progress, true offers
// renewal and turning off, false offers creation. Each call builds a whole new part and setPart
// drops the old one, so no pointer to a button may be kept from one render to the next.
void FeedSection::render() {
    QVBoxLayout* layout = nullptr;
    QWidget* part = column(this, &layout);
    if (!m_enabled) {
        layout->addWidget(thinProgress(part));
    } else if (*m_enabled) {
        auto* buttons = new QWidget(part);
        auto* wrap = new WrapLayout(buttons);
        QPushButton* renew =
            button(buttons, QStringLiteral("Make a new link"), ButtonKind::outlined, PageIcon::renew);
        QPushButton* off = button(buttons, QStringLiteral("Turn off"), ButtonKind::outlined);
        // Passing true makes make() ask first, since a working link is about to be replaced. The
        // create button below passes false and goes straight to the server.
        connect(renew, &QPushButton::clicked, this, [this] { detach(make(true), "calendar link:"); });
        connect(off, &QPushButton::clicked, this, [this] { detach(turnOff(), "calendar link:"); });
        wrap->addWidget(renew);
        wrap->addWidget(off);
        layout->addWidget(buttons);
    } else {
        QPushButton* create =
            button(part, QStringLiteral("Create a calendar link"), ButtonKind::filled, PageIcon::link);
        connect(create, &QPushButton::clicked, this, [this] { detach(make(false), "calendar link:"); });
        addLeft(layout, create);
    }
    setPart(part);
}

// Creating and replacing use the same server call, createCalendarFeed; replace only adds the
// question in front of it. A "no" there ends the coroutine before anything is sent, so the present
// link is left alone.
QCoro::Task<void> FeedSection::make(bool replace) {
    const Lifeline alive = lifeline();
    if (replace) {
        QFuture<bool> asked =
            confirm(this, QStringLiteral("Replace the calendar link?"),
                    QStringLiteral("The old link stops working. Calendar apps using it need the new one."),
                    QStringLiteral("Replace"));
        const bool yes = co_await asked;
        if (!yes || !alive)
            co_return;
    }
    ServerCalls& c = calls();
    QCoro::Task<Reply<QUrl>> making = c.call<QUrl>([](ServerApi& api) { return api.createCalendarFeed(); });
    Reply<QUrl> reply = co_await making;
    if (!alive)
        co_return;
    if (!reply.ok()) {
        showMessage(this, serverFailureText(reply.error));
        co_return;
    }
    // The section is switched to its "on" state before the address is shown, because the wait for
    // that dialog lasts as long as the user keeps it open. Nothing of the section is used after
    // that last wait, so it needs no further test of alive.
    m_enabled = true;
    render();
    QFuture<void> shown = showSecret(
        this,
        QStringLiteral(
            "Add this address to a calendar app as a subscription (in Google Calendar: Other "
            "calendars, From URL). Anyone who has it can read your dated tasks, so keep it private. It "
            "is shown only now."),
        reply.value->toString(), QStringLiteral("Your calendar link"),
        QStringLiteral(
            "Subscribed calendars refresh on their own schedule, often every few hours, and cannot "
            "change your tasks."));
    co_await shown;
}

// m_enabled changes only after the server has confirmed the deletion, so until then the section
// goes on showing the link as present.
QCoro::Task<void> FeedSection::turnOff() {
    const Lifeline alive = lifeline();
    QFuture<bool> asked =
        confirm(this, QStringLiteral("Turn off the calendar link?"),
                QStringLiteral("Calendar apps using it stop updating."), QStringLiteral("Turn off"));
    const bool yes = co_await asked;
    if (!yes || !alive)
        co_return;
    ServerCalls& c = calls();
    QCoro::Task<Reply<void>> deleting = c.call<void>([](ServerApi& api) { return api.deleteCalendarFeed(); });
    Reply<void> reply = co_await deleting;
    if (!alive || !reply.ok())
        co_return;
    // Set to false and not reset: an empty value means "not known yet" and would draw a progress
    // bar with no request under way to end it.
    m_enabled = false;
    render();
}

// ---- API tokens

TokensSection::TokensSection(QWidget* parent)
    : IntegrationSection(parent, QStringLiteral("API access"),
                         QStringLiteral("Tokens let your own scripts read and change your tasks through the "
                                        "server's REST API.")) {
    setObjectName(QStringLiteral("tokensSection"));
}

void TokensSection::start() {
    reload();
}

// Each reload takes a new generation number, and its fetch carries that number along. If a reload
// with number 4 is followed by one with number 5 before the first answer is in, the fetch with 4
// finds m_generation at 5 and drops its answer, so an older list cannot overwrite a newer one.
// m_tokens is not cleared here, so the previous list stays visible meanwhile.
void TokensSection::reload() {
    const int generation = ++m_generation;
    render();
    detach(fetch(generation), "api tokens:");
}

QCoro::Task<void> TokensSection::fetch(int generation) {
    const Lifeline alive = lifeline();
    ServerCalls& c = calls();
    QCoro::Task<Reply<QList<Json>>> asking =
        c.call<QList<Json>>([](ServerApi& api) { return api.listApiTokens(); });
    Reply<QList<Json>> reply = co_await asking;
    if (!alive || generation != m_generation)
        co_return;
    // The list and the failure text share one member, so a failure replaces the list shown before
    // and a later success removes the failure.
    if (reply.ok())
        m_tokens = *reply.value;
    else
        m_tokens = serverFailureText(reply.error);
    render();
}

// The "New token" button is added whatever m_tokens holds, so a token can also be created while
// the list is loading or after it failed to load.
void TokensSection::render() {
    QVBoxLayout* layout = nullptr;
    QWidget* part = column(this, &layout);
    if (const auto* failure = std::get_if<QString>(&m_tokens))
        layout->addWidget(text(part, *failure, TextStyle::bodyMedium, Tone::error));
    if (const auto* tokens = std::get_if<QList<Json>>(&m_tokens)) {
        for (const Json& token : *tokens) {
            // A revoked token may still be in the server's list and is left out here. A missing or
            // non-boolean "revoked" counts as not revoked, so the token stays visible and can be
            // revoked.
            auto revoked = token.find("revoked");
            if (revoked != token.end() && revoked->is_boolean() && revoked->get<bool>())
                continue;
            auto ro = token.find("readOnly");
            // Anything but a boolean true counts as not read-only, so a token without this member
            // is labelled with the wider right, "Read and change".
            const bool readOnly = ro != token.end() && ro->is_boolean() && ro->get<bool>();
            const QString name = memberText(token, "name");
            QString subtitle = readOnly ? QStringLiteral("Read only") : QStringLiteral("Read and change");
            // Only the absence of "lastUsed" is shown; a token that has been used gets no addition
            // to its subtitle.
            if (!memberSet(token, "lastUsed"))
                subtitle += QStringLiteral(" · never used");
            ListRow row =
                listRow(part, readOnly ? PageIcon::eye : PageIcon::pencil, Tone::muted, name, subtitle);
            QToolButton* revoke = iconButton(row.row, PageIcon::trash, QStringLiteral("Revoke"));
            row.trailing->addWidget(revoke);
            // The id and name are captured as copies, because token refers into m_tokens, which a
            // later fetch replaces while this button may still exist.
            connect(revoke, &QToolButton::clicked, this, [this, id = memberText(token, "id"), name] {
                detach(this->revoke(id, name), "api tokens:");
            });
            layout->addWidget(row.row);
        }
    }
    QPushButton* create = button(part, QStringLiteral("New token"), ButtonKind::text, PageIcon::plus);
    connect(create, &QPushButton::clicked, this, [this] { detach(this->create(), "api tokens:"); });
    addLeft(layout, create);
    setPart(part);
}

// The parameters are taken by value on purpose: the coroutine outlives the click that started it,
// and a render during the confirmation can delete the button whose handler holds the originals.
// References would then dangle.
QCoro::Task<void> TokensSection::revoke(QString id, QString name) {
    const Lifeline alive = lifeline();
    QFuture<bool> asked =
        confirm(this, QStringLiteral("Revoke \"") + name + QStringLiteral("\"?"),
                QStringLiteral("Scripts using it stop working at once."), QStringLiteral("Revoke"));
    const bool yes = co_await asked;
    if (!yes || !alive)
        co_return;
    ServerCalls& c = calls();
    QCoro::Task<Reply<void>> revoking = c.call<void>([id](ServerApi& api) { return api.revokeApiToken(id); });
    Reply<void> reply = co_await revoking;
    // The row is not removed locally; the list is read again, so what is shown is the server's
    // state after the revocation.
    if (alive && reply.ok())
        reload();
}

// Asks for a name, then for the rights, and only then calls the server, so leaving either dialog
// creates nothing.
QCoro::Task<void> TokensSection::create() {
    const Lifeline alive = lifeline();
    QFuture<std::optional<QString>> named =
        promptText(this, QStringLiteral("New API token"), QStringLiteral("Create"),
                   QStringLiteral("What is it for? (for example: backup script)"));
    const std::optional<QString> typed = co_await named;
    // A name of blanks only, such as three spaces, is empty after trimming and ends the run just
    // as a cancelled dialog does. The optional is tested first because the next test dereferences
    // it.
    if (!typed || typed->trimmed().isEmpty() || !alive)
        co_return;
    const QString name = typed->trimmed();
    QFuture<std::optional<bool>> asked = askReadOnly(this);
    const std::optional<bool> readOnly = co_await asked;
    // Here an empty optional means the question was dismissed, while false is a real answer, "Read
    // and change". Testing the value instead of its presence would throw away that choice.
    if (!readOnly || !alive)
        co_return;
    const bool ro = *readOnly;
    ServerCalls& c = calls();
    QCoro::Task<Reply<QString>> creating =
        c.call<QString>([name, ro](ServerApi& api) { return api.createApiToken(name, ro); });
    Reply<QString> reply = co_await creating;
    if (!alive)
        co_return;
    if (!reply.ok()) {
        showMessage(this, serverFailureText(reply.error));
        co_return;
    }
    // reload() does not wait for its fetch, so the list can be refreshed behind the dialog that
    // shows the new token.
    reload();
    QFuture<void> shown = showSecret(this,
                                     QStringLiteral("Use it as \"Authorization: Bearer <token>\" on ") +
                                         calls().baseUri().toString() +
                                         QStringLiteral("/api/v1/tasks and the other API addresses. It is "
                                                        "shown only now."),
                                     *reply.value, QStringLiteral("Your API token"));
    co_await shown;
}

// ---- Webhooks and incoming hooks

namespace {
// These values reach act() as a plain int, since the enum is visible only in this file. act()
// tests for the first two and treats any other value as deleteHook, so a new entry needs its own
// branch there.
enum Act { reactivate, deleteWebhook, deleteHook };
}

WebhooksSection::WebhooksSection(QWidget* parent)
    : IntegrationSection(
          parent, QStringLiteral("Webhooks"),
          QStringLiteral("Let other systems know when tasks change, or let them add tasks. Every "
                         "call is signed.")) {
    setObjectName(QStringLiteral("webhooksSection"));
}

void WebhooksSection::start() {
    reload();
}

// The generation number works as in TokensSection::reload. m_load keeps its old content until the
// new answer is in, so after the first load a reload redraws the known lists rather than a
// progress bar.
void WebhooksSection::reload() {
    const int generation = ++m_generation;
    render();
    detach(fetch(generation), "webhooks:");
}

// Reads the outgoing and then the incoming hooks and writes m_load only once, with both lists or
// with one failure text, so render() does not meet a half-loaded state. The generation is tested
// after each of the two waits, because a reload can begin during either.
QCoro::Task<void> WebhooksSection::fetch(int generation) {
    const Lifeline alive = lifeline();
    ServerCalls& c = calls();
    // One list after the other: either failure fails the section.
    QCoro::Task<Reply<QList<Json>>> first =
        c.call<QList<Json>>([](ServerApi& api) { return api.listWebhooks(); });
    Reply<QList<Json>> webhooks = co_await first;
    if (!alive || generation != m_generation)
        co_return;
    // Ends here without asking for the incoming hooks, as their list would not be shown on its
    // own.
    if (!webhooks.ok()) {
        m_load = serverFailureText(webhooks.error);
        render();
        co_return;
    }
    QCoro::Task<Reply<QList<Json>>> second =
        c.call<QList<Json>>([](ServerApi& api) { return api.listInboundHooks(); });
    Reply<QList<Json>> hooks = co_await second;
    if (!alive || generation != m_generation)
        co_return;
    if (!hooks.ok())
        m_load = serverFailureText(hooks.error);
    else
        m_load = Lists{*webhooks.value, *hooks.value};
    render();
}

// Unlike the tokens section, this one offers its add buttons only once both lists are loaded;
// while loading or after a failure just the bar or the text is drawn.
void WebhooksSection::render() {
    QVBoxLayout* layout = nullptr;
    QWidget* part = column(this, &layout);
    if (const auto* failure = std::get_if<QString>(&m_load)) {
        layout->addWidget(text(part, *failure, TextStyle::bodyMedium, Tone::error));
    } else if (std::holds_alternative<std::monostate>(m_load)) {
        layout->addWidget(thinProgress(part));
    } else {
        const Lists& lists = std::get<Lists>(m_load);
        for (const Json& hook : lists.first) {
            // A missing or non-boolean "active" counts as switched off, which gives the row its
            // "Turn on again" button.
            auto a = hook.find("active");
            const bool active = a != hook.end() && a->is_boolean() && a->get<bool>();
            const QString id = memberText(hook, "id");
            // memberText also renders numbers, so an active hook whose lastStatus is the number
            // 200 reads "Last result: 200", and one with a null or missing lastStatus reads "Last
            // result: none yet". For an inactive hook the status is not looked at.
            const QString subtitle = active
                                         ? QStringLiteral("Last result: ") +
                                               (memberSet(hook, "lastStatus") ? memberText(hook, "lastStatus")
                                                                              : QStringLiteral("none yet"))
                                         : QStringLiteral("Switched off after repeated failures");
            ListRow row = listRow(part, active ? PageIcon::webhook : PageIcon::paused, Tone::muted,
                                  memberText(hook, "url"), subtitle);
            elide(row.title);
            if (!active) {
                QToolButton* play = iconButton(row.row, PageIcon::play, QStringLiteral("Turn on again"));
                row.trailing->addWidget(play);
                connect(play, &QToolButton::clicked, this,
                        [this, id] { detach(act(reactivate, id), "webhooks:"); });
            }
            QToolButton* remove = iconButton(row.row, PageIcon::trash, QStringLiteral("Delete"));
            row.trailing->addWidget(remove);
            connect(remove, &QToolButton::clicked, this,
                    [this, id] { detach(act(deleteWebhook, id), "webhooks:"); });
            layout->addWidget(row.row);
        }
        // Incoming hooks have no on or off state here, so their rows carry only a delete button,
        // and "lastUsed" is reduced to used or not.
        for (const Json& hook : lists.second) {
            const QString id = memberText(hook, "id");
            ListRow row = listRow(
                part, PageIcon::input, Tone::muted, QStringLiteral("Incoming: ") + memberText(hook, "name"),
                memberSet(hook, "lastUsed") ? QStringLiteral("Used") : QStringLiteral("Never used"));
            QToolButton* remove = iconButton(row.row, PageIcon::trash, QStringLiteral("Delete"));
            row.trailing->addWidget(remove);
            connect(remove, &QToolButton::clicked, this,
                    [this, id] { detach(act(deleteHook, id), "webhooks:"); });
            layout->addWidget(row.row);
        }
        auto* buttons = new QWidget(part);
        auto* wrap = new WrapLayout(buttons);
        QPushButton* out =
            button(buttons, QStringLiteral("Send events to…"), ButtonKind::text, PageIcon::plus);
        QPushButton* in =
            button(buttons, QStringLiteral("Accept tasks from…"), ButtonKind::text, PageIcon::plus);
        connect(out, &QPushButton::clicked, this, [this] { detach(addOutgoing(), "webhooks:"); });
        connect(in, &QPushButton::clicked, this, [this] { detach(addIncoming(), "webhooks:"); });
        wrap->addWidget(out);
        wrap->addWidget(in);
        layout->addWidget(buttons);
    }
    setPart(part);
}

// Runs the three row actions, which differ only in the call they make. No question comes first, so
// a click on delete goes straight to the server. The id is a copy because the row that supplied it
// can be deleted by a render while the call is under way.
QCoro::Task<void> WebhooksSection::act(int kind, QString id) {
    const Lifeline alive = lifeline();
    ServerCalls& c = calls();
    QCoro::Task<Reply<void>> acting = c.call<void>([kind, id](ServerApi& api) {
        return kind == reactivate      ? api.reactivateWebhook(id)
               : kind == deleteWebhook ? api.deleteWebhook(id)
                                       : api.deleteInboundHook(id);
    });
    Reply<void> reply = co_await acting;
    // The lists are read again only after a success; a failed action leaves the rows as they were.
    if (alive && reply.ok())
        reload();
}

// The address is only trimmed here. If the server refuses it, the reply carries the error, which
// is shown as a message, and the lists are not reloaded.
QCoro::Task<void> WebhooksSection::addOutgoing() {
    const Lifeline alive = lifeline();
    QFuture<std::optional<QString>> asked =
        promptText(this, QStringLiteral("Webhook address"), QStringLiteral("Add"),
                   QStringLiteral("https://hooks.example.com/kelvarin-hook"));
    const std::optional<QString> typed = co_await asked;
    if (!typed || typed->trimmed().isEmpty() || !alive)
        co_return;
    const QString address = typed->trimmed();
    ServerCalls& c = calls();
    QCoro::Task<Reply<QString>> creating =
        c.call<QString>([address](ServerApi& api) { return api.createWebhook(address); });
    Reply<QString> reply = co_await creating;
    if (!alive)
        co_return;
    if (!reply.ok()) {
        showMessage(this, serverFailureText(reply.error));
        co_return;
    }
    reload();
    // The reply to createWebhook is the signing secret, not an id, so it goes to the dialog and is
    // not stored in the section.
    QFuture<void> shown = showSecret(
        this,
        QStringLiteral("Vemra will POST JSON to that address when tasks are added, changed, completed or "
                       "deleted. Each call is signed with this secret (HMAC-SHA256 of \"timestamp.body\" "
                       "in the X-Kelvarin-Signature header). It is shown only now."),
        *reply.value, QStringLiteral("Webhook added"));
    co_await shown;
}

// Follows the same course as addOutgoing(), but the user types a name and the server supplies both
// the address and the secret.
QCoro::Task<void> WebhooksSection::addIncoming() {
    const Lifeline alive = lifeline();
    QFuture<std::optional<QString>> asked =
        promptText(this, QStringLiteral("Incoming webhook"), QStringLiteral("Create"),
                   QStringLiteral("What will call it? (for example: IFTTT)"));
    const std::optional<QString> typed = co_await asked;
    if (!typed || typed->trimmed().isEmpty() || !alive)
        co_return;
    const QString name = typed->trimmed();
    ServerCalls& c = calls();
    QCoro::Task<Reply<InboundHook>> creating =
        c.call<InboundHook>([name](ServerApi& api) { return api.createInboundHook(name); });
    Reply<InboundHook> reply = co_await creating;
    if (!alive)
        co_return;
    if (!reply.ok()) {
        showMessage(this, serverFailureText(reply.error));
        co_return;
    }
    reload();
    // Address and secret go into one text, parted by a blank line, because the other system needs
    // both and the dialog shows a single value.
    QFuture<void> shown = showSecret(
        this,
        QStringLiteral(
            "Another system can POST {\"text\": \"Buy milk tomorrow p1\"} to this address to add a task. "
            "Calls must be signed with the secret below (see the server README). It is shown only "
            "now."),
        reply.value->url.toString() + QStringLiteral("\n\nSecret: ") + reply.value->secret,
        QStringLiteral("Incoming webhook"));
    co_await shown;
}

} // namespace kelvarin
