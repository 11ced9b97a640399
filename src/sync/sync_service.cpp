/*
 * Holds the pairing of this device and runs the sync passes for it; the public calls mostly start
 * a coroutine in Private and hand back its future. m_running is the lock between them: it holds
 * the future of the pass loop, reset or unpair now at work, which syncNow joins and takeOver waits
 * for. A pass runs the engine, then learns the user, moves files, checks alerts and stamps the
 * time, and the m_state it leaves decides whether another may start. Timers, the outbox count and
 * the app's resume set off passes, or a new token read while the keyring cannot be read.
 * Coroutines hold the service through a QPointer, since it may be destroyed during a wait.
 */
#include "sync/sync_service.h"

#include "core/clock.h"
#include "core/sync_transport_exception.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "platform/coro.h"
#include "platform/coro_future.h"
#include "sync/blob_sync.h"
#include "sync/secure_token_store.h"
#include "sync/share_notifier.h"
#include "sync/sync_engine.h"

#include <QDebug>
#include <QPromise>

#include <utility>

#include <QCoro/QCoroFuture>

namespace kelvarin {

namespace {

// Thrown by pair when parseServerUrl refuses the address, before anything is sent.
const QString kAddressHelp =
    QStringLiteral("Enter the server address, for example sync.example.com. Plain http:// is only allowed on "
                   "your own network.");

// passSteps appends the engine's reason to this and shows it although the pass ended well.
const QString kUnsent = QStringLiteral("A change could not be sent and stays on this device only: ");

// Gives the text before the first line break, so "a\nb" becomes "a", and the whole text when there
// is none. It keeps a file failure to one line in the log.
QString firstLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0);
}

// The app's own exceptions carry a QString, which is taken as it is; for others what() is read as
// UTF-8.
QString failureText(const std::exception& e) {
    if (const auto* k = dynamic_cast<const KelvarinException*>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

// What a failed pass turns into.
struct PassFailure {
    enum Kind { signedOut, transport, other } kind = other;
    QString message;
};

// Rethrows the stored exception to sort it by type. The transport handler stands first because it
// alone can tell a sign-out from other failures, and its message goes to the user unchanged; the
// other two get the "Sync failed: " prefix.
PassFailure classify(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncTransportException& e) {
        return {e.signedOut() ? PassFailure::signedOut : PassFailure::transport, e.message()};
    } catch (const std::exception& e) {
        return {PassFailure::other, QStringLiteral("Sync failed: ") + failureText(e)};
    } catch (...) {
        return {PassFailure::other, QStringLiteral("Sync failed: unknown failure")};
    }
}

// The platform hook of pairing, sign-out and unpairing: this desktop has nothing to
// register, so it completes at once.
QFuture<void> platformHook() {
    return QtFuture::makeReadyFuture();
}

// Who the changes of a pairing belong to: the user on that server. Empty when the server
// did not say who the user is.
QString accountOf(const std::optional<QUrl>& url, const std::optional<QString>& userId) {
    if (!url || !userId || userId->isEmpty())
        return {};
    // unpair hands this text to disable and a later pair hands it to enable, which compares the
    // two. Both sides must therefore build it in the same way, or the kept changes are not
    // recognised as belonging to the account.
    return url->toString() + QLatin1Char(' ') + *userId;
}

// Counting needs no server, so an unused MemoryTransport fills the engine's reference. Both are
// locals of the coroutine and so outlive the wait, as the engine requires.
QCoro::Task<int> outboxCount(AppDatabase& db) {
    MemoryTransport none;
    SyncEngine counter(db, none);
    QFuture<int> counted = counter.pending();
    const int n = co_await counted;
    co_return n;
}

} // namespace

// The service's coroutines; every awaited future or task is a named variable (see
// platform/coro.h), and `self` is checked after each wait.
class SyncService::Private {
public:
    using Self = QPointer<SyncService>;

    static QCoro::Task<std::optional<QString>> setting(Repo& repo, QLatin1StringView key) {
        QFuture<std::optional<QString>> read = repo.getSetting(QString(key));
        const std::optional<QString> value = co_await read;
        co_return value;
    }

    static QCoro::Task<> init(Self self, bool background) {
        // Set before the read, because readToken and loadPairing look at it to decide whether
        // timers start. Without background work a successful load fills the fields but starts no
        // timer and no pass.
        self->m_backgroundWork = background;
        QCoro::Task<> reading = readPairing(self);
        co_await reading;
    }

    // Started by a timer or a signal, so nobody waits for it: its failures end here.
    static QCoro::Task<> retryToken(Self self) {
        try {
            QCoro::Task<> reading = readPairing(self);
            co_await reading;
        } catch (const std::exception& e) {
            qWarning().noquote() << "Reading the sync pairing again failed:" << failureText(e);
        }
        // readToken clears this flag itself, but readPairing can fail before it gets there, for
        // example while reading the address. Left set, it would block later retries.
        if (self)
            self->m_readingToken = false;
    }

    // The server address, then the token for it.
    static QCoro::Task<> readPairing(Self self) {
        QCoro::Task<std::optional<QString>> readUrl = setting(self->m_repo, settings::keys::syncUrl);
        const std::optional<QString> urlText = co_await readUrl;
        // The service, and with it the repository, may be gone after any wait.
        if (!self)
            co_return;
        // A missing address and one that does not parse are treated alike: readToken still runs,
        // without an address.
        const std::optional<QUrl> url = urlText ? parseServerUrl(*urlText) : std::nullopt;
        QCoro::Task<> reading = readToken(self, url);
        co_await reading;
    }

    // The token, read also without an address (the read takes over a token of an earlier
    // version). For a device whose address is set, a store that fails is asked again later
    // (the keyring may come after the app, or wait for its password); one that answers
    // "absent" leaves the device unpaired.
    static QCoro::Task<> readToken(Self self, std::optional<QUrl> url) {
        // Also set on the way from init, so that a timer or signal cannot start a second read
        // while this one waits for the keyring.
        self->m_readingToken = true;
        std::optional<QString> token;
        std::optional<QString> failure;
        try {
            // Without an address only the plain read: nothing waits on the keyring then.
            QFuture<std::optional<QString>> read =
                url ? self->m_tokenStore.readChecked() : self->m_tokenStore.read();
            token = co_await read;
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!self)
            co_return;
        self->m_readingToken = false;
        // A failure counts as "ask again later" only with an address; without one the device is
        // simply unpaired.
        const bool failed = failure && url;
        // exchange stores the new result and gives back the previous one. With the results fail,
        // fail, token, the first warns and starts waiting, the second returns just below with the
        // timer still running, and the third clears the flag and loads the pairing.
        const bool wasUnreadable = std::exchange(self->m_keyringUnreadable, failed);
        if (failed && wasUnreadable)
            co_return; // still waiting, nothing new to show
        if (failed)
            qWarning().noquote() << "The sync token cannot be read yet:" << *failure;
        if (failed || !token || !url) {
            // Waiting keeps the periodic timer going, whose tick asks for the token again. An
            // absent token or address has nothing to wait for, so the timers stop.
            if (failed && self->m_backgroundWork)
                self->startWaiting();
            else
                self->stopBackground();
            self->m_state = SyncState::unpaired;
            self->notify();
            co_return;
        }
        QCoro::Task<> loading = loadPairing(self, *url, *token);
        co_await loading;
    }

    static QCoro::Task<> loadPairing(Self self, QUrl url, QString token) {
        Repo& repo = self->m_repo;
        QCoro::Task<std::optional<QString>> readUser = setting(repo, settings::keys::syncUser);
        const std::optional<QString> user = co_await readUser;
        if (!self)
            co_return;
        QCoro::Task<std::optional<QString>> readDevice = setting(repo, settings::keys::syncDevice);
        const std::optional<QString> device = co_await readDevice;
        if (!self)
            co_return;
        QCoro::Task<std::optional<QString>> readLast = setting(repo, settings::keys::syncLast);
        const std::optional<QString> last = co_await readLast;
        if (!self)
            co_return;
        QCoro::Task<std::optional<QString>> readSignedOut = setting(repo, settings::keys::syncSignedOut);
        const std::optional<QString> signedOut = co_await readSignedOut;
        if (!self)
            co_return;
        QCoro::Task<std::optional<QString>> readBackground = setting(repo, settings::keys::syncBackground);
        const std::optional<QString> backgroundText = co_await readBackground;
        if (!self)
            co_return;
        // The settings are read into locals first and the fields set here without a wait in
        // between, so nobody sees the address of a pairing without its token or user.
        self->m_url = url;
        self->m_token = token;
        self->m_userName = user;
        self->m_deviceName = device;
        const std::optional<qint64> lastMs = settings::readMillis(last);
        // When readMillis gives nothing, the time stays empty instead of showing the epoch.
        self->m_lastSync = lastMs ? std::optional(QDateTime::fromMSecsSinceEpoch(*lastMs)) : std::nullopt;
        // A sign-out stored by an earlier pass outlasts a restart: in this state syncNow does
        // nothing until pair stores the flag as false again.
        self->m_state = settings::readSignedOut(signedOut) ? SyncState::signedOut : SyncState::idle;
        self->m_background = settings::readBackgroundSync(backgroundText);
        // Loaded before the first pass, which asks the server for the user when repo.me is empty.
        QFuture<void> me = repo.loadMe();
        co_await me;
        if (!self)
            co_return;
        if (!self->m_backgroundWork)
            co_return;
        self->startBackground();
        self->notify();
        QFuture<void> hook = platformHook();
        co_await hook;
        // Checked again after the wait, and a device still signed out does not start a pass.
        if (self && self->m_state == SyncState::idle)
            self->syncNow();
    }

    // The pass loop behind syncNow: passes until nobody asked for another or one failed.
    static QCoro::Task<> loop(Self self) {
        for (;;) {
            // Cleared before the pass, not after it, so that a syncNow arriving during the pass is
            // still seen below.
            self->m_again = false;
            QCoro::Task<> one = pass(self);
            co_await one;
            // Requests made during a pass collapse: three calls while it runs give one more pass,
            // not three. After an error or a sign-out the loop ends even if another pass was asked
            // for, so a server that cannot be reached is not asked in a tight loop.
            if (!self || !self->m_again || self->m_state != SyncState::idle)
                co_return;
        }
    }

    // Ties the loop to the promise whose future syncNow handed out.
    static QCoro::Task<> runLoop(Self self, std::shared_ptr<QPromise<void>> done) {
        try {
            QCoro::Task<> passes = loop(self);
            co_await passes;
        } catch (...) {
            // pass turns a failure of its steps into m_state, so what arrives here comes from the
            // work around them, such as storing the sign-out or counting the outbox. Whoever
            // awaits syncNow must look at the state to learn that a sync failed.
            done->setException(std::current_exception());
        }
        // Released before finish: a takeOver woken by the finished future checks m_running again
        // and must find it empty.
        if (self)
            self->m_running.reset();
        done->finish();
    }

    // Runs one pass and turns its outcome into state and message. passSteps sets idle on success;
    // the failure states are set here.
    static QCoro::Task<> pass(Self self) {
        Repo& repo = self->m_repo;
        self->m_state = SyncState::syncing;
        self->m_message.reset();
        self->notify();

        // The exception is kept and dealt with after the try block, because C++ does not allow
        // co_await inside a catch handler and the sign-out has to be stored with one.
        std::exception_ptr failure;
        try {
            QCoro::Task<> steps = passSteps(self);
            co_await steps;
        } catch (...) {
            failure = std::current_exception();
        }

        // A failure to store the sign-out must not keep the state from being shown, so it is held
        // back and rethrown at the end, after the count.
        std::exception_ptr handling;
        if (failure && self) {
            const PassFailure f = classify(failure);
            if (f.kind == PassFailure::signedOut) {
                try {
                    QFuture<void> mark = repo.setSetting(QString(settings::keys::syncSignedOut),
                                                         settings::signedOutText(true));
                    co_await mark;
                } catch (...) {
                    handling = std::current_exception();
                }
                if (self) {
                    // With the device signed out, syncNow would refuse the timer's calls anyway.
                    self->stopBackground();
                    self->m_state = SyncState::signedOut;
                    self->m_message = f.message;
                    self->notify();
                    QFuture<void> hook = platformHook();
                    co_await hook;
                }
            } else {
                // The timers are left as they are, and syncNow accepts this state, so the next
                // tick tries again.
                self->m_state = SyncState::error;
                self->m_message = f.message;
                self->notify();
            }
        }

        // Counted after success and failure alike, so that m_pending shows what is still waiting
        // in the outbox.
        if (self) {
            QCoro::Task<int> counting = outboxCount(repo.db);
            const int n = co_await counting;
            if (self && !self->m_disposed) {
                self->m_pending = n;
                self->notify();
            }
        }
        if (handling)
            std::rethrow_exception(handling);
    }

    // The steps of one pass, in order. An exception that leaves here skips the steps after it,
    // including the time stamp, and pass sorts it by kind.
    static QCoro::Task<> passSteps(Self self) {
        Repo& repo = self->m_repo;
        BlobSync* blobs = self->m_blobs;
        ShareNotifier* notifier = self->m_notifier;
        // Declared before the engine, which holds it by reference, and used again by the steps
        // after it. Without an address makeApi throws, and the pass ends in the error state.
        const std::unique_ptr<ServerApi> api = self->makeApi();
        std::optional<QString> unsent;
        {
            SyncEngine engine(repo.db, *api, maxRounds);
            QCoro::Task<SyncReport> running = engine.run();
            const SyncReport report = co_await running;
            for (const SkippedChange& s : report.skipped)
                qWarning().noquote() << "Sync skipped a change of" << s.change.t << s.change.r << ":"
                                     << s.reason;
            for (const SkippedChange& s : report.unsent)
                qWarning().noquote() << "Sync could not send a change of" << s.change.t << s.change.r
                                     << s.change.c << ":" << s.reason;
            // The log gets a line per change, the user just the last reason: with reasons A and B
            // the message ends in B.
            if (!report.unsent.isEmpty())
                unsent = kUnsent + report.unsent.constLast().reason;
        }
        if (!self)
            co_return;
        // Asked while the user is unknown. A failure is logged and leaves repo.me empty, so the
        // next pass asks again.
        if (!repo.me) {
            QCoro::Task<> learn = learnWhoIAm(repo, *api);
            co_await learn;
        }
        // A sign-out during the transfer comes out of moveFiles and ends the pass here, before the
        // time is stamped.
        if (blobs) {
            QCoro::Task<> files = moveFiles(*blobs, *api);
            co_await files;
        }
        if (notifier) {
            // The changes are already stored at this point, so a failed alert is logged and the
            // pass still counts as good.
            try {
                QFuture<int> alerts = notifier->check();
                co_await alerts;
            } catch (const std::exception& e) {
                qWarning().noquote() << "Shared-project alerts failed:" << QString::fromUtf8(e.what());
            }
        }
        if (!self)
            co_return;
        const QDateTime now = Clock::now();
        self->m_lastSync = now;
        // Kept in the settings as milliseconds since the epoch, which loadPairing turns back into
        // m_lastSync after a restart.
        QFuture<void> stamp = repo.setSetting(QString(settings::keys::syncLast),
                                              settings::decimalText(now.toMSecsSinceEpoch()));
        co_await stamp;
        if (!self)
            co_return;
        self->m_state = SyncState::idle;
        // The pass went through; what could not travel is still worth saying.
        self->m_message = unsent;
        self->notify();
    }

    // Asks the server who this user is; any failure leaves it for the next pass.
    static QCoro::Task<> learnWhoIAm(Repo& repo, ServerApi& api) {
        try {
            QCoro::Task<MeInfo> asking = api.me();
            const MeInfo me = co_await asking;
            // An answer without an id stores nothing, so the question comes up again in the next
            // pass.
            if (me.id) {
                QFuture<void> stored = repo.setMe(me.id);
                co_await stored;
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << "Could not learn the sync user:" << QString::fromUtf8(e.what());
        }
    }

    // Only a sign-out leaves the file transfer; what else fails waits for the next pass.
    static QCoro::Task<> moveFiles(BlobSync& blobs, ServerApi& api) {
        try {
            QCoro::Task<BlobReport> moving = blobs.run(api);
            co_await moving;
        } catch (const SyncTransportException& e) {
            // Rethrown as it is, so that pass recognises the sign-out. Other transport failures
            // end here without a log line.
            if (e.signedOut())
                throw;
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Files could not be moved: ") + firstLine(failureText(e));
        }
    }

    // Waits until no loop runs, then keeps new passes out until `done` finishes.
    static QCoro::Task<> takeOver(Self self, std::shared_ptr<QPromise<void>> done) {
        // A loop, since several callers may wait for the same pass. If a reset and an unpair both
        // do, the first to resume puts its own future into m_running, and the second finds it
        // there and waits again.
        while (self && self->m_running) {
            // A copy, because m_running is reset while this wait is still going on.
            QFuture<void> running = *self->m_running;
            try {
                co_await running;
            } catch (...) {
                // The loop's own failure belongs to whoever asked for it.
            }
        }
        // There is no wait between the last check and this line, so no pass can slip in. From now
        // on syncNow returns this future, and the caller must reset m_running and finish `done`,
        // or later calls would wait without end.
        if (self)
            self->m_running = done->future();
    }

    static QCoro::Task<> resetFromServer(Self self) {
        // Drops a follow-up pass that is already counting down, so that it does not fire while the
        // reset waits its turn.
        self->m_debounce.stop();
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        QCoro::Task<> waiting = takeOver(self, done);
        co_await waiting;
        if (!self) {
            // takeOver did not publish the future in this case, but the started promise is still
            // brought to its end.
            done->finish();
            co_return;
        }
        Repo& repo = self->m_repo;
        self->m_state = SyncState::syncing;
        self->notify();

        std::exception_ptr failure;
        try {
            const std::unique_ptr<ServerApi> api = self->makeApi();
            SyncEngine engine(repo.db, *api, maxRounds);
            QCoro::Task<SyncReport> resetting = engine.resetFromServer();
            co_await resetting;
            if (self) {
                self->m_lastSync = Clock::now();
                self->m_state = SyncState::idle;
                self->notify();
            }
        } catch (const SyncTransportException& e) {
            failure = std::current_exception();
            if (self) {
                self->m_state = e.signedOut() ? SyncState::signedOut : SyncState::error;
                self->m_message = e.message();
                self->notify();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Same order as in runLoop: the lock goes first, then the waiters wake. They see a normal
        // finish; a failure goes to the caller of this reset alone, at the end.
        if (self)
            self->m_running.reset();
        done->finish();
        // Done after a failure too, through the reference taken earlier, as the service itself may
        // be gone by now.
        repo.db.announce(repo.db.allTableNames());
        if (failure)
            std::rethrow_exception(failure);
    }

    static QCoro::Task<> pair(Self self, QString address, QString code, QString deviceName) {
        // Checked before the code is used, so a mistyped address costs no request.
        const std::optional<QUrl> url = parseServerUrl(address);
        if (!url)
            throw SyncTransportException(kAddressHelp);
        Repo& repo = self->m_repo;
        PairingInfo info;
        {
            // Built without a token, since the token is what this call brings back.
            ServerApi pairing(*url);
            QCoro::Task<PairingInfo> asking = pairing.pair(code, deviceName);
            info = co_await asking;
        }
        if (!self)
            co_return;
        self->m_url = url;
        self->m_token = info.token;
        // From here tick and the resume signal start passes again instead of asking for the token.
        self->m_keyringUnreadable = false;
        // Written before the settings: if the store refuses the token, the exception leaves before
        // the new address is recorded.
        QFuture<void> kept = self->m_tokenStore.write(info.token);
        co_await kept;

        // loadPairing reads these keys back at the next start. The last one lifts a sign-out
        // stored earlier.
        const QList<std::pair<QLatin1StringView, QString>> values{
            {settings::keys::syncUrl, url->toString()},
            {settings::keys::syncUser, info.userName},
            {settings::keys::syncDevice, settings::deviceNameText(deviceName)},
            {settings::keys::syncSignedOut, settings::signedOutText(false)},
        };
        for (const auto& [key, value] : values) {
            QFuture<void> written = repo.setSetting(QString(key), value);
            co_await written;
        }
        QFuture<void> me = repo.setMe(info.userId);
        co_await me;
        if (!self)
            co_return;
        self->m_userName = info.userName;
        self->m_deviceName = deviceName;

        // enable works on the local database, so no real transport is needed.
        MemoryTransport none;
        SyncEngine engine(repo.db, none);
        // Has to finish before the first pass, which sends what is queued here. Without a user id
        // the account is empty, and the rows are queued as for a new pairing.
        QFuture<void> seeded = engine.enable(accountOf(url, info.userId));
        co_await seeded;
        if (!self)
            co_return;
        // Set before syncNow below, which returns at once for an unpaired or signed-out device.
        self->m_state = SyncState::idle;
        self->notify();
        self->startBackground();
        QFuture<void> hook = platformHook();
        co_await hook;
        if (!self)
            co_return;
        // A first pass that cannot reach the server ends in the error state and does not make the
        // pairing itself fail.
        QFuture<void> first = self->syncNow();
        co_await first;
    }

    // With `keepChanges` the edits not yet sent, and those made from now on, wait for a
    // later pairing with the same account.
    static QCoro::Task<> unpair(Self self, bool keepChanges) {
        // Stopped before the wait, so that no timer asks for one more pass meanwhile.
        self->stopBackground();
        // A pass that ran on would set its state and clocks over the unpaired device.
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        QCoro::Task<> waiting = takeOver(self, done);
        co_await waiting;
        // Gives the lock back on every way out, early returns and exceptions included. It refers
        // to the coroutine's own `self`, which outlives this local, and so sees whether the
        // service still exists.
        struct Release {
            Self& self;
            std::shared_ptr<QPromise<void>> done;
            ~Release() {
                if (self)
                    self->m_running.reset();
                done->finish();
            }
        } release{self, done};
        if (!self)
            co_return;
        Repo& repo = self->m_repo;

        MemoryTransport none;
        SyncEngine engine(repo.db, none);
        // Comes first for two reasons: the account is built from m_url and repo.me, which are
        // cleared further down, and if disable throws, the token and the settings are still in
        // place. Without keepChanges, or with an unknown user, the account is empty and the outbox
        // is dropped.
        QFuture<void> off = engine.disable(keepChanges ? accountOf(self->m_url, repo.me) : QString());
        co_await off;
        if (!self)
            co_return;
        QFuture<void> cleared = self->m_tokenStore.clear();
        co_await cleared;
        QFuture<void> me = repo.setMe(std::nullopt);
        co_await me;
        QFuture<void> shares = repo.forgetShares();
        co_await shares;
        const QList<QString> keys = settings::unpairKeys();
        // The keys are copied into the lambda, so it does not depend on this coroutine's locals,
        // and they go in one call.
        QFuture<void> removed = repo.db.run([keys](Connection& c) {
            for (const QString& key : keys)
                c.executeSilently(QStringLiteral("DELETE FROM settings WHERE key = ?"), key);
        });
        co_await removed;
        if (!self)
            co_return;
        self->m_token.reset();
        self->m_url.reset();
        self->m_userName.reset();
        self->m_lastSync.reset();
        self->m_message.reset();
        // Shown as none even when kept changes still wait in the outbox, since no pass will send
        // them while the device is unpaired.
        self->m_pending = 0;
        self->m_state = SyncState::unpaired;
        self->notify();
        QFuture<void> hook = platformHook();
        co_await hook;
    }

    static QCoro::Task<> deleteServerData(Self self) {
        {
            // The server goes first: if it refuses or cannot be reached, the exception leaves here
            // and the pairing is untouched, so the user can try again.
            const std::unique_ptr<ServerApi> api = self->makeApi();
            QCoro::Task<> deleting = api->deleteAccount();
            co_await deleting;
        }
        if (!self)
            co_return;
        // The account is gone: nothing recorded here could go to it again.
        QCoro::Task<> unpairing = unpair(self, false);
        co_await unpairing;
    }

    // The coroutine owns the api object, so the request can finish even if the service is
    // destroyed meanwhile. The same holds for loadMe and fetch.
    static QCoro::Task<> revokeDevice(std::unique_ptr<ServerApi> api, QString deviceId) {
        QCoro::Task<> revoking = api->revokeDevice(deviceId);
        co_await revoking;
    }

    static QCoro::Task<MeInfo> loadMe(std::unique_ptr<ServerApi> api) {
        QCoro::Task<MeInfo> asking = api->me();
        MeInfo me = co_await asking;
        co_return me;
    }

    // blobs is a plain pointer and must outlive the transfer.
    static QCoro::Task<bool> fetch(std::unique_ptr<ServerApi> api, BlobSync* blobs, QString hash) {
        QCoro::Task<bool> fetching = blobs->fetch(*api, hash);
        const bool stored = co_await fetching;
        co_return stored;
    }
};

SyncService::SyncService(Repo& repo, SecureTokenStore& tokenStore, BlobSync* blobs, ShareNotifier* notifier,
                         AppLifecycle* lifecycle, QObject* parent)
    : QObject(parent)
    , m_repo(repo)
    , m_tokenStore(tokenStore)
    , m_blobs(blobs)
    , m_notifier(notifier)
    , m_lifecycle(lifecycle) {
    m_periodic.setInterval(period);
    m_debounce.setInterval(debounce);
    // Starting a running single-shot timer puts it off. With an interval of 300 ms, outbox counts
    // arriving at 0, 100 and 200 ms lead to one pass at 500 ms.
    m_debounce.setSingleShot(true);
    connect(&m_periodic, &QTimer::timeout, this, &SyncService::tick);
    connect(&m_debounce, &QTimer::timeout, this, [this] { syncNow(); });
}

SyncService::~SyncService() {
    // Set first, so that notify and the outbox listener do nothing from here on.
    m_disposed = true;
    stopBackground();
}

void SyncService::setIntervals(std::chrono::milliseconds periodic, std::chrono::milliseconds followUp) {
    // A timer that is already running starts anew with the new interval.
    m_periodic.setInterval(periodic);
    m_debounce.setInterval(followUp);
}

QFuture<void> SyncService::init(bool background) {
    return toFuture(Private::init(this, background));
}

QFuture<void> SyncService::syncNow() {
    // A finished future here means that nothing was done, not that a sync went through.
    if (m_state == SyncState::unpaired || m_state == SyncState::signedOut || !m_token)
        return QtFuture::makeReadyFuture();
    if (m_running) {
        // The loop runs the extra pass before its future finishes, so this caller's wait covers it
        // too, unless the pass now running fails.
        m_again = true;
        return *m_running;
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    // Set before the coroutine starts: it runs at once up to its first real wait, and one that got
    // to its end straight away would reset m_running before this line filled it with a finished
    // future.
    m_running = future;
    // The returned task is dropped on purpose; the coroutine runs on without it and reports
    // through `done`.
    Private::runLoop(this, done);
    return future;
}

QFuture<void> SyncService::pair(const QString& address, const QString& code, const QString& deviceName) {
    return toFuture(Private::pair(this, address, code, deviceName));
}

QFuture<void> SyncService::unpair() {
    // Keeps unsent edits for a later pairing with the same account, while deleteServerData drops
    // them.
    return toFuture(Private::unpair(this, true));
}

QFuture<void> SyncService::resetFromServer() {
    return toFuture(Private::resetFromServer(this));
}

QFuture<void> SyncService::deleteServerData() {
    return toFuture(Private::deleteServerData(this));
}

QFuture<void> SyncService::revokeDevice(const QString& deviceId) {
    // makeApi runs before the coroutine exists, so on an unpaired device the SyncStateException
    // comes out of this call itself and not through the future. loadMe below does the same.
    return toFuture(Private::revokeDevice(makeApi(), deviceId));
}

QFuture<MeInfo> SyncService::loadMe() {
    return toFuture(Private::loadMe(makeApi()));
}

QFuture<bool> SyncService::fetchAttachment(const QString& hash) {
    // Answers "not stored" where makeApi would throw, so a view can ask without knowing whether
    // the device is paired.
    if (!m_blobs || !m_url || !m_token)
        return QtFuture::makeReadyFuture(false);
    return toFuture(Private::fetch(makeApi(), m_blobs, hash));
}

// The variant for callers that can live without a server: null instead of an exception, and a
// token is required as well as an address.
std::unique_ptr<ServerApi> SyncService::api() const {
    if (!m_url || !m_token)
        return nullptr;
    return makeApi();
}

std::unique_ptr<ServerApi> SyncService::makeApi() const {
    if (!m_url)
        throw SyncStateException(QStringLiteral("This device is not paired with a sync server"));
    return std::make_unique<ServerApi>(*m_url, m_token);
}

// Silences the service before its destruction: timers stop and receivers of `changed` are cut off.
// A pass already running goes on to its end, but its notify calls emit nothing. Calling it again
// does nothing.
void SyncService::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    stopBackground();
    disconnect(this, &SyncService::changed, nullptr, nullptr);
}

void SyncService::onLifecycleChange(AppLifecycleState state) {
    if (state != AppLifecycleState::resumed)
        return;
    // No syncNow is needed on this path, as loadPairing starts a pass itself once the token can be
    // read.
    if (m_keyringUnreadable) {
        retryToken();
        return;
    }
    m_repo.db.announce(m_repo.db.allTableNames());
    syncNow();
}

void SyncService::tick() {
    if (m_keyringUnreadable)
        retryToken();
    else
        syncNow();
}

void SyncService::keyringAppeared() {
    if (m_keyringUnreadable)
        retryToken();
}

void SyncService::retryToken() {
    // The timer, the resume signal and the keyring signal may come close together; one read at a
    // time is enough.
    if (!m_keyringUnreadable || m_readingToken || m_disposed)
        return;
    m_readingToken = true;
    Private::retryToken(this);
}

// The reduced form of startBackground for an unreadable keyring: timer and resume signal, but no
// outbox watch, because there is no token to send with.
void SyncService::startWaiting() {
    stopBackground();
    if (m_disposed)
        return;
    m_periodic.start();
    // m_observing prevents a second connection, which would run the handler twice for one signal.
    if (m_lifecycle && !m_observing) {
        connect(m_lifecycle, &AppLifecycle::stateChanged, this, &SyncService::onLifecycleChange);
        m_observing = true;
    }
}

void SyncService::notify() {
    if (!m_disposed)
        Q_EMIT changed();
}

void SyncService::startBackground() {
    // Makes a repeated call harmless: pairing again replaces the old watch instead of adding one.
    stopBackground();
    if (m_disposed)
        return;
    auto count = [](Connection& c) {
        auto q = c.select(QStringLiteral("SELECT COUNT(*) AS n FROM outbox"));
        return q.step() ? int(q.int64(0)) : 0;
    };
    m_outboxCount = m_repo.db.watch(count).listen(
        [this](const int& n) {
            if (m_disposed)
                return;
            m_pending = n;
            notify();
            // The follow-up pass also pulls, so a later count of none leaves it be.
            if (n > 0)
                m_debounce.start();
        },
        [](std::exception_ptr error) {
            // The listener gets the failure as a pointer, so it is rethrown to read its text. It
            // is logged, and the periodic timer goes on without it.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                qWarning().noquote() << "Counting the waiting changes failed:" << QString::fromUtf8(e.what());
            }
        });
    // The watch sees local edits alone; this timer is what brings in changes of other devices
    // while the app stays open.
    m_periodic.start();
    if (m_lifecycle && !m_observing) {
        connect(m_lifecycle, &AppLifecycle::stateChanged, this, &SyncService::onLifecycleChange);
        m_observing = true;
    }
}

// Stops what would start new passes, not one that is running, which is why unpair calls takeOver
// afterwards. It may be called when nothing was started.
void SyncService::stopBackground() {
    m_periodic.stop();
    m_debounce.stop();
    // Replacing the subscription with an empty one lets go of the outbox watch.
    m_outboxCount = Subscription();
    if (m_observing && m_lifecycle)
        disconnect(m_lifecycle, &AppLifecycle::stateChanged, this, &SyncService::onLifecycleChange);
    m_observing = false;
}

} // namespace kelvarin
