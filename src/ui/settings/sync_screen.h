// `SyncScreen`: the page of the settings' sync row. While the device is not paired it
// shows the pairing form (server address, pairing code, this device's name); in every
// other state the device view: how sync stands, Sync now, Reset from server, Unpair, the
// user's devices on the server with a way to sign another one out, and the deletion of
// everything the user keeps on the server.
#pragma once

#include "ui/settings/service_page.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QLineEdit;

namespace kelvarin {

class SyncService;

// The hint of the empty server field. No public server is run, so it lies under a domain
// reserved for documentation and is never a value the form pairs with.
inline constexpr const char* kServerAddressHint = "https://sync.example.org";

// The name that fills the device field at first, so that the paired devices tell apart: the
// computer's host name, "this computer" when it has none. The user may change it before pairing.
[[nodiscard]] QString defaultDeviceName();
// Whether the pairing button may be pressed.
[[nodiscard]] bool pairingReady(const QString& address, const QString& code, bool busy);
// "never", "just now" (also for the future), "<n> min ago", "<n> h ago", "<n> days ago".
[[nodiscard]] QString agoText(const std::optional<QDateTime>& time, const QDateTime& now);

class SyncScreen : public ServicePage {
    Q_OBJECT
public:
    explicit SyncScreen(QWidget* parent);

private:
    void render();
    enum class Shown { none, unavailable, keyring, pairing, paired };
    Shown m_shown = Shown::none;
    SyncService* m_sync = nullptr;
};

} // namespace kelvarin
