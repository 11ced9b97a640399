/*
 * Keeps one process-wide time source behind a mutex and answers time queries from it, or from the
 * system clock when it is empty. Readers copy the source under the lock and call it after
 * releasing it, so a source that itself asks Clock for something does not deadlock on the
 * non-recursive mutex.
 */
#include "core/clock.h"

#include <QMutex>

#include <utility>

namespace kelvarin {

namespace {
QMutex& sourceMutex() {
    static QMutex m;
    return m;
}
Clock::Source& source() {
    static Clock::Source s;
    return s;
}
} // namespace

QDateTime Clock::now() {
    Source s;
    {
        QMutexLocker lock(&sourceMutex());
        s = source();
    }
    return s ? s() : QDateTime::currentDateTime();
}

QDateTime Clock::nowUtc() {
    Source s;
    {
        QMutexLocker lock(&sourceMutex());
        s = source();
    }
    return s ? s().toUTC() : QDateTime::currentDateTimeUtc();
}

void Clock::setSource(Source s) {
    QMutexLocker lock(&sourceMutex());
    source() = std::move(s);
}

Clock::Source Clock::exchangeSource(Source s) {
    QMutexLocker lock(&sourceMutex());
    // Swapping under one lock keeps another thread's change from slipping in between reading the
    // old source and storing the new one.
    return std::exchange(source(), std::move(s));
}

ScopedClock::ScopedClock(const QDateTime& fixed)
    : m_previous(Clock::exchangeSource([fixed] { return fixed; })) {}
ScopedClock::ScopedClock(Clock::Source s)
    : m_previous(Clock::exchangeSource(std::move(s))) {}
ScopedClock::~ScopedClock() {
    Clock::setSource(std::move(m_previous));
}

} // namespace kelvarin
