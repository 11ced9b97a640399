// The one place that reads the wall clock. Code that needs the time takes `now` as an
// argument or asks `Clock::now()`, which tests pin with `ScopedClock`.
#pragma once

#include <QDateTime>

#include <functional>

namespace kelvarin {

class Clock {
public:
    using Source = std::function<QDateTime()>;
    // The current local moment, from the override when one is set.
    [[nodiscard]] static QDateTime now();
    // The same moment in UTC, for values kept as epoch seconds: it spares the conversions to and
    // from local time.
    [[nodiscard]] static QDateTime nowUtc();
    // Replaces the source for every thread; an empty source restores the system clock.
    static void setSource(Source source);
    // Sets the source and gives the one it replaced.
    static Source exchangeSource(Source source);
};

// Pins Clock::now() to a fixed moment (or a source) for the lifetime of the object, then
// puts back the source it replaced (so nested scopes unwind in order).
class ScopedClock {
public:
    explicit ScopedClock(const QDateTime& fixed);
    explicit ScopedClock(Clock::Source source);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock::Source m_previous;
};

} // namespace kelvarin
