/*
 * Stores, reads and removes secrets by key, asynchronously, with results and failures travelling
 * in the returned futures. One store runs each request as a QtKeychain job; another wraps a store
 * and stops waiting for a read after a time limit, refusing further requests until the late answer
 * is in; a third wraps a store and adds a database id to the keys, moving over entries saved
 * without one. The wrappers share no state beyond the store they call, and the desktop store is
 * the timed one around the keychain one. A last store keeps its values in memory and can be told
 * to fail.
 */
#include "platform/secure_store.h"

#include "platform/coro_future.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QFutureWatcher>
#include <QLibrary>
#include <QPromise>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <qt6keychain/keychain.h>

#include <future>
#include <memory>
#include <system_error>

namespace kelvarin {

namespace {

SecureStoreException storeFailure(const QString& reason) {
    return SecureStoreException(QStringLiteral("The secure store could not be used: ") + reason);
}

// A future that has already failed, for requests refused before any work starts. The exception
// shows up when the caller awaits the future or asks for its result.
template <class T> QFuture<T> failed(const QString& reason) {
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(storeFailure(reason)));
    p.finish();
    return p.future();
}

// The keyring's own texts are for developers ("Object does not exist at path ..."); the
// cases a user can act on get words of their own.
QString reasonOf(const QKeychain::Job& job) {
    // Read and remove handle an absent entry themselves before they come here, so it has no case
    // of its own.
    switch (job.error()) {
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("the keyring's prompt was dismissed");
    case QKeychain::AccessDenied:
        return QStringLiteral("the keyring refused access");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keyring is available on this computer");
    default:
        return job.errorString();
    }
}

// The job deletes itself after it has finished, so nobody may keep the pointer past its finished
// signal. With the insecure fallback off, a computer without a keyring gives an error instead of a
// secret written to plain settings.
template <class Job> Job* newJob() {
    auto* job = new Job(QString::fromLatin1(KeychainSecureStore::serviceName));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

// libsecret keeps one connection to the Secret Service per process, with the session it opened
// there. A keyring daemon that restarted knows that session no more, and every later call
// would fail ("The session does not exist") until the app restarts. Dropping the connection
// makes the next call open a new one. False where there is nothing to drop.
bool dropKeyringClient() {
#ifdef Q_OS_LINUX
    using Disconnect = void (*)();
    // Looked up once per process, on the first call; a null result is remembered too, and the
    // function then returns false from there on.
    static const auto disconnect = reinterpret_cast<Disconnect>(
        QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (!disconnect)
        return false;
    disconnect();
    return true;
#else
    return false;
#endif
}

// Runs the job; a failure without a reason of its own (not an absent entry, nor a refusal of
// the user's or the keyring's) may be a connection to a daemon that is gone, so the job runs
// once more over a new one. Every job replaces or removes whole values: running it twice is safe.
template <class Job, class Setup, class Done> void runJob(Setup setup, Done done, bool mayRetry = true) {
    // Both callables are copied into the slot because the caller has returned by the time the job
    // ends, and `setup` may be needed again: the first job deletes itself, so a retry has to fill
    // in a fresh one.
    auto* job = newJob<Job>();
    setup(*job);
    QObject::connect(job, &QKeychain::Job::finished, job, [setup, done, mayRetry](QKeychain::Job* j) {
        // The retry passes false for `mayRetry`, so a request runs at most twice: if the second
        // job ends in OtherError as well, `done` gets that error. `done` is called once, for the
        // last job only.
        if (mayRetry && j->error() == QKeychain::OtherError && dropKeyringClient()) {
            runJob<Job>(setup, done, false);
            return;
        }
        done(*static_cast<Job*>(j));
    });
    job->start();
}

} // namespace

// The answer of a store that has no notion of being locked; stores that can tell override it.
QFuture<bool> SecureStore::locked() {
    return QtFuture::makeReadyFuture(false);
}

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
constexpr int kAskWithinMs = 5000;

// Calls `then` with the reply of `call` on the session bus, on the calling thread.
template <class Then> void askSecretService(QDBusConnection bus, const QDBusMessage& call, Then then) {
    // A timeout or a bus error also arrives as a reply, of the error type, so `then` runs in those
    // cases too and has to check the type. The watcher has no parent and deletes itself, later
    // rather than at once because its own signal is still being delivered.
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(call, kAskWithinMs));
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch, [then](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        then(QDBusMessage(w->reply()));
    });
}

} // namespace

// Asks in two steps: which collection the alias "default" stands for, then that collection's
// Locked property. False means "not known to be locked": no bus, no default collection, an error
// and a timeout all give it. With 5000 ms for each step the answer can take up to about 10 s.
QFuture<bool> KeychainSecureStore::locked() {
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QtFuture::makeReadyFuture(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Shared by the two nested replies, whose copies keep the promise alive until one of them
    // answers. Each path through them calls it exactly once.
    const auto answer = [promise](bool locked) {
        promise->addResult(locked);
        promise->finish();
    };
    QDBusMessage alias = QDBusMessage::createMethodCall(
        kSecretService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    askSecretService(bus, alias, [bus, answer](const QDBusMessage& reply) {
        const QString path = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                 ? reply.arguments().first().value<QDBusObjectPath>().path()
                                 : QString();
        // The Secret Service answers "/" when no collection has the alias; an empty path stands
        // for a failed or unexpected reply.
        if (path.isEmpty() || path == QStringLiteral("/")) {
            answer(false);
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(
            kSecretService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        askSecretService(bus, get, [answer](const QDBusMessage& locked) {
            // Properties.Get wraps the value in a D-Bus variant, which has to be opened before the
            // boolean can be read.
            answer(locked.type() == QDBusMessage::ReplyMessage && !locked.arguments().isEmpty() &&
                   locked.arguments().first().value<QDBusVariant>().variant().toBool());
        });
    });
    return promise->future();
#else
    return QtFuture::makeReadyFuture(false);
#endif
}

void KeychainSecureStore::preloadClientAside() {
#ifdef Q_OS_LINUX
    // Kept until the program ends, which waits for the load rather than unload under it.
    static std::future<void> loading;
    // Stays valid once a load has started, since nobody takes its result, so later calls return
    // here. If no thread could be started it is still invalid and the next call tries again.
    if (loading.valid())
        return;
    try {
        loading = std::async(std::launch::async, [] {
            // The name QtKeychain loads; a loaded library stays loaded when the handle goes.
            QLibrary client(QStringLiteral("secret-1"), 0);
            (void)client.load();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first call loads it.
    }
#endif
}

QFuture<std::optional<QString>> KeychainSecureStore::read(const QString& key) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    runJob<QKeychain::ReadPasswordJob>([key](QKeychain::ReadPasswordJob& job) { job.setKey(key); },
                                       [promise](QKeychain::ReadPasswordJob& read) {
                                           // Three outcomes are kept apart: a value, an empty
                                           // optional for a key that has no entry, and a failed
                                           // future for everything else. Callers may therefore
                                           // take an empty optional as proof that nothing is
                                           // stored.
                                           if (read.error() == QKeychain::NoError)
                                               promise->addResult(std::optional<QString>(read.textData()));
                                           else if (read.error() == QKeychain::EntryNotFound)
                                               promise->addResult(std::optional<QString>());
                                           else
                                               promise->setException(
                                                   std::make_exception_ptr(storeFailure(reasonOf(read))));
                                           promise->finish();
                                       });
    return promise->future();
}

QFuture<void> KeychainSecureStore::write(const QString& key, const QString& value) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    runJob<QKeychain::WritePasswordJob>(
        [key, value](QKeychain::WritePasswordJob& job) {
            job.setKey(key);
            job.setTextData(value);
        },
        [promise](QKeychain::WritePasswordJob& job) {
            if (job.error() != QKeychain::NoError)
                promise->setException(std::make_exception_ptr(storeFailure(reasonOf(job))));
            promise->finish();
        });
    return promise->future();
}

QFuture<void> KeychainSecureStore::remove(const QString& key) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    runJob<QKeychain::DeletePasswordJob>(
        [key](QKeychain::DeletePasswordJob& job) { job.setKey(key); },
        [promise](QKeychain::DeletePasswordJob& job) {
            // An entry that is already absent counts as removed, so removing a key twice succeeds
            // both times.
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                promise->setException(std::make_exception_ptr(storeFailure(reasonOf(job))));
            promise->finish();
        });
    return promise->future();
}

// True when the secret service has an owner on the bus now, or when the bus could start it on
// demand. It blocks the calling thread, for up to 2000 ms in the second question alone.
bool KeychainSecureStore::serviceRuns() const {
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // An owner that is already there settles it and saves the second round trip.
    if (bus.interface()->isServiceRegistered(kSecretService).value())
        return true;
    const QDBusReply<QStringList> startable =
        bus.call(QDBusMessage::createMethodCall(
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
                 QDBus::Block, 2000);
    return startable.isValid() && startable.value().contains(kSecretService);
#else
    return true;
#endif
}

namespace {

template <class T> QFuture<T> stillUnanswered() {
    return failed<T>(QStringLiteral("the keyring has not answered an earlier request"));
}

} // namespace

TimedSecureStore::TimedSecureStore(std::unique_ptr<SecureStore> inner, std::chrono::milliseconds answerWithin)
    : m_inner(std::move(inner))
    , m_within(answerWithin) {}

// A read still waiting at this point ends as a cancelled future: its slots go with the waits, and
// with them the last hold on its promise.
TimedSecureStore::~TimedSecureStore() = default;

// `m_unanswered` counts the reads that timed out and whose answer is still due. Say one read times
// out: the count is 1 and new requests fail at once instead of queueing behind it; when the late
// answer comes the count is 0 and requests pass again. After two overlapping reads time out, both
// answers must come first.
QFuture<std::optional<QString>> TimedSecureStore::read(const QString& key) {
    if (m_unanswered > 0)
        return stillUnanswered<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = m_inner->read(key);
    // A store that answers on the spot needs no watcher or timer, and its failure passes on
    // unchanged.
    if (answer.isFinished())
        return answer;
    // The waits are children of the store, so neither slot runs once it is gone.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto* watcher = new QFutureWatcher<std::optional<QString>>(&m_waits);
    auto* timer = new QTimer(watcher);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, watcher, [this, promise] {
        ++m_unanswered;
        // The limit is shown in seconds: 2500 ms reads as "2.5 s".
        promise->setException(std::make_exception_ptr(storeFailure(
            QStringLiteral("the keyring did not answer within %1 s").arg(m_within.count() / 1000.0))));
        promise->finish();
    });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, promise] {
        watcher->deleteLater();
        // The promise itself tells which slot came first: if it is finished here, the timeout has
        // already answered the caller and raised the count.
        if (promise->future().isFinished()) { // timed out: the late answer is dropped
            --m_unanswered;
            return;
        }
        QFuture<std::optional<QString>> answered = watcher->future();
        try {
            answered.waitForFinished(); // rethrows the store's failure
            // A cancelled future finishes without a result and without an exception, and asking it
            // for a result would be invalid.
            if (answered.resultCount() == 0)
                throw storeFailure(QStringLiteral("the request was cancelled"));
            promise->addResult(answered.result());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    // Set only after the finished slot is connected, so that an answer arriving in between is not
    // missed.
    watcher->setFuture(answer);
    timer->start(m_within);
    return promise->future();
}

// Writes and removals have no time limit of their own and never raise the count; they are only
// refused while a timed-out read is outstanding.
QFuture<void> TimedSecureStore::write(const QString& key, const QString& value) {
    return m_unanswered > 0 ? stillUnanswered<void>() : m_inner->write(key, value);
}

QFuture<void> TimedSecureStore::remove(const QString& key) {
    return m_unanswered > 0 ? stillUnanswered<void>() : m_inner->remove(key);
}

std::unique_ptr<SecureStore> makeDesktopSecureStore() {
    return std::make_unique<TimedSecureStore>(std::make_unique<KeychainSecureStore>());
}

namespace {

// The strings are taken by value because the coroutine goes on after its caller has returned;
// `store` is a reference and must outlive it. The entry under `keyed` wins, and the bare `key` is
// looked at only when that one is absent and `adopt` is set.
QCoro::Task<std::optional<QString>> readAdopting(SecureStore& store, QString key, QString keyed, bool adopt) {
    QFuture<std::optional<QString>> own = store.read(keyed);
    const std::optional<QString> value = co_await own;
    if (value || !adopt)
        co_return value;
    QFuture<std::optional<QString>> bare = store.read(key);
    const std::optional<QString> old = co_await bare;
    if (!old)
        co_return old;
    // The new entry is written before the old one is removed, so a failure in between leaves at
    // least one copy. If the write fails, the next read finds no keyed entry and tries the move
    // again. Either way the caller gets the value, as the read itself succeeded.
    try {
        QFuture<void> written = store.write(keyed, *old);
        co_await written;
        QFuture<void> removed = store.remove(key);
        co_await removed;
    } catch (const std::exception& e) {
        qWarning().noquote() << "A secret of an earlier version could not be moved:"
                             << QString::fromUtf8(e.what());
    }
    co_return old;
}

QCoro::Task<void> removeBoth(SecureStore& store, QString key, QString keyed, bool adopt) {
    QFuture<void> own = store.remove(keyed);
    co_await own;
    if (!adopt)
        co_return;
    // Without this the next read would find the bare entry, adopt it and bring the removed secret
    // back.
    QFuture<void> bare = store.remove(key);
    co_await bare;
}

} // namespace

DatabaseSecureStore::DatabaseSecureStore(SecureStore& store, QString databaseId, bool adoptUnkeyed)
    : m_store(store)
    , m_id(std::move(databaseId))
    , m_adopt(adoptUnkeyed) {
    // Without an id every database would share the keys again.
    if (m_id.isEmpty())
        throw SecureStoreException(QStringLiteral("The database has no id to keep its secrets under"));
}

// Key "token" and id "ab12" give "token@ab12", so two databases with different ids do not
// overwrite each other's entry.
QString DatabaseSecureStore::keyFor(const QString& key, const QString& databaseId) {
    return key + QLatin1Char('@') + databaseId;
}

QFuture<std::optional<QString>> DatabaseSecureStore::read(const QString& key) {
    return toFuture(readAdopting(m_store, key, keyFor(key, m_id), m_adopt));
}

// Touches the keyed entry only. A bare entry left from before does no harm to reads, which prefer
// the keyed one.
QFuture<void> DatabaseSecureStore::write(const QString& key, const QString& value) {
    return m_store.write(keyFor(key, m_id), value);
}

QFuture<void> DatabaseSecureStore::remove(const QString& key) {
    return toFuture(removeBoth(m_store, key, keyFor(key, m_id), m_adopt));
}

QFuture<std::optional<QString>> MemorySecureStore::read(const QString& key) {
    // A simulated failure comes back as a failed future, the same way the keychain store reports
    // one, not as a thrown exception.
    if (m_failure == Failure::all || m_failure == Failure::reads)
        return failed<std::optional<QString>>(QStringLiteral("the keyring is locked"));
    const auto it = m_values.constFind(key);
    return QtFuture::makeReadyFuture(it == m_values.cend() ? std::optional<QString>()
                                                           : std::optional<QString>(*it));
}

QFuture<void> MemorySecureStore::write(const QString& key, const QString& value) {
    if (m_failure == Failure::all || m_failure == Failure::writes)
        return failed<void>(QStringLiteral("the keyring is locked"));
    m_values.insert(key, value);
    return QtFuture::makeReadyFuture();
}

QFuture<void> MemorySecureStore::remove(const QString& key) {
    // Removal counts as a write here: it fails under `writes` and `all`, still works under
    // `reads`, and leaves the values untouched when it fails.
    if (m_failure == Failure::all || m_failure == Failure::writes)
        return failed<void>(QStringLiteral("the keyring is locked"));
    m_values.remove(key);
    return QtFuture::makeReadyFuture();
}

} // namespace kelvarin
