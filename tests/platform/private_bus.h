// A D-Bus daemon of the test's own: a test that owns a well-known name (a fake desktop
// service) meets neither another test running in parallel nor the user's own session.
// Nothing is activated on it, so no desktop service starts by accident.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kelvarin::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // True when dbus-daemon is on the PATH at all; without it the bus cannot start.
    static bool available();
    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    // Why the bus did not start.
    [[nodiscard]] QString error() const { return m_error; }
    // What a process sets as DBUS_SESSION_BUS_ADDRESS to use this bus as its session bus.
    [[nodiscard]] const QString& address() const { return m_address; }
    // A new named connection to this bus; closed again when the bus goes.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

} // namespace kelvarin::test
