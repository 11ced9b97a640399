#include "sync/http_exchange.h"

#include "core/errors.h"
#include "core/sync_transport_exception.h"
#include "sync/transport.h"

#include <QNetworkReply>

namespace kelvarin::detail {

namespace {
constexpr qint64 kReadBufferBytes = 1024 * 1024;
}

PendingReply::PendingReply(QNetworkReply* reply, std::chrono::milliseconds headerWait,
                           std::chrono::milliseconds idle, std::chrono::milliseconds deadline)
    : m_reply(reply) {
    m_reply->setParent(this);
    // Unread bytes wait in the socket, not in memory: a slow reader slows the server.
    m_reply->setReadBufferSize(kReadBufferBytes);
    m_headerTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idle);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_headerTimer, &QTimer::timeout, this, &PendingReply::onTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &PendingReply::onTimeout);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &PendingReply::onTimeout);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_headers && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            m_headers = true;
            m_headerTimer.stop();
            m_idleTimer.start();
        }
        poke();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (m_headers)
            m_idleTimer.start();
        poke();
    });
    connect(m_reply, &QNetworkReply::finished, this, [this] {
        m_finished = true;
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
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void PendingReply::poke() {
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
    const auto e = m_reply->error();
    if (e == QNetworkReply::NoError)
        return false;
    if (m_timedOut)
        return true;
    // Errors Qt derives from an HTTP status are answers, not failures (400 maps to a protocol error).
    const bool hasStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const bool fromStatus =
        (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
        e == QNetworkReply::ProtocolInvalidOperationError ||
        (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
    return !(hasStatus && fromStatus);
}

void PendingReply::throwFailure() const {
    if (m_timedOut)
        throw SyncTransportException(QStringLiteral("The server did not answer in time"));
    throw SyncTransportException(QStringLiteral("Could not reach the server: ") +
                                 shortText(m_reply->errorString()));
}

QCoro::Task<void> PendingReply::headers() {
    while (!m_headers)
        co_await Wake{this};
    if (m_finished && failed())
        throwFailure();
    if (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throwFailure();
}

int PendingReply::status() const {
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QCoro::Task<QByteArray> PendingReply::readAll(qint64 cap) {
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > cap)
        throwTooLarge(cap);
    QByteArray body;
    while (auto chunk = co_await next()) {
        if (qint64(body.size()) + chunk->size() > cap)
            throwTooLarge(cap);
        body += *chunk;
    }
    co_return body;
}

void PendingReply::throwTooLarge(qint64 cap) {
    m_finished = true; // what follows of the answer is of no interest
    m_reply->disconnect(this);
    m_reply->abort();
    throw SyncTransportException(QStringLiteral("The server sent a reply larger than ") +
                                 QString::number(cap / (1024 * 1024)) + QStringLiteral(" MB"));
}

QCoro::Task<std::optional<QByteArray>> PendingReply::next() {
    // A reader that comes back after a pause has not let the server idle.
    if (!m_finished && m_headers)
        m_idleTimer.start();
    for (;;) {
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
