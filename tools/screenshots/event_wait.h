// Waiting while the event loop runs: the repository's futures, streams and the screens'
// rebuilds all need it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace kelvarin::shots {

// The waits sleep until the next event instead of spinning: a spinning wait of every
// picture kept a core busy, which the tests running beside it felt.

// Runs the event loop until `done` holds; false when the time ran out first. A short
// timer wakes the loop to look again: a future finished by a worker posts no event.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer poll;
    poll.start(2);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `ms` (at least one pass).
inline void settle(int ms) {
    QDeadlineTimer deadline(ms);
    // Precise and armed again: a coarse timer may fire before the deadline, leaving the
    // loop asleep until some later event.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    do {
        if (!wake.isActive())
            wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } while (!deadline.hasExpired());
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
