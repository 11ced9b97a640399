// Runs a coroutine of the sync layer to its end for a benchmark.
#pragma once

#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace kelvarin::bench {

// Runs the task on an event loop that sleeps while it waits (so that the process's CPU is its
// own work); rethrows its failure.
template <class T> T finish(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<T> result;
    auto body = [&]() -> QCoro::Task<> {
        try {
            result = co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace kelvarin::bench
