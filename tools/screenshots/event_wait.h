// Waiting while the event loop runs: the repository's futures, streams and the screens'
// rebuilds all need it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>

#include <functional>
#include <stdexcept>
#include <type_traits>

namespace kelvarin::shots {

// Runs the event loop until `done` holds; false when the time ran out first.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for `ms` (at least one pass).
inline void settle(int ms) {
    QDeadlineTimer deadline(ms);
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (!deadline.hasExpired());
}

// The future's value once it finishes; rethrows its failure.
template <class T> T await(QFuture<T> future) {
    if (!waitUntil([&] { return future.isFinished(); }))
        throw std::runtime_error("a repository call did not finish");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

} // namespace kelvarin::shots
