// g++ 12 may destroy a temporary twice when it shares a full expression with co_await: in
// coroutines, await named futures and tasks only, and build arguments in variables first.
//
// Glue between our coroutines and the rest of the code: services write their multi-step
// flows as QCoro tasks, and hand callers the QFuture that the repository uses too.
#pragma once

#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <type_traits>

namespace kelvarin {

namespace detail {
template <class T> QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<QPromise<T>> promise) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            promise->addResult(value);
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}
} // namespace detail

// The task's result or failure as a future. The task runs on regardless of the future.
template <class T> QFuture<T> toFuture(QCoro::Task<T> task) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    detail::settle(std::move(task), promise);
    return future;
}

// Runs the task without anyone awaiting it; a failure goes to the log under `what`.
template <class T> void detach(QCoro::Task<T> task, const char* what) {
    [](QCoro::Task<T> t, const char* label) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (const std::exception& e) {
            qWarning().noquote() << label << QString::fromUtf8(e.what());
        } catch (...) {
            qWarning().noquote() << label << "unknown failure";
        }
    }(std::move(task), what);
}

} // namespace kelvarin
