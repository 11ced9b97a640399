/*
 * Tracks the portal's colour scheme over the session bus. The constructor subscribes to changes
 * and then asks for the current value asynchronously; both answers are unwrapped and end in the
 * same setter, which signals only real changes. A failed read leaves the preference as it was.
 */
#include "ui/kit/system_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariant>

namespace kelvarin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant v) {
    // A doubly wrapped 1 takes two rounds to reach the number; the bound stops deeper nesting.
    // What cannot convert to a number gives 0, hence not dark.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}

} // namespace

SystemAppearance::SystemAppearance(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before the read leaves no gap in which a change could go unnoticed. The slot is
    // looked up by this text at run time, so its signature must match the declaration.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            setPrefersDark(unwrap(reply.value()) == 1);
        w->deleteLater();
    });
}

void SystemAppearance::setPrefersDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT changed(dark);
}

void SystemAppearance::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The signal covers other settings too, so both namespace and key must match.
    if (ns == kNamespace && key == kKey)
        setPrefersDark(unwrap(value.variant()) == 1);
}

} // namespace kelvarin
