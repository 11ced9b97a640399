// The server client's network access, built as a module that the first client loads (see
// sync/http_wire.h): libcurl's multi interface, driven from the thread's event loop through
// socket notifiers and one timer, so that nothing blocks and every callback of a reply runs
// on the reply's thread from an event of its own (never from inside libcurl).
//
// A body is taken only while its reader keeps up: past a bounded buffer the transfer pauses
// until the reader took what waits, and past the request's cap it is stopped; either way the
// server stops sending. The cap counts decoded bytes, so a compressed answer is bounded alike.
#include "net/reply_head.h"
#include "sync/http_wire.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvarin::wire {

namespace {

// What the decoded body may hold unread before the transfer pauses.
constexpr qint64 kBodyBuffer = 1024 * 1024;

const char* kProxySignIn = "The proxy asks for a user name and password";

class Transfer;

// One multi handle with its connection cache and the TLS sessions and name look-ups its calls
// share, and the socket notifiers and timer that drive it. Kept alive by its client and by
// every transfer, so that a reply may outlive its client.
class Engine : public QObject, public std::enable_shared_from_this<Engine> {
public:
    Engine() {
        static std::once_flag initialized;
        std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_multi = curl_multi_init();
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Engine() override {
        m_sockets.clear();
        curl_multi_cleanup(m_multi); // every transfer took its handle out before
        curl_share_cleanup(m_share);
    }

    [[nodiscard]] CURLSH* share() const { return m_share; }

    void add(CURL* easy) { curl_multi_add_handle(m_multi, easy); }
    // The connection goes back to the cache when the transfer ended cleanly, else it is closed.
    void remove(CURL* easy) { curl_multi_remove_handle(m_multi, easy); }

    // Calls `use` with the proxy for requests to `url`: nothing when libcurl is to read its
    // variables from the environment, else the desktop's choice (NoProxy for none). The desktop
    // is asked once per origin, on a worker thread (a proxy script may take its time); `use`
    // then runs from the event loop unless `context` went meanwhile.
    void withProxyFor(const QUrl& url, QObject* context,
                      std::function<void(const std::optional<QNetworkProxy>&)> use) {
        if (environmentProxy(url.scheme())) {
            use(std::nullopt);
            return;
        }
        const QString origin = url.scheme() + QStringLiteral("://") + url.authority();
        if (auto found = m_proxies.find(origin); found != m_proxies.end()) {
            use(found->second);
            return;
        }
        auto& waiting = m_waiting[origin];
        waiting.push_back({QPointer<QObject>(context), std::move(use)});
        if (waiting.size() > 1)
            return; // asked already
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || thread() != app->thread()) {
            looked(origin, desktopProxy(url));
            return;
        }
        QPointer<Engine> self(this);
        QThreadPool::globalInstance()->start([self, url, origin, app] {
            const QNetworkProxy chosen = desktopProxy(url);
            QMetaObject::invokeMethod(
                app,
                [self, origin, chosen] {
                    if (self)
                        self->looked(origin, chosen);
                },
                Qt::QueuedConnection);
        });
    }

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static QNetworkProxy desktopProxy(const QUrl& url) {
        for (const QNetworkProxy& p : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)))
            if (p.type() == QNetworkProxy::HttpProxy || p.type() == QNetworkProxy::Socks5Proxy ||
                p.type() == QNetworkProxy::NoProxy)
                return p;
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }

    void looked(const QString& origin, const QNetworkProxy& proxy) {
        m_proxies.emplace(origin, proxy);
        const auto waiting = std::move(m_waiting[origin]);
        m_waiting.erase(origin);
        for (const auto& [context, use] : waiting)
            if (context)
                use(proxy);
    }

    // The variables libcurl itself reads for a request of this scheme (it takes http_proxy in
    // lower case only).
    static bool environmentProxy(const QString& scheme) {
        const auto set = [](const char* name) {
            const char* v = std::getenv(name);
            return v && *v;
        };
        if (set("all_proxy") || set("ALL_PROXY"))
            return true;
        if (scheme == QStringLiteral("https"))
            return set("https_proxy") || set("HTTPS_PROXY");
        return set("http_proxy");
    }

    static int onSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
        static_cast<Engine*>(self)->watch(s, what);
        return 0;
    }

    static int onTimer(CURLM*, long ms, void* self) {
        auto* engine = static_cast<Engine*>(self);
        if (ms < 0)
            engine->m_timer.stop();
        else
            engine->m_timer.start(int(std::min<long>(ms, 24L * 3600 * 1000)));
        return 0;
    }

    static std::unique_ptr<QSocketNotifier> retire(std::unique_ptr<QSocketNotifier> n) {
        // It may be the one whose signal runs now: it goes from the event loop.
        if (n) {
            n->setEnabled(false);
            n.release()->deleteLater();
        }
        return nullptr;
    }

    void watch(curl_socket_t s, int what) {
        if (what == CURL_POLL_REMOVE) {
            auto found = m_sockets.find(s);
            if (found != m_sockets.end()) {
                retire(std::move(found->second.read));
                retire(std::move(found->second.write));
                m_sockets.erase(found);
            }
            return;
        }
        Watch& w = m_sockets[s];
        const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (in && !w.read) {
            w.read = std::make_unique<QSocketNotifier>(qintptr(s), QSocketNotifier::Read);
            QObject::connect(w.read.get(), &QSocketNotifier::activated, this,
                             [this, s] { act(s, CURL_CSELECT_IN); });
        }
        if (out && !w.write) {
            w.write = std::make_unique<QSocketNotifier>(qintptr(s), QSocketNotifier::Write);
            QObject::connect(w.write.get(), &QSocketNotifier::activated, this,
                             [this, s] { act(s, CURL_CSELECT_OUT); });
        }
        if (!in)
            w.read = retire(std::move(w.read));
        if (!out)
            w.write = retire(std::move(w.write));
    }

    void act(curl_socket_t s, int flags);

    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_sockets;
    std::map<QString, QNetworkProxy> m_proxies;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void(const std::optional<QNetworkProxy>&)> use;
    };
    std::map<QString, std::vector<Waiting>> m_waiting;
};

using LiveSet = QSet<Transfer*>;

class Transfer final : public QObject, public Reply {
public:
    Transfer(const Request& r, std::shared_ptr<Engine> engine, std::shared_ptr<LiveSet> live)
        : m_engine(std::move(engine))
        , m_live(std::move(live))
        , m_noBody(r.verb == Request::Verb::head)
        , m_upload(r.verb == Request::Verb::put ? r.upload : nullptr)
        , m_uploadLength(r.length)
        , m_cap(r.maxBody)
        , m_payload(r.payload) {
        m_live->insert(this);
        m_method = methodOf(r);
        m_path = r.url.path();
        m_easy = curl_easy_init();
        m_error[0] = '\0';
        configure(r);
        m_engine->withProxyFor(r.url, this, [this](const std::optional<QNetworkProxy>& proxy) {
            if (m_ended)
                return;
            if (proxy)
                useProxy(*proxy);
            m_engine->add(m_easy);
        });
        if (m_upload)
            QObject::connect(m_upload, &QIODevice::readyRead, this, [this] {
                if (m_sendPaused) {
                    m_sendPaused = false;
                    repause();
                }
            });
    }

    ~Transfer() override {
        unwatch();
        m_live->remove(this);
        release();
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
    void abort() override {
        if (m_done)
            return;
        release();
        m_text = QStringLiteral("Operation canceled");
        m_failure = Failure::other;
        m_body.clear();
        m_done = true;
        m_finishedSent = true;
        call(m_onFinished);
    }

    std::optional<int> status() const override {
        return m_headersDone ? std::optional<int>(m_head.status()) : std::nullopt;
    }
    // A HEAD answer's length is that of a body it never sends.
    qint64 announcedLength() const override { return m_noBody ? 0 : std::max<qint64>(m_head.length(), 0); }
    qint64 bytesAvailable() const override { return m_body.size(); }
    QByteArray readAll() override {
        QByteArray out = std::exchange(m_body, {});
        // Room again: libcurl hands over what it held back, then reads on.
        if (m_recvPaused && !m_ended) {
            m_recvPaused = false;
            repause();
        }
        return out;
    }
    Failure failure() const override { return m_failure; }
    QString errorText() const override { return m_text; }

    // From the engine: libcurl is done with the transfer. What a reply still needs is kept
    // here, so that the handle goes at once: a client whose replies all ended lets go of its
    // connections when it goes, whether or not its replies outlive it.
    void ended(CURLcode result) {
        long connectCode = 0;
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        long osError = 0;
        curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osError);
        release();
        if (m_done)
            return;
        if (result == CURLE_OK && m_headersDone) {
            m_done = true;
        } else {
            if (m_tooLarge) {
                m_failure = Failure::tooLarge;
                m_text = QStringLiteral("The server sent a reply larger than ") +
                         QString::number(m_cap / (1024 * 1024)) + QStringLiteral(" MB");
            } else {
                m_failure = Failure::other;
                m_text = !m_ourText.isEmpty() ? m_ourText
                         : connectCode == 407 ? QString::fromLatin1(kProxySignIn)
                                              : failureText(result, osError);
            }
            m_body.clear();
            m_done = true;
            // What went wrong, never what the server sent.
            qWarning().noquote() << "kelvarin: server call" << m_method << m_path << "failed:" << m_text;
        }
        post();
    }

private:
    // A short reason in the words users know from other programs.
    QString failureText(CURLcode result, long osError) const {
        switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("Host not found");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("Proxy not found");
        case CURLE_COULDNT_CONNECT:
            if (osError != 0)
                return QString::fromLocal8Bit(std::strerror(int(osError)));
            break;
        case CURLE_GOT_NOTHING:
            return QStringLiteral("Connection closed");
        case CURLE_PARTIAL_FILE:
            return QStringLiteral("The connection closed before the answer ended");
        case CURLE_OK: // libcurl ends a head cut short as if it were whole
            return QStringLiteral("The connection closed in the middle of the answer's head");
        default:
            break;
        }
        if (m_error[0])
            return QString::fromUtf8(m_error).trimmed();
        return QString::fromUtf8(curl_easy_strerror(result));
    }

    static QByteArray methodOf(const Request& r) {
        switch (r.verb) {
        case Request::Verb::get:
            return "GET";
        case Request::Verb::head:
            return "HEAD";
        case Request::Verb::put:
            return "PUT";
        case Request::Verb::custom:
            break;
        }
        return r.method;
    }

    template <class T> void set(CURLoption option, T value) { curl_easy_setopt(m_easy, option, value); }

    void configure(const Request& r) {
        set(CURLOPT_PRIVATE, static_cast<void*>(this));
        m_url = r.url.toEncoded();
        set(CURLOPT_URL, m_url.constData());
        set(CURLOPT_SHARE, m_engine->share());
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        // A second call while the first runs waits to share its connection over HTTP/2.
        set(CURLOPT_PIPEWAIT, 1L);
        // The codings every server offers; the caps count what libcurl decoded. (Offering brotli
        // lets some servers compress each small reply at their slowest setting.)
        set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        set(CURLOPT_TCP_KEEPALIVE, 1L);
        // Our headers go to the server only, never into a proxy's CONNECT.
        set(CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_ERRORBUFFER, m_error);
        set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(this));

        // libcurl's own "Expect: 100-continue" would hold an upload back by a round trip.
        m_headers = curl_slist_append(m_headers, "Expect:");
        if (r.json)
            m_headers = curl_slist_append(m_headers, "content-type: application/json");
        if (r.verb == Request::Verb::put)
            m_headers = curl_slist_append(m_headers, "content-type: application/octet-stream");
        if (r.token)
            m_headers = curl_slist_append(
                m_headers, QByteArray("authorization: Bearer " + r.token->toUtf8()).constData());
        set(CURLOPT_HTTPHEADER, m_headers);

        switch (r.verb) {
        case Request::Verb::get:
            set(CURLOPT_HTTPGET, 1L);
            break;
        case Request::Verb::head:
            set(CURLOPT_NOBODY, 1L);
            break;
        case Request::Verb::put:
            set(CURLOPT_UPLOAD, 1L);
            set(CURLOPT_INFILESIZE_LARGE, curl_off_t(m_uploadLength));
            set(CURLOPT_READFUNCTION, &Transfer::onUpload);
            set(CURLOPT_READDATA, static_cast<void*>(this));
            break;
        case Request::Verb::custom:
            if (!m_payload.isEmpty() || m_method == "POST") {
                set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_payload.size()));
                set(CURLOPT_POSTFIELDS, m_payload.constData());
            }
            if (m_method != "POST")
                set(CURLOPT_CUSTOMREQUEST, m_method.constData());
            break;
        }
    }

    void useProxy(const QNetworkProxy& proxy) {
        if (proxy.type() == QNetworkProxy::NoProxy) {
            set(CURLOPT_PROXY, "");
            return;
        }
        QUrl address;
        address.setScheme(proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("socks5h")
                                                                     : QStringLiteral("http"));
        address.setHost(proxy.hostName());
        address.setPort(proxy.port());
        m_proxy = address.toEncoded();
        set(CURLOPT_PROXY, m_proxy.constData());
        if (!proxy.user().isEmpty()) {
            m_proxyUser = proxy.user().toUtf8();
            m_proxyPassword = proxy.password().toUtf8();
            set(CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
            set(CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
        }
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * n;
        switch (t->m_head.line(std::string_view(data, bytes))) {
        case ReplyHead::Step::refused:
            t->m_ourText = t->m_head.refusal();
            return 0;
        case ReplyHead::Step::final:
            if (t->m_head.status() == 407) {
                t->m_ourText = QString::fromLatin1(kProxySignIn);
                return 0;
            }
            t->m_headersDone = true;
            t->post();
            break;
        case ReplyHead::Step::interim:
        case ReplyHead::Step::more:
            break;
        }
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * n;
        if (t->m_done)
            return 0;
        if (t->m_cap > 0 && t->m_received + qint64(bytes) > t->m_cap) {
            t->m_tooLarge = true;
            return 0; // the transfer stops with a write error
        }
        if (t->m_body.size() >= kBodyBuffer) {
            t->m_recvPaused = true;
            return CURL_WRITEFUNC_PAUSE; // handed over again once the reader took what waits
        }
        t->m_body.append(data, qsizetype(bytes));
        t->m_received += qint64(bytes);
        t->m_newBytes = true;
        t->post();
        return bytes;
    }

    static size_t onUpload(char* buffer, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const qint64 want = std::min<qint64>(qint64(size * n), t->m_uploadLength - t->m_sent);
        if (want <= 0)
            return 0;
        if (!t->m_upload) {
            t->m_ourText = QStringLiteral("The file to send could not be read: it was closed");
            return CURL_READFUNC_ABORT;
        }
        const qint64 got = t->m_upload->read(buffer, want);
        if (got > 0) {
            t->m_sent += got;
            return size_t(got);
        }
        if (got == 0 && t->m_upload->isSequential() && !t->m_upload->atEnd() && t->m_upload->isOpen()) {
            t->m_sendPaused = true;
            return CURL_READFUNC_PAUSE; // more comes with its readyRead
        }
        t->m_ourText = QStringLiteral("The file to send could not be read: ") + t->m_upload->errorString();
        return CURL_READFUNC_ABORT;
    }

    void repause() {
        if (!m_easy)
            return;
        int mask = CURLPAUSE_CONT;
        if (m_recvPaused)
            mask |= CURLPAUSE_RECV;
        if (m_sendPaused)
            mask |= CURLPAUSE_SEND;
        curl_easy_pause(m_easy, mask);
    }

    // Takes the handle out of the engine and lets go of both.
    void release() {
        if (m_ended)
            return;
        m_ended = true;
        m_engine->remove(m_easy);
        curl_easy_cleanup(std::exchange(m_easy, nullptr));
        curl_slist_free_all(std::exchange(m_headers, nullptr));
        m_engine.reset();
    }

    // The callbacks run from an event of their own, in order: headers, bytes, the end.
    void post() {
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
    }

    void deliver() {
        m_posted = false;
        QPointer<Transfer> alive(this);
        if (m_headersDone && !m_metaSent) {
            m_metaSent = true;
            call(m_onMeta);
            if (!alive)
                return;
        }
        if (m_newBytes) {
            m_newBytes = false;
            call(m_onBytes);
            if (!alive)
                return;
        }
        if (m_done && !m_finishedSent) {
            m_finishedSent = true;
            call(m_onFinished);
        }
    }

    // A callback may drop the callbacks or this reply's reader; it runs from a copy.
    static void call(const std::function<void()>& f) {
        if (auto copy = f)
            copy();
    }

    std::shared_ptr<Engine> m_engine;
    std::shared_ptr<LiveSet> m_live;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    char m_error[CURL_ERROR_SIZE];
    QByteArray m_url;
    QByteArray m_method;
    QString m_path;
    QByteArray m_proxy;
    QByteArray m_proxyUser;
    QByteArray m_proxyPassword;

    bool m_noBody;
    QPointer<QIODevice> m_upload;
    qint64 m_uploadLength;
    qint64 m_sent = 0;
    qint64 m_cap;
    QByteArray m_payload;

    std::function<void()> m_onMeta;
    std::function<void()> m_onBytes;
    std::function<void()> m_onFinished;

    ReplyHead m_head;
    bool m_headersDone = false;
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_recvPaused = false;
    bool m_sendPaused = false;
    bool m_tooLarge = false;
    // Set by our callbacks when they stopped the transfer.
    QString m_ourText;

    bool m_ended = false; // libcurl let go of it
    bool m_done = false;  // the answer is complete or failed
    Failure m_failure = Failure::none;
    QString m_text;
    bool m_posted = false;
    bool m_metaSent = false;
    bool m_newBytes = false;
    bool m_finishedSent = false;
};

void Engine::act(curl_socket_t s, int flags) {
    // Transfers live on while this runs: their owners act only from events of their own.
    const std::shared_ptr<Engine> keep = shared_from_this();
    int running = 0;
    curl_multi_socket_action(m_multi, s, flags, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        void* owner = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
        const CURLcode result = msg->data.result;
        static_cast<Transfer*>(owner)->ended(result);
    }
}

class CurlClient : public Client {
public:
    std::unique_ptr<Reply> send(const Request& r) override {
        return std::make_unique<Transfer>(r, m_engine, m_live);
    }

    void abortAll() override {
        const LiveSet replies = *m_live;
        for (Transfer* reply : replies)
            if (m_live->contains(reply))
                reply->abort();
    }

private:
    std::shared_ptr<Engine> m_engine = std::make_shared<Engine>();
    std::shared_ptr<LiveSet> m_live = std::make_shared<LiveSet>();
};

} // namespace

} // namespace kelvarin::wire

extern "C" Q_DECL_EXPORT kelvarin::wire::Client* kelvarinMakeHttpClient() {
    return new kelvarin::wire::CurlClient();
}
