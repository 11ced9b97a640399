// The server client's network access over real sockets on 127.0.0.1: proxies as the
// environment names them, one connection for the calls of a client, the framing of answers
// that end early or bend the rules, compressed answers and their cap, tokens that could carry
// header lines, and a quiet standard error.
#include "core/format_exception.h"
#include "core/sync_transport_exception.h"
#include "sync/transport.h"

#include "sync_test_support.h"
#include "test_support.h"
#include "test_sync_server.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {
namespace {

using test::failure;
using test::run;
using test::TestSyncServer;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

const QString kUnreachable = QStringLiteral("Could not reach the server: ");

// Sets environment variables for its lifetime; those of a proxy are cleared first, so that the
// machine's own settings play no part.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            keep(name);
        for (const auto& [name, value] : values) {
            keep(name);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : m_old) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void keep(const std::string& name) {
        if (m_old.count(name))
            return;
        const char* v = std::getenv(name.c_str());
        m_old[name] = v ? std::optional<std::string>(v) : std::nullopt;
        unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> m_old;
};

// Answers every connection with `bytes` as soon as a request arrived, then closes it, or
// resets it when `reset`.
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(QByteArray bytes, bool reset = false)
        : m_bytes(std::move(bytes))
        , m_reset(reset) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                if (s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                s->write(m_bytes);
                if (!m_reset) {
                    s->disconnectFromHost();
                    return;
                }
                s->flush();
                const linger now{1, 0};
                setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                s->abort();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_bytes;
    bool m_reset;
};

// An HTTP proxy: a CONNECT opens a tunnel, an absolute-form request is passed on whole; both
// go to the test server whatever host they name, which resolves nowhere. It can ask for
// credentials instead.
class Proxy : public QObject {
public:
    explicit Proxy(quint16 target, bool askForCredentials = false)
        : m_target(target)
        , m_ask(askForCredentials) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this,
                [this] { accept(m_server.nextPendingConnection()); });
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
    QList<QByteArray> requestLines() const { return m_lines; }
    // The first bytes that went into a tunnel.
    QByteArray tunnelled() const { return m_tunnelled; }

private:
    void accept(QTcpSocket* client) {
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, client, [this, client, head] {
            if (client->property("piped").toBool())
                return;
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            client->setProperty("piped", true);
            const QByteArray line = head->left(head->indexOf("\r\n"));
            m_lines.append(line);
            if (m_ask) {
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            auto* upstream = new QTcpSocket(client);
            const bool tunnel = line.startsWith("CONNECT ");
            const QByteArray rest = tunnel ? head->mid(end + 4) : *head;
            connect(upstream, &QTcpSocket::connected, client, [this, client, upstream, tunnel, rest] {
                if (tunnel)
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                upstream->write(rest);
                if (tunnel)
                    m_tunnelled += rest;
                connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream, tunnel] {
                    const QByteArray bytes = client->readAll();
                    if (tunnel && m_tunnelled.size() < 16)
                        m_tunnelled += bytes.left(16);
                    upstream->write(bytes);
                });
                connect(upstream, &QTcpSocket::readyRead, client,
                        [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client,
                        [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, upstream,
                        [upstream] { upstream->disconnectFromHost(); });
            });
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
        });
    }

    QTcpServer m_server;
    quint16 m_target;
    bool m_ask;
    QList<QByteArray> m_lines;
    QByteArray m_tunnelled;
};

// `bytes` gzip-compressed.
QByteArray gzip(const QByteArray& head, qint64 blanks) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out;
    const QByteArray spaces(1024 * 1024, ' ');
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    const auto feed = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(piece.data());
            z.avail_out = uInt(piece.size());
            deflate(&z, flush);
            out.append(piece.constData(), piece.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (qint64 left = blanks; left > 0; left -= spaces.size())
        feed(left >= spaces.size() ? spaces : spaces.left(left), Z_NO_FLUSH);
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

class NetworkAccess : public ::testing::Test {
protected:
    TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
    QString token = server.addDevice(user, QStringLiteral("Laptop"));
};

// The server's name resolves nowhere: only a proxy reaches it, the one the environment names
// for the request's scheme. A tunnel carries TLS, which then fails against the plain test server
// before anything of the request (its token above all) went through.
TEST_F(NetworkAccess, ProxiesComeFromTheEnvironmentPerScheme) {
    Proxy good(quint16(server.port()));
    Proxy wrong(quint16(server.port()));
    Proxy asking(quint16(server.port()), true);
    const QByteArray plain = "http://sync.invalid:" + QByteArray::number(server.port());
    const QByteArray secure = "https://sync.invalid";
    struct Row {
        std::map<std::string, std::string> env;
        QByteArray url;
        const Proxy* seen;      // the proxy that gets the request, or none
        QByteArray requestLine; // what it gets
        const char* failure;    // the call's failure text, or none for a success
    };
    const Row rows[] = {
        {{{"https_proxy", good.url().toStdString()}, {"http_proxy", wrong.url().toStdString()}},
         secure,
         &good,
         "CONNECT sync.invalid:443 HTTP/1.1",
         "tls"},
        {{{"HTTPS_PROXY", good.url().toStdString()}},
         secure,
         &good,
         "CONNECT sync.invalid:443 HTTP/1.1",
         "tls"},
        {{{"all_proxy", good.url().toStdString()}},
         secure,
         &good,
         "CONNECT sync.invalid:443 HTTP/1.1",
         "tls"},
        {{{"http_proxy", good.url().toStdString()}, {"https_proxy", wrong.url().toStdString()}},
         plain,
         &good,
         "GET " + plain + "/v1/me HTTP/1.1",
         nullptr},
        {{{"http_proxy", good.url().toStdString()}, {"no_proxy", "sync.invalid"}},
         plain,
         nullptr,
         "",
         "Could not reach the server: Host not found"},
        {{{"https_proxy", asking.url().toStdString()}},
         secure,
         &asking,
         "CONNECT sync.invalid:443 HTTP/1.1",
         "Could not reach the server: The proxy asks for a user name and password"},
        {{{"http_proxy", asking.url().toStdString()}},
         plain,
         &asking,
         "GET " + plain + "/v1/me HTTP/1.1",
         "Could not reach the server: The proxy asks for a user name and password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString() + " via " + row.env.begin()->first);
        const Environment env(row.env);
        const int requestsBefore = int(server.requests().size());
        const auto sizeOf = [](const Proxy& p) { return p.requestLines().size(); };
        const auto before = std::array{sizeOf(good), sizeOf(wrong), sizeOf(asking)};
        ServerApi api(QUrl::fromEncoded(row.url), token, ServerTimeouts{5000ms, 5000ms, 5000ms, 5000ms});
        if (!row.failure) {
            EXPECT_EQ(run(api.me()).devices.size(), 1);
        } else {
            const auto e = failure<SyncTransportException>(api.me());
            ASSERT_TRUE(e);
            if (QByteArray(row.failure) == "tls") {
                EXPECT_TRUE(e->message().startsWith(kUnreachable)) << e->what();
                EXPECT_EQ(int(server.requests().size()), requestsBefore) << "no request left the tunnel";
                ASSERT_FALSE(good.tunnelled().isEmpty());
                EXPECT_EQ(good.tunnelled().at(0), char(0x16)) << "a TLS handshake went into the tunnel";
            } else {
                EXPECT_EQ(e->message(), QString::fromUtf8(row.failure));
            }
        }
        const std::array after{sizeOf(good), sizeOf(wrong), sizeOf(asking)};
        const Proxy* proxies[] = {&good, &wrong, &asking};
        for (int i = 0; i < 3; ++i) {
            if (proxies[i] == row.seen) {
                ASSERT_EQ(after[size_t(i)], before[size_t(i)] + 1);
                EXPECT_EQ(proxies[i]->requestLines().last(), row.requestLine);
            } else {
                EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << "proxy " << i << " was not to be asked";
            }
        }
    }
}

// A self-signed certificate for 127.0.0.1 (valid until 2126) and its key.
const char kCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                            "MIIBkDCCATagAwIBAgIUFWNPSYuKGe8Fvj6A5/P074HHQd4wCgYIKoZIzj0EAwIw\n"
                            "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxODA0MzcwNFoYDzIxMjYxMTI0\n"
                            "MDQzNzA0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                            "PQMBBwNCAAS/jBTzR0NWUKKliTbD2FY/6S3vYXhvf9NRy+bUZQx91zTxaQEY5JyL\n"
                            "nJ3RudMnn8GGj4BvDaC3zn7JZIwfHbmKo2QwYjAdBgNVHQ4EFgQUAdh+yzkcFB84\n"
                            "Uzrb3sTv654/u7MwHwYDVR0jBBgwFoAUAdh+yzkcFB84Uzrb3sTv654/u7MwDwYD\n"
                            "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC\n"
                            "IQClLRM6trHQhCMFd6Gqg8DUrTLqlC80qzpszlodhdvJigIgRcW3dj+Cysbz4qVo\n"
                            "nFk/NowSCaBvkDbeaAv4/S+UkE4=\n"
                            "-----END CERTIFICATE-----\n";
const char kKey[] = "-----BEGIN PRIVATE KEY-----\n"
                    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgJOGh0wRvDhHlG+Xg\n"
                    "c69FPdM7ifIJUt7smpZQkL/jEZihRANCAAS/jBTzR0NWUKKliTbD2FY/6S3vYXhv\n"
                    "f9NRy+bUZQx91zTxaQEY5JyLnJ3RudMnn8GGj4BvDaC3zn7JZIwfHbmK\n"
                    "-----END PRIVATE KEY-----\n";

// A server whose certificate no authority signed: the handshake fails, and nothing of the
// request (its token above all) reaches it.
TEST_F(NetworkAccess, AServerWhoseCertificateDoesNotVerifyIsSentNothing) {
    QSslServer tls;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
    config.setPrivateKey(QSslKey(QByteArray(kKey), QSsl::Ec));
    tls.setSslConfiguration(config);
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost));
    bool handshakes = false;
    QObject::connect(&tls, &QSslServer::startedEncryptionHandshake, [&](QSslSocket*) { handshakes = true; });
    QByteArray received;
    QObject::connect(&tls, &QSslServer::pendingConnectionAvailable, [&] {
        auto* s = qobject_cast<QSslSocket*>(tls.nextPendingConnection());
        QObject::connect(s, &QSslSocket::readyRead, [&received, s] { received += s->readAll(); });
    });
    ServerApi api(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(tls.serverPort())), token);
    const auto e = failure<SyncTransportException>(api.me());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith(kUnreachable)) << e->what();
    EXPECT_TRUE(e->message().contains(QStringLiteral("certificate"))) << e->what();
    EXPECT_TRUE(handshakes);
    EXPECT_EQ(received, QByteArray());
}

// The calls of one client, rounds of a pass and blob calls alike, go over one connection.
TEST_F(NetworkAccess, TheCallsOfOneClientShareOneConnection) {
    ServerApi api(server.url(), token);
    for (int round = 0; round < 30; ++round)
        (void)run(api.sync(SyncRequest{}));
    (void)run(api.me());
    const QByteArray content("blob bytes");
    QBuffer file;
    file.setData(content);
    file.open(QIODevice::ReadOnly);
    EXPECT_FALSE(run(api.hasBlob(test::sha256Hex(content))));
    run(api.putBlob(test::sha256Hex(content), &file, content.size()));
    EXPECT_TRUE(run(api.hasBlob(test::sha256Hex(content))));
    EXPECT_EQ(server.requests().size(), 34);
    EXPECT_EQ(server.connections(), 1);
}

// A connection that ends inside the head, or a head that bends the rules, fails at once as a
// network failure (the waits are long enough to tell a wait from an immediate failure).
TEST_F(NetworkAccess, ACutOrLenientAnswerFailsAtOnceAsUnreachable) {
    const std::string_view rows[] = {
        "HTTP/1.1 200 OK\r\nContent-Ty"sv,
        "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n"sv,
        "HTTP/1.1 20"sv,
        "HTTP/1.1 200 OK\rcontent-length: 2\r\r{}"sv,
        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2"sv,
        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\n{}"sv,
        "HTTP/1.1 200 OK\r\ncontent-length: +2\r\n\r\n{}"sv,
        "HTTP/1.1 200 OK\r\ncontent-length: 2\r\ncontent-length: 3\r\n\r\n{}"sv,
        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n+2\r\n{}\r\n0\r\n\r\n"sv,
        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n"sv,
        "HTTP/1.1 200 OK\r\ntransfer-encoding: xchunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"sv,
        "HTTP/1.1 200 OK\r\nx-a\0b: 1\r\ncontent-length: 2\r\n\r\n{}"sv,
        "HTTP/1.1 200 OK\r\nx-note: a\r\n content-length: 2\r\ncontent-length: 2\r\n\r\n{}"sv,
        "HTTP/1.1 200 OK\r\ncontent length: 2\r\n\r\n{}"sv,
    };
    const ServerTimeouts patient{2000ms, 2000ms, 2000ms, 2000ms};
    for (const std::string_view answer : rows) {
        const QByteArray bytes(answer.data(), qsizetype(answer.size()));
        SCOPED_TRACE(bytes.toStdString());
        for (const bool reset : {false, true}) {
            ScriptedServer scripted(bytes, reset);
            ServerApi api(scripted.url(), token, patient);
            const auto e = failure<SyncTransportException>(api.me());
            ASSERT_TRUE(e) << "reset " << reset;
            EXPECT_TRUE(e->message().startsWith(kUnreachable)) << e->what() << " reset " << reset;
        }
    }
}

// Compressed answers are taken and decoded; the cap counts what they decode to, and stops the
// transfer there.
TEST_F(NetworkAccess, CompressedAnswersAreDecodedAndCappedByWhatTheyDecodeTo) {
    const QByteArray json = R"({"cursor":7,"changes":[],"more":false})";
    const auto answer = [](const QByteArray& body) -> QByteArray {
        return "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-encoding: gzip\r\n"
               "content-length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    ScriptedServer small(answer(gzip(json, 4096)));
    EXPECT_EQ(run(ServerApi(small.url(), token).sync(SyncRequest{})).cursor, 7);

    const QByteArray bomb = gzip(json, 2 * kMaxReplyBytes);
    ASSERT_LT(bomb.size(), 1024 * 1024);
    ScriptedServer inflating(answer(bomb));
    const auto e = failure<SyncTransportException>(ServerApi(inflating.url(), token).sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("The server sent a reply larger than 64 MB"));
}

// A blob past the reply cap that the server already holds: its HEAD answer names a length
// that no body follows.
TEST_F(NetworkAccess, AHeadAnswerForALargeBlobIsNoLargeReply) {
    ScriptedServer large("HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\ncontent-length: " +
                         QByteArray::number(kMaxReplyBytes + 1) + "\r\n\r\n");
    EXPECT_TRUE(run(ServerApi(large.url(), token).hasBlob(QString(64, QLatin1Char('a')))));
}

TEST(BearerToken, OnlyTokenCharactersPass) {
    const std::pair<const char*, bool> rows[] = {
        {"abcXYZ019-._~+/", true},
        {"dGVzdA==", true},
        {"a=", true},
        {"", false},
        {"=", false},
        {"a=b", false},
        {"a b", false},
        {"a\r\nX-Evil: 1", false},
        {"a\n", false},
        {"a\r", false},
        {"ä", false},
        {"a:b", false},
        {"a,b", false},
    };
    for (const auto& [text, valid] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(detail::isBearerToken(QString::fromUtf8(text)), valid);
    }
    EXPECT_FALSE(detail::isBearerToken(QString::fromUtf8("a\0b", 3)));
}

// A token that could carry header lines never travels: from a pairing answer it fails the
// pairing as an unexpected answer, and a held one counts as signed out.
TEST_F(NetworkAccess, ATokenThatCouldCarryHeaderLinesIsNeverSent) {
    TestSyncServer::Fault pairing;
    pairing.pathPrefix = QStringLiteral("/v1/pair");
    pairing.status = 200;
    pairing.body = R"({"token":"t0k\r\nx-evil: 1","deviceId":"d9","userName":"Ada","userId":null})";
    server.addFault(pairing);
    const auto refused = failure<FormatException>(
        ServerApi(server.url()).pair(QStringLiteral("CODE"), QStringLiteral("Laptop")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              QStringLiteral("The server sent something unexpected: token is missing or of the wrong type"));

    server.clearRequests();
    ServerApi planted(server.url(), token + QStringLiteral("\r\nx-evil: 1"));
    const auto e = failure<SyncTransportException>(planted.sync(SyncRequest{}));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->signedOut());
    EXPECT_EQ(e->message(), QStringLiteral("This device was signed out by the server"));
    QBuffer file;
    EXPECT_TRUE(failure<SyncTransportException>(planted.putBlob(QString(64, QLatin1Char('a')), &file, 0)));
    EXPECT_TRUE(failure<SyncTransportException>(planted.hasBlob(QString(64, QLatin1Char('a')))));
    EXPECT_TRUE(server.requests().isEmpty());
}

// Standard error as a file, for the life of this object.
class StandardError {
public:
    StandardError() {
        m_file.open();
        fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~StandardError() { restore(); }
    QByteArray text() {
        restore();
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

TEST_F(NetworkAccess, ASuccessfulPassWritesNothingToStandardError) {
    StandardError captured;
    {
        ServerApi api(server.url(), token);
        for (int round = 0; round < 5; ++round)
            (void)run(api.sync(SyncRequest{}));
        (void)run(api.me());
        const QByteArray content("quiet bytes");
        QBuffer file;
        file.setData(content);
        file.open(QIODevice::ReadOnly);
        run(api.putBlob(test::sha256Hex(content), &file, content.size()));
        auto download = run(api.getBlob(test::sha256Hex(content), 1024));
        ASSERT_TRUE(download);
        QByteArray got;
        while (auto piece = run(download->next()))
            got += *piece;
        EXPECT_EQ(got, content);
    }
    // What ends after the calls (the replies going, the connection closing) has its turn too.
    QEventLoop loop;
    QTimer::singleShot(50ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(captured.text(), QByteArray());
}

} // namespace
} // namespace kelvarin
