// The network access the server client needs, behind an interface of core types only: its
// implementation over libcurl is a module of its own (src/net), loaded with the first client,
// so that a start that never talks to a server never loads libcurl nor the libraries beneath
// it (TLS, HTTP/2, Kerberos, proxy lookup, compression). Internal to the transport.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace kelvarin::wire {

// What a network failure is, as the transport tells them apart.
enum class Failure {
    none,
    // An error the network library derives from an HTTP status: an answer, not a failure.
    status,
    // The body went past the request's `maxBody`; the transfer was stopped there.
    tooLarge,
    other,
};

// One answer under way. Destroying it aborts an unfinished answer without calling back.
class Reply {
public:
    virtual ~Reply() = default;
    // Run on the reply's thread: the status and headers changed, bytes arrived, it ended.
    virtual void watch(std::function<void()> metaData, std::function<void()> bytes,
                       std::function<void()> finished) = 0;
    // No call back any more.
    virtual void unwatch() = 0;
    // Ends the answer; `finished` is called unless unwatched.
    virtual void abort() = 0;
    // The HTTP status, once it arrived.
    [[nodiscard]] virtual std::optional<int> status() const = 0;
    // The announced Content-Length, 0 without one or when the body comes compressed.
    [[nodiscard]] virtual qint64 announcedLength() const = 0;
    [[nodiscard]] virtual qint64 bytesAvailable() const = 0;
    [[nodiscard]] virtual QByteArray readAll() = 0;
    [[nodiscard]] virtual Failure failure() const = 0;
    [[nodiscard]] virtual QString errorText() const = 0;
};

struct Request {
    enum class Verb { get, head, put, custom };
    Verb verb = Verb::get;
    // For `custom`.
    QByteArray method;
    QUrl url;
    // Sent as "authorization: Bearer <token>".
    std::optional<QString> token;
    // Sent as "content-type: application/json".
    bool json = false;
    // For `custom`.
    QByteArray payload;
    // For `put`: streamed, `length` bytes, as application/octet-stream.
    QIODevice* upload = nullptr;
    qint64 length = 0;
    // The most body bytes taken, as decoded; 0 for no bound.
    qint64 maxBody = 0;
};

// The calls of one client share their connections (one kept-alive connection for calls made
// one after another) and TLS sessions; redirects are never followed.
class Client {
public:
    virtual ~Client() = default;
    [[nodiscard]] virtual std::unique_ptr<Reply> send(const Request& request) = 0;
    // Aborts every answer still under way.
    virtual void abortAll() = 0;
};

// The module's entry point.
inline constexpr char kMakeClientSymbol[] = "kelvarinMakeHttpClient";
using MakeClient = Client* (*)();

// A client from the module; nullptr with the reason when the module does not load.
[[nodiscard]] std::unique_ptr<Client> makeClient(QString& reason);

} // namespace kelvarin::wire
