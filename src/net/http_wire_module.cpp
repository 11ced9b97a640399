// The server client's network access, built as a module that the first client loads (see
// sync/http_wire.h): HTTP/1.1 over the toolkit's TCP and TLS sockets, one connection per call.
//
// The toolkit's own HTTP access reads a chunked or unframed body on a thread of its own for as
// long as bytes keep arriving: a fast server's gigabyte answer lands in memory whole before
// anyone here could say it is too large. Here a body is taken from the socket only while its
// reader keeps up, a bounded buffer at a time; the socket's own buffer is bounded too, so a
// reader that stops (or aborts at its cap) stops the server.
#include "sync/http_wire.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

namespace kelvarin::wire {

namespace {

// What the socket takes in ahead of the reader, and what the decoded body may hold unread.
constexpr qint64 kSocketBuffer = 256 * 1024;
constexpr qint64 kBodyBuffer = 1024 * 1024;
// A status, header or chunk line longer than this is no answer of a sync server.
constexpr qint64 kMaxLine = 16 * 1024;
constexpr int kMaxHeaders = 200;
// An upload is written while the socket holds less than this unsent.
constexpr qint64 kUploadAhead = 256 * 1024;
constexpr qint64 kUploadPiece = 64 * 1024;

class SocketReply;
using LiveSet = QSet<SocketReply*>;

class SocketReply final : public QObject, public Reply {
public:
    SocketReply(const Request& r, std::shared_ptr<LiveSet> live)
        : m_live(std::move(live))
        , m_head(r.verb == Request::Verb::head)
        , m_upload(r.verb == Request::Verb::put ? r.upload : nullptr)
        , m_uploadLength(r.length) {
        m_live->insert(this);
        m_request = requestHead(r);
        if (r.verb != Request::Verb::put)
            m_request += r.payload;
        const QUrl& url = r.url;
        const bool tls = url.scheme() == QStringLiteral("https");
        const quint16 port = quint16(url.port(tls ? 443 : 80));
        QSslSocket* secure = nullptr;
        if (tls)
            m_socket.reset(secure = new QSslSocket);
        else
            m_socket = std::make_unique<QTcpSocket>();
        m_socket->setReadBufferSize(kSocketBuffer);
        QObject::connect(m_socket.get(), &QAbstractSocket::readyRead, this, [this] { pump(); });
        QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, this, [this] { endOfStream(); });
        QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred, this,
                         [this](QAbstractSocket::SocketError e) {
                             if (e == QAbstractSocket::RemoteHostClosedError)
                                 endOfStream();
                             else
                                 fail(m_socket->errorString());
                         });
        QObject::connect(m_socket.get(), &QAbstractSocket::bytesWritten, this, [this] { pumpUpload(); });
        if (m_upload)
            QObject::connect(m_upload, &QIODevice::readyRead, this, [this] { pumpUpload(); });
        // Connected from the event loop, so that the reader watches before anything can happen.
        if (secure) {
            QObject::connect(secure, &QSslSocket::encrypted, this, [this] { sendRequest(); });
            QTimer::singleShot(0, this, [this, secure, host = url.host(), port] {
                if (m_done)
                    return; // aborted before it began
                if (!QSslSocket::supportsSsl()) {
                    fail(QStringLiteral("TLS is not available on this system"));
                    return;
                }
                secure->connectToHostEncrypted(host, port);
            });
        } else {
            QObject::connect(m_socket.get(), &QAbstractSocket::connected, this, [this] { sendRequest(); });
            QTimer::singleShot(0, this, [this, host = url.host(), port] {
                if (!m_done)
                    m_socket->connectToHost(host, port);
            });
        }
    }

    ~SocketReply() override {
        unwatch();
        m_live->remove(this);
        m_socket->disconnect(this);
        m_socket->abort();
    }

    void watch(std::function<void()> metaData, std::function<void()> bytes,
               std::function<void()> finished) override {
        m_onMeta = std::move(metaData);
        m_onBytes = std::move(bytes);
        m_onFinished = std::move(finished);
    }
    void unwatch() override {
        m_onMeta = {};
        m_onBytes = {};
        m_onFinished = {};
    }
    void abort() override { fail(QStringLiteral("Operation canceled")); }

    std::optional<int> status() const override {
        return m_headersDone ? std::optional<int>(m_status) : std::nullopt;
    }
    qint64 announcedLength() const override { return m_length > 0 ? m_length : 0; }
    qint64 bytesAvailable() const override { return m_body.size(); }
    QByteArray readAll() override {
        QByteArray out = std::exchange(m_body, {});
        // Room again: take in what waits in the socket, after the reader is done with this.
        if (!m_done)
            QTimer::singleShot(0, this, [this] { pump(); });
        return out;
    }
    Failure failure() const override { return m_error.isEmpty() ? Failure::none : Failure::other; }
    QString errorText() const override { return m_error; }

private:
    enum class Phase { status, headers, body, chunkSize, chunkData, chunkEnd, trailers, untilClose, done };

    static QByteArray requestHead(const Request& r) {
        QByteArray method;
        switch (r.verb) {
        case Request::Verb::get:
            method = "GET";
            break;
        case Request::Verb::head:
            method = "HEAD";
            break;
        case Request::Verb::put:
            method = "PUT";
            break;
        case Request::Verb::custom:
            method = r.method;
            break;
        }
        QByteArray target = r.url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (r.url.hasQuery())
            target += '?' + r.url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = r.url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (r.url.port() != -1)
            host += ':' + QByteArray::number(r.url.port());
        QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
        if (r.json)
            head += "content-type: application/json\r\n";
        if (r.verb == Request::Verb::put)
            head += "content-type: application/octet-stream\r\n";
        if (r.token)
            head += "authorization: Bearer " + r.token->toUtf8() + "\r\n";
        if (r.verb == Request::Verb::put)
            head += "Content-Length: " + QByteArray::number(r.length) + "\r\n";
        else if (r.verb == Request::Verb::custom)
            head += "Content-Length: " + QByteArray::number(r.payload.size()) + "\r\n";
        return head + "\r\n";
    }

    void sendRequest() {
        if (m_done)
            return;
        m_socket->write(std::exchange(m_request, {}));
        pumpUpload();
    }

    void pumpUpload() {
        if (m_done || !m_upload || m_sent >= m_uploadLength || !m_request.isEmpty() ||
            m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        while (m_sent < m_uploadLength && m_socket->bytesToWrite() < kUploadAhead) {
            const QByteArray piece = m_upload->read(std::min(kUploadPiece, m_uploadLength - m_sent));
            if (piece.isEmpty()) {
                if (m_upload->isSequential() && !m_upload->atEnd() && m_upload->isOpen())
                    return; // more comes with its readyRead
                fail(QStringLiteral("The file to send could not be read: ") + m_upload->errorString());
                return;
            }
            m_sent += piece.size();
            m_socket->write(piece);
        }
    }

    qsizetype waiting() const { return m_in.size() - m_inPos; }

    // Takes what the socket holds, while what waits unparsed stays within its bound.
    void fill() {
        if (m_inPos > 0 && m_inPos * 2 >= m_in.size()) {
            m_in.remove(0, m_inPos);
            m_inPos = 0;
        }
        const qint64 room = kSocketBuffer - waiting();
        if (room > 0 && m_socket->bytesAvailable() > 0)
            m_in += m_socket->read(room);
    }

    // One line without its line break, when a whole one has arrived.
    bool takeLine(QByteArray& line) {
        const qsizetype end = m_in.indexOf('\n', m_inPos);
        if (end < 0 || end - m_inPos > kMaxLine) {
            if (end >= 0 || waiting() > kMaxLine)
                fail(QStringLiteral("The server sent a line too long for an answer"));
            return false;
        }
        line = m_in.mid(m_inPos, end - m_inPos);
        m_inPos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        return true;
    }

    void headerLine(const QByteArray& line) {
        if (++m_headerCount > kMaxHeaders) {
            fail(QStringLiteral("The server sent too many headers"));
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(QStringLiteral("The server's answer is not HTTP"));
            return;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || (m_length >= 0 && m_length != n)) {
                fail(QStringLiteral("The server sent an unreadable length"));
                return;
            }
            m_length = n;
        } else if (name == "transfer-encoding") {
            m_chunked = value.toLower().trimmed().endsWith("chunked");
            m_encoded = true;
        }
    }

    void headersDone() {
        m_headersDone = true;
        const bool noBody =
            m_head || m_status == 204 || m_status == 304 || (m_status >= 100 && m_status < 200);
        if (noBody)
            m_phase = Phase::done;
        else if (m_encoded)
            m_phase = m_chunked ? Phase::chunkSize : Phase::untilClose;
        else if (m_length >= 0)
            m_phase = m_length == 0 ? Phase::done : Phase::body;
        else
            m_phase = Phase::untilClose;
        if (m_encoded)
            m_length = -1; // a length beside a transfer coding means nothing
        call(m_onMeta);
    }

    // Moves up to `limit` body bytes from the socket into the body; false when none waited.
    bool moveBody(qint64 limit) {
        const qint64 room = kBodyBuffer - m_body.size();
        const qint64 n = std::min({room, limit, qint64(waiting())});
        if (n <= 0)
            return false;
        m_body.append(m_in.constData() + m_inPos, n);
        m_inPos += n;
        m_bodyGrew = true;
        m_bodyRead += n;
        m_chunkLeft -= n;
        return true;
    }

    void pump() {
        if (m_done)
            return;
        QPointer<SocketReply> alive(this);
        m_bodyGrew = false;
        QByteArray line;
        bool progress = true;
        while (progress && !m_done) {
            progress = false;
            fill();
            switch (m_phase) {
            case Phase::status:
                if (takeLine(line)) {
                    progress = true;
                    if (line.isEmpty())
                        break; // a stray blank line before the status is tolerated
                    const QList<QByteArray> parts = line.split(' ');
                    bool ok = false;
                    const int code = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
                    if (!line.startsWith("HTTP/1.") || !ok || code < 100 || code > 999) {
                        fail(QStringLiteral("The server's answer is not HTTP"));
                        break;
                    }
                    m_status = code;
                    m_phase = Phase::headers;
                }
                break;
            case Phase::headers:
                if (takeLine(line)) {
                    progress = true;
                    if (!line.isEmpty()) {
                        headerLine(line);
                    } else if (m_status >= 100 && m_status < 200 && m_status != 101) {
                        // An interim answer: the real one follows.
                        m_phase = Phase::status;
                        m_length = -1;
                        m_encoded = m_chunked = false;
                        m_headerCount = 0;
                    } else {
                        headersDone();
                        if (!alive)
                            return;
                    }
                }
                break;
            case Phase::body:
                progress = moveBody(m_length - m_bodyRead);
                if (m_bodyRead >= m_length)
                    m_phase = Phase::done;
                break;
            case Phase::chunkSize:
                if (takeLine(line)) {
                    progress = true;
                    const qsizetype ext = line.indexOf(';');
                    const QByteArray size = (ext < 0 ? line : line.left(ext)).trimmed();
                    bool ok = false;
                    const qint64 n = size.toLongLong(&ok, 16);
                    if (!ok || n < 0 || size.size() > 15) {
                        fail(QStringLiteral("The server sent an unreadable chunk"));
                        break;
                    }
                    m_chunkLeft = n;
                    m_phase = n == 0 ? Phase::trailers : Phase::chunkData;
                }
                break;
            case Phase::chunkData:
                progress = moveBody(m_chunkLeft);
                if (m_chunkLeft == 0)
                    m_phase = Phase::chunkEnd;
                break;
            case Phase::chunkEnd:
                if (takeLine(line)) {
                    progress = true;
                    if (!line.isEmpty())
                        fail(QStringLiteral("The server sent an unreadable chunk"));
                    else
                        m_phase = Phase::chunkSize;
                }
                break;
            case Phase::trailers:
                if (takeLine(line)) {
                    progress = true;
                    if (line.isEmpty())
                        m_phase = Phase::done;
                }
                break;
            case Phase::untilClose:
                progress = moveBody(kBodyBuffer);
                break;
            case Phase::done:
                break;
            }
            if (m_phase == Phase::done && !m_done)
                finish();
        }
        if (!alive || m_done)
            return;
        if (m_eof && waiting() == 0 && m_socket->bytesAvailable() == 0) {
            if (m_phase == Phase::untilClose)
                finish();
            else
                fail(m_headersDone ? QStringLiteral("The connection closed before the answer ended")
                                   : QStringLiteral("Connection closed"));
            return;
        }
        if (m_bodyGrew)
            call(m_onBytes);
    }

    void endOfStream() {
        if (m_eof)
            return;
        m_eof = true;
        // What the closed socket still holds (within its bounded buffer) is kept for the reader.
        m_in += m_socket->readAll();
        pump();
    }

    void finish() {
        if (m_done)
            return;
        m_done = true;
        m_phase = Phase::done;
        m_socket->abort();
        QPointer<SocketReply> alive(this);
        if (m_bodyGrew)
            call(m_onBytes);
        if (alive)
            call(m_onFinished);
    }

    void fail(const QString& text) {
        if (m_done)
            return;
        m_done = true;
        m_error = text.isEmpty() ? QStringLiteral("Network error") : text;
        m_body.clear();
        m_socket->abort();
        call(m_onFinished);
    }

    // A callback may drop the callbacks or this reply's reader; it runs from a copy.
    static void call(const std::function<void()>& f) {
        if (auto copy = f)
            copy();
    }

    std::shared_ptr<LiveSet> m_live;
    std::unique_ptr<QTcpSocket> m_socket;
    // Raw bytes taken from the socket, read up to m_inPos.
    QByteArray m_in;
    qsizetype m_inPos = 0;
    QByteArray m_request;
    bool m_head;
    QPointer<QIODevice> m_upload;
    qint64 m_uploadLength;
    qint64 m_sent = 0;

    std::function<void()> m_onMeta;
    std::function<void()> m_onBytes;
    std::function<void()> m_onFinished;

    Phase m_phase = Phase::status;
    int m_status = 0;
    int m_headerCount = 0;
    bool m_headersDone = false;
    qint64 m_length = -1;
    bool m_encoded = false;
    bool m_chunked = false;
    qint64 m_chunkLeft = 0;
    qint64 m_bodyRead = 0;
    QByteArray m_body;
    bool m_bodyGrew = false;
    bool m_eof = false;
    bool m_done = false;
    QString m_error;
};

class SocketClient : public Client {
public:
    std::unique_ptr<Reply> send(const Request& r) override {
        return std::make_unique<SocketReply>(r, m_live);
    }

    void abortAll() override {
        const LiveSet replies = *m_live;
        for (SocketReply* reply : replies)
            if (m_live->contains(reply))
                reply->abort();
    }

private:
    std::shared_ptr<LiveSet> m_live = std::make_shared<LiveSet>();
};

} // namespace

} // namespace kelvarin::wire

extern "C" Q_DECL_EXPORT kelvarin::wire::Client* kelvarinMakeHttpClient() {
    return new kelvarin::wire::SocketClient();
}
