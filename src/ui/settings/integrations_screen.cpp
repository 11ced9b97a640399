/*
 * Builds the integrations page with its Google Calendar section, and holds helpers that the other
 * sections share. The page follows the sync state: unpaired it shows a hint, otherwise a column of
 * sections that receive the current server client on each render but are started once. The Google
 * section redraws itself whole from its status, message, busy and waiting members. Connecting
 * opens a web page from the server and then polls until the account is reported as connected or
 * the poll limit is reached. A generation number lets it drop status answers that a newer request
 * has overtaken.
 */
#include "ui/settings/integrations_screen.h"

#include "core/json.h"
#include "platform/coro.h"
#include "sync/sync_service.h"
#include "ui/kit/desktop_files.h"
#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/widgets.h"
#include "ui/settings/integrations_sections.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

namespace kelvarin {

using namespace page_ui;

namespace integrations {

namespace {
// A static inside a function gives setter and getter one shared value that is created on first
// use, so the order in which files are initialised does not matter. It starts at 3000 ms, one poll
// every three seconds.
std::chrono::milliseconds& interval() {
    static std::chrono::milliseconds value{3000};
    return value;
}
// Empty until a source is set, and timeZoneName() takes empty as "ask the system".
std::function<QByteArray()>& zoneSource() {
    static std::function<QByteArray()> source;
    return source;
}
} // namespace

// connectGoogle() reads the interval when it makes its timer, so a change here affects the next
// connection attempt and not a poll already running.
void setPollInterval(std::chrono::milliseconds value) {
    interval() = value;
}

std::chrono::milliseconds pollInterval() {
    return interval();
}

// Passing an empty function brings back the system's time zone.
void setTimeZoneSource(std::function<QByteArray()> source) {
    zoneSource() = std::move(source);
}

// Does not return an empty name: if the source or the system gives an empty id, the result is
// "UTC". The source is called anew each time, so a changed zone is picked up by the next
// connection.
QString timeZoneName() {
    const QByteArray id = zoneSource() ? zoneSource()() : QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

} // namespace integrations

// Gives display text for a member of any type: a string comes without its JSON quotes, while other
// values are written as JSON, so 200 becomes "200" and true becomes "true". Missing and null both
// give an empty text; use memberSet to tell them from an empty string.
QString memberText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return it->is_string() ? jsonText(*it) : writeJson(*it);
}

// Tests presence, not truth: false, 0 and an empty string all count as set, and only a missing or
// null member does not.
bool memberSet(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// ---- Section frame

IntegrationSection::IntegrationSection(QWidget* parent, const QString& title, const QString& intro)
    : QWidget(parent)
    , m_calls(new ServerCalls(this))
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 8, 0, 8);
    m_layout->setSpacing(10);
    // Title and intro are added once and stay at the top; setPart only exchanges what comes below
    // them.
    m_layout->addWidget(text(this, title, TextStyle::titleLarge));
    m_layout->addWidget(text(this, intro));
}

// Replaces the changing part of the section and takes charge of deleting the old one. Null leaves
// just the title and intro.
void IntegrationSection::setPart(QWidget* part) {
    if (m_part) {
        m_layout->removeWidget(m_part);
        // The old part lives on until the event loop deletes it, so it is hidden now or it would
        // show together with the new one. It must not be deleted directly: a render can run inside
        // the click handler of a button that belongs to this very part.
        m_part->hide();
        m_part->deleteLater();
    }
    m_part = part;
    if (part)
        m_layout->addWidget(part);
}

// ---- Google Calendar

namespace {

// Whether an address from the server is a web page the browser may get: absolute, http or
// https, with a host.
bool isWebAddress(const QUrl& address) {
    // QUrl stores the scheme in lower case, so comparing with lower-case names is enough. A bare
    // path fails for being relative, and a local file address for its scheme.
    const QString scheme = address.scheme();
    return address.isValid() && !address.isRelative() && !address.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// "Disconnect Google Calendar?" with its delete-calendar choice: the choice on yes, none on no.
QFuture<std::optional<bool>> askDisconnect(QWidget* context) {
    using R = std::optional<bool>;
    // Works like the dialog for token rights: a button answers first and the closing afterwards
    // offers an empty answer, so the first value has to be the one that counts.
    auto once = makeAnswer<R>();
    QFuture<R> answer = once->future();
    auto give = [once](R value) { once->give(value); };
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        // No overlay host means no question can be asked, and the empty answer makes disconnect()
        // stop without calling the server.
        give(R());
        return answer;
    }
    auto* card = new DialogCard(QStringLiteral("Disconnect Google Calendar?"));
    card->body()->addWidget(
        text(card, QStringLiteral("Vemra stops updating your calendar and forgets its access to Google.")));
    auto* check = new CheckRow(QStringLiteral("Also delete the \"Kelvarin\" calendar from Google"), card);
    QCheckBox* choice = check->box();
    card->body()->addWidget(check);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("Disconnect"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    ok->setFocus(Qt::PopupFocusReason);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, give] {
        give(R());
        overlay->finish();
    });
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay, give, choice] {
        // The box is read at the click, while the card still exists. Unticked gives a set optional
        // holding false, "disconnect but keep the calendar", which is not the same as the empty
        // answer of Cancel.
        give(R(choice->isChecked()));
        overlay->finish();
    });
    // A dialog dismissed or destroyed without a button counts as Cancel; otherwise the waiting
    // coroutine would not resume.
    QObject::connect(overlay, &Overlay::closed, qApp, [give] { give(R()); });
    QObject::connect(overlay, &QObject::destroyed, qApp, [give] { give(R()); });
    return answer;
}

} // namespace

GoogleSection::GoogleSection(QWidget* parent)
    : IntegrationSection(
          parent, QStringLiteral("Google Calendar"),
          QStringLiteral(
              "Tasks with a date appear as events in a calendar called \"Kelvarin\", and drag-and-drop "
              "of an event in Google moves the task. Only that calendar is touched: Vemra cannot see "
              "or change your other calendars.")) {
    setObjectName(QStringLiteral("googleSection"));
}

void GoogleSection::start() {
    reload();
}

// m_status is left as it is, so the known state stays on screen until the new answer arrives. The
// new generation number makes an earlier fetch discard its result.
void GoogleSection::reload() {
    const int generation = ++m_generation;
    render();
    detach(fetch(generation), "google status:");
}

QCoro::Task<void> GoogleSection::fetch(int generation) {
    const Lifeline alive = lifeline();
    ServerCalls& c = calls();
    QCoro::Task<Reply<GoogleStatus>> asking =
        c.call<GoogleStatus>([](ServerApi& api) { return api.googleStatus(); });
    Reply<GoogleStatus> reply = co_await asking;
    // Besides a later reload, a successful poll also raises m_generation, so a status asked for
    // before the connection was made is dropped here.
    if (!alive || generation != m_generation)
        co_return;
    if (reply.ok())
        m_status = *reply.value;
    else
        m_status = serverFailureText(reply.error);
    render();
}

// Draws the section from its members alone, so each change of state must be followed by a call.
// m_status is a failure text, nothing yet, or a status; a status is tested for configured first
// and connected second, and the connect button is what remains. The message, if there is one, goes
// below any of these.
void GoogleSection::render() {
    auto* part = new QWidget(this);
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (const auto* failure = std::get_if<QString>(&m_status)) {
        column->addWidget(text(part, *failure, TextStyle::bodyMedium, Tone::error));
    } else if (std::holds_alternative<std::monostate>(m_status)) {
        column->addWidget(thinProgress(part));
    } else {
        const GoogleStatus& status = std::get<GoogleStatus>(m_status);
        if (!status.configured) {
            QVBoxLayout* inner = nullptr;
            QFrame* box = card(part, &inner);
            inner->addWidget(
                text(box,
                     QStringLiteral("Your server is not set up for Google yet. The person who runs "
                                    "it needs a Google \"OAuth client\" and to start the server with "
                                    "its id and secret. The steps are in the server README, under "
                                    "Google Calendar."),
                     TextStyle::bodyMedium, Tone::muted));
            column->addWidget(box);
        } else if (status.connected) {
            const QString subtitle =
                status.lastSync
                    ? QStringLiteral("Last synced ") +
                          status.lastSync->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                          QStringLiteral(" · time zone ") + status.timeZone.value_or(QString())
                    : QStringLiteral("Not synced yet");
            ListRow row = status.needsReconnect
                              ? listRow(part, PageIcon::linkOff, Tone::error,
                                        QStringLiteral("Google needs you to sign in again"), subtitle)
                              : listRow(part, PageIcon::checkCircle, Tone::green, QStringLiteral("Connected"),
                                        subtitle);
            if (!status.needsReconnect) {
                // Green 500 of the Material palette, not the due-today green.
                // Both marks cleared, or the page's next recolouring draws it in a scheme colour.
                row.icon->setProperty("pageTone", QVariant());
                row.icon->setProperty("pageIcon", QVariant());
                row.icon->setPixmap(
                    pageIcon(PageIcon::checkCircle, QColor::fromRgba(0xFF4CAF50), 24).pixmap(24));
            }
            column->addWidget(row.row);
            // When a new sign-in is needed the row above already says so, and the server's last
            // error is left out.
            if (status.lastError && !status.needsReconnect)
                column->addWidget(text(part, *status.lastError, TextStyle::bodyMedium, Tone::error));
            auto* buttons = new QWidget(part);
            auto* wrap = new WrapLayout(buttons);
            if (status.needsReconnect) {
                QPushButton* again =
                    button(buttons, QStringLiteral("Connect again"), ButtonKind::filled, PageIcon::refresh);
                // Disabled both while a request runs and while the browser page is awaited, so
                // that a second attempt cannot be started on top of the first.
                again->setEnabled(!m_busy && !m_waiting);
                connect(again, &QPushButton::clicked, this,
                        [this] { detach(connectGoogle(), "google connect:"); });
                wrap->addWidget(again);
            } else {
                QPushButton* now =
                    button(buttons, QStringLiteral("Sync now"), ButtonKind::filled, PageIcon::sync);
                now->setEnabled(!m_busy);
                connect(now, &QPushButton::clicked, this, [this] { detach(syncNow(), "google sync:"); });
                wrap->addWidget(now);
            }
            QPushButton* off = button(buttons, QStringLiteral("Disconnect"), ButtonKind::outlined);
            connect(off, &QPushButton::clicked, this, [this] { detach(disconnect(), "google disconnect:"); });
            wrap->addWidget(off);
            column->addWidget(buttons);
        } else {
            QPushButton* go = button(part,
                                     m_waiting ? QStringLiteral("Waiting for Google…")
                                               : QStringLiteral("Connect Google Calendar"),
                                     ButtonKind::filled, PageIcon::calendar);
            go->setObjectName(QStringLiteral("connectGoogle"));
            // m_busy covers the request for the address and m_waiting the polling after it; the
            // button has to stay disabled through both.
            go->setEnabled(!m_busy && !m_waiting);
            setSpinning(go, m_waiting);
            connect(go, &QPushButton::clicked, this, [this] { detach(connectGoogle(), "google connect:"); });
            auto* row = new QHBoxLayout;
            row->addWidget(go);
            row->addStretch(1);
            column->addLayout(row);
        }
    }
    if (m_message) {
        QLabel* message = text(part, *m_message);
        message->setObjectName(QStringLiteral("googleMessage"));
        column->addWidget(message);
    }
    setPart(part);
}

// Ends the present poll and may be called when there is none. Requests still under way hold their
// own reference to the Poll, so its timer pointer is cleared as well as m_poll: that is how they
// learn that the timer is gone. The count is kept in m_lastPolls before the reference is dropped.
void GoogleSection::stopPoll() {
    if (m_poll) {
        m_lastPolls = m_poll->count;
        if (m_poll->timer)
            m_poll->timer->deleteLater();
        m_poll->timer = nullptr;
    }
    m_poll.reset();
}

// Gets the sign-in address from the server, opens it in the browser and starts polling, as the
// result of the sign-in reaches the section only through the server's status. m_busy is held from
// here to the end, and the coroutine then leaves either a message or m_waiting set.
QCoro::Task<void> GoogleSection::connectGoogle() {
    const Lifeline alive = lifeline();
    m_busy = true;
    m_message.reset();
    render();
    const QString zone = integrations::timeZoneName();
    ServerCalls& c = calls();
    QCoro::Task<Reply<QUrl>> asking =
        c.call<QUrl>([zone](ServerApi& api) { return api.googleConnectUrl(zone); });
    Reply<QUrl> reply = co_await asking;
    if (!alive)
        co_return;
    bool opened = false;
    if (reply.ok() && isWebAddress(*reply.value)) {
        // Only a web page from the server goes to the browser.
        QFuture<bool> opening = DesktopFiles::current().openAddress(*reply.value);
        // Opening may also fail by an exception carried in the future. It is turned into the plain
        // "not opened" case, because leaving the coroutine here would keep m_busy set and the
        // buttons disabled.
        try {
            opened = co_await opening;
        } catch (...) {
            opened = false;
        }
        if (!alive)
            co_return;
    }
    // The server's own failure is reported first. The next branch then covers both a browser that
    // did not open and an address that isWebAddress turned down, as opened is still false in that
    // case.
    if (!reply.ok()) {
        m_message = serverFailureText(reply.error);
    } else if (!opened) {
        m_message = QStringLiteral("Could not open the browser.");
    } else {
        m_waiting = true;
        // An earlier poll is ended before the new one is stored, so that its timer does not go on
        // running beside the new one.
        stopPoll();
        auto poll = std::make_shared<Poll>();
        // The section is the timer's parent, so the ticks end with the section even if nobody
        // stops them.
        auto* timer = new QTimer(this);
        timer->setInterval(integrations::pollInterval());
        poll->timer = timer;
        m_poll = poll;
        // Each tick carries the Poll it belongs to, so a late answer can be told from those of a
        // newer poll. Ticks are counted, not answers: if the server takes longer than the
        // interval, several requests are under way at once.
        connect(timer, &QTimer::timeout, this, [this, poll] {
            ++poll->count;
            detach(pollOnce(poll), "google poll:");
        });
        timer->start();
    }
    m_busy = false;
    render();
}

// A failed request or an account not yet connected is no error here; the next tick simply asks
// again. Only a working connection or the limit ends the wait.
QCoro::Task<void> GoogleSection::pollOnce(std::shared_ptr<Poll> poll) {
    const Lifeline alive = lifeline();
    ServerCalls& c = calls();
    QCoro::Task<Reply<GoogleStatus>> asking =
        c.call<GoogleStatus>([](ServerApi& api) { return api.googleStatus(); });
    Reply<GoogleStatus> reply = co_await asking;
    if (!alive)
        co_return;
    // needsReconnect has to be false too: when connecting again, the server can still report the
    // old account as connected, and the wait would end before the user has signed in.
    if (reply.ok() && reply.value->connected && !reply.value->needsReconnect) {
        // The pointer is null if the poll was stopped while this request was under way.
        if (poll->timer)
            poll->timer->stop();
        if (poll == m_poll)
            stopPoll();
        m_waiting = false;
        ++m_generation; // a status request still under way must not replace this answer
        m_status = *reply.value;
        render();
        co_return;
    }
    // The limit counts ticks, so the waiting time is about kMaxPolls times the interval. The
    // comparison with m_poll makes this happen once, as further late answers find m_poll already
    // reset. The connect button is then enabled again.
    if (poll->count >= integrations::kMaxPolls && poll == m_poll) {
        stopPoll();
        m_waiting = false;
        render();
    }
}

// The server's reply to a sync is a text, which is shown as it is below the status.
QCoro::Task<void> GoogleSection::syncNow() {
    const Lifeline alive = lifeline();
    m_busy = true;
    m_message.reset();
    render();
    ServerCalls& c = calls();
    QCoro::Task<Reply<QString>> asking = c.call<QString>([](ServerApi& api) { return api.googleSyncNow(); });
    Reply<QString> reply = co_await asking;
    if (!alive)
        co_return;
    if (reply.ok()) {
        m_message = *reply.value;
        // Reads the status again for the new sync time. Its first render still finds m_busy set,
        // so the button stays disabled until the render at the end.
        reload();
    } else {
        m_message = serverFailureText(reply.error);
    }
    m_busy = false;
    render();
}

// Within this class the name hides QObject::disconnect, so an unqualified call here starts the
// Google dialog instead of removing signal connections.
QCoro::Task<void> GoogleSection::disconnect() {
    const Lifeline alive = lifeline();
    QFuture<std::optional<bool>> asked = askDisconnect(this);
    const std::optional<bool> choice = co_await asked;
    // Only the empty answer stops here; false goes on and disconnects without deleting the
    // calendar.
    if (!choice || !alive)
        co_return;
    const bool deleteCalendar = *choice;
    ServerCalls& c = calls();
    QCoro::Task<Reply<void>> off =
        c.call<void>([deleteCalendar](ServerApi& api) { return api.googleDisconnect(deleteCalendar); });
    Reply<void> reply = co_await off;
    if (!alive)
        co_return;
    if (reply.ok()) {
        reload();
    } else {
        m_message = serverFailureText(reply.error);
        render();
    }
}

// ---- The page

// The column of sections; made once and kept while the page lives.
class IntegrationsScreen::Body : public QWidget {
public:
    explicit Body(QWidget* parent)
        : QWidget(parent) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* column = nullptr;
        m_area = scrollingColumn(this, &column);
        m_area->setObjectName(QStringLiteral("integrations"));
        outer->addWidget(m_area);
        QWidget* inner = m_area->widget();
        // The sections are children of the scroll area's inner widget, which owns them; the
        // members are plain pointers that last as long as this body.
        google = new GoogleSection(inner);
        feed = new FeedSection(inner);
        tokens = new TokensSection(inner);
        webhooks = new WebhooksSection(inner);
        column->addWidget(google);
        column->addWidget(divider(inner));
        column->addWidget(feed);
        column->addWidget(divider(inner));
        column->addWidget(tokens);
        column->addWidget(divider(inner));
        column->addWidget(webhooks);
        column->addStretch(1);
    }

    // A fresh client for every section; the first one starts their requests.
    void build(SyncService& sync) {
        // Without a client the column is hidden and nothing is started. m_started stays false
        // then, so a later call with a client still starts the sections.
        const bool paired = sync.api() != nullptr;
        m_area->setVisible(paired);
        if (!paired)
            return;
        // The clients are set before the start below, since start() sends its request at once.
        // They are set again on later calls too, while the sections keep their lists, messages and
        // polls.
        google->setApi(sync.api());
        feed->setApi(sync.api());
        tokens->setApi(sync.api());
        webhooks->setApi(sync.api());
        if (!m_started) {
            m_started = true;
            google->start();
            feed->start();
            tokens->start();
            webhooks->start();
        }
    }

    GoogleSection* google;
    FeedSection* feed;
    TokensSection* tokens;
    WebhooksSection* webhooks;

private:
    QScrollArea* m_area;
    bool m_started = false;
};

IntegrationsScreen::IntegrationsScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Calendar and integrations")) {
    setObjectName(QStringLiteral("integrationsScreen"));
    // May be null, in which case the page stays on its hint; the tests of m_sync below depend on
    // that.
    m_sync = AppScope::of(this).sync;
    Rebuilder* rebuilder = followCatalog(this, [this] { render(); });
    if (m_sync)
        connect(m_sync, &SyncService::changed, rebuilder, &Rebuilder::request);
    // Drawn once directly, because the rebuilder acts only on later changes.
    render();
}

// Exchanges the page's content only when pairing changes, so that an ordinary sync event does not
// throw away loaded lists or a running Google poll. Going from paired to unpaired puts up the
// hint, and pairing again makes a new Body, whose sections load from the start.
void IntegrationsScreen::render() {
    const bool connected = m_sync && m_sync->state() != SyncState::unpaired;
    // m_built forces the first pass, as m_connected may by chance already equal the state found
    // then, and the page would stay without content.
    if (!m_built || connected != m_connected) {
        m_built = true;
        m_connected = connected;
        if (!connected) {
            setBody(
                centredText(this, QStringLiteral("These connect through your sync server. Set up sync first "
                                                 "(Settings, Sync), then come back here.")));
            return;
        }
        setBody(new Body(this));
    }
    // While unpaired the content is the hint and the cast gives null, so m_sync is dereferenced
    // only when a Body exists, which was made with m_sync set.
    if (auto* body = dynamic_cast<Body*>(this->body()))
        body->build(*m_sync);
}

} // namespace kelvarin
