#include "core/local_time.h"

#include <QTime>

#include <time.h>

namespace kelvarin {

void pinLocalTimeZone() {
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

QDateTime localMoment(const QDate& date, int minutes) {
    return localMoment(date, minutes, 0);
}

QDateTime localMoment(const QDate& date, int minutes, int seconds) {
    // Resolve the wall time by hand rather than relying on how a Qt version treats a
    // time in the gap: try the offsets in force a day before and a day after.
    const QDateTime wallAsUtc(date, QTime(0, 0), Qt::UTC);
    const qint64 wall = wallAsUtc.toSecsSinceEpoch() + qint64(minutes) * 60 + seconds;
    auto offsetAt = [](qint64 utcSecs) {
        return qint64(QDateTime::fromSecsSinceEpoch(utcSecs).offsetFromUtc());
    };
    const qint64 before = offsetAt(wall - 86400);
    const qint64 after = offsetAt(wall + 86400);
    auto wallOf = [&](qint64 utcSecs) { return utcSecs + offsetAt(utcSecs); };
    const qint64 candBefore = wall - before;
    const qint64 candAfter = wall - after;
    const bool okBefore = wallOf(candBefore) == wall;
    const bool okAfter = wallOf(candAfter) == wall;
    qint64 chosen;
    if (okBefore && okAfter)
        chosen = std::min(candBefore, candAfter);
    else if (okBefore)
        chosen = candBefore;
    else if (okAfter)
        chosen = candAfter;
    else
        chosen = candBefore; // in the gap: the offset before it carries the time forward
    return QDateTime::fromSecsSinceEpoch(chosen);
}

} // namespace kelvarin
