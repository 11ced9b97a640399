// The server client's network access over the toolkit's network library, built as a module
// that the first client loads (see sync/http_wire.h).
#include "sync/http_wire.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <utility>

namespace kelvarin::wire {

namespace {

// Unread bytes wait in the socket, not in memory: a slow reader slows the server.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

QNetworkRequest makeRequest(const Request& r) {
    QNetworkRequest req(r.url);
    // The bearer token must never travel to another origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (r.json)
        req.setRawHeader("content-type", "application/json");
    if (r.token)
        req.setRawHeader("authorization", "Bearer " + r.token->toUtf8());
    return req;
}

class NetworkReply : public Reply {
public:
    explicit NetworkReply(QNetworkReply* reply)
        : m_reply(reply) {
        // Owned here, so that it outlives the manager while its reader holds it.
        m_reply->setParent(nullptr);
        m_reply->setReadBufferSize(kReadBufferBytes);
    }
    ~NetworkReply() override {
        unwatch();
        if (!m_reply->isFinished())
            m_reply->abort();
        delete m_reply;
    }

    void watch(std::function<void()> metaData, std::function<void()> bytes,
               std::function<void()> finished) override {
        m_watch = std::make_unique<QObject>();
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_watch.get(), std::move(metaData));
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_watch.get(), std::move(bytes));
        QObject::connect(m_reply, &QNetworkReply::finished, m_watch.get(), std::move(finished));
    }
    void unwatch() override { m_watch.reset(); }
    void abort() override { m_reply->abort(); }

    std::optional<int> status() const override {
        const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid())
            return std::nullopt;
        return code.toInt();
    }
    qint64 announcedLength() const override {
        return m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    }
    qint64 bytesAvailable() const override { return m_reply->bytesAvailable(); }
    QByteArray readAll() override { return m_reply->readAll(); }

    Failure failure() const override {
        const auto e = m_reply->error();
        if (e == QNetworkReply::NoError)
            return Failure::none;
        // 400 maps to a protocol error.
        const bool fromStatus =
            (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
            e == QNetworkReply::ProtocolInvalidOperationError ||
            (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
        return fromStatus ? Failure::status : Failure::other;
    }
    QString errorText() const override { return m_reply->errorString(); }

private:
    QNetworkReply* m_reply;
    // The context of the watching connections: gone, they are gone.
    std::unique_ptr<QObject> m_watch;
};

class NetworkClient : public Client {
public:
    NetworkClient() { m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

    std::unique_ptr<Reply> send(const Request& r) override {
        QNetworkRequest req = makeRequest(r);
        QNetworkReply* reply = nullptr;
        switch (r.verb) {
        case Request::Verb::get:
            reply = m_manager.get(req);
            break;
        case Request::Verb::head:
            reply = m_manager.head(req);
            break;
        case Request::Verb::put:
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
            req.setHeader(QNetworkRequest::ContentLengthHeader, r.length);
            reply = m_manager.put(req, r.upload);
            break;
        case Request::Verb::custom:
            reply = m_manager.sendCustomRequest(req, r.method, r.payload);
            break;
        }
        m_replies.removeIf([](const QPointer<QNetworkReply>& p) { return !p || p->isFinished(); });
        m_replies.append(reply);
        return std::make_unique<NetworkReply>(reply);
    }

    void abortAll() override {
        const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
        for (const QPointer<QNetworkReply>& reply : replies) {
            if (reply && !reply->isFinished())
                reply->abort();
        }
    }

private:
    QNetworkAccessManager m_manager;
    QList<QPointer<QNetworkReply>> m_replies;
};

} // namespace

} // namespace kelvarin::wire

extern "C" Q_DECL_EXPORT kelvarin::wire::Client* kelvarinMakeHttpClient() {
    return new kelvarin::wire::NetworkClient();
}
