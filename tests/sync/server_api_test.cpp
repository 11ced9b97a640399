// Each endpoint of the server client against the test server: what it sends, what it
// reads back, and the reply checks that refuse a malformed answer.
#include "core/format_exception.h"
#include "core/sync_transport_exception.h"
#include "sync/transport.h"

#include "sync_test_support.h"
#include "test_support.h"
#include "test_sync_server.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::failure;
using test::run;
using test::TestSyncServer;
using SJson = TestSyncServer::Json;

// The size cap passed to getBlob. At 1,048,576 bytes it lies well above the 300,003 bytes of the
// round-trip content, so the limit plays no part in these tests.
constexpr qint64 kBlobLimit = 1024 * 1024;

class ServerApiTest : public ::testing::Test {
protected:
    std::unique_ptr<ServerApi> as(const QString& tok) {
        return std::make_unique<ServerApi>(server.url(), tok);
    }
    // Gives back a default Json when nothing was requested or the last request had no body, so a
    // comparison fails plainly instead of the parser failing on empty text.
    Json lastBody() {
        const auto reqs = server.requests();
        return reqs.isEmpty() || reqs.last().body.isEmpty() ? Json() : parseJsonUtf8(reqs.last().body);
    }
    // Needs at least one recorded request, since last() must not be called on an empty list. The
    // target keeps its percent-encoding, which the sharing test relies on.
    QString lastTarget() {
        return server.requests().last().method + QLatin1Char(' ') + server.requests().last().target;
    }
    // Prepares a canned reply for requests whose path starts with the given text: "/v1/blobs" thus
    // matches whatever hash follows. Call it right before the one request that is meant to get the
    // reply.
    void force(const char* path, int status, const char* body) {
        TestSyncServer::Fault f;
        f.pathPrefix = QString::fromLatin1(path);
        f.status = status;
        f.body = QByteArray(body);
        server.addFault(f);
    }

    // Members are initialised in the order they are declared, and the initialisers use the ones
    // above: the user needs the server, the token needs the user and the client needs the token.
    TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
    QString token = server.addDevice(user, QStringLiteral("Laptop"));
    std::unique_ptr<ServerApi> api = as(token);
};

TEST_F(ServerApiTest, PairingGivesTheTokenOnce) {
    server.addPairingCode(QStringLiteral("ABCD2345"), user);
    ServerApi unpaired(server.url());
    const PairingInfo info = run(unpaired.pair(QStringLiteral("abcd-2345"), QStringLiteral("Desk")));
    EXPECT_EQ(info.userId, user);
    EXPECT_EQ(info.userName, QStringLiteral("Ada"));
    EXPECT_FALSE(server.deviceIdOf(info.token).isEmpty());
    // The body holds the code as typed, lower case and hyphen included; matching "abcd-2345" to
    // the stored ABCD2345 is left to the server.
    EXPECT_EQ(lastBody(), Json::parse(R"({"code":"abcd-2345","deviceName":"Desk"})"));

    // Even in its stored spelling the code is refused now, so the failure comes from its having
    // been used and not from the way it is written.
    const auto again =
        failure<SyncTransportException>(unpaired.pair(QStringLiteral("ABCD2345"), QStringLiteral("D")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message(), QStringLiteral("Unknown or expired pairing code"));

    // userId may be null; token, deviceId and userName are required.
    force("/v1/pair", 200, R"({"token":"t","deviceId":"d","userName":"Ada","userId":null})");
    EXPECT_EQ(run(unpaired.pair(QStringLiteral("X"), QStringLiteral("D"))).userId, std::nullopt);
    // In turn: no token, no deviceId, and a userName that is a number. A wrong type is refused
    // just like an absent field.
    for (const char* body : {R"({"deviceId":"d","userName":"A"})", R"({"token":"t","userName":"A"})",
                             R"({"token":"t","deviceId":"d","userName":5})"}) {
        force("/v1/pair", 200, body);
        EXPECT_TRUE(failure<FormatException>(unpaired.pair(QStringLiteral("X"), QStringLiteral("D"))))
            << body;
    }
}

TEST_F(ServerApiTest, MeListsTheDevicesAndRevokingSignsOneOut) {
    // The phone makes a request of its own, so that the server has seen it by the time its
    // lastSeen is checked.
    const QString other = server.addDevice(user, QStringLiteral("Phone"));
    (void)run(as(other)->me());
    const MeInfo me = run(api->me());
    EXPECT_EQ(me.id, user);
    ASSERT_EQ(me.devices.size(), 2);
    const DeviceEntry& phone = me.devices[0].name == QStringLiteral("Phone") ? me.devices[0] : me.devices[1];
    EXPECT_FALSE(phone.current);
    EXPECT_TRUE(phone.lastSeen.has_value());

    run(api->revokeDevice(phone.id));
    EXPECT_EQ(lastTarget(), QStringLiteral("DELETE /v1/devices/") + phone.id);
    const auto e = failure<SyncTransportException>(as(other)->sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->signedOut());

    // Flags and times of the wrong type fall back instead of failing: the text "true" and the
    // number 1 read as false, the text "5" as no time, and a null id as no id.
    force(
        "/v1/me", 200,
        R"({"user":{"id":null,"name":"A"},"devices":[{"id":"x","name":"n","current":"true","revoked":1,"lastSeen":"5"}]})");
    const MeInfo odd = run(api->me());
    EXPECT_EQ(odd.id, std::nullopt);
    EXPECT_FALSE(odd.devices[0].current);
    EXPECT_FALSE(odd.devices[0].revoked);
    EXPECT_EQ(odd.devices[0].lastSeen, std::nullopt);
    force("/v1/me", 200, R"({"user":{"id":"u"},"devices":[]})");
    EXPECT_TRUE(failure<FormatException>(api->me()));
    force("/v1/me", 200, R"({"user":{"name":"A"},"devices":[7]})");
    EXPECT_TRUE(failure<FormatException>(api->me()));
}

// The client adds the confirmation text itself; the caller passes nothing. Afterwards the same
// token counts as signed out, because its account is gone.
TEST_F(ServerApiTest, DeletingTheAccountSendsTheConfirmation) {
    run(api->deleteAccount());
    EXPECT_EQ(lastTarget(), QStringLiteral("POST /v1/me/delete"));
    EXPECT_EQ(lastBody(), Json::parse(R"({"confirm":"DELETE MY DATA"})"));
    EXPECT_TRUE(failure<SyncTransportException>(api->me())->signedOut());
}

TEST_F(ServerApiTest, SyncCarriesChangesBetweenDevices) {
    const QString other = server.addDevice(user, QStringLiteral("Phone"));
    const Json change =
        Json::parse(R"({"t":"tasks","r":"t1","c":"title","v":"Milk","h":"0000000001000-0000000001-aaaa"})");
    SyncRequest push;
    push.changes = {SyncChange::fromJson(change)};
    const SyncResponse mine = run(api->sync(push));
    EXPECT_TRUE(mine.changes.isEmpty()); // nobody else wrote yet
    EXPECT_EQ(lastBody(), Json::parse(R"({"cursor":0,"limit":500,"changes":[)" + change.dump() + "]}"));

    // The phone starts from cursor 0 and gets the laptop's single change. Both cursors agree
    // because nothing was written to the account after the push.
    const SyncResponse theirs = run(as(other)->sync(SyncRequest{}));
    ASSERT_EQ(theirs.changes.size(), 1);
    EXPECT_EQ(theirs.changes[0], push.changes[0]);
    EXPECT_EQ(theirs.cursor, mine.cursor);
    EXPECT_FALSE(theirs.more);
    ASSERT_TRUE(theirs.shares.has_value());
}

TEST_F(ServerApiTest, BlobsRoundTripAndAreCheckedByHash) {
    const QByteArray content = QByteArray(300000, 'x') + "end";
    const QString hash = test::sha256Hex(content);
    EXPECT_FALSE(run(api->hasBlob(hash)));
    // For a blob the server does not hold, getBlob gives a null download and no error, so callers
    // must test the pointer before reading.
    EXPECT_EQ(run(api->getBlob(hash, kBlobLimit)), nullptr);

    QBuffer file;
    file.setData(content);
    file.open(QIODevice::ReadOnly);
    run(api->putBlob(hash, &file, content.size()));
    EXPECT_EQ(server.blob(hash), content);
    EXPECT_TRUE(run(api->hasBlob(hash)));

    auto download = run(api->getBlob(hash, kBlobLimit));
    ASSERT_NE(download, nullptr);
    QByteArray got;
    while (auto chunk = run(download->next()))
        got += *chunk;
    EXPECT_EQ(got, content);

    const QString wrong = test::sha256Hex("other");
    QBuffer again;
    again.setData(content);
    again.open(QIODevice::ReadOnly);
    EXPECT_EQ(failure<SyncTransportException>(api->putBlob(wrong, &again, content.size()))->message(),
              QStringLiteral("The content does not match its hash"));

    for (const char* bad : {"ABC", "../../etc/passwd", ""}) {
        const QString h = QString::fromLatin1(bad);
        EXPECT_EQ(failure<SyncTransportException>(api->hasBlob(h))->message(),
                  QStringLiteral("Bad blob hash"));
        EXPECT_EQ(failure<SyncTransportException>(api->getBlob(h, kBlobLimit))->message(),
                  QStringLiteral("Bad blob hash"));
    }
    // A digest of the right length is still refused in upper case, so one content cannot be asked
    // for under two spellings.
    EXPECT_EQ(failure<SyncTransportException>(api->hasBlob(hash.toUpper()))->message(),
              QStringLiteral("Bad blob hash"));
}

// The blob calls differ on an unexpected status: hasBlob takes a 500 as "not there", while getBlob
// and putBlob fail on theirs. A 401 means signed out in all three, whatever its text says.
TEST_F(ServerApiTest, BlobAnswersOutsideTheirSuccess) {
    const QString hash = test::sha256Hex("abc");
    force("/v1/blobs", 500, "");
    EXPECT_FALSE(run(api->hasBlob(hash)));
    force("/v1/blobs", 401, R"({"error":"something else"})");
    // This client has no token at all and still reports the 401 as a sign-out. The temporary lasts
    // until the full expression ends, so it outlives its request.
    EXPECT_TRUE(failure<SyncTransportException>(ServerApi(server.url()).hasBlob(hash))->signedOut());
    force("/v1/blobs", 401, R"({"error":"something else"})");
    EXPECT_TRUE(failure<SyncTransportException>(api->getBlob(hash, kBlobLimit))->signedOut());
    // getBlob names the status and drops the server's own message, unlike putBlob, which passes on
    // "Storage full" below.
    force("/v1/blobs", 503, R"({"message":"Busy"})");
    EXPECT_EQ(failure<SyncTransportException>(api->getBlob(hash, kBlobLimit))->message(),
              QStringLiteral("The server answered 503"));

    QBuffer file;
    file.setData("abc");
    file.open(QIODevice::ReadOnly);
    force("/v1/blobs", 200, "");
    EXPECT_EQ(failure<SyncTransportException>(api->putBlob(hash, &file, 3))->message(),
              QStringLiteral("The server answered 200"));
    // The buffer is rewound before each further upload, since the one before may have moved its
    // position; the declared 3 bytes must be there to read again.
    file.seek(0);
    force("/v1/blobs", 507, R"({"message":"Storage full"})");
    EXPECT_EQ(failure<SyncTransportException>(api->putBlob(hash, &file, 3))->message(),
              QStringLiteral("Storage full"));
    file.seek(0);
    force("/v1/blobs", 401, "{}");
    EXPECT_TRUE(failure<SyncTransportException>(api->putBlob(hash, &file, 3))->signedOut());
}

TEST_F(ServerApiTest, GoogleCalendar) {
    server.setGoogleStatus(user, SJson::parse(R"({"configured":true,"connected":true,"calendarReady":true,
        "timeZone":"Europe/Berlin","lastSync":1700000000,"lastError":null,"needsReconnect":"yes"})"));
    GoogleStatus s = run(api->googleStatus());
    EXPECT_TRUE(s.configured);
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.timeZone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(s.lastSync, QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(s.lastError, std::nullopt);
    EXPECT_FALSE(s.needsReconnect);
    // A lastSync that is not a number becomes no time, and fields left out are no error. A
    // timeZone of the wrong type, next, makes the whole reply unreadable.
    server.setGoogleStatus(user, SJson::parse(R"({"lastSync":"yesterday"})"));
    EXPECT_EQ(run(api->googleStatus()).lastSync, std::nullopt);
    server.setGoogleStatus(user, SJson::parse(R"({"timeZone":60})"));
    EXPECT_TRUE(failure<FormatException>(api->googleStatus()));

    const QUrl consent = run(api->googleConnectUrl(QStringLiteral("Europe/Berlin")));
    EXPECT_EQ(consent.scheme(), QStringLiteral("https"));
    EXPECT_EQ(lastBody(), Json::parse(R"({"timeZone":"Europe/Berlin"})"));
    force("/v1/google/connect", 200, R"({"url":"file:///etc/passwd"})");
    EXPECT_TRUE(failure<FormatException>(api->googleConnectUrl(QStringLiteral("UTC"))));

    run(api->googleDisconnect(true));
    EXPECT_EQ(lastBody(), Json::parse(R"({"deleteCalendar":true})"));

    struct Row {
        const char* reply;
        const char* text;
    };
    // The noun follows "moved": 1 gives "task", 0 gives "tasks". 1.0 is not taken as the integer
    // 1, hence "moved 1.0 tasks", and counts absent from the reply print as null. An error text
    // replaces the whole summary, even with a count beside it.
    const Row rows[] = {
        {R"({"created":2,"updated":0,"deleted":1,"moved":1})",
         "Added 2, updated 0, removed 1, moved 1 task from Google"},
        {R"({"created":2,"updated":0,"deleted":1,"moved":0})",
         "Added 2, updated 0, removed 1, moved 0 tasks from Google"},
        {R"({"created":1,"moved":1.0})", "Added 1, updated null, removed null, moved 1.0 tasks from Google"},
        {R"({"error":"Google refused the token","created":1})", "Google refused the token"},
    };
    for (const Row& row : rows) {
        server.setGoogleSyncReply(user, SJson::parse(row.reply));
        EXPECT_EQ(run(api->googleSyncNow()), QString::fromUtf8(row.text)) << row.reply;
    }
}

// The base address has a path of its own here. Links built from the host alone would lose
// "/kelvarin" and point outside the server's part of it.
TEST_F(ServerApiTest, FeedAndHookLinksLieUnderTheServersOwnPath) {
    QUrl base = server.url();
    base.setPath(QStringLiteral("/kelvarin"));
    ServerApi sub(base, token);
    EXPECT_FALSE(run(sub.calendarFeedEnabled()));
    const QUrl feed = run(sub.createCalendarFeed());
    EXPECT_TRUE(feed.path().startsWith(QStringLiteral("/kelvarin/feed/"))) << feed.toString().toStdString();
    EXPECT_TRUE(run(sub.calendarFeedEnabled()));
    run(sub.deleteCalendarFeed());
    EXPECT_FALSE(run(sub.calendarFeedEnabled()));

    const InboundHook hook = run(sub.createInboundHook(QStringLiteral("Mail")));
    EXPECT_FALSE(hook.secret.isEmpty());
    EXPECT_TRUE(hook.url.path().startsWith(QStringLiteral("/kelvarin/hooks/")));
    EXPECT_EQ(hook.url.host(), QStringLiteral("127.0.0.1"));
}

TEST_F(ServerApiTest, TokensWebhooksAndInboundHooks) {
    EXPECT_FALSE(run(api->createApiToken(QStringLiteral("CLI"), true)).isEmpty());
    EXPECT_EQ(lastBody(), Json::parse(R"({"name":"CLI","readOnly":true})"));
    QList<Json> tokens = run(api->listApiTokens());
    ASSERT_EQ(tokens.size(), 1);
    run(api->revokeApiToken(jsonText(tokens[0]["id"])));
    EXPECT_TRUE(run(api->listApiTokens()).isEmpty());

    EXPECT_FALSE(run(api->createWebhook(QStringLiteral("https://hooks.example/x"))).isEmpty());
    EXPECT_EQ(lastBody(), Json::parse(R"({"url":"https://hooks.example/x","events":["*"]})"));
    const QString hookId = jsonText(run(api->listWebhooks())[0]["id"]);
    run(api->reactivateWebhook(hookId));
    EXPECT_EQ(lastTarget(), QStringLiteral("POST /v1/webhooks/") + hookId + QStringLiteral("/reactivate"));
    run(api->deleteWebhook(hookId));
    EXPECT_TRUE(run(api->listWebhooks()).isEmpty());

    (void)run(api->createInboundHook(QStringLiteral("Mail")));
    const QList<Json> hooks = run(api->listInboundHooks());
    ASSERT_EQ(hooks.size(), 1);
    run(api->deleteInboundHook(jsonText(hooks[0]["id"])));
    EXPECT_TRUE(run(api->listInboundHooks()).isEmpty());

    // The token is there, but a 200 is not the status a creation is expected to give, so the reply
    // is refused for its status and not its form.
    force("/v1/api-tokens", 200, R"({"token":"t"})");
    EXPECT_EQ(failure<SyncTransportException>(api->createApiToken(QStringLiteral("x"), false))->message(),
              QStringLiteral("The server answered 200"));
    force("/v1/api-tokens", 200, R"({"tokens":[{"id":"a"},"b"]})");
    EXPECT_TRUE(failure<FormatException>(api->listApiTokens()));
    force("/v1/webhooks", 200, R"({"webhooks":{}})");
    EXPECT_TRUE(failure<FormatException>(api->listWebhooks()));
    // A 201 passes the status check, so this failure comes from the body, which has a path and no
    // secret.
    force("/v1/inbound-hooks", 201, R"({"path":"/h"})");
    EXPECT_TRUE(failure<FormatException>(api->createInboundHook(QStringLiteral("x"))));
}

TEST_F(ServerApiTest, SharingAProjectReachesTheOtherAccountWithTheNextSync) {
    const QString bea = server.addUser(QStringLiteral("Bea"));
    auto beaApi = as(server.addDevice(bea));
    const QString code = run(api->createInvite(QStringLiteral("p/1"), ShareRole::admin));
    // The slash in the id goes out as %2F; unescaped, "p/1" would split into two path segments and
    // name another resource.
    EXPECT_EQ(lastTarget(), QStringLiteral("POST /v1/projects/p%2F1/invites"));
    EXPECT_EQ(lastBody(), Json::parse(R"({"role":"admin"})"));
    EXPECT_EQ(run(beaApi->redeemInvite(code)), QStringLiteral("p/1"));

    // Redeeming gives her the project id and nothing more; her role and the owner come with the
    // shares of the next sync.
    const SyncResponse r = run(beaApi->sync(SyncRequest{}));
    ASSERT_TRUE(r.shares.has_value());
    ASSERT_EQ(r.shares->size(), 1);
    const auto share = ShareInfo::fromJson((*r.shares)[0]);
    ASSERT_TRUE(share);
    EXPECT_EQ(share->myRole, ShareRole::admin);
    EXPECT_EQ(share->ownerId, user);

    run(api->setMemberRole(QStringLiteral("p/1"), bea, ShareRole::viewer));
    EXPECT_EQ(lastBody(), Json::parse(R"({"role":"viewer"})"));
    EXPECT_EQ(failure<SyncTransportException>(beaApi->createInvite(QStringLiteral("p/1"), ShareRole::member))
                  ->message(),
              QStringLiteral("Only owners and admins can invite"));
    run(beaApi->removeMember(QStringLiteral("p/1"), QStringLiteral("me")));
    EXPECT_EQ(lastTarget(), QStringLiteral("DELETE /v1/projects/p%2F1/members/me"));
    // The list is present and empty, which is what tells a device to drop the shares it had
    // stored.
    EXPECT_TRUE(run(beaApi->sync(SyncRequest{})).shares->empty());
    run(api->stopSharing(QStringLiteral("p/1")));
    EXPECT_EQ(lastTarget(), QStringLiteral("DELETE /v1/projects/p%2F1/share"));

    force("/v1/invites", 200, R"({"projectId":7})");
    EXPECT_TRUE(failure<FormatException>(beaApi->redeemInvite(QStringLiteral("x"))));
}

} // namespace
} // namespace kelvarin
