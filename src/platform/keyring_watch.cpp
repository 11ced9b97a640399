/*
 * Forwards D-Bus registrations of the watched name as a signal; a name already owned at
 * construction gives none until it is registered again.
 */
#include "platform/keyring_watch.h"

namespace kelvarin {

KeyringWatch::KeyringWatch(QObject* parent)
    : KeyringWatch(QDBusConnection::sessionBus(), parent) {}

KeyringWatch::KeyringWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_watcher(QString::fromLatin1(serviceName), bus, QDBusServiceWatcher::WatchForRegistration) {
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &KeyringWatch::appeared);
}

} // namespace kelvarin
