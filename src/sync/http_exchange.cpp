/*
 * Turns the callbacks of a wire::Reply into something a coroutine can await. The callbacks and
 * timers set flags and wake the one stored waiter; headers() and next() then look at the flags
 * again and go on, wait once more or throw. As there is a single waiter slot, these calls must run
 * one after another, with headers() first.
 */
#include "sync/http_exchange.h"

#include "core/errors.h"
#include "core/sync_transport_exception.h"
#include "sync/transport.h"

namespace kelvarin::detail {

PendingReply::PendingReply(std::unique_ptr<wire::Reply> reply, std::chrono::milliseconds headerWait,
                           std::chrono::milliseconds idle, std::chrono::milliseconds deadline)
    : m_reply(std::move(reply)) {
    m_headerTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idle);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_headerTimer, &QTimer::timeout, this, &PendingReply::onTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &PendingReply::onTimeout);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &PendingReply::onTimeout);
    m_reply->watch(
        [this] {
            // The first status ends the header wait and starts the idle limit. A call without a
            // status leaves the header timer running.
            if (!m_headers && m_reply->status()) {
                m_headers = true;
                m_headerTimer.stop();
                m_idleTimer.start();
            }
            poke();
        },
        [this] {
            // Arriving bytes restart the idle limit, but the deadline timer is never restarted, so
            // a slow trickle still ends there.
            if (m_headers)
                m_idleTimer.start();
            poke();
        },
        [this] {
            m_finished = true;
            // Set even if no status came, so that the loop in headers() ends and can report the
            // failure.
            m_headers = true;
            m_headerTimer.stop();
            m_idleTimer.stop();
            m_deadlineTimer.stop();
            poke();
        });
    m_headerTimer.start(headerWait);
    m_deadlineTimer.start(deadline);
}

PendingReply::~PendingReply() {
    if (!m_finished) {
        // The finished signal of an abort must not resume anyone any more.
        m_waiter = {};
        m_reply->unwatch();
        m_reply->abort();
    }
}

void PendingReply::poke() {
    // The slot is emptied before resuming because the resumed coroutine may store itself again. It
    // may also destroy this object, so callers do nothing after poke().
    if (auto h = std::exchange(m_waiter, {}))
        h.resume();
}

void PendingReply::onTimeout() {
    if (m_finished)
        return;
    m_timedOut = true;
    m_reply->abort(); // emits finished, which wakes the waiter
}

bool PendingReply::failed() const {
    const wire::Failure e = m_reply->failure();
    // Decides whether an ended answer is an error: a 404 with its status is an answer, while a
    // time-out is a failure even after the status arrived.
    if (e == wire::Failure::none)
        return false;
    if (m_timedOut)
        return true;
    // Errors derived from an HTTP status are answers, not failures.
    return !(m_reply->status() && e == wire::Failure::status);
}

void PendingReply::throwFailure() const {
    if (m_timedOut)
        throw SyncTransportException(QStringLiteral("The server did not answer in time"));
    if (m_reply->failure() == wire::Failure::tooLarge)
        throw SyncTransportException(tooLargeText(m_cap));
    throw SyncTransportException(QStringLiteral("Could not reach the server: ") +
                                 shortText(m_reply->errorText()));
}

QCoro::Task<void> PendingReply::headers() {
    while (!m_headers)
        co_await Wake{this};
    if (m_finished && failed())
        throwFailure();
    if (!m_reply->status())
        throwFailure();
}

int PendingReply::status() const {
    return m_reply->status().value_or(0);
}

QCoro::Task<QByteArray> PendingReply::readAll(qint64 cap) {
    // Kept so that throwFailure() can name the limit if the network module stops the body itself.
    m_cap = cap;
    const qint64 announced = m_reply->announcedLength();
    if (announced > cap)
        throwTooLarge(cap);
    QByteArray body;
    while (auto chunk = co_await next()) {
        // Counted as well as announced, since the length is 0 when it is unknown or the body is
        // compressed. The test comes before appending, so `body` never grows past `cap`.
        if (qint64(body.size()) + chunk->size() > cap)
            throwTooLarge(cap);
        body += *chunk;
    }
    co_return body;
}

void PendingReply::throwTooLarge(qint64 cap) {
    // Also makes a timer that still fires return early in onTimeout(), and spares the destructor a
    // second abort.
    m_finished = true; // what follows of the answer is of no interest
    m_reply->unwatch();
    m_reply->abort();
    throw SyncTransportException(tooLargeText(cap));
}

QString PendingReply::tooLargeText(qint64 cap) {
    return QStringLiteral("The server sent a reply larger than ") + QString::number(cap / (1024 * 1024)) +
           QStringLiteral(" MB");
}

QCoro::Task<std::optional<QByteArray>> PendingReply::next() {
    // A reader that comes back after a pause has not let the server idle.
    if (!m_finished && m_headers)
        m_idleTimer.start();
    for (;;) {
        // Bytes left after a good end are handed out before the end is reported; after a failure
        // they are withheld and the failure is thrown.
        if (m_reply->bytesAvailable() > 0 && !(m_finished && failed()))
            co_return m_reply->readAll();
        if (m_finished) {
            if (failed())
                throwFailure();
            co_return std::nullopt;
        }
        co_await Wake{this};
    }
}

} // namespace kelvarin::detail
