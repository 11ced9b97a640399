// The device's client of the sync server's HTTP API under /v1, and the one-operation
// interface through which the sync engine exchanges changes.
//
// Every failure that reaches the user is a SyncTransportException with an English text
// (time-out, unreachable server, sign-out, an unexpected status or the server's own
// message). A success reply that lacks a required key, or a body that is no JSON, fails
// with a FormatException instead. Ids and hashes go into paths percent-encoded as one
// segment; redirects are never followed, so the token never reaches another origin.
#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "core/sharing.h"
#include "core/sync.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;

namespace kelvarin {

namespace wire {
class Client;
}

// The engine's only need of a server: one push-and-pull exchange.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;
    [[nodiscard]] virtual QCoro::Task<SyncResponse> sync(SyncRequest request) = 0;
};

// An operation the object cannot perform at all (a transport without a server).
class UnsupportedOperationException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// For engines that only do local work (counting waiting rows, switching sync off).
class MemoryTransport : public SyncTransport {
public:
    // Always fails with UnsupportedOperationException "No server".
    [[nodiscard]] QCoro::Task<SyncResponse> sync(SyncRequest request) override;
};

struct PairingInfo {
    std::optional<QString> userId;
    QString token;
    QString userName;
};

struct DeviceEntry {
    QString id;
    QString name;
    bool current = false; // the calling device
    bool revoked = false;
    std::optional<QDateTime> lastSeen; // local time
};

struct MeInfo {
    std::optional<QString> id;
    QList<DeviceEntry> devices; // in reply order
};

struct GoogleStatus {
    bool configured = false;
    bool connected = false;
    std::optional<QString> timeZone;
    std::optional<QDateTime> lastSync; // local time
    std::optional<QString> lastError;
    bool needsReconnect = false;
};

struct InboundHook {
    QString secret;
    QUrl url;
};

// How long a call waits. `answer`: for the status and headers of every call but uploads;
// `upload`: for the status of an upload; `idle`: the longest pause while a body arrives;
// `request`: the whole of a JSON call (a sync round included) and the base of a blob's,
// which gets `perMegabyte` more for each MB it may move.
struct ServerTimeouts {
    std::chrono::milliseconds answer{30000};
    std::chrono::milliseconds upload{1800000};
    std::chrono::milliseconds idle{30000};
    std::chrono::milliseconds request{120000};
    std::chrono::milliseconds perMegabyte{15000};

    // The deadline of a blob transfer of at most `bytes`.
    [[nodiscard]] std::chrono::milliseconds blob(qint64 bytes) const {
        return request + perMegabyte * ((bytes + 1048575) / 1048576);
    }
};

// The largest reply body of a JSON call: a sync round of 500 changes is far below it.
inline constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;

class BlobDownload;

// One short-lived client of one server: it owns its network access, whose calls share one
// kept-alive connection, and keeps nothing else between calls. Use it on the thread that made
// it, and keep it alive until its calls have finished.
class ServerApi : public SyncTransport {
public:
    // `baseUri` as parseServerUrl gives it; no token while pairing.
    explicit ServerApi(QUrl baseUri, std::optional<QString> token = std::nullopt,
                       ServerTimeouts timeouts = {});
    ~ServerApi() override;
    ServerApi(const ServerApi&) = delete;
    ServerApi& operator=(const ServerApi&) = delete;

    [[nodiscard]] const QUrl& baseUri() const { return m_baseUri; }
    // Aborts every call under way: each fails as a network failure ("Could not reach the
    // server: ..."). Destroying the client does the same, so no call outlives its client.
    void abort();
    [[nodiscard]] bool hasToken() const { return m_token.has_value(); }

    // Sync, pairing, account and devices.
    [[nodiscard]] QCoro::Task<SyncResponse> sync(SyncRequest request) override;
    // Sent without authorization.
    [[nodiscard]] QCoro::Task<PairingInfo> pair(QString code, QString deviceName);
    [[nodiscard]] QCoro::Task<MeInfo> me();
    [[nodiscard]] QCoro::Task<void> revokeDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<void> deleteAccount();

    // Attachment blobs, named by 64 lower-case hexadecimal digits (anything else fails
    // with "Bad blob hash"). A 401 always signs the device out.
    // The body of a present blob as it arrives, or nothing when the server lacks it;
    // `maxBytes` (the most the caller will take) sets the transfer's deadline.
    [[nodiscard]] QCoro::Task<std::unique_ptr<BlobDownload>> getBlob(QString hash, qint64 maxBytes);
    // True only for a 200 answer.
    [[nodiscard]] QCoro::Task<bool> hasBlob(QString hash);
    // Streams `length` bytes of `body` (kept open by the caller until the call ends); only 201 is success.
    [[nodiscard]] QCoro::Task<void> putBlob(QString hash, QIODevice* body, qint64 length);

    // Google Calendar.
    [[nodiscard]] QCoro::Task<GoogleStatus> googleStatus();
    // The consent page to open in the browser.
    [[nodiscard]] QCoro::Task<QUrl> googleConnectUrl(QString timeZone);
    [[nodiscard]] QCoro::Task<void> googleDisconnect(bool deleteCalendar);
    // The server's own error text, or a summary of what it changed.
    [[nodiscard]] QCoro::Task<QString> googleSyncNow();

    // Calendar feed link.
    [[nodiscard]] QCoro::Task<bool> calendarFeedEnabled();
    [[nodiscard]] QCoro::Task<QUrl> createCalendarFeed();
    [[nodiscard]] QCoro::Task<void> deleteCalendarFeed();

    // API tokens, webhooks and inbound hooks; lists are the server's objects as they came.
    [[nodiscard]] QCoro::Task<QList<Json>> listApiTokens();
    [[nodiscard]] QCoro::Task<QString> createApiToken(QString name, bool readOnly);
    [[nodiscard]] QCoro::Task<void> revokeApiToken(QString id);
    [[nodiscard]] QCoro::Task<QList<Json>> listWebhooks();
    // The signing secret.
    [[nodiscard]] QCoro::Task<QString> createWebhook(QString url);
    [[nodiscard]] QCoro::Task<void> deleteWebhook(QString id);
    [[nodiscard]] QCoro::Task<void> reactivateWebhook(QString id);
    [[nodiscard]] QCoro::Task<QList<Json>> listInboundHooks();
    [[nodiscard]] QCoro::Task<InboundHook> createInboundHook(QString name);
    [[nodiscard]] QCoro::Task<void> deleteInboundHook(QString id);

    // Project sharing. removeMember with the user id "me" leaves the project.
    [[nodiscard]] QCoro::Task<QString> createInvite(QString projectId, ShareRole role);
    [[nodiscard]] QCoro::Task<void> setMemberRole(QString projectId, QString userId, ShareRole role);
    [[nodiscard]] QCoro::Task<void> removeMember(QString projectId, QString userId);
    [[nodiscard]] QCoro::Task<void> stopSharing(QString projectId);
    // The id of the joined project.
    [[nodiscard]] QCoro::Task<QString> redeemInvite(QString code);

    // The request address of an endpoint path (already encoded): the server's own path
    // followed by it; scheme, host, port and query stay.
    [[nodiscard]] QUrl uri(const QString& encodedPath) const;

private:
    // One JSON call: the reply object of status `ok` (an empty body or a non-object gives
    // {}); every other outcome throws as described at the top.
    QCoro::Task<Json> send(QByteArray method, QString encodedPath, std::optional<Json> body = std::nullopt,
                           int ok = 200, bool authorize = true);
    // The same with the body's text already written (none when empty).
    QCoro::Task<Json> sendText(QByteArray method, QString encodedPath, QByteArray payload, int ok = 200,
                               bool authorize = true);

    // The token to send when `authorize`; a held token that could not be a bearer token counts
    // as signed out.
    [[nodiscard]] std::optional<QString> bearer(bool authorize) const;
    // Throws SyncTransportException when the network module did not load.
    wire::Client& client();

    QUrl m_baseUri;
    std::optional<QString> m_token;
    ServerTimeouts m_timeouts;
    // Why there is no client (set by the client's making, so declared before it).
    QString m_unavailable;
    std::unique_ptr<wire::Client> m_client;
};

// The body of a blob as it arrives. Owns the open answer; destroying it aborts the transfer.
class BlobDownload {
public:
    struct Private;
    explicit BlobDownload(std::unique_ptr<Private> d);
    ~BlobDownload();
    BlobDownload(const BlobDownload&) = delete;
    BlobDownload& operator=(const BlobDownload&) = delete;

    // The next bytes, or nothing at the end of the body. Throws SyncTransportException
    // when the connection fails or stays silent longer than the idle limit.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> next();

private:
    std::unique_ptr<Private> d;
};

// The server address for what the user typed, or nothing: https is assumed without a
// scheme, plain http is allowed only for hosts of the local network, trailing slashes of
// the path go; the query and fragment stay as typed.
[[nodiscard]] std::optional<QUrl> parseServerUrl(const QString& text);

// Whether plain http may be used with this host (as Qt parsed it): loopback and the
// emulator's host address, ".local" names, the mesh network's ".ts.net" names, and the
// private IPv4 ranges 10/8, 172.16/12, 192.168/16 and the shared range 100.64/10.
[[nodiscard]] bool isLocalHost(const QString& host);

namespace detail {
// A network failure's text in one line: white space runs as one blank, cut before the first comma.
[[nodiscard]] QString shortText(const QString& text);
// Whether `token` consists of bearer token characters only (letters, digits, "-._~+/",
// then any "="s): nothing else may go into a header line.
[[nodiscard]] bool isBearerToken(const QString& token);
// One path segment, percent-encoded; empty, "." and ".." are refused (Qt would
// decode them into dot segments) with SyncTransportException.
[[nodiscard]] QString pathSegment(const QString& id);
} // namespace detail

} // namespace kelvarin
