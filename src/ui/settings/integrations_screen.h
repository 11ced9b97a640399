// `IntegrationsScreen`: "Calendar and integrations", the features of the user's sync server:
// the Google Calendar link-up, the read-only calendar link, API tokens, and outgoing and
// incoming webhooks. Every section talks to the server through the paired device's
// `ServerApi`; each page rebuild hands the sections a fresh client for the same server,
// and the sections keep what they loaded.
#pragma once

#include "ui/settings/service_page.h"

#include <QByteArray>

#include <chrono>
#include <functional>

namespace kelvarin {

class SyncService;

namespace integrations {
inline constexpr int kMaxPolls = 60;
// How often a connect asks whether Google is linked (3 s; shorter in tests).
void setPollInterval(std::chrono::milliseconds interval);
[[nodiscard]] std::chrono::milliseconds pollInterval();
// The system's zone name (empty when it cannot be had); tests replace it.
void setTimeZoneSource(std::function<QByteArray()> source);
[[nodiscard]] QString timeZoneName();
} // namespace integrations

class IntegrationsScreen : public ServicePage {
    Q_OBJECT
public:
    explicit IntegrationsScreen(QWidget* parent);

private:
    void render();
    class Body;
    SyncService* m_sync = nullptr;
    bool m_connected = false;
    bool m_built = false;
};

} // namespace kelvarin
