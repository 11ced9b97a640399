#include "platform/toast_backend.h"

#include "core/clock.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QHash>
#include <QPromise>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace kelvarin {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key the protocol gives a press on the notification itself.
const QString kDefaultAction = QStringLiteral("default");
// The start waits for the server's first answer: a hung server must not hold the window for
// the bus's own 25 s. A server started on demand answers well within this.
constexpr int kFirstAnswerMs = 5000;

QDBusMessage notificationsCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
} // namespace

QString escapeBodyMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// ---- ToastScheduler

ToastScheduler::ToastScheduler(Fire fire, QObject* parent)
    : QObject(parent)
    , m_fire(std::move(fire)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ToastScheduler::check);
}

void ToastScheduler::add(const Toast& toast, const QDateTime& at) {
    m_pending.removeIf([&](const Pending& p) { return p.toast.id == toast.id; });
    if (at <= Clock::now()) {
        arm();
        m_fire(toast);
        return;
    }
    const auto pos = std::upper_bound(m_pending.begin(), m_pending.end(), at,
                                      [](const QDateTime& a, const Pending& p) { return a < p.at; });
    m_pending.insert(pos, Pending{toast, at});
    arm();
}

void ToastScheduler::remove(int id) {
    if (m_pending.removeIf([&](const Pending& p) { return p.toast.id == id; }) > 0)
        arm();
}

void ToastScheduler::clear() {
    m_pending.clear();
    m_timer.stop();
}

void ToastScheduler::check() {
    const QDateTime now = Clock::now();
    QList<Toast> due;
    while (!m_pending.isEmpty() && m_pending.front().at <= now)
        due.append(m_pending.takeFirst().toast);
    arm();
    for (const Toast& toast : due)
        m_fire(toast);
}

void ToastScheduler::arm() {
    if (m_pending.isEmpty()) {
        m_timer.stop();
        return;
    }
    const qint64 wait = Clock::now().msecsTo(m_pending.front().at);
    m_timer.start(int(std::clamp<qint64>(wait, 0, maxWaitMs)));
}

// ---- DBusToastBackend

class DBusToastBackend::Private {
public:
    Private(DBusToastBackend* q, const QDBusConnection& bus)
        : q(q)
        , bus(bus)
        , scheduler([q](const Toast& t) { q->show(t); })
        , watcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange) {}

    // A new owner is a new server: the ids of the old one mean nothing any more, and the
    // toasts that came due while no server ran are shown by it.
    void setOwner(const QString& name) {
        if (name == owner)
            return;
        if (!owner.isEmpty()) {
            issued.clear();
            shown.clear();
        }
        owner = name;
        if (name.isEmpty())
            return;
        reachable = true;
        askCapabilities(name);
        const QList<Toast> due = waiting.values();
        waiting.clear();
        for (const Toast& toast : due)
            q->show(toast);
    }

    // Asked of the server itself (its unique name), so that the answer is about that server.
    void askCapabilities(const QString& server) {
        auto* watch =
            new QDBusPendingCallWatcher(bus.asyncCall(QDBusMessage::createMethodCall(
                                            server, kPath, kInterface, QStringLiteral("GetCapabilities"))),
                                        q);
        QObject::connect(watch, &QDBusPendingCallWatcher::finished, q,
                         [this, server](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *w;
                             if (!reply.isError() && !reply.value().contains(QStringLiteral("body-markup")))
                                 plainServer = server;
                         });
    }
    // Escaped unless the server showing it said it renders no markup.
    [[nodiscard]] bool escapeFor() const { return owner.isEmpty() || owner != plainServer; }

    DBusToastBackend* q;
    QDBusConnection bus;
    ToastIdentity identity;
    ToastScheduler scheduler;
    QDBusServiceWatcher watcher;
    QString owner;
    // The server (by its unique name) that said it renders no markup. Bodies hold other
    // people's text (comments in shared projects): any other server gets them escaped, also
    // one that takes the name after that server went.
    QString plainServer;
    // Until asking for the server's capabilities failed: no server runs and none can be
    // started. A server that takes the name later makes it true again; one that leaves does
    // not make it false, as a server started on demand may quit when idle.
    bool reachable = true;
    // Bumped by cancel(id) for that toast, so that a reply to an earlier Notify closes what it
    // opened: a toast taken back before the server answered is known by no server id yet.
    QHash<int, quint64> cancels;
    QHash<uint, Toast> issued; // server id -> toast
    QHash<int, uint> shown;    // toast id -> server id
    // Toasts that found no server to show them, by toast id: a reminder that comes due while
    // the server restarts is shown once one takes the name, unless it was taken back before.
    QHash<int, Toast> waiting;
};

DBusToastBackend::DBusToastBackend(QObject* parent)
    : DBusToastBackend(QDBusConnection::sessionBus(), parent) {}

DBusToastBackend::DBusToastBackend(const QDBusConnection& bus, QObject* parent)
    : ToastBackend(parent)
    , d(std::make_unique<Private>(this, bus)) {
    connect(&d->watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { d->setOwner(newOwner); });
}

DBusToastBackend::~DBusToastBackend() = default;

QFuture<void> DBusToastBackend::initialize(const ToastIdentity& identity) {
    d->identity = identity;
    // Any sender: onActionInvoked itself checks that it is the owner of the service name.
    d->bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(onActionInvoked(QDBusMessage)));
    d->bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(onNotificationClosed(QDBusMessage)));

    QDBusMessage ownerCall = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ownerCall << kService;
    auto* ownerWatch = new QDBusPendingCallWatcher(d->bus.asyncCall(ownerCall), this);
    connect(ownerWatch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> reply = *w;
        if (!reply.isError() && d->owner.isEmpty())
            d->setOwner(reply.value());
    });

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* capsWatch = new QDBusPendingCallWatcher(
        d->bus.asyncCall(notificationsCall("GetCapabilities"), kFirstAnswerMs), this);
    connect(capsWatch, &QDBusPendingCallWatcher::finished, this, [this, promise](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            qWarning().noquote() << "Desktop notifications unavailable:" << reply.error().message();
            if (d->owner.isEmpty())
                d->reachable = false;
        } else if (!reply.value().contains(QStringLiteral("body-markup"))) {
            d->plainServer = reply.reply().service();
        }
        promise->finish();
    });
    return promise->future();
}

bool DBusToastBackend::canShow() const {
    return d->reachable;
}

void DBusToastBackend::show(const Toast& toast) {
    QStringList actions;
    if (toast.payload)
        actions << kDefaultAction << QStringLiteral("Open");
    for (const ToastButton& button : toast.buttons)
        actions << button.argument << button.label;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), d->identity.aumid}};
    const uint replaces = d->shown.value(toast.id, 0);

    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    // The icon installed with the launcher entry, by its name.
    call << d->identity.displayName << replaces << d->identity.aumid << toast.title
         << (d->escapeFor() ? escapeBodyMarkup(toast.body) : toast.body) << actions << hints << int(-1);
    auto* watch = new QDBusPendingCallWatcher(d->bus.asyncCall(call), this);
    const quint64 cancels = d->cancels.value(toast.id);
    const QString sentTo = d->owner;
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, toast, replaces, cancels, sentTo](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    const QDBusError error = reply.error();
                    const bool noServer =
                        error.type() == QDBusError::ServiceUnknown ||
                        error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
                    if (noServer && cancels == d->cancels.value(toast.id)) {
                        // A server that took the name meanwhile shows it now, else the next one.
                        if (d->owner.isEmpty() || d->owner == sentTo)
                            d->waiting.insert(toast.id, toast);
                        else
                            show(toast);
                        return;
                    }
                    qWarning().noquote() << "Could not show a notification:" << error.message();
                    return;
                }
                const uint serverId = reply.value();
                if (d->owner.isEmpty())
                    d->setOwner(reply.reply().service());
                if (cancels != d->cancels.value(toast.id)) {
                    QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"));
                    close << serverId;
                    d->bus.asyncCall(close);
                    return;
                }
                if (replaces != 0 && replaces != serverId)
                    d->issued.remove(replaces);
                d->issued.insert(serverId, toast);
                d->shown.insert(toast.id, serverId);
            });
}

void DBusToastBackend::schedule(const Toast& toast, const QDateTime& at) {
    d->scheduler.add(toast, at);
}

void DBusToastBackend::cancel(int id) {
    d->scheduler.remove(id);
    d->waiting.remove(id);
    ++d->cancels[id];
    const auto shown = d->shown.constFind(id);
    if (shown == d->shown.constEnd())
        return;
    const uint serverId = *shown;
    d->shown.erase(shown);
    d->issued.remove(serverId);
    QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"));
    close << serverId;
    d->bus.asyncCall(close);
}

void DBusToastBackend::cancelPending(int id) {
    d->scheduler.remove(id);
}

void DBusToastBackend::cancelPending() {
    d->scheduler.clear();
}

void DBusToastBackend::onActionInvoked(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (d->owner.isEmpty() || message.service() != d->owner || args.size() != 2)
        return;
    const uint serverId = args[0].toUInt();
    const QString key = args[1].toString();
    const auto it = d->issued.constFind(serverId);
    if (it == d->issued.constEnd())
        return;
    if (key == kDefaultAction) {
        if (it->payload)
            Q_EMIT responded(ToastResponse{it->payload, QString()});
        return;
    }
    const bool ours = std::any_of(it->buttons.begin(), it->buttons.end(),
                                  [&](const ToastButton& b) { return b.argument == key; });
    if (ours)
        Q_EMIT responded(ToastResponse{key, key});
}

void DBusToastBackend::onNotificationClosed(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (d->owner.isEmpty() || message.service() != d->owner || args.isEmpty())
        return;
    const uint serverId = args[0].toUInt();
    const auto it = d->issued.constFind(serverId);
    if (it == d->issued.constEnd())
        return;
    if (d->shown.value(it->id) == serverId)
        d->shown.remove(it->id);
    d->issued.erase(it);
}

// ---- LoggingToastBackend

QFuture<void> LoggingToastBackend::initialize(const ToastIdentity& identity) {
    qInfo().noquote() << "No session bus: notifications of" << identity.displayName << "go to the log only";
    return QtFuture::makeReadyFuture();
}

// By id and moment only: titles and bodies are the user's tasks and other people's comments,
// and the log is read by whoever reads the session's output, also while the app is locked.
void LoggingToastBackend::show(const Toast& toast) {
    qInfo().noquote() << "Notification" << toast.id << "would show now";
}

void LoggingToastBackend::schedule(const Toast& toast, const QDateTime& at) {
    qInfo().noquote() << "Notification" << toast.id << "would show at" << at.toString(Qt::ISODate);
}

void LoggingToastBackend::cancel(int) {}

void LoggingToastBackend::cancelPending(int) {}

void LoggingToastBackend::cancelPending() {}

std::unique_ptr<ToastBackend> makeToastBackend(QObject* parent) {
    if (QDBusConnection::sessionBus().isConnected())
        return std::make_unique<DBusToastBackend>(parent);
    return std::make_unique<LoggingToastBackend>(parent);
}

} // namespace kelvarin
