// The desktop's light/dark preference, for the "system" theme mode: the freedesktop
// appearance portal's "color-scheme" (1 = prefer dark), read once and followed while the
// portal announces changes. Without a session bus or portal it stays light.
#pragma once

#include <QDBusVariant>
#include <QObject>

namespace kelvarin {

class SystemAppearance : public QObject {
    Q_OBJECT
public:
    explicit SystemAppearance(QObject* parent = nullptr);
    [[nodiscard]] bool prefersDark() const { return m_dark; }
    // For tests and platforms without the portal.
    void setPrefersDark(bool dark);

Q_SIGNALS:
    void changed(bool prefersDark);

private Q_SLOTS:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool m_dark = false;
};

} // namespace kelvarin
