/*
 * Carries out the HTTP calls to the sync server and turns each outcome into a value or an
 * exception. JSON calls run through `send` into `sendText`, which checks the status and parses the
 * reply, and the callers then pick out the keys they need. Blob calls build their own requests,
 * because they stream or skip bodies. Both paths get the token from `bearer` and the network from
 * `client`, so an unusable token or an absent network module fails before anything is sent. The
 * last functions turn a typed address into the base URL that `uri` extends.
 */
#include "sync/transport.h"

#include "core/format_exception.h"
#include "core/sync_transport_exception.h"
#include "sync/http_exchange.h"
#include "sync/http_wire.h"
#include "sync/transport_internal.h"

#include <QBuffer>
#include <QDebug>
#include <QIODevice>
#include <QRegularExpression>

namespace kelvarin {

using detail::PendingReply;

namespace {

// Thrown together with the flag `true`, which the other failures here leave out.
const QString kSignedOut = QStringLiteral("This device was signed out by the server");

QString answered(int status) {
    return QStringLiteral("The server answered ") + QString::number(status);
}

// The reply's `message` when the body is a JSON object that carries a non-blank one.
std::optional<QString> messageOf(const QByteArray& body) {
    // The body of a refusal may be anything, such as a proxy's HTML page. A parse failure is
    // swallowed so that the caller can still report the status.
    try {
        const Json v = parseJsonUtf8(body);
        if (v.is_object()) {
            auto it = v.find("message");
            if (it != v.end() && it->is_string()) {
                QString text = jsonText(*it);
                if (!text.trimmed().isEmpty())
                    return text;
            }
        }
    } catch (const KelvarinException&) {
    }
    return std::nullopt;
}

// The `error` text of a 401 body; the empty text when there is none or the body is unreadable.
QString errorOf(const QByteArray& body) {
    // `sendText` takes the empty text as a sign-out, so a 401 with an unreadable body counts as
    // one too.
    try {
        const Json v = parseJsonUtf8(body);
        if (v.is_object()) {
            auto it = v.find("error");
            if (it != v.end() && it->is_string())
                return jsonText(*it);
        }
    } catch (const KelvarinException&) {
    }
    return {};
}

bool isBlobHash(const QString& hash) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(hash).hasMatch();
}

// Refuses by exception while the request is still being built, so the blob calls fail before the
// network is used.
QString blobPath(const QString& hash) {
    if (!isBlobHash(hash))
        throw SyncTransportException(QStringLiteral("Bad blob hash"));
    return QStringLiteral("/v1/blobs/") + hash;
}

// Deletion waits for the event loop: a coroutine resumed from the reply's own signal may drop the
// reply while that signal is still being delivered.
struct PendingDeleter {
    void operator()(PendingReply* p) const { p->deleteLater(); }
};
using PendingPtr = std::unique_ptr<PendingReply, PendingDeleter>;

} // namespace

QCoro::Task<SyncResponse> MemoryTransport::sync(SyncRequest) {
    // The `co_return` below is never reached, but it makes this a coroutine: the exception travels
    // in the task and appears when it is awaited, not at the call.
    throw UnsupportedOperationException(QStringLiteral("No server"));
    co_return SyncResponse{};
}

namespace detail {

// For example, "Host not\n found, try again" becomes "Host not found".
QString shortText(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString one = text;
    one.replace(spaces, QStringLiteral(" "));
    const int comma = one.indexOf(QLatin1Char(','));
    return comma < 0 ? one : one.left(comma);
}

// The pattern must cover the whole text, so a trailing line break fails. "abc==" passes; "", "=="
// and "a=b" do not.
bool isBearerToken(const QString& token) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9\\-._~+/]+=*")));
    return re.match(token).hasMatch();
}

// "a/b" becomes "a%2Fb" and so stays one segment. Dots are not escaped by percent-encoding, which
// is why the dot segments have to be refused.
QString pathSegment(const QString& id) {
    if (id.isEmpty() || id == QStringLiteral(".") || id == QStringLiteral(".."))
        throw SyncTransportException(QStringLiteral("This id cannot be sent to the server: \"") + id +
                                     QStringLiteral("\""));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

Json requireObject(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object())
        throw unexpected(key);
    return *it;
}

QString requireText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        throw unexpected(key);
    return jsonText(*it);
}

// A missing key and an explicit null both give nothing; a value of another type is still an error.
std::optional<QString> optionalText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw unexpected(key);
    return jsonText(*it);
}

// One element that is not an object fails the whole list, while an empty array gives an empty
// list.
QList<Json> requireObjectList(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array())
        throw unexpected(key);
    QList<Json> out;
    for (const Json& e : *it) {
        if (!e.is_object())
            throw unexpected(key);
        out.append(e);
    }
    return out;
}

// Lenient, unlike the require functions: a missing key, the number 1 or the text "true" all count
// as false.
bool isTrue(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// A missing, textual or fractional value gives nothing instead of failing the reply.
std::optional<QDateTime> epochSeconds(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer())
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(it->get<qint64>());
}

FormatException unexpected(const char* key) {
    return FormatException(QStringLiteral("The server sent something unexpected: ") +
                           QString::fromLatin1(key) + QStringLiteral(" is missing or of the wrong type"));
}

} // namespace detail

ServerApi::ServerApi(QUrl baseUri, std::optional<QString> token, ServerTimeouts timeouts)
    : m_baseUri(std::move(baseUri))
    , m_token(std::move(token))
    , m_timeouts(timeouts)
    , m_client(wire::makeClient(m_unavailable)) {}

ServerApi::~ServerApi() {
    // The waiting calls resume here and fail before the manager goes.
    abort();
}

// The destructor comes through here too, so an absent client is passed over, where `client` would
// throw.
void ServerApi::abort() {
    if (m_client)
        m_client->abortAll();
}

// Without a held token the result is empty even when `authorize` is set; the call then goes out
// without authorization and the server decides.
std::optional<QString> ServerApi::bearer(bool authorize) const {
    if (!authorize || !m_token)
        return std::nullopt;
    // Anything else would travel as header lines of its own: such a token was never the server's.
    if (!detail::isBearerToken(*m_token))
        throw SyncTransportException(kSignedOut, true);
    return m_token;
}

wire::Client& ServerApi::client() {
    if (!m_client)
        throw SyncTransportException(QStringLiteral("Could not reach the server: ") + m_unavailable);
    return *m_client;
}

QUrl ServerApi::uri(const QString& encodedPath) const {
    QUrl u = m_baseUri;
    // The base path "/app" and "/v1/me" give "/app/v1/me". Both halves are already encoded, and
    // tolerant mode keeps escapes such as %2F; decoded mode would escape their percent signs
    // again. The base path must not end in a slash, or the joint would have two.
    u.setPath(m_baseUri.path(QUrl::FullyEncoded) + encodedPath, QUrl::TolerantMode);
    return u;
}

namespace {

wire::Request makeRequest(wire::Request::Verb verb, const QUrl& url, const std::optional<QString>& token,
                          bool json) {
    wire::Request req;
    req.verb = verb;
    req.url = url;
    req.token = token;
    req.json = json;
    return req;
}

} // namespace

QCoro::Task<Json> ServerApi::send(QByteArray method, QString encodedPath, std::optional<Json> body, int ok,
                                  bool authorize) {
    // An empty payload means no body. An empty JSON object does not collide with that, since it is
    // written as "{}".
    QByteArray payload;
    if (body)
        payload = writeJsonUtf8(*body);
    co_return co_await sendText(std::move(method), std::move(encodedPath), std::move(payload), ok, authorize);
}

QCoro::Task<Json> ServerApi::sendText(QByteArray method, QString encodedPath, QByteArray payload, int ok,
                                      bool authorize) {
    const std::optional<QString> token = bearer(authorize);
    wire::Client& network = client();
    // Everything but a GET without a body is sent as a custom verb under its method name, a DELETE
    // without a body included.
    const bool plainGet = payload.isEmpty() && method == "GET";
    wire::Request req = makeRequest(plainGet ? wire::Request::Verb::get : wire::Request::Verb::custom,
                                    uri(encodedPath), token, true);
    req.method = method;
    req.payload = payload;
    req.maxBody = kMaxReplyBytes;
    PendingPtr reply(
        new PendingReply(network.send(req), m_timeouts.answer, m_timeouts.idle, m_timeouts.request));
    co_await reply->headers();
    const int status = reply->status();
    // The body is read before the status is judged, because the reason for a 401 and the server's
    // own message are in it.
    const QByteArray answer = co_await reply->readAll(kMaxReplyBytes);

    // A 401 signs the device out only if a token was sent and the body names no other error. Any
    // other 401, such as one for a pairing call, falls through to the last throw and shows the
    // server's message.
    if (status == 401 && token) {
        const QString error = errorOf(answer);
        if (error.isEmpty() || error == QStringLiteral("unauthorized"))
            throw SyncTransportException(kSignedOut, true);
    }
    // Only the exact status passes: a 200 fails where 204 is expected. A 204 has no body and gives
    // {}.
    if (status == ok) {
        if (answer.isEmpty())
            co_return Json::object();
        Json value;
        try {
            value = parseJsonUtf8(answer);
        } catch (const JsonSyntaxException& e) {
            // The parser's words quote the reply, which may be a token or a secret: the log
            // names the call and the reply's size only.
            qWarning().noquote() << "server reply to" << method << encodedPath << "is no JSON ("
                                 << answer.size() << "bytes)";
            throw FormatException(
                QStringLiteral("The server sent something unexpected: the reply is not valid JSON"));
        }
        // An array or a bare value becomes {}, so callers can look up keys at once; a required key
        // then fails as missing.
        co_return value.is_object() ? value : Json::object();
    }
    throw SyncTransportException(messageOf(answer).value_or(answered(status)));
}

QCoro::Task<SyncResponse> ServerApi::sync(SyncRequest request) {
    const QString path = QStringLiteral("/v1/sync");
    // Outside the `try`, so that sign-outs and network failures pass unchanged; only a reply that
    // does not fit a sync response is reworded.
    const Json reply = co_await sendText("POST", path, request.toJsonUtf8());
    try {
        co_return SyncResponse::fromJson(reply);
    } catch (const SyncFormatException& e) {
        throw SyncTransportException(QStringLiteral("The server sent something unexpected: ") + e.message());
    }
}

QCoro::Task<PairingInfo> ServerApi::pair(QString code, QString deviceName) {
    const QString path = QStringLiteral("/v1/pair");
    const Json body = Json{{"code", toStd(code)}, {"deviceName", toStd(deviceName)}};
    // Sent without a token, so a 401 here is reported as an ordinary refusal and not as a
    // sign-out.
    const Json reply = co_await send("POST", path, body, 200, false);
    PairingInfo info;
    // A token that `bearer` would later refuse is rejected now, before the caller can store it.
    // `deviceId` must be present although its value is dropped.
    info.token = detail::requireText(reply, "token");
    if (!detail::isBearerToken(info.token))
        throw detail::unexpected("token");
    (void)detail::requireText(reply, "deviceId");
    info.userName = detail::requireText(reply, "userName");
    info.userId = detail::optionalText(reply, "userId");
    co_return info;
}

QCoro::Task<MeInfo> ServerApi::me() {
    const QString path = QStringLiteral("/v1/me");
    const Json reply = co_await send("GET", path);
    const Json user = detail::requireObject(reply, "user");
    (void)detail::requireText(user, "name");
    MeInfo info;
    info.id = detail::optionalText(user, "id");
    // The id and name of a device are required, so one bad entry fails the call; the flags and
    // `lastSeen` fall back to false and nothing.
    for (const Json& d : detail::requireObjectList(reply, "devices")) {
        DeviceEntry e;
        e.id = detail::requireText(d, "id");
        e.name = detail::requireText(d, "name");
        e.current = detail::isTrue(d, "current");
        e.revoked = detail::isTrue(d, "revoked");
        e.lastSeen = detail::epochSeconds(d, "lastSeen");
        info.devices.append(e);
    }
    co_return info;
}

QCoro::Task<void> ServerApi::revokeDevice(QString deviceId) {
    const QString path = QStringLiteral("/v1/devices/") + detail::pathSegment(deviceId);
    co_await send("DELETE", path, std::nullopt, 204);
}

QCoro::Task<void> ServerApi::deleteAccount() {
    const QString path = QStringLiteral("/v1/me/delete");
    const Json body = Json{{"confirm", "DELETE MY DATA"}};
    // Only a 204 counts as deleted; any other status throws, so the caller cannot take a refusal
    // for success.
    co_await send("POST", path, body, 204);
}

// Blob calls carry only the authorization header, and a 401 is a sign-out whatever the body says.

struct BlobDownload::Private {
    PendingPtr reply;
};

BlobDownload::BlobDownload(std::unique_ptr<Private> p)
    : d(std::move(p)) {}
// Defined here because deleting `d` needs the complete `Private`, which the header only declares.
BlobDownload::~BlobDownload() = default;

QCoro::Task<std::optional<QByteArray>> BlobDownload::next() {
    co_return co_await d->reply->next();
}

QCoro::Task<std::unique_ptr<BlobDownload>> ServerApi::getBlob(QString hash, qint64 maxBytes) {
    const wire::Request req = makeRequest(wire::Request::Verb::get, uri(blobPath(hash)), bearer(true), false);
    // With the default limits, a `maxBytes` of 10 MiB allows 120 s + 10 × 15 s = 270 s; a single
    // byte is already charged as a full megabyte.
    PendingPtr reply(
        new PendingReply(client().send(req), m_timeouts.answer, m_timeouts.idle, m_timeouts.blob(maxBytes)));
    co_await reply->headers();
    const int status = reply->status();
    if (status == 200) {
        auto p = std::make_unique<BlobDownload::Private>();
        // Only the headers have been read so far. The open reply moves to the caller, who pulls
        // the body with `next`; on the other exits it is dropped here.
        p->reply = std::move(reply);
        co_return std::make_unique<BlobDownload>(std::move(p));
    }
    if (status == 401)
        throw SyncTransportException(kSignedOut, true);
    // The body of a refusal is not read: it may be as large as the blob.
    if (status == 404)
        co_return std::unique_ptr<BlobDownload>();
    throw SyncTransportException(answered(status));
}

QCoro::Task<bool> ServerApi::hasBlob(QString hash) {
    wire::Request req = makeRequest(wire::Request::Verb::head, uri(blobPath(hash)), bearer(true), false);
    req.maxBody = kMaxReplyBytes;
    // A HEAD reply has no body to wait for, so the short answer limit also serves as the idle and
    // total limit.
    PendingPtr reply(
        new PendingReply(client().send(req), m_timeouts.answer, m_timeouts.answer, m_timeouts.answer));
    co_await reply->headers();
    const int status = reply->status();
    (void)co_await reply->readAll(kMaxReplyBytes);
    if (status == 401)
        throw SyncTransportException(kSignedOut, true);
    // A 500 gives false just as a 404 does, so false means "not confirmed", not "absent".
    co_return status == 200;
}

QCoro::Task<void> ServerApi::putBlob(QString hash, QIODevice* body, qint64 length) {
    wire::Request req = makeRequest(wire::Request::Verb::put, uri(blobPath(hash)), bearer(true), false);
    req.upload = body;
    req.length = length;
    req.maxBody = kMaxReplyBytes;
    // The status comes only after the body has been sent, hence the long first limit. By default,
    // 10 MiB may take 1800 s + 270 s = 2070 s in all.
    PendingPtr reply(new PendingReply(client().send(req), m_timeouts.upload, m_timeouts.idle,
                                      m_timeouts.upload + m_timeouts.blob(length)));
    co_await reply->headers();
    const int status = reply->status();
    const QByteArray answer = co_await reply->readAll(kMaxReplyBytes);
    if (status == 401)
        throw SyncTransportException(kSignedOut, true);
    if (status != 201)
        throw SyncTransportException(messageOf(answer).value_or(answered(status)));
}

// What the user typed as the server address.

bool isLocalHost(const QString& host) {
    // Names are compared as text without a lookup. The suffixes include their dot, so "mylocal"
    // does not match.
    if (host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1") ||
        host == QStringLiteral("10.0.2.2") || host.endsWith(QStringLiteral(".local")) ||
        host.endsWith(QStringLiteral(".ts.net")))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        const QString& p = parts[i];
        // At most three characters, all of them ASCII digits, keep `toInt` from failing or
        // overflowing; signs and digits of other scripts are refused.
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar ch : p)
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        n[i] = p.toInt();
        if (n[i] > 255)
            return false;
    }
    return n[0] == 10 || (n[0] == 192 && n[1] == 168) || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) ||
           (n[0] == 100 && n[1] >= 64 && n[1] <= 127);
}

std::optional<QUrl> parseServerUrl(const QString& text) {
    QString typed = text.trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    // Looks for "://" and not for a colon alone, because in "box:8443" the parser would take "box"
    // for the scheme.
    if (!typed.contains(QStringLiteral("://")))
        typed.prepend(QStringLiteral("https://"));
    // Strict mode rejects malformed input instead of repairing it, so the user is not connected to
    // an address other than the one typed.
    QUrl url(typed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
        return std::nullopt;
    // The host as Qt will connect to it: forms like 0x7f.1 are already dotted quads here.
    if (scheme == QStringLiteral("http") && !isLocalHost(url.host()))
        return std::nullopt;
    // "/app//" becomes "/app" and "/" becomes empty, which gives `uri` the slash-free end it
    // needs. The path is read and set in encoded form so that its escapes survive.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace kelvarin
