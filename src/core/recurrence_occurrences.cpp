// Placeholder definitions so that dependents link; the real scans replace them.
#include "core/recurrence.h"

namespace kelvarin {

bool Recurrence::matches(const QDate&, const QDate&) const { return false; }
QDate firstOccurrence(const Recurrence&, const QDate& today) { return today; }
QDate firstOccurrence(const Recurrence& rule, const QDateTime& now) { return firstOccurrence(rule, now.date()); }
std::optional<QDate> nextOccurrence(const Recurrence&, const QDate&, const QDate&) { return std::nullopt; }
std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDateTime& now, const QDate& due) {
    return nextOccurrence(rule, now.date(), due);
}
std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDateTime& now, const QDateTime& due) {
    return nextOccurrence(rule, now.date(), due.date());
}
std::optional<QDateTime> nextMoment(const Recurrence&, const QDateTime&, const QDateTime&) { return std::nullopt; }
QList<QDate> occurrencesBetween(const Recurrence&, const QDate&, const QDate&) { return {}; }
QList<QDate> occurrencesBetween(const Recurrence& rule, const QDateTime& first, const QDateTime& last) {
    return occurrencesBetween(rule, first.date(), last.date());
}

} // namespace kelvarin
