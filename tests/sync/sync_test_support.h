// Helpers for the sync tests: run a coroutine to its end on a local event loop, and
// catch the one failure a call is expected to raise.
#pragma once

#include "core/errors.h"

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace kelvarin::test {

// QCoro's own waitFor never returns when the task throws; this one rethrows.
template <class T> T run(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result = co_await task;
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto waiting = body();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The exception of type E that the task raised; a test failure when it raised none or another.
template <class E, class T> std::optional<E> failure(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other failure: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the call succeeded";
    return std::nullopt;
}

} // namespace kelvarin::test
