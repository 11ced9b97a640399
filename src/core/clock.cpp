#include "core/clock.h"

#include <QMutex>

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

void Clock::setSource(Source s) {
    QMutexLocker lock(&sourceMutex());
    source() = std::move(s);
}

ScopedClock::ScopedClock(const QDateTime& fixed) { Clock::setSource([fixed] { return fixed; }); }
ScopedClock::ScopedClock(Clock::Source s) { Clock::setSource(std::move(s)); }
ScopedClock::~ScopedClock() { Clock::setSource({}); }

} // namespace kelvarin
