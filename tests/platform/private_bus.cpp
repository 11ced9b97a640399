/*
 * Runs a dbus-daemon process with a configuration written to a temporary folder, reads the address
 * it prints and opens named connections to it. The constructor does not throw: a failure leaves a
 * text in m_error and m_address empty, so a caller checks isRunning() before connect(). The
 * destructor closes the connections by name first and stops the process after that.
 */
#include "private_bus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace kelvarin::test {

namespace {

// A session bus that listens in its own folder, lets everyone own names and has no
// service folders, so nothing is ever activated.
QByteArray busConfig(const QString& dir) {
    // With unix:dir= the daemon picks the socket's name itself, which is why the address has to be
    // read from its output.
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=") +
           dir.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

} // namespace

bool PrivateBus::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
}

PrivateBus::PrivateBus() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus");
        return;
    }
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(busConfig(m_dir.path())) < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // Closing flushes the buffered text, so the daemon finds a complete file.
    config.close();
    // Error output passes through to the test's own; standard output stays readable here for the
    // address.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    // Generous: a loaded machine can take seconds to start a process.
    if (!m_daemon.waitForStarted(30000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    // Output can arrive in pieces, so this waits for a whole line and gives up when the process
    // ends or the time is over.
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running && !deadline.hasExpired())
        m_daemon.waitForReadyRead(int(deadline.remainingTime()));
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address");
    m_address = address;
}

PrivateBus::~PrivateBus() {
    // Qt keeps connections by name for the whole process. Left open, "kelvarin" would give the
    // next test its old connection to a dead bus.
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Killed if it ignores the polite request for five seconds; the wait below then collects
        // the ended process.
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name) {
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace kelvarin::test
