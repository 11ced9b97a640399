// Date labels and colours that lists, headers and pickers show. `now` is the current
// local moment; day distances are calendar days, whatever the length of the days between.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvarin {

struct ColorScheme;

// English short and full names: weekday 1 = Monday .. 7 = Sunday, month 1 .. 12.
[[nodiscard]] QString shortWeekday(int weekday);
[[nodiscard]] QString longWeekday(int weekday);
[[nodiscard]] QString shortMonth(int month);
[[nodiscard]] QString longMonth(int month);

// "Today", "Tomorrow", "Yesterday"; "Wed 5 Mar" for 2 to 6 days ahead; else "5 Mar", with
// the year when it differs from now's ("5 Mar 2027"). Text that is no ISO date comes back
// unchanged.
[[nodiscard]] QString dueLabel(const QString& dueDate, const QDateTime& now);
// dueLabel, then a blank and the time when `dueTime` is readable clock text.
[[nodiscard]] QString dueText(const QString& dueDate, const std::optional<QString>& dueTime,
                              const QDateTime& now, bool use24h);
// "5 March · Wednesday", with " · Today" or " · Tomorrow" for those days.
[[nodiscard]] QString dayHeading(const QString& date, const QDateTime& now);

// Priority 1 to 3 in their fixed colours; any other value the scheme's outline colour.
[[nodiscard]] QColor priorityColor(int priority, const ColorScheme& scheme);

} // namespace kelvarin
