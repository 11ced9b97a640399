// g++ 12 may destroy a temporary twice when it shares a full expression with co_await: in
// coroutines, await named futures and tasks only, and build arguments in variables first.
//
// Running coroutines nobody awaits, and awaiting futures as tasks (platform/coro_future.h
// turns tasks into futures).
#pragma once

#include <QDebug>
#include <QFuture>
#include <QString>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>

namespace kelvarin {

// A future as a task, for detach.
template <class T> QCoro::Task<T> awaitFuture(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        T value = co_await future;
        co_return value;
    }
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
