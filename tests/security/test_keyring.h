// A Secret Service of the test's own (gnome-keyring-daemon) on a bus of its own, that the
// test can stop and start again over the same stored keyring (as a desktop session does when
// its keyring daemon restarts), lock, or make refuse every new value while it still gives the
// stored ones (its default collection is then a locked one, and nobody answers the unlock
// prompt).
//
// The keyring's client binds to the first session bus it meets, once per process: a test
// that uses this must run alone in its process (ctest does so), see `usable`.
#pragma once

#include "platform/platform_fixture.h"
#include "platform/private_bus.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace kelvarin::test {

// The Secret Service's secret: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& a, const ServiceSecret& s) {
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}

inline const QDBusArgument& operator>>(const QDBusArgument& a, ServiceSecret& s) {
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

} // namespace kelvarin::test

Q_DECLARE_METATYPE(kelvarin::test::ServiceSecret)

namespace kelvarin::test {

class TestKeyring {
public:
    static constexpr const char* password = "throwaway-test-password";

    explicit TestKeyring(PrivateBus& bus)
        : m_bus(bus)
        , m_probe(bus.connect(QStringLiteral("keyring-probe"))) {
        qDBusRegisterMetaType<ServiceSecret>();
        for (const char* sub : {"data", "config", "cache", "run"})
            QDir(m_home.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~TestKeyring() { stop(); }

    // Skips the calling test unless a private keyring may be started and this process runs
    // it alone; then points this process's session bus at `bus`. False: skip.
    [[nodiscard]] static bool usable(std::string& why) {
        if (qEnvironmentVariable("KELVARIN_TEST_KEYRING") != QStringLiteral("1")) {
            why = "needs gnome-keyring-daemon (scripts/with-test-session.sh)";
            return false;
        }
        if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1) {
            why = "run this test alone (--gtest_filter), as ctest does";
            return false;
        }
        return true;
    }

    // True once the service's unlocked default collection is there.
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted(30000))
            return false;
        m_daemon.write(password);
        m_daemon.closeWriteChannel();
        return spinUntil([this] { return !defaultCollection().isEmpty(); }, 30000);
    }
    void stop() {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }

    // Locks the default collection, as the desktop does on a screen lock or at log-in
    // without the keyring's password.
    bool lock() {
        QDBusMessage call = serviceCall(QStringLiteral("Lock"));
        call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())});
        return m_probe.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // Unlocks the default collection with its password, as the user does at the keyring's prompt.
    bool unlock() {
        const QString session = openSession();
        if (session.isEmpty())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            service(), servicePath(), QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"));
        call << QVariant::fromValue(QDBusObjectPath(defaultCollection()))
             << QVariant::fromValue(
                    ServiceSecret{QDBusObjectPath(session), {}, password, QStringLiteral("text/plain")});
        return m_probe.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // From now on new values go to a collection that is locked: the stored ones still read.
    bool refuseWrites() {
        const QString session = openSession();
        if (session.isEmpty())
            return false;
        QDBusMessage create = QDBusMessage::createMethodCall(
            service(), servicePath(), QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("CreateWithMasterPassword"));
        create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                               QStringLiteral("Refusing")}}
               << QVariant::fromValue(ServiceSecret{QDBusObjectPath(session), {}, "another-password",
                                                    QStringLiteral("text/plain")});
        const QDBusMessage made = m_probe.call(create, QDBus::Block, 5000);
        if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty())
            return false;
        const QDBusObjectPath collection = made.arguments().first().value<QDBusObjectPath>();
        QDBusMessage alias = serviceCall(QStringLiteral("SetAlias"));
        alias << QStringLiteral("default") << QVariant::fromValue(collection);
        if (m_probe.call(alias, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage)
            return false;
        QDBusMessage lockIt = serviceCall(QStringLiteral("Lock"));
        lockIt << QVariant::fromValue(QList<QDBusObjectPath>{collection});
        return m_probe.call(lockIt, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    static QString service() { return QStringLiteral("org.freedesktop.secrets"); }
    static QString servicePath() { return QStringLiteral("/org/freedesktop/secrets"); }
    static QDBusMessage serviceCall(const QString& method) {
        return QDBusMessage::createMethodCall(service(), servicePath(),
                                              QStringLiteral("org.freedesktop.Secret.Service"), method);
    }

    QString defaultCollection() {
        if (m_daemon.state() != QProcess::Running)
            return {};
        QDBusMessage call = serviceCall(QStringLiteral("ReadAlias"));
        call << QStringLiteral("default");
        const QDBusMessage reply = m_probe.call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
        return path.startsWith(QStringLiteral("/org/freedesktop/secrets/collection/")) ? path : QString();
    }

    QString openSession() {
        QDBusMessage call = serviceCall(QStringLiteral("OpenSession"));
        call << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage reply = m_probe.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {};
        return reply.arguments().at(1).value<QDBusObjectPath>().path();
    }

    PrivateBus& m_bus;
    QDBusConnection m_probe;
    QTemporaryDir m_home;
    QProcess m_daemon;
};

// Points this process's session bus at a private bus for as long as it lives.
class SessionBusOf {
public:
    explicit SessionBusOf(const PrivateBus& bus)
        : m_before(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }
    ~SessionBusOf() { qputenv("DBUS_SESSION_BUS_ADDRESS", m_before); }
    SessionBusOf(const SessionBusOf&) = delete;
    SessionBusOf& operator=(const SessionBusOf&) = delete;

private:
    QByteArray m_before;
};

} // namespace kelvarin::test
