// Tells when the desktop's Secret Service takes its name on the session bus: a keyring
// daemon that starts after the app (the app starts at log-in, often first) or starts again.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace kelvarin {

class KeyringWatch : public QObject {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "org.freedesktop.secrets";

    // On the session bus.
    explicit KeyringWatch(QObject* parent = nullptr);
    KeyringWatch(const QDBusConnection& bus, QObject* parent);

Q_SIGNALS:
    void appeared();

private:
    QDBusServiceWatcher m_watcher;
};

} // namespace kelvarin
