// Placeholder definitions so that dependents link; the real readers replace them.
#include "core/date_parser.h"

namespace kelvarin {

QString DateMatch::toString() const { return {}; }
QString TimeMatch::toString() const { return {}; }
std::optional<QDate> parseIsoDate(const QString&) { return std::nullopt; }
QString formatDate(const QDate&) { return {}; }
QDate dateOnly(const QDateTime& d) { return d.date(); }
std::optional<int> parseClock(const QString&) { return std::nullopt; }
QString formatTime(int, bool) { return {}; }
QDateTime dueMoment(const QString&, const std::optional<QString>&) { return {}; }
QString formatDuration(int) { return {}; }
QDate addMonths(const QDate& d, int) { return d; }
std::optional<DateMatch> parseDate(const QString&, const QDateTime&, int) { return std::nullopt; }
std::optional<TimeMatch> parseTime(const QString&) { return std::nullopt; }
std::optional<int> weekdayNumber(const QString&) { return std::nullopt; }
std::optional<int> monthNumber(const QString&) { return std::nullopt; }
namespace detail {
std::optional<int> clock(int, int, const std::optional<QString>&) { return std::nullopt; }
} // namespace detail

} // namespace kelvarin
