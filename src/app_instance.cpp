#include "app_instance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <csignal>

namespace kelvarin {

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRequest = QByteArrayLiteral("raise\n");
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

bool handOver(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kRequest);
    socket.waitForBytesWritten(kWaitMs);
    // A running app that is busy still holds the file: leave it to that app either way.
    if (!socket.waitForReadyRead(kWaitMs) || !socket.readAll().startsWith(kAnswer))
        qWarning().noquote() << "kelvarin: the running app did not confirm the request";
    return true;
}

} // namespace

QString SingleInstance::serverName(const QString& databasePath) {
    const QByteArray digest =
        QCryptographicHash::hash(canonicalOf(databasePath).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(runtimeFolder()).filePath(QStringLiteral("kelvarin-") + QString::fromLatin1(digest.left(32)));
}

SingleInstance::SingleInstance(const QString& databasePath, std::function<void()> onRequest)
    : m_onRequest(std::move(onRequest)) {
    const QString name = serverName(databasePath);
    // Two starts at the same moment must not both become the listener.
    QLockFile claim(name + QStringLiteral(".lock"));
    if (!claim.tryLock(3 * kWaitMs))
        qWarning().noquote() << "kelvarin: could not take" << claim.fileName();
    if (handOver(name)) {
        m_handedOver = true;
        return;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: what lies under the name is left from an app that ended.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qWarning().noquote() << "kelvarin: later starts cannot reach this app:" << m_server->errorString();
        m_server.reset();
        return;
    }
#ifdef Q_OS_UNIX
    // A later start that gave up waiting has closed its end; answering it must fail, not
    // end this process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().startsWith(kRequest))
                    return;
                socket->write(kAnswer);
                socket->flush();
                if (m_onRequest)
                    m_onRequest();
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const {
    return m_server && m_server->isListening();
}

} // namespace kelvarin
