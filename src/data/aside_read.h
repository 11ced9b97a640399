// One read on a connection and a thread of its own, beside the database worker. The start
// uses it for the rows of its first screen: the worker's requests run one after another, so
// there those rows would wait for every read queued before them.
#pragma once

#include "data/sql.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace kelvarin {

class AsideRead {
public:
    // Opens the file at once and parses its schema, then runs `read` once `after` has
    // finished without error (the worker's open step: only then is the file what the app
    // expects). Only an existing file in WAL mode is read, where a reader never holds up the
    // worker's writes; `read` gets null when there is no connection to be had. An open that
    // found the file held (the worker's own open) is tried once more when `after` has finished.
    AsideRead(QString path, QFuture<void> after, std::function<void(Connection*)> read);
    // Waits for the read to end.
    ~AsideRead();
    AsideRead(const AsideRead&) = delete;
    AsideRead& operator=(const AsideRead&) = delete;

    // f(Connection&) beside the worker, as above; the future fails when there was no
    // connection or f threw.
    template <class F>
    static auto start(const QString& path, const QFuture<void>& after, F f)
        -> std::pair<std::unique_ptr<AsideRead>, QFuture<std::invoke_result_t<F&, Connection&>>> {
        using R = std::invoke_result_t<F&, Connection&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        std::unique_ptr<AsideRead> read;
        try {
            read =
                std::make_unique<AsideRead>(path, after, [promise, f = std::move(f)](Connection* c) mutable {
                    try {
                        if (!c)
                            throw unavailable();
                        promise->addResult(f(*c));
                    } catch (...) {
                        promise->setException(std::current_exception());
                    }
                    promise->finish();
                });
        } catch (const std::system_error&) {
            // No thread to be had: the worker reads alone.
            promise->setException(std::make_exception_ptr(unavailable()));
            promise->finish();
        }
        return {std::move(read), std::move(future)};
    }

private:
    [[nodiscard]] static SqlException unavailable();

    std::thread m_thread;
};

} // namespace kelvarin
