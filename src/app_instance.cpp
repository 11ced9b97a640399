#include "app_instance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvarin {

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRequest = QByteArrayLiteral("raise\n");
// A start that wants no window (the one at login) only learns that the file is taken.
const QByteArray kQuietRequest = QByteArrayLiteral("stay\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// The path as the file system resolves it, also before the file exists.
QString canonicalOf(const QString& path) {
    const QFileInfo file(path);
    const QString whole = file.canonicalFilePath();
    if (!whole.isEmpty())
        return whole;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath())
                            : QDir(folder).filePath(file.fileName());
}

// The user's private runtime folder (made 0700 by Qt when it has to make it).
QString runtimeFolder() {
    static const QString folder = [] {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return runtime.isEmpty() ? QDir::tempPath() : runtime;
    }();
    return folder;
}

// False when the path does not fit a socket address.
bool addressOf(const QString& name, sockaddr_un& address) {
    const QByteArray path = QFile::encodeName(name);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

int streamSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Until `events` is ready on `fd` or the deadline passed.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, msLeft(deadline));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Connected within the wait, or not at all: nothing listens under the name.
bool connectTo(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t length = sizeof error;
            return waitFor(fd, POLLOUT, deadline) &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        // A full backlog: the running app is busy; try again until the wait is over.
        if (errno != EAGAIN || msLeft(deadline) == 0)
            return false;
        ::usleep(5000);
    }
}

// Whether a running app holds the name; `answered` tells whether it confirmed the request.
bool handOver(const QString& name, const QByteArray& request, bool& answered) {
    sockaddr_un address;
    if (!addressOf(name, address))
        return false;
    const Fd socket(streamSocket());
    if (socket.get() < 0 ||
        !connectTo(socket.get(), address, Clock::now() + std::chrono::milliseconds(kWaitMs)))
        return false;
    if (waitFor(socket.get(), POLLOUT, Clock::now() + std::chrono::milliseconds(kWaitMs)))
        (void)::send(socket.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    // A running app that is busy still holds the file: leave it to that app either way.
    QByteArray answer(64, Qt::Uninitialized);
    ssize_t got = -1;
    if (waitFor(socket.get(), POLLIN, Clock::now() + std::chrono::milliseconds(kWaitMs))) {
        do
            got = ::recv(socket.get(), answer.data(), size_t(answer.size()), 0);
        while (got < 0 && errno == EINTR);
    }
    answered = got > 0 && answer.left(got).startsWith(kAnswer);
    return true;
}

// The claim that every start on the file meets, whatever its environment (another runtime
// folder, another temporary folder): a lock on a file beside the database, named after it.
// The kernel lets it go when the process ends, however it ends.
QString claimPathOf(const QString& databasePath) {
    const QFileInfo file(canonicalOf(databasePath));
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The claim file, or -1 (said why) for a start that goes on without it: one that cannot open
// it at all (a folder it may not write), and one that finds a file of another user's there,
// as in a shared folder where anyone may make it and hold it to keep the app from starting.
int openClaim(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // a lock needs no write
    if (fd < 0) {
        qWarning().noquote() << "kelvarin: could not open" << path << ":" << systemError();
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        qWarning().noquote() << "kelvarin:" << path << "belongs to another user; starting without it";
        return -1;
    }
    return fd;
}

// Where a start meets the others of this user when the database's folder keeps no claim (a
// read-only folder, a claim file of another user's): a folder of the user's own that does not
// depend on the session's environment, the login's runtime folder or else one under the
// temporary folder. Empty when there is none.
QString userClaimFolder() {
    const uint uid = ::geteuid();
    const auto ours = [uid](const QString& folder) {
        struct stat info {};
        return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == uid && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    };
    const QString login = QStringLiteral("/run/user/") + QString::number(uid);
    if (ours(login))
        return login;
    const QString temporary = QDir::tempPath() + QStringLiteral("/kelvarin-") + QString::number(uid);
    (void)::mkdir(QFile::encodeName(temporary).constData(), S_IRWXU);
    if (ours(temporary))
        return temporary;
    qWarning().noquote() << "kelvarin:" << temporary << "is not a folder of this user's own";
    return QString();
}

bool takeClaim(int fd) {
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

QString SingleInstance::serverName(const QString& databasePath) {
    const QByteArray digest =
        QCryptographicHash::hash(canonicalOf(databasePath).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(runtimeFolder()).filePath(QStringLiteral("kelvarin-") + QString::fromLatin1(digest.left(32)));
}

SingleInstance::SingleInstance(const QString& databasePath, std::function<void()> onRequest, bool raise)
    : m_onRequest(std::move(onRequest)) {
    const QString name = serverName(databasePath);
    // Two starts at the same moment must not both become the listener.
    QLockFile claim(name + QStringLiteral(".lock"));
    if (!claim.tryLock(3 * kWaitMs))
        qWarning().noquote() << "kelvarin: could not take" << claim.fileName();
    const QString fileClaim = claimPathOf(databasePath);
    m_claim = openClaim(fileClaim);
    if (m_claim < 0) {
        const QString folder = userClaimFolder();
        if (!folder.isEmpty())
            m_claim = openClaim(QDir(folder).filePath(QFileInfo(name).fileName() + QStringLiteral(".claim")));
    }
    // Held by another start on this file: it answers on its socket once it listens; one that
    // never answers there runs in another session (its runtime folder is another).
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    bool claimed = m_claim < 0 || takeClaim(m_claim);
    for (;;) {
        if (handOver(name, raise ? kRequest : kQuietRequest, m_answered)) {
            m_handedOver = true;
            if (!m_answered)
                qWarning().noquote() << "kelvarin: an app already runs on this database but does not answer; "
                                        "close it, then start again";
            return;
        }
        if (claimed)
            break;
        if (msLeft(deadline) == 0) {
            // Left to the app that holds it, as for one that does not answer.
            m_handedOver = true;
            m_answered = false;
            qWarning().noquote() << "kelvarin: an app already runs on this database in another session;"
                                 << "close it, then start again";
            return;
        }
        ::usleep(50000);
        claimed = takeClaim(m_claim);
    }
    if (!listen(name))
        return;
#ifdef Q_OS_UNIX
    // A later start that gave up waiting has closed its end; answering it must fail, not
    // end this process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Bound under a name of its own first and renamed into place once only the user may use it,
// so that no one else can connect in between.
bool SingleInstance::listen(const QString& name) {
    const auto refuse = [](const QString& reason) {
        qWarning().noquote() << "kelvarin: later starts cannot reach this app:" << reason;
        return false;
    };
    const QString bound = name + QStringLiteral(".new");
    sockaddr_un address;
    if (!addressOf(bound, address))
        return refuse(QStringLiteral("the name is too long for a local socket"));
    Fd socket(streamSocket());
    if (socket.get() < 0)
        return refuse(systemError());
    // Nobody answered: what lies under the names is left from an app that ended.
    QFile::remove(bound);
    QFile::remove(name);
    const QByteArray boundPath = QFile::encodeName(bound);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return refuse(systemError());
    if (::chmod(boundPath.constData(), S_IRWXU) != 0 || ::listen(socket.get(), 50) != 0 ||
        ::rename(boundPath.constData(), QFile::encodeName(name).constData()) != 0) {
        const QString reason = systemError();
        QFile::remove(bound);
        return refuse(reason);
    }
    m_name = name;
    m_listener = socket.release();
    m_owner = std::make_unique<QObject>();
    auto* accepting = new QSocketNotifier(qintptr(m_listener), QSocketNotifier::Read, m_owner.get());
    QObject::connect(accepting, &QSocketNotifier::activated, m_owner.get(), [this] { acceptAll(); });
    return true;
}

void SingleInstance::acceptAll() {
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The file's mode already keeps others out; the peer's own account says so again.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto* connection = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, m_owner.get());
        m_connections.push_back(connection);
        QObject::connect(connection, &QSocketNotifier::activated, m_owner.get(),
                         [this, connection] { readFrom(connection); });
    }
}

void SingleInstance::readFrom(QSocketNotifier* connection) {
    const int fd = int(connection->socket());
    QByteArray received;
    bool ended = false;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            received.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const bool raise = received.startsWith(kRequest);
    if (raise || received.startsWith(kQuietRequest)) {
        (void)::send(fd, kAnswer.constData(), size_t(kAnswer.size()), MSG_NOSIGNAL);
        if (raise && m_onRequest)
            m_onRequest();
    }
    if (ended)
        closeConnection(connection);
}

void SingleInstance::closeConnection(QSocketNotifier* connection) {
    const auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    connection->setEnabled(false);
    ::close(int(connection->socket()));
    // Its own signal may be running.
    connection->deleteLater();
}

SingleInstance::~SingleInstance() {
    for (QSocketNotifier* connection : m_connections) {
        connection->setEnabled(false);
        ::close(int(connection->socket()));
    }
    m_owner.reset();
    if (m_listener >= 0) {
        ::close(m_listener);
        QFile::remove(m_name);
    }
    if (m_claim >= 0)
        ::close(m_claim);
}

bool SingleInstance::listening() const {
    return m_listener >= 0;
}

} // namespace kelvarin
