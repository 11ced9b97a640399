/*
 * Turns failures of server calls into text and cuts running calls off from views that are going
 * away. The flag behind a Lifeline is shared, so a resumed flow can still read it after its
 * ServerCalls or LifelineAnchor has been destroyed.
 */
#include "ui/settings/server_calls.h"

#include "core/errors.h"
#include "core/sync_transport_exception.h"
#include "ui/kit/feedback.h"

namespace kelvarin {

// `error` must hold an exception, since rethrowing a null pointer is undefined. A text "disk
// full\ndetails" ends as "Something went wrong: disk full".
QString serverFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyncTransportException& e) {
        return e.message();
    } catch (...) {
        const QString text = failureMessage(std::current_exception(), QStringLiteral("unknown error"));
        const qsizetype n = text.indexOf(QLatin1Char('\n'));
        return QStringLiteral("Something went wrong: ") + (n < 0 ? text : text.left(n));
    }
}

// A default-made lifeline has no flag and counts as cut.
bool Lifeline::shown() const {
    return m_alive && *m_alive && isShown(m_widget);
}

ServerCalls::ServerCalls(QWidget* owner)
    : QObject(owner)
    , m_owner(owner)
    , m_state(std::make_shared<State>()) {}

ServerCalls::~ServerCalls() {
    // Cut first: the aborted calls resume their flows right here.
    *m_state->alive = false;
    // Moved out before the loop, because a flow resumed by abort() may start another call, and
    // track() would then change the vector being walked.
    const std::vector<std::weak_ptr<ServerApi>> clients = std::move(m_state->clients);
    for (const std::weak_ptr<ServerApi>& weak : clients) {
        if (std::shared_ptr<ServerApi> api = weak.lock())
            api->abort();
    }
    m_state->newest.reset();
}

void ServerCalls::setApi(std::unique_ptr<ServerApi> api) {
    m_state->newest = std::shared_ptr<ServerApi>(std::move(api));
}

QUrl ServerCalls::baseUri() const {
    return m_state->newest ? m_state->newest->baseUri() : QUrl();
}

// Drops expired clients, then adds this one unless it is listed, so a client with several calls is
// aborted once.
void ServerCalls::State::track(const std::shared_ptr<ServerApi>& api) {
    std::erase_if(clients, [](const std::weak_ptr<ServerApi>& w) { return w.expired(); });
    for (const std::weak_ptr<ServerApi>& w : clients) {
        if (w.lock() == api)
            return;
    }
    clients.push_back(api);
}

LifelineAnchor::LifelineAnchor(QWidget* owner)
    : QObject(owner)
    , m_owner(owner) {}

LifelineAnchor::~LifelineAnchor() {
    *m_alive = false;
}

} // namespace kelvarin
