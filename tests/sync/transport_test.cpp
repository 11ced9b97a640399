// The server client's core: the server address rules, the mapping of every answer and
// failure to one error text, time-outs, headers and the encoding of ids in paths.
#include "core/format_exception.h"
#include "core/sync_transport_exception.h"
#include "sync/transport.h"

#include "sync_test_support.h"
#include "test_support.h"
#include "test_sync_server.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvarin {
namespace {

using test::failure;
using test::run;
using test::TestSyncServer;
using namespace std::chrono_literals;

// Each row gives parseServerUrl one typed text. A host without a scheme gets https, blanks around
// the text and slashes at the end of the path go, and a query or fragment stays. Plain http passes
// for local names and private IPv4 ranges and is refused for public hosts.
TEST(ParseServerUrl, Table) {
    struct Row {
        const char* typed;
        const char* expected; // nullptr: refused
    };
    // The http rows sit on both sides of the range borders. After 172, a second number of 16 or 31
    // passes while 15 and 32 are refused; after 100, 64 and 127 pass while 63 and 128 are refused.
    // A changed mask or comparison shows up in one of these pairs.
    const Row rows[] = {
        {"sync.example.com:8443/base//", "https://sync.example.com:8443/base"},
        {"  https://sync.example.com/  ", "https://sync.example.com"},
        {"https://sync.example.com/p/?a=1#top", "https://sync.example.com/p?a=1#top"},
        {"http://sync.example.com", nullptr},
        {"ftp://sync.example.com", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"https://", nullptr},
        {"https:///only/a/path", nullptr},
        {"https://exa mple.com", nullptr},
        {"http://192.168.1.20:8080/", "http://192.168.1.20:8080"},
        {"http://192.168.0.0", "http://192.168.0.0"},
        {"http://192.169.0.1", nullptr},
        {"http://172.16.0.0", "http://172.16.0.0"},
        {"http://172.31.0.1", "http://172.31.0.1"},
        {"http://172.15.255.255", nullptr},
        {"http://172.32.0.1", nullptr},
        {"http://100.64.0.1", "http://100.64.0.1"},
        {"http://100.127.255.255", "http://100.127.255.255"},
        {"http://100.63.255.255", nullptr},
        {"http://100.128.0.1", nullptr},
        {"http://10.255.255.255", "http://10.255.255.255"},
        {"http://10.0.0.300", nullptr},
        {"http://11.0.0.1", nullptr},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://LOCALHOST", "http://localhost"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://10.0.2.2", "http://10.0.2.2"},
        {"http://printer.local/", "http://printer.local"},
        {"http://box.tail1234.ts.net", "http://box.tail1234.ts.net"},
        {"http://local", nullptr},
        {"http://x.local.attacker.example", nullptr},
        {"http://8.8.8.8", nullptr},
        {"http://[::1]", nullptr},
        // Qt reads these shorthand IPv4 forms as the dotted address it will connect to.
        {"http://0x7f.1", "http://127.0.0.1"},
        {"http://3232235796/", "http://192.168.1.20"},
        {"http://0xa.1", "http://10.0.0.1"},
        {"http://0x8.8.8.8", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const auto url = parseServerUrl(QString::fromUtf8(row.typed));
        // The text streamed after EXPECT_FALSE is evaluated only when the check fails, which is
        // when url holds a value, so the dereference there never meets an empty optional.
        if (!row.expected) {
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        // This has to be an ASSERT, because the next line dereferences url. It leaves the whole
        // test, so the rows after a failing one are not tried.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), QString::fromUtf8(row.expected));
    }
}

TEST(TransportText, ShortTextKeepsOneLineBeforeTheFirstComma) {
    // Runs of blanks, tabs and line breaks shrink to one blank, and everything from the first
    // comma on is dropped, here the error number and the word after it.
    EXPECT_EQ(detail::shortText(QStringLiteral("Connection  refused\n\tby\r\nhost, errno 111, again")),
              QStringLiteral("Connection refused by host"));
    EXPECT_EQ(detail::shortText(QStringLiteral("Host not found")), QStringLiteral("Host not found"));
}

TEST(TransportText, PathSegmentsAreEncodedWhole) {
    // The slash turns into %2F, so an id cannot open a second path segment, and the percent sign
    // itself into %25, so that decoding gives back the same id.
    EXPECT_EQ(detail::pathSegment(QStringLiteral("a/b c?d#e%f")), QStringLiteral("a%2Fb%20c%3Fd%23e%25f"));
    // Letters outside ASCII are encoded byte by byte from their UTF-8 form: é is the two bytes C3
    // A9.
    EXPECT_EQ(detail::pathSegment(QStringLiteral("caf\u00e9")), QStringLiteral("caf%C3%A9"));
    // Dots pass through percent-encoding unchanged, so "." and ".." would still act as steps
    // within the path when the URL is resolved. They are refused with an exception instead of
    // being encoded.
    for (const char* bad : {"", ".", ".."})
        EXPECT_THROW((void)detail::pathSegment(QString::fromLatin1(bad)), SyncTransportException) << bad;
}

TEST(MemoryTransport, HasNoServer) {
    MemoryTransport t;
    // The argument is evaluated before failure() enters its try block. The exception must
    // therefore come out of the awaited task; one thrown while the task is being made would escape
    // the helper.
    const auto e = failure<UnsupportedOperationException>(t.sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("No server"));
}

// GoogleTest builds this fixture anew for each test, so faults, recorded requests and the
// registered device do not carry over from one test to the next.
class TransportTest : public ::testing::Test {
protected:
    // Passing nullopt as the token gives a client that is not paired; paired() below is the same
    // call with the token of the fixture's device.
    std::unique_ptr<ServerApi> api(std::optional<QString> token, ServerTimeouts t = {}) {
        return std::make_unique<ServerApi>(server.url(), std::move(token), t);
    }
    std::unique_ptr<ServerApi> paired(ServerTimeouts t = {}) { return api(token, t); }
    // Makes the test server answer paths that begin with this prefix with a fixed status and body.
    // The body is read as a C string, so it ends at its first zero byte.
    void force(const char* path, int status, const char* body) {
        TestSyncServer::Fault f;
        f.pathPrefix = QString::fromLatin1(path);
        f.status = status;
        f.body = QByteArray(body);
        server.addFault(f);
    }

    // The order of these three members matters: their initializers run from top to bottom, the
    // user is created on the server, and the token is issued for that user's id.
    TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
    QString token = server.addDevice(user, QStringLiteral("Laptop"));
};

// Every answer of a JSON call that is no success, and every success body that the
// reply reader refuses.
TEST_F(TransportTest, AnswersMapToOneText) {
    struct Row {
        int status;
        const char* body;
        const char* message;
        bool signedOut;
    };
    // A 401 counts as a sign-out when its body names "unauthorized" or gives no usable error word.
    // Another word, as in the "mfa required" rows, keeps the device signed in. Elsewhere the
    // server's message is shown if it is a string with visible text, otherwise the status number.
    // A sync takes 200 alone as success, so 201 fails too, and a cursor written as 1.0 is refused
    // where 1 is read.
    const Row rows[] = {
        {401, R"({"error":"unauthorized"})", "This device was signed out by the server", true},
        {401, "{}", "This device was signed out by the server", true},
        {401, "", "This device was signed out by the server", true},
        {401, "not json", "This device was signed out by the server", true},
        {401, R"({"error":""})", "This device was signed out by the server", true},
        {401, R"({"error":"mfa required"})", "The server answered 401", false},
        {401, R"({"error":"mfa required","message":"Confirm on your phone"})", "Confirm on your phone",
         false},
        {500, R"({"message":"Database down"})", "Database down", false},
        {500, R"({"message":"   "})", "The server answered 500", false},
        {500, R"({"message":5})", "The server answered 500", false},
        {500, "[1]", "The server answered 500", false},
        {500, "<html>", "The server answered 500", false},
        {404, "", "The server answered 404", false},
        {400, R"({"message":"Bad sync request"})", "Bad sync request", false},
        {302, "", "The server answered 302", false},
        {201, "{}", "The server answered 201", false},
        {200, "", "The server sent something unexpected: Bad cursor", false},
        {200, "[1,2]", "The server sent something unexpected: Bad cursor", false},
        {200, R"({"cursor":1,"changes":[{"t":"nope"}]})",
         "The server sent something unexpected: Unknown table", false},
        {200, R"({"cursor":1.0,"changes":[]})", "The server sent something unexpected: Bad cursor", false},
    };
    auto client = paired();
    for (const Row& row : rows) {
        // Several rows share a status, so the trace carries the body as well to tell them apart.
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        force("/v1/sync", row.status, row.body);
        const auto e = failure<SyncTransportException>(client->sync(SyncRequest{}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), QString::fromUtf8(row.message));
        EXPECT_EQ(e->signedOut(), row.signedOut);
    }
}

TEST_F(TransportTest, UnreadableSuccessBodyIsAFormatFailure) {
    auto client = paired();
    // The parser's own text goes to the log, never to the user.
    for (const char* body : {"{\"cursor\":", "\xff\xfe{}", "garbage"}) {
        // The status is 200 for all three bodies, so the failure can only come from reading them:
        // one is cut short, one starts with bytes that are not valid UTF-8, and one is a bare
        // word.
        force("/v1/sync", 200, body);
        const auto e = failure<FormatException>(client->sync(SyncRequest{}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(),
                  QStringLiteral("The server sent something unexpected: the reply is not valid JSON"));
    }
    // This body is valid JSON but holds nothing except a device list. A reply of the wrong shape
    // must end in the same exception type as one that cannot be parsed.
    force("/v1/me", 200, R"({"devices":[]})");
    EXPECT_TRUE(failure<FormatException>(client->me()));
}

// What the process logs while it lives, from any thread.
class LogLines {
public:
    // The pointer is set before the handler goes in, so the first message already finds its
    // object. Only one object may live at a time: a second would take over the pointer, and its
    // destructor clears it without handing it back.
    LogLines() {
        current() = this;
        m_previous = qInstallMessageHandler(&LogLines::record);
    }
    // Undone in reverse: the former handler is back in place before the pointer is cleared.
    ~LogLines() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    // Hands out a copy made under the lock, so a caller can walk the lines while other threads go
    // on logging.
    [[nodiscard]] QStringList lines() const {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    // Qt's message handler is a plain function without a context argument, so record() can reach
    // the living object only through a static pointer.
    static LogLines*& current() {
        static LogLines* c = nullptr;
        return c;
    }
    // The former handler is not called, so messages are collected here and not printed while the
    // object lives.
    static void record(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (LogLines* self = current()) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(text);
        }
    }
    // Mutable, because lines() is const and still has to take the lock.
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A reply cut short in the middle of its secret: the parser's message quotes what it read
// last, and the secret is shown once only, so none of it may reach the log.
TEST_F(TransportTest, NoLogLineCarriesAnUnreadableReply) {
    auto client = paired();
    struct Row {
        const char* path;
        // The lambdas stored here capture nothing. Their coroutines hold a reference to the
        // client, which is declared outside the loop and outlives every call.
        std::function<QCoro::Task<void>(ServerApi&)> call;
    };
    const Row rows[] = {
        {"/v1/api-tokens",
         [](ServerApi& a) -> QCoro::Task<void> { co_await a.createApiToken(QStringLiteral("ci"), false); }},
        {"/v1/webhooks",
         [](ServerApi& a) -> QCoro::Task<void> {
             co_await a.createWebhook(QStringLiteral("https://example.org/in"));
         }},
        {"/v1/inbound-hooks",
         [](ServerApi& a) -> QCoro::Task<void> { co_await a.createInboundHook(QStringLiteral("mail")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // A fresh collector for each row, so a line logged for an earlier call cannot satisfy the
        // check that this failure was noted.
        LogLines log;
        // The text stops inside the second value, before its closing quote, so the parser fails
        // right at the secret. Both values contain the same marker, which lets one search below
        // cover them both.
        force(row.path, 201, R"({"token":"api-s3cr3t-0f9e8d7c6b5a","secret":"whsec-s3cr3t-0f9e8d7c6b5a)");
        EXPECT_TRUE(failure<FormatException>(row.call(*client)));
        // Without this check an empty log would pass the loop below without testing anything.
        ASSERT_FALSE(log.lines().isEmpty()) << "the failure is still noted";
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t"))) << line.toStdString();
    }
}

TEST_F(TransportTest, A401WithoutTokenIsNoSignOut) {
    // With a token the same answer means a sign-out, as the table above shows. A client without
    // one has no session to lose, so it reports the bare status.
    force("/v1/pair", 401, "{}");
    // The temporary client lives until the end of the full expression. By then failure() has run
    // the task to its end, so the call never outlives its client.
    const auto e =
        failure<SyncTransportException>(api(std::nullopt)->pair(QStringLiteral("X"), QStringLiteral("d")));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server answered 401"));
    EXPECT_FALSE(e->signedOut());
}

TEST_F(TransportTest, SlowHeadersAndStalledBodiesTimeOut) {
    // The limits of 200 ms lie far below the 5000 ms faults, so the test ends quickly and a slow
    // machine cannot turn the expected time-out into a success.
    auto client = paired(ServerTimeouts{200ms, 200ms, 200ms});
    TestSyncServer::Fault slow;
    slow.pathPrefix = QStringLiteral("/v1/sync");
    slow.delayMs = 5000;
    server.addFault(slow);
    auto e = failure<SyncTransportException>(client->sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server did not answer in time"));

    // Here the pause falls within the body, after the headers have come, so a limit on the wait
    // for headers alone would not catch it.
    TestSyncServer::Fault stall;
    stall.pathPrefix = QStringLiteral("/v1/me");
    stall.stallMs = 5000;
    server.addFault(stall);
    e = failure<SyncTransportException>(client->me());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server did not answer in time"));
    // A time-out says nothing about the token, so it must not sign the device out.
    EXPECT_FALSE(e->signedOut());

    // The body's limit is on silence, not on the whole answer.
    auto patient = paired(ServerTimeouts{5000ms, 5000ms, 2000ms});
    // With the pause cut to 100 ms, far under the 2000 ms limit, the answer must come through
    // whole, with the one device that the fixture registered.
    stall.stallMs = 100;
    server.addFault(stall);
    EXPECT_EQ(run(patient->me()).devices.size(), 1);
}

// Each byte restarts the idle wait; the deadline of the whole call still ends it.
TEST_F(TransportTest, ATricklingAnswerEndsAtTheCallsDeadline) {
    // The body has 38 bytes. At 200 ms a byte it would take about 7.6 seconds, yet no gap comes
    // near the 1000 ms idle limit, so the fourth value, 1500 ms, is what ends the call.
    auto client = paired(ServerTimeouts{2000ms, 2000ms, 1000ms, 1500ms});
    TestSyncServer::Fault drip;
    drip.pathPrefix = QStringLiteral("/v1/sync");
    drip.status = 200;
    drip.body = R"({"cursor":1,"changes":[],"more":false})";
    drip.dripMs = 200;
    server.addFault(drip);
    const auto e = failure<SyncTransportException>(client->sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server did not answer in time"));

    // A blob's deadline grows with what it may bring.
    const ServerTimeouts t;
    EXPECT_EQ(t.blob(0), t.request);
    // A megabyte counts as 1048576 bytes here, so a blob of 100 of them gets the plain request
    // time plus 100 times the allowance for one.
    EXPECT_EQ(t.blob(100 * 1048576), t.request + 100 * t.perMegabyte);
}

// The most memory the process held at once since this object was made (Linux).
class PeakMemory {
public:
    // Writing 5 to this file makes the kernel set the peak back to the present use. If it cannot
    // be opened, the peak still counts from the start of the process.
    PeakMemory() {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
    }
    // The line reads like "VmHWM:   12345 kB". Dropping the six characters of the label and taking
    // the first word gives 12345, and times 1024 that is 12641280 bytes. Without such a line the
    // result is 0, which meets any upper bound.
    [[nodiscard]] qint64 bytes() const {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        return 0;
    }
};

// The body arrives in chunks without a length; reading stops at the cap, and so does the
// server's sending: what lies beyond the cap is never taken in, nor held.
TEST_F(TransportTest, AReplyPastTheCapFailsWithoutBeingReadWhole) {
    // Made before the request, so that the peak covers the whole transfer.
    PeakMemory peak;
    TestSyncServer::Fault flood;
    flood.pathPrefix = QStringLiteral("/v1/sync");
    flood.status = 200;
    flood.body = R"({"cursor":1,"changes":[],"more":false})";
    // Sixteen times the 64 MB cap is 1 GB, so a client that read everything would be far over both
    // bounds checked below.
    flood.padBytes = 16 * kMaxReplyBytes; // valid JSON: blanks after the object
    server.addFault(flood);
    const auto e = failure<SyncTransportException>(paired()->sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server sent a reply larger than 64 MB"));
    // The server may have sent more than the client took in, since bytes also wait in buffers on
    // the way. Twice the cap leaves room for that and is still an eighth of the padding.
    EXPECT_LT(server.streamedBytes(), 2 * kMaxReplyBytes);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed blocks back in a quarantine of its own.
    EXPECT_LT(peak.bytes(), 300 * 1024 * 1024);
#endif

    // The same kind of padding in a small amount must pass, which shows that the size caused the
    // failure and not the blanks.
    flood.padBytes = 1024;
    server.addFault(flood);
    EXPECT_EQ(run(paired()->sync(SyncRequest{})).cursor, 1) << "a padded reply under the cap is read";
}

// A server that answers every connection with `head`, then `body`, then `padBytes` blanks
// written only as fast as they leave, and closes: a body framed by nothing but its end.
class RawServer : public QObject {
public:
    RawServer(QByteArray head, QByteArray body, qint64 padBytes)
        : m_head(std::move(head))
        , m_body(std::move(body))
        , m_pad(padBytes) {
        // A constructor cannot use the ASSERT macros, as they return from the function, so a
        // failed listen is only recorded here. The system picks the port, and url() reads it back.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            // The answer goes out as soon as a client connects, whatever it asks for, so any path
            // and method gets the same bytes.
            s->write(m_head + m_body);
            // Shared, because the lambda is copied into the signal connection: the direct call and
            // the later signals must count down the same number. Each connection has its own.
            auto left = std::make_shared<qint64>(m_pad);
            const auto more = [this, s, left] {
                // Adds blocks of 256 KB while less than 1 MB is waiting, so under 1.25 MB of
                // padding is held at a time. Without this limit the whole padding would be queued
                // at once, and written() would say nothing about how much the client took.
                while (*left > 0 && s->bytesToWrite() < 1024 * 1024) {
                    const qint64 n = std::min<qint64>(*left, 256 * 1024);
                    s->write(QByteArray(n, ' '));
                    *left -= n;
                    m_written += n;
                }
                // Closing waits until the padding is used up and the buffer is empty. The close is
                // what tells the client that the body is complete.
                if (*left == 0 && s->bytesToWrite() == 0)
                    s->disconnectFromHost();
            };
            connect(s, &QTcpSocket::bytesWritten, s, more);
            // The first call starts the padding; after it, each bytesWritten signal tops the
            // buffer up again.
            more();
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    qint64 written() const { return m_written; }

private:
    QTcpServer m_server;
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_pad;
    qint64 m_written = 0;
};

TEST_F(TransportTest, ABodyThatEndsWithItsConnectionIsReadToTheEndAndCappedAlike) {
    // There is neither a content length nor chunked encoding, so the client learns the end of the
    // body from the closing connection.
    const QByteArray head = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n";
    const QByteArray body = R"({"cursor":3,"changes":[],"more":false})";
    RawServer small(head, body, 1024);
    EXPECT_EQ(run(ServerApi(small.url(), token).sync(SyncRequest{})).cursor, 3);

    RawServer flood(head, body, 16 * kMaxReplyBytes);
    const auto e = failure<SyncTransportException>(ServerApi(flood.url(), token).sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server sent a reply larger than 64 MB"));
    EXPECT_LT(flood.written(), 2 * kMaxReplyBytes);
}

TEST_F(TransportTest, NetworkFailuresSayTheServerCouldNotBeReached) {
    TestSyncServer::Fault drop;
    drop.pathPrefix = QStringLiteral("/v1/sync");
    drop.dropAfter = true;
    server.addFault(drop);
    auto e = failure<SyncTransportException>(paired()->sync(SyncRequest{}));
    ASSERT_TRUE(e);
    // The rest of the text comes from the network layer, so only the fixed beginning is compared.
    EXPECT_TRUE(e->message().startsWith(QStringLiteral("Could not reach the server: "))) << e->what();

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Listening for a moment yields a port that was free. Once it is closed nothing answers there,
    // and the connection is refused.
    const quint16 port = closed.serverPort();
    closed.close();
    ServerApi nowhere(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), token);
    e = failure<SyncTransportException>(nowhere.me());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("Could not reach the server: Connection refused"));
}

TEST_F(TransportTest, JsonCallsCarryTheJsonHeadersAndBlobCallsOnlyTheToken) {
    auto client = paired();
    // The order of the four calls fixes the indexes used below: the account, the upload, the HEAD
    // question and the pairing.
    run(client->me());
    const QByteArray content("blob bytes");
    QBuffer file;
    file.setData(content);
    file.open(QIODevice::ReadOnly);
    run(client->putBlob(test::sha256Hex(content), &file, content.size()));
    (void)run(client->hasBlob(test::sha256Hex(content)));
    (void)failure<SyncTransportException>(
        api(std::nullopt)->pair(QStringLiteral("NOPE"), QStringLiteral("d")));

    const auto reqs = server.requests();
    // Stops here on a wrong count, since the lines below index the list directly.
    ASSERT_EQ(reqs.size(), 4);
    const QString bearer = QStringLiteral("Bearer ") + token;
    EXPECT_EQ(reqs[0].headers.at(QStringLiteral("authorization")), bearer);
    EXPECT_EQ(reqs[0].headers.at(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(reqs[1].headers.at(QStringLiteral("authorization")), bearer);
    EXPECT_EQ(reqs[1].headers.at(QStringLiteral("content-type")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(reqs[1].headers.at(QStringLiteral("content-length")), QString::number(content.size()));
    EXPECT_EQ(reqs[1].body, content);
    EXPECT_EQ(reqs[2].method, QStringLiteral("HEAD"));
    EXPECT_EQ(reqs[2].headers.count(QStringLiteral("content-type")), 0u);
    // A client without a token must leave the header out altogether, not send it with nothing in
    // it.
    EXPECT_EQ(reqs[3].headers.count(QStringLiteral("authorization")), 0u);
}

TEST_F(TransportTest, IdsTravelAsOneEncodedSegmentUnderTheServersOwnPath) {
    QUrl base = server.url();
    // The server address has a path of its own, so the API path must be appended to it and not
    // replace it.
    base.setPath(QStringLiteral("/sub/dir"));
    ServerApi client(base, token);
    EXPECT_EQ(failure<SyncTransportException>(client.revokeDevice(QStringLiteral("a/b c")))->message(),
              QStringLiteral("No such device"));
    const auto e = failure<SyncTransportException>(client.revokeDevice(QStringLiteral("..")));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->signedOut());

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1); // the dot segment never left the device
    EXPECT_EQ(reqs[0].target, QStringLiteral("/sub/dir/v1/devices/a%2Fb%20c"));
    // The server splits the path first and decodes afterwards, so the encoded slash comes back as
    // part of one segment. Decoding first would have made two.
    EXPECT_EQ(reqs[0].segments.last(), QStringLiteral("a/b c"));
}

TEST_F(TransportTest, RedirectsAreNotFollowed) {
    force("/v1/me", 307, "");
    const auto e = failure<SyncTransportException>(paired()->me());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server answered 307"));
    // One recorded request proves that no second one followed the redirect.
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace kelvarin
