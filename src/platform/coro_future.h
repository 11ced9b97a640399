// Bridges QCoro coroutines to the QFuture results that the services hand to their callers.
#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>

namespace kelvarin {

// Runs `task` to its end and reports its value or its exception through the returned
// future. The coroutine keeps running when the future is dropped.
template <class T> QFuture<T> toFuture(QCoro::Task<T> task) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    // Parameters are copied into the coroutine frame, so nothing here dangles.
    [](QCoro::Task<T> t, std::shared_ptr<QPromise<T>> p) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await t;
            else
                p->addResult(co_await t);
        } catch (...) {
            p->setException(std::current_exception());
        }
        p->finish();
    }(std::move(task), promise);
    return future;
}

} // namespace kelvarin
