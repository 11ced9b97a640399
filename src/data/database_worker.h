// The database worker: one thread that owns one SQLite connection. Requests are closures
// that run there, one after another, and answer through a QFuture (an exception thrown by
// the closure reaches the future). Watched queries re-run on the worker after each commit
// of this connection that announces a table they read, and deliver their result on the
// thread that listened, also when it is unchanged. Writes through other connections to the
// same file are not seen by the watches.
#pragma once

#include "data/sql.h"
#include "data/streams.h"
#include "data/watched_rows.h"

#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThread;

namespace kelvarin {

class DatabaseWorker {
public:
    // Runs on the worker right after the file is opened, before the first request; a
    // failure fails that request and the next request opens again.
    using OpenStep = std::function<void(Connection&)>;

    // Starts the worker thread; the file is opened lazily, by the first request.
    explicit DatabaseWorker(QString path, OpenStep onOpen = {});
    // Lets every queued request finish, then closes the connection and stops the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    [[nodiscard]] const QString& path() const;
    // Finishes when the first open of the file has ended, with its error when it failed
    // (also when the worker stops before any request opened it).
    [[nodiscard]] QFuture<void> opened() const;

    // Runs f(Connection&) on the worker.
    template <class F> auto run(F&& f) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Connection&>> {
        using R = std::invoke_result_t<std::decay_t<F>&, Connection&>;
        auto promise = std::make_shared<QPromise<R>>();
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
        QFuture<R> future = promise->future();
        promise->start();
        postTask([promise, fn](Connection* c, std::exception_ptr openError) {
            try {
                if (openError)
                    std::rethrow_exception(openError);
                if constexpr (std::is_void_v<R>)
                    (*fn)(*c);
                else
                    promise->addResult((*fn)(*c));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Runs f(Connection&) on the worker inside one transaction (a savepoint when f is
    // nested in another); its writes are announced when the outermost level commits.
    template <class F>
    auto transaction(F&& f) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Connection&>> {
        return run([fn = std::forward<F>(f)](Connection& c) mutable {
            return c.transaction([&] { return fn(c); });
        });
    }

    // A stream of query(Connection&) results: the first when listened to, then one after
    // each commit that announces a table the last run read. While paused the query does
    // not re-run; resume runs it once when a commit was missed. A failing run delivers the
    // error and the watch goes on.
    //
    // With `readsFrom`, the watch follows exactly those tables instead of the ones its
    // statements read (for a query whose SQL reads a table, such as settings in a
    // condition, that should not wake it).
    template <class F>
    auto watch(F&& query, std::optional<QSet<QString>> readsFrom = std::nullopt)
        -> Stream<std::decay_t<std::invoke_result_t<std::decay_t<F>&, Connection&>>> {
        using R = std::decay_t<std::invoke_result_t<std::decay_t<F>&, Connection&>>;
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(query));
        return makeWatch<R>([fn](Connection& c, ChangesSince*) -> R { return (*fn)(c); },
                            std::move(readsFrom), false);
    }

    // A watched list of one table's rows: what watch() over query.sql() gives, with the
    // last result patched instead of read again wherever that is the same (see
    // data/watched_rows.h).
    template <class Row>
    Stream<RowList<Row>> watchRows(RowListQuery query,
                                   std::optional<QSet<QString>> readsFrom = std::nullopt) {
        auto list = std::make_shared<RowListWatch<Row>>(std::move(query));
        return makeWatch<RowList<Row>>(
            [list](Connection& c, ChangesSince* changes) { return list->run(c, *changes); },
            std::move(readsFrom), true);
    }

    // A watch over `tables` whose query(Connection&, written) also hears which of their rows
    // this connection changed since it last ran: `written.everything` on the first run, after
    // a failed run and when a table's list overflowed, so that the query then reads in full.
    template <class F>
    auto watchWrites(F&& query, QSet<QString> tables)
        -> Stream<std::decay_t<std::invoke_result_t<std::decay_t<F>&, Connection&, const RowChanges&>>> {
        using R = std::decay_t<std::invoke_result_t<std::decay_t<F>&, Connection&, const RowChanges&>>;
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(query));
        auto written = std::make_shared<RowChanges>();
        written->everything = true;
        return makeWatch<R>(
            [fn, written](Connection& c, ChangesSince*) -> R {
                const RowChanges taken = std::exchange(*written, RowChanges{});
                try {
                    return (*fn)(c, taken);
                } catch (...) {
                    written->everything = true;
                    throw;
                }
            },
            std::move(tables), false, written);
    }

    // Announces tables as changed to this worker's watches (from any thread).
    void announce(const QSet<QString>& tables);

    struct Impl;

private:
    template <class R>
    Stream<R> makeWatch(std::function<R(Connection&, ChangesSince*)> run,
                        std::optional<QSet<QString>> readsFrom, bool patches,
                        std::shared_ptr<RowChanges> written = nullptr) {
        StreamController<R> controller(true);
        auto fn = std::make_shared<std::function<R(Connection&, ChangesSince*)>>(std::move(run));
        auto watch = std::make_shared<Watch>();
        watch->fixedReads = std::move(readsFrom);
        if (patches)
            watch->changes = std::make_unique<ChangesSince>();
        watch->written = std::move(written);
        std::weak_ptr<detail::StreamCore<R>> core = controller.core();
        watch->execute = [fn, core](Connection* c, std::exception_ptr openError,
                                    ChangesSince* changes) -> bool {
            try {
                if (openError)
                    std::rethrow_exception(openError);
                R result = (*fn)(*c, changes);
                if (auto o = core.lock())
                    o->post([core, result = std::move(result)]() mutable {
                        if (auto o2 = core.lock())
                            o2->add(std::move(result));
                    });
                return true;
            } catch (...) {
                auto error = std::current_exception();
                if (auto o = core.lock())
                    o->post([core, error] {
                        if (auto o2 = core.lock())
                            o2->addError(error);
                    });
                return false;
            }
        };
        std::weak_ptr<Impl> impl = d;
        controller.setOnListen([impl, watch] { addWatch(impl, watch); });
        controller.setOnPause([watch] { watch->paused = true; });
        controller.setOnResume([impl, watch] {
            watch->paused = false;
            resumeWatch(impl, watch);
        });
        controller.setOnCancel([impl, watch] { return removeWatch(impl, watch); });
        return controller.stream();
    }

    struct Watch {
        // Runs the query and posts its result or error; false when it failed.
        std::function<bool(Connection*, std::exception_ptr, ChangesSince*)> execute;
        std::atomic<bool> paused{false};
        std::atomic<bool> cancelled{false};
        QSet<QString> reads; // worker only
        std::optional<QSet<QString>> fixedReads;
        bool dirty = false; // worker only
        // For a list that patches its last result: the rows changed since (worker only).
        std::unique_ptr<ChangesSince> changes;
        // For watchWrites: the rows of its tables written since it last ran (worker only).
        std::shared_ptr<RowChanges> written;
    };

    using Task = std::function<void(Connection*, std::exception_ptr)>;
    void postTask(Task task);
    static void addWatch(const std::weak_ptr<Impl>& impl, const std::shared_ptr<Watch>& watch);
    static void resumeWatch(const std::weak_ptr<Impl>& impl, const std::shared_ptr<Watch>& watch);
    static QFuture<void> removeWatch(const std::weak_ptr<Impl>& impl, const std::shared_ptr<Watch>& watch);

    std::shared_ptr<Impl> d;
    QThread* m_thread;
};

} // namespace kelvarin
