// A stand-in for the desktop's notification server, registered on a bus connection of
// its own, that records the calls it gets and can send the server's signals.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kelvarin::test {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    QList<Notification> notified;
    QList<uint> closed;
    int capabilityCalls = 0;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};

public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(timeout);
        notified.append({app, replaces, icon, summary, body, actions, hints});
        return replaces != 0 ? replaces : uint(100 + notified.size());
    }
    QStringList GetCapabilities() {
        ++capabilityCalls;
        return capabilities;
    }
    void CloseNotification(uint id) { closed.append(id); }
};

// A server that holds the name and never answers, as a hung one does.
class SilentNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    QStringList GetCapabilities() {
        setDelayedReply(true);
        return {};
    }
};

} // namespace kelvarin::test
