/*
 * Turns settings into text and back without keeping any state: each result depends only on the
 * arguments. Most settings have a writer and a reader, and the reader takes optional text, so that
 * a missing setting gets its default here and not in the caller. Numbers go through parseDecimal,
 * and those with a fixed range through readClamped. The vacation switches parse the whole list of
 * ranges, change it and encode it again, so the returned text replaces the old one.
 */
#include "data/repository/settings.h"

#include "core/date_parser.h"
#include "core/text.h"

#include <QStringList>

#include <algorithm>

namespace kelvarin::settings {

namespace {

qint64 clamped(qint64 value, qint64 low, qint64 high) {
    return std::clamp(value, low, high);
}

// The fallback is for missing or unreadable text only; a number out of range moves to the nearer
// bound. For the weekly goal, "900" gives 700, while no text gives 30. Clamping comes before the
// cast, so a large 64-bit value cannot wrap in the int.
int readClamped(const std::optional<QString>& text, int fallback, int low, int high) {
    const auto value = parseDecimal(text);
    return value ? int(clamped(*value, low, high)) : fallback;
}

} // namespace

bool isDeviceKey(const QString& key) {
    return key.startsWith(QLatin1StringView("sync."));
}

QList<QString> unpairKeys() {
    return {keys::syncUrl, keys::syncUser, keys::syncDevice, keys::syncLast, keys::syncSignedOut};
}

QString flagText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Only the exact text "false" turns the flag off; a missing value, "False" or "0" all read as on.
bool readFlagDefaultOn(const std::optional<QString>& text) {
    return !text || *text != QLatin1StringView("false");
}

std::optional<qint64> parseDecimal(const std::optional<QString>& text) {
    return text ? readInteger(*text) : std::nullopt;
}

QString decimalText(qint64 value) {
    return QString::number(value);
}

QString themeModeText(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode readThemeMode(const std::optional<QString>& text) {
    if (text == QStringLiteral("light"))
        return ThemeMode::light;
    if (text == QStringLiteral("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

int readWeekStart(const std::optional<QString>& text) {
    return readClamped(text, 1, 1, 7);
}
int readDailyGoal(const std::optional<QString>& text) {
    return readClamped(text, 5, 0, 100);
}
int readWeeklyGoal(const std::optional<QString>& text) {
    return readClamped(text, 30, 0, 700);
}

QString daysOffText(const QSet<int>& days) {
    // A QSet has no fixed order, so sorting makes equal sets give equal text: {7, 1, 9} becomes
    // "1,7", the 9 being dropped below.
    QList<int> sorted(days.begin(), days.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int d : sorted) {
        if (d >= 1 && d <= 7)
            parts.append(QString::number(d));
    }
    return parts.join(u',');
}

// A bad piece is skipped by itself and not clamped: "1,9,3" gives {1, 3}.
QSet<int> readDaysOff(const std::optional<QString>& text) {
    QSet<int> days;
    if (!text)
        return days;
    for (const QString& piece : text->split(u',')) {
        const auto d = parseDecimal(piece);
        if (d && *d >= 1 && *d <= 7)
            days.insert(int(*d));
    }
    return days;
}

QString vacationSwitchedOn(const std::optional<QString>& text, const QDate& today) {
    auto ranges = Goals::parseVacations(text);
    // A range without an end is what onVacation looks for.
    ranges.append(VacationRange{formatDate(today), std::nullopt});
    return Goals::encodeVacations(ranges);
}

QString vacationSwitchedOff(const std::optional<QString>& text, const QDate& today) {
    auto ranges = Goals::parseVacations(text);
    // Searching from the back closes only the last open range in the list; if none is open, the
    // ranges are encoded as they were.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (!it->end) {
            it->end = formatDate(today);
            break;
        }
    }
    return Goals::encodeVacations(ranges);
}

bool onVacation(const std::optional<QString>& text) {
    const auto ranges = Goals::parseVacations(text);
    return std::any_of(ranges.begin(), ranges.end(), [](const VacationRange& r) { return !r.end; });
}

QString autoReminderText(std::optional<int> minutesBefore) {
    return minutesBefore ? QString::number(*minutesBefore) : QStringLiteral("off");
}

// "off" means no reminder, while missing text means the default of 30 minutes, so "off" has to be
// tested before the number is parsed. Negative minutes are accepted.
std::optional<int> readAutoReminder(const std::optional<QString>& text) {
    if (text == QStringLiteral("off"))
        return std::nullopt;
    const auto value = parseDecimal(text);
    // A year of minutes is far beyond any reminder; beyond it the text counts as unreadable.
    if (!value || *value > 525600 || *value < -525600)
        return 30;
    return int(*value);
}

QString digestTimeText(std::optional<int> minutes) {
    if (!minutes)
        return QStringLiteral("off");
    // Keeps the time within one day: 540 gives "09:00", and 2000 is held at 1439, "23:59".
    const int m = std::clamp(*minutes, 0, 1439);
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

std::optional<int> readDigestTime(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return parseClock(*text);
}

QString calendarModeText(CalendarMode mode) {
    return nameOf(mode);
}

CalendarMode readCalendarMode(const std::optional<QString>& text) {
    if (!text)
        return CalendarMode::threeDays;
    return calendarModeNamed(*text).value_or(CalendarMode::threeDays);
}

std::optional<QString> readBackupFolder(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

int readBackupKeep(const std::optional<QString>& text) {
    return readClamped(text, 14, 1, 365);
}

QString backupLastText(const QDateTime& at) {
    // Local time is written without an offset, so readBackupLast takes the text as local time
    // where it is read.
    return at.toLocalTime().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> readBackupLast(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toLocalTime();
}

QString backupErrorText(const QString& failure) {
    // Cutting at both characters also handles "\r\n": "disk full\r\nretry" leaves "disk full".
    const QString firstLine = failure.section(u'\n', 0, 0).section(u'\r', 0, 0);
    return QStringLiteral("Could not write the backup: ") + firstLine;
}

std::optional<QString> readBackupError(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

qint64 readForegroundAt(const std::optional<QString>& text) {
    return parseDecimal(text).value_or(0);
}

QString deviceNameText(const QString& typed) {
    const QString name = trimmed(typed);
    return name.isEmpty() ? QStringLiteral("Device") : name;
}

QString signedOutText(bool signedOut) {
    return signedOut ? QStringLiteral("1") : QStringLiteral("0");
}

bool readSignedOut(const std::optional<QString>& text) {
    return text == QStringLiteral("1");
}

// An empty optional differs from "0", so a missing value means on; in readSignedOut a missing
// value means false.
bool readBackgroundSync(const std::optional<QString>& text) {
    return text != QStringLiteral("0");
}

// Unlike readForegroundAt, which gives 0, this keeps a missing or unreadable time apart from a
// real 0.
std::optional<qint64> readMillis(const std::optional<QString>& text) {
    return parseDecimal(text);
}

} // namespace kelvarin::settings
