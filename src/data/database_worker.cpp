#include "data/database_worker.h"

#include "core/memory_pages.h"
#include "data/file_locks.h"
#include "data/read_stop.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace kelvarin {

namespace {

// The small blocks a thread gives back wait in its heap's fast lists until a large request
// there merges them: after a watch of 100,000 rows let go of them, the next read's first large
// allocation took some 18 ms to do it. One such request made when the watch goes merges them
// there instead, while nothing waits on it; with nothing to merge it costs a few microseconds.
void mergeFreedBlocks() {
    void* volatile large = std::malloc(4096);
    std::free(large);
}

std::atomic<quint64>& lockChecksAsked() {
    static std::atomic<quint64> asked{0};
    return asked;
}

} // namespace

void askLockCheck() {
    ++lockChecksAsked();
}

struct DatabaseWorker::Impl {
    QString path;
    OpenStep onOpen;
    QObject* context = nullptr; // lives on the worker thread

    QMutex postMutex;
    bool stopped = false;
    // Work refused after the stop; destroyed only once the thread has finished, so that a
    // cancel's completion never runs while the worker may still hold the watch.
    std::vector<std::function<void()>> refused;

    // Worker-thread state.
    std::unique_ptr<Connection> connection;
    std::map<Watch*, std::shared_ptr<Watch>> watches;
    QSet<QString> announced;
    bool heapReady = false;
    // The WAL this connection writes, once it exists; another file or none under its name
    // means another process took the file while our locks were gone.
    std::optional<FileIdentity> wal;
    // The last ask to look at the locks (askLockCheck) that this worker has followed.
    quint64 lockChecksSeen = 0;
    QElapsedTimer sinceLockCheck;
    // Told of the first open's end; a later open after a failed one does not tell it again.
    std::shared_ptr<QPromise<void>> firstOpen = std::make_shared<QPromise<void>>();
    QFuture<void> firstOpened = firstOpen->future();

    void settleFirstOpen(std::exception_ptr error) {
        if (!firstOpen)
            return;
        if (error)
            firstOpen->setException(error);
        firstOpen->finish();
        firstOpen.reset();
    }

    // False when the worker is stopping and fn will never run.
    bool post(std::function<void()> fn) {
        QMutexLocker lock(&postMutex);
        if (stopped) {
            refused.push_back(std::move(fn));
            return false;
        }
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        return true;
    }

    // The open connection, opening it (and running the open step) when needed.
    Connection* open() {
        if (connection)
            return connection.get();
        try {
            openNow();
        } catch (...) {
            settleFirstOpen(std::current_exception());
            throw;
        }
        settleFirstOpen(nullptr);
        return connection.get();
    }

    void openNow() {
        if (!heapReady) {
            // The schema's parse alone fills a megabyte, and the first reads of a larger file
            // more with their rows: the heap they grow into is backed by a thread of its own
            // while the open goes on (backed first, 6 MB at 100,000 tasks held the open up by
            // some 5 ms).
            heapReady = true;
            prefaultHeapAside(
                std::min((qsizetype(2) << 20) + QFileInfo(path).size() / 8, qsizetype(8) << 20));
        }
        // The journal mode waits for the open step, which may refuse the file untouched.
        auto c = std::make_unique<Connection>(path, 10000, Connection::Journal::Later);
        c->setAnnounceHandler([this](const QSet<QString>& tables) { announced.unite(tables); });
        // Every watch runs after the open step, so none needs to hear about its writes, also
        // when it failed (else each watch woken by them would run the open step again).
        try {
            if (onOpen)
                onOpen(*c);
            c->enableWal();
        } catch (...) {
            announced.clear();
            throw;
        }
        announced.clear();
        connection = std::move(c);
        wal = fileIdentity(path + QStringLiteral("-wal"));
        sinceLockCheck.start();
    }

    // Before each request: when the process has lost its locks on the file (something else
    // in it opened and closed the file), the connection opens again and so takes them back.
    // Closing it first writes what the WAL holds into the file, also when another process has
    // deleted the WAL meanwhile, as long as no one else has the file open. The WAL is looked
    // at every time (a stat); the kernel's list of locks when asked and at most every
    // `kLockCheckMs` otherwise.
    static constexpr qint64 kLockCheckMs = 2000;
    void keepHold() {
        if (!connection)
            return;
        const std::optional<FileIdentity> now = fileIdentity(path + QStringLiteral("-wal"));
        bool lost = false;
        if (!wal)
            wal = now;
        else
            lost = now != wal;
        const quint64 asked = lockChecksAsked().load();
        if (!lost && (asked != std::exchange(lockChecksSeen, asked) || sinceLockCheck.elapsed() >= kLockCheckMs)) {
            sinceLockCheck.start();
            lost = !holdsPosixLock(path);
        }
        if (!lost)
            return;
        qWarning().noquote() << "The database's file locks were lost (a part of this process closed the "
                                "file); opening it again";
        connection.reset();
        wal.reset();
    }

    void runTask(const Task& task) {
        Connection* c = nullptr;
        std::exception_ptr openError;
        keepHold();
        try {
            c = open();
        } catch (...) {
            openError = std::current_exception();
        }
        task(c, openError);
        drain();
        dispatch();
    }

    // Hands the rows written since the last call to every list that patches its result.
    void drain() {
        if (!connection)
            return;
        const RowChanges changes = connection->takeRowChanges();
        if (changes.empty())
            return;
        for (const auto& [key, w] : watches) {
            if (w->changes)
                w->changes->add(changes);
            if (w->written)
                collect(*w->written, changes, *w->fixedReads);
        }
    }

    // Adds the rows of `tables` in `changes` to `into`; a list too long is dropped for
    // `everything`.
    static void collect(RowChanges& into, const RowChanges& changes, const QSet<QString>& tables) {
        if (into.everything)
            return;
        if (changes.everything) {
            into = RowChanges{};
            into.everything = true;
            return;
        }
        for (const auto& [name, table] : changes.tables) {
            if (!tables.contains(QString::fromStdString(name)))
                continue;
            TableChanges& mine = into.tables[name];
            if (table.overflow || mine.rowids.size() + table.rowids.size() > TableChanges::kMaxListed) {
                into = RowChanges{};
                into.everything = true;
                return;
            }
            mine.rowids.insert(mine.rowids.end(), table.rowids.begin(), table.rowids.end());
        }
    }

    void execute(Watch& w) {
        Connection* c = nullptr;
        std::exception_ptr openError;
        try {
            c = open();
        } catch (...) {
            openError = std::current_exception();
        }
        if (!w.execute)
            return;
        drain();
        QSet<QString> reads;
        if (c && !w.fixedReads)
            c->setReadCollector(&reads);
        bool ok = false;
        {
            // A cancel from the listening thread stops the run at its next step.
            ReadStopScope stop(&w.cancelled);
            ok = w.execute(c, openError, w.changes.get());
        }
        if (w.fixedReads) {
            w.reads = *w.fixedReads;
        } else if (c) {
            c->setReadCollector(nullptr);
            // A failed run may have stopped before reading everything: keep what it knew.
            if (ok && w.changes)
                w.reads = w.changes->reads(); // a patch may have read no table at all
            else if (ok)
                w.reads = std::move(reads);
            else
                w.reads.unite(reads);
        }
    }

    // Re-runs the watches that read an announced table.
    void dispatch() {
        while (!announced.isEmpty()) {
            const QSet<QString> tables = std::exchange(announced, {});
            std::vector<std::shared_ptr<Watch>> hit;
            for (const auto& [key, w] : watches) {
                if (w->reads.intersects(tables))
                    hit.push_back(w);
            }
            for (const auto& w : hit) {
                if (w->cancelled)
                    continue;
                if (w->paused) {
                    w->dirty = true;
                    continue;
                }
                w->dirty = false;
                execute(*w);
            }
        }
    }
};

DatabaseWorker::DatabaseWorker(QString path, OpenStep onOpen)
    : d(std::make_shared<Impl>())
    , m_thread(new QThread) {
    d->path = std::move(path);
    d->onOpen = std::move(onOpen);
    d->firstOpen->start();
    d->context = new QObject;
    d->context->moveToThread(m_thread);
    m_thread->setObjectName(QStringLiteral("database"));
    m_thread->start();
}

DatabaseWorker::~DatabaseWorker() {
    Impl* impl = d.get();
    QThread* thread = m_thread;
    {
        // Queued behind every request accepted so far, and in the same step as the stop:
        // a request is either accepted and run, or refused with an error.
        QMutexLocker lock(&d->postMutex);
        QMetaObject::invokeMethod(
            d->context,
            [impl, thread] {
                impl->watches.clear();
                impl->connection.reset();
                thread->quit();
            },
            Qt::QueuedConnection);
        d->stopped = true;
    }
    m_thread->wait();
    d->settleFirstOpen(std::make_exception_ptr(
        SqlException(QStringLiteral("The database closed before it was opened."), SQLITE_MISUSE)));
    delete d->context;
    d->context = nullptr;
    delete m_thread;
    std::vector<std::function<void()>> refused;
    {
        QMutexLocker lock(&d->postMutex);
        refused.swap(d->refused);
    }
    refused.clear();
}

QFuture<void> DatabaseWorker::opened() const {
    return d->firstOpened;
}

const QString& DatabaseWorker::path() const {
    return d->path;
}

void DatabaseWorker::postTask(Task task) {
    Impl* impl = d.get();
    auto shared = std::make_shared<Task>(std::move(task));
    if (!d->post([impl, shared] { impl->runTask(*shared); }))
        (*shared)(nullptr, std::make_exception_ptr(
                               SqlException(QStringLiteral("The database is closed."), SQLITE_MISUSE)));
}

void DatabaseWorker::announce(const QSet<QString>& tables) {
    Impl* impl = d.get();
    d->post([impl, tables] {
        impl->announced.unite(tables);
        impl->dispatch();
    });
}

void DatabaseWorker::addWatch(const std::weak_ptr<Impl>& weak, const std::shared_ptr<Watch>& watch) {
    auto d = weak.lock();
    if (!d)
        return;
    Impl* impl = d.get();
    d->post([impl, watch] {
        if (watch->cancelled)
            return;
        impl->watches[watch.get()] = watch;
        impl->execute(*watch);
        impl->dispatch();
    });
}

void DatabaseWorker::resumeWatch(const std::weak_ptr<Impl>& weak, const std::shared_ptr<Watch>& watch) {
    auto d = weak.lock();
    if (!d)
        return;
    Impl* impl = d.get();
    d->post([impl, watch] {
        if (watch->cancelled || watch->paused || !watch->dirty)
            return;
        watch->dirty = false;
        impl->execute(*watch);
        impl->dispatch();
    });
}

QFuture<void> DatabaseWorker::removeWatch(const std::weak_ptr<Impl>& weak,
                                          const std::shared_ptr<Watch>& watch) {
    watch->cancelled = true;
    auto d = weak.lock();
    if (!d)
        return detail::finishedFuture();
    Impl* impl = d.get();
    // Done only once the worker has dropped the query closure: it may hold references
    // that its owner lets go when the cancel completes.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    d->post([impl, watch, done] {
        impl->watches.erase(watch.get());
        watch->execute = nullptr;
        done->finish();
        mergeFreedBlocks();
    });
    return future;
}

} // namespace kelvarin
