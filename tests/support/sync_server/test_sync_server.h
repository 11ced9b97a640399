// An in-process sync server for tests: HTTP on 127.0.0.1 at a random port, on threads of
// its own, speaking /v1 as the device's client expects it. It keeps accounts with
// pairing codes, devices and tokens, one change log per account with a cursor, project
// shares with invites, blobs checked by their SHA-256, and the integration records.
// Faults force a status and body, a delay before the answer, a stall inside the body,
// a dropped connection (before or after handling), a repeat of the previous reply, a
// body that trickles in byte by byte or one padded to any size (chunked, never held whole).
//
// Every method is safe to call from the test thread while the server runs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace kelvarin::test {

class TestSyncServer {
public:
    using Json = nlohmann::ordered_json;

    // Starts listening and returns once the server accepts connections.
    TestSyncServer();
    // Stops at once: delays and stalls in progress are cut short.
    ~TestSyncServer();
    TestSyncServer(const TestSyncServer&) = delete;
    TestSyncServer& operator=(const TestSyncServer&) = delete;

    // "http://127.0.0.1:<port>"
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] int port() const;

    // Accounts and devices.
    // A new account; its id is "u1", "u2", ... unless given.
    QString addUser(const QString& name, const QString& id = QString());
    // A one-time code that pairs a device with the account (compared upper-cased, A-Z and 0-9 only).
    void addPairingCode(const QString& code, const QString& userId);
    // A device paired directly; gives its token. The device id is "d1", "d2", ...
    QString addDevice(const QString& userId, const QString& name = QStringLiteral("Test device"));
    [[nodiscard]] QString deviceIdOf(const QString& token) const;
    void revokeToken(const QString& token);

    // The change log of an account.
    struct LogEntry {
        qint64 seq = 0;
        QString deviceId; // who sent it; "server" for injected changes
        Json change;      // {"t", "r", "c", "v", "h"} as received
    };
    [[nodiscard]] QList<LogEntry> log(const QString& userId) const;
    // Appends a change as if another device had sent it.
    void injectChange(const QString& userId, const Json& change,
                      const QString& deviceId = QStringLiteral("server"));
    // Replaces the share records sent with every sync of this account (default: the shares the account is
    // in).
    void setSharesOverride(const QString& userId, const std::optional<Json>& shares);
    // Shares a project as `ownerId`, with members given as (user id, role).
    void shareProject(const QString& projectId, const QString& ownerId,
                      const QList<std::pair<QString, QString>>& members = {});

    // Blobs by lower-case hexadecimal SHA-256.
    void putBlob(const QByteArray& content);
    [[nodiscard]] std::optional<QByteArray> blob(const QString& hash) const;

    // Integration records of an account, as the server keeps them.
    void setGoogleStatus(const QString& userId, const Json& status);
    void setGoogleSyncReply(const QString& userId, const Json& reply);
    [[nodiscard]] Json integrations(const QString& userId) const;
    // Replaces one integration list of an account: "apiTokens", "webhooks" or "hooks".
    void setIntegrationList(const QString& userId, const QString& list, const Json& items);
    // The address that /v1/google/connect answers (default: a consent page on an example host).
    void setGoogleConsentUrl(const QString& userId, const QString& url);
    // The account's Google status reads connected from the `statusRequests`-th status request on
    // (the user gave consent in the browser meanwhile).
    void connectGoogleAfter(const QString& userId, int statusRequests);

    // Faults: the first armed fault whose method (empty: any) and path prefix match a
    // request applies to it and counts down.
    struct Fault {
        QString method;
        QString pathPrefix;
        int times = 1;
        int status = 0;          // answer this status and body instead of handling
        QByteArray body;         // with `status`
        int delayMs = 0;         // before the answer's headers
        int stallMs = 0;         // after the headers and half the body
        bool dropBefore = false; // close the connection without handling
        bool dropAfter = false;  // handle, then close the connection after the headers
        bool repeat = false;     // handle, then answer this device's previous sync reply
        int dripMs = 0;          // send the body one byte at a time, this long apart
        qint64 padBytes = 0;     // follow the body with this many blanks, sent as they are made
    };
    void addFault(const Fault& fault);
    void clearFaults();
    // Sends at most this many changes per sync reply whatever the device asks (0: no cap).
    void setPageCap(int changes);

    // Every request as it arrived.
    struct Request {
        QString method;
        QString target;                     // raw, as sent
        QStringList segments;               // the path's segments from "v1" on, percent-decoded
        std::map<QString, QString> headers; // names in lower case
        QByteArray body;
    };
    [[nodiscard]] QList<Request> requests() const;
    void clearRequests();
    // How many connections requests came over since the server started.
    [[nodiscard]] int connections() const;
    // The body bytes of trickled and padded answers that went into a connection so far.
    [[nodiscard]] qint64 streamedBytes() const;

    struct State;

private:
    std::unique_ptr<State> d;
};

// SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] QString sha256Hex(const QByteArray& content);

} // namespace kelvarin::test
