// The keys of the `settings` table and the text form of each value. A reader takes the
// stored text (nothing when the key has no row) and applies the key's default and limits,
// so a missing or unreadable value never fails; a writer gives the text to store.
// Keys that begin with "sync." belong to the device and never travel with a backup.
#pragma once

#include "core/progress.h"
#include "core/time_grid.h"

#include <QDate>
#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kelvarin::settings {

namespace keys {
// Appearance, dates, goals and reminders.
inline constexpr QLatin1StringView themeMode{"themeMode"};
inline constexpr QLatin1StringView use24h{"use24h"};
inline constexpr QLatin1StringView weekStart{"weekStart"};
inline constexpr QLatin1StringView karmaEnabled{"karma.enabled"};
inline constexpr QLatin1StringView karmaCelebrate{"karma.celebrate"};
inline constexpr QLatin1StringView dailyGoal{"dailyGoal"};
inline constexpr QLatin1StringView weeklyGoal{"weeklyGoal"};
inline constexpr QLatin1StringView daysOff{"daysOff"};
inline constexpr QLatin1StringView vacations{"vacations"};
inline constexpr QLatin1StringView autoReminder{"autoReminder"};
inline constexpr QLatin1StringView digestTime{"digestTime"};
inline constexpr QLatin1StringView calendarMode{"calendarMode"};
// Screens and templates (their owners read and write the JSON themselves).
inline constexpr QLatin1StringView recentSearches{"recentSearches"};
inline constexpr QLatin1StringView templates{"templates"};
// Automatic backups.
inline constexpr QLatin1StringView backupAuto{"backup.auto"};
inline constexpr QLatin1StringView backupFolder{"backup.folder"};
inline constexpr QLatin1StringView backupKeep{"backup.keep"};
inline constexpr QLatin1StringView backupLast{"backup.last"};
inline constexpr QLatin1StringView backupError{"backup.error"};
// Foreground heartbeat and shared-project alerts.
inline constexpr QLatin1StringView appForegroundAt{"app.foreground.at"};
inline constexpr QLatin1StringView shareSeen{"share.seen"};
// Whether this device's app lock is on ("true"/"false"); the PIN itself is in the keyring.
inline constexpr QLatin1StringView lockOn{"lock.on"};
// Device keys.
inline constexpr QLatin1StringView syncUrl{"sync.url"};
inline constexpr QLatin1StringView syncUser{"sync.user"};
inline constexpr QLatin1StringView syncDevice{"sync.device"};
inline constexpr QLatin1StringView syncLast{"sync.last"};
inline constexpr QLatin1StringView syncSignedOut{"sync.signedout"};
inline constexpr QLatin1StringView syncBackground{"sync.background"};
inline constexpr QLatin1StringView syncBackgroundLast{"sync.background.last"};
inline constexpr QLatin1StringView syncUserId{"sync.userid"};
} // namespace keys

// True for the keys that belong to this device ("sync." prefix, case-sensitive).
[[nodiscard]] bool isDeviceKey(const QString& key);
// The five keys that unpairing removes, in the order it removes them. `sync.userid`
// goes through Repo::setMe instead; `sync.background` and its last pass stay.
[[nodiscard]] QList<QString> unpairKeys();

// A flag stored as "true"/"false".
[[nodiscard]] QString flagText(bool on);
// For the flags that default to on (`use24h`, `karma.enabled`, `karma.celebrate`,
// `backup.auto`): anything but "false" is on.
[[nodiscard]] bool readFlagDefaultOn(const std::optional<QString>& text);

// A decimal integer of at most 64 bits, optionally signed; white space around it is
// ignored, anything else makes the text unreadable.
[[nodiscard]] std::optional<qint64> parseDecimal(const std::optional<QString>& text);
[[nodiscard]] QString decimalText(qint64 value);

enum class ThemeMode { system, light, dark };
// "system", "light" or "dark".
[[nodiscard]] QString themeModeText(ThemeMode mode);
// Any other text follows the system.
[[nodiscard]] ThemeMode readThemeMode(const std::optional<QString>& text);

// 1 = Monday .. 7 = Sunday; 1 when missing or unreadable, otherwise clamped to 1..7.
[[nodiscard]] int readWeekStart(const std::optional<QString>& text);
// 5 when missing or unreadable, otherwise clamped to 0..100.
[[nodiscard]] int readDailyGoal(const std::optional<QString>& text);
// 30 when missing or unreadable, otherwise clamped to 0..700.
[[nodiscard]] int readWeeklyGoal(const std::optional<QString>& text);

// The weekday numbers in ascending order joined by "," (empty text for none); numbers
// outside 1..7 are left out.
[[nodiscard]] QString daysOffText(const QSet<int>& days);
// Pieces that are not integers from 1 to 7 are ignored.
[[nodiscard]] QSet<int> readDaysOff(const std::optional<QString>& text);

// Switching vacation on appends an open range from today.
[[nodiscard]] QString vacationSwitchedOn(const std::optional<QString>& text, const QDate& today);
// Switching it off ends the last open range today; without an open range the ranges stay.
[[nodiscard]] QString vacationSwitchedOff(const std::optional<QString>& text, const QDate& today);
// True when some range is still open.
[[nodiscard]] bool onVacation(const std::optional<QString>& text);

// Minutes before the due moment, or nothing for "off".
[[nodiscard]] QString autoReminderText(std::optional<int> minutesBefore);
// "off" gives no automatic reminder; missing or not an integer gives 30 minutes.
[[nodiscard]] std::optional<int> readAutoReminder(const std::optional<QString>& text);

// The digest time as "HH:MM" (24-hour clock), or "off".
[[nodiscard]] QString digestTimeText(std::optional<int> minutes);
// Minutes after midnight; nothing (no digest) for missing, "off" or unreadable text.
[[nodiscard]] std::optional<int> readDigestTime(const std::optional<QString>& text);

// The mode's name ("day", "threeDays", "week", "month"); any other text reads as threeDays.
[[nodiscard]] QString calendarModeText(CalendarMode mode);
[[nodiscard]] CalendarMode readCalendarMode(const std::optional<QString>& text);

// The chosen backup folder; nothing (the default folder) when missing or empty.
[[nodiscard]] std::optional<QString> readBackupFolder(const std::optional<QString>& text);
// Copies kept: 14 when missing or unreadable, otherwise clamped to 1..365.
[[nodiscard]] int readBackupKeep(const std::optional<QString>& text);
// The local ISO 8601 text of a moment, and back (nothing: no backup yet).
[[nodiscard]] QString backupLastText(const QDateTime& at);
[[nodiscard]] std::optional<QDateTime> readBackupLast(const std::optional<QString>& text);
// The stored text after a failed backup: the prefix and the first line of the failure.
[[nodiscard]] QString backupErrorText(const QString& failure);
// The error to show; nothing when missing or empty (the last backup was good).
[[nodiscard]] std::optional<QString> readBackupError(const std::optional<QString>& text);

// Unix milliseconds of the last heartbeat; 0 (not running) when missing or unreadable.
[[nodiscard]] qint64 readForegroundAt(const std::optional<QString>& text);

// The device name as typed at pairing: trimmed, "Device" when that leaves nothing.
[[nodiscard]] QString deviceNameText(const QString& typed);
// "1" after the server refused the token; anything else is not signed out.
[[nodiscard]] QString signedOutText(bool signedOut);
[[nodiscard]] bool readSignedOut(const std::optional<QString>& text);
// Background sync is on unless the value is "0".
[[nodiscard]] bool readBackgroundSync(const std::optional<QString>& text);
// Unix milliseconds of a past sync pass (`sync.last`, `sync.background.last`); nothing
// when missing or unreadable.
[[nodiscard]] std::optional<qint64> readMillis(const std::optional<QString>& text);

} // namespace kelvarin::settings
