/*
 * Checks how stored setting text becomes a typed value and how a value becomes text again. The
 * readers take an optional string, so a key that was never stored and one holding unreadable text
 * can each be given a defined result: a default, a limit or nothing. The writers are compared with
 * exact text, because a later read has to understand that same text. The functions are called
 * directly, without a database or an event loop, so the tests share no state beyond two constant
 * helpers.
 */
#include "data/repository/settings.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::settings;

namespace {
// A key without a stored value, which differs from text(""), a key stored as empty text.
const std::optional<QString> missing;
// Decodes as UTF-8, which the non-ASCII digit in the decimal table depends on.
std::optional<QString> text(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

TEST(SettingsKeys, DeviceKeysAndUnpairing) {
    // The match is on the prefix "sync." with its dot and in lower case: the bare prefix counts,
    // while "Sync.url" and "syncUrl" do not.
    EXPECT_TRUE(isDeviceKey(QStringLiteral("sync.userid")));
    EXPECT_TRUE(isDeviceKey(QStringLiteral("sync.")));
    EXPECT_FALSE(isDeviceKey(QStringLiteral("Sync.url")));
    EXPECT_FALSE(isDeviceKey(QStringLiteral("syncUrl")));
    EXPECT_FALSE(isDeviceKey(QStringLiteral("backup.folder")));
    // Lists compare element by element, so the order counts too. The key "sync.userid" is a device
    // key but is not among those cleared here.
    const QList<QString> expected{QStringLiteral("sync.url"), QStringLiteral("sync.user"),
                                  QStringLiteral("sync.device"), QStringLiteral("sync.last"),
                                  QStringLiteral("sync.signedout")};
    EXPECT_EQ(unpairKeys(), expected);
    EXPECT_EQ(QString(keys::syncUserId), QStringLiteral("sync.userid"));
    EXPECT_EQ(QString(keys::appForegroundAt), QStringLiteral("app.foreground.at"));
}

// Nothing but the exact lower-case text "false" turns such a flag off; a missing value, "False"
// and "0" all leave it on.
TEST(SettingsKeys, FlagsDefaultOn) {
    EXPECT_TRUE(readFlagDefaultOn(missing));
    EXPECT_TRUE(readFlagDefaultOn(text("true")));
    EXPECT_TRUE(readFlagDefaultOn(text("False")));
    EXPECT_TRUE(readFlagDefaultOn(text("0")));
    EXPECT_FALSE(readFlagDefaultOn(text("false")));
    EXPECT_FALSE(readFlagDefaultOn(flagText(false)));
    EXPECT_EQ(flagText(true), QStringLiteral("true"));
}

// Spaces around the number and a leading sign are accepted, but the whole text must be ASCII
// decimal digits. The twenty-digit row exceeds the 64-bit range and gives nothing instead of a
// wrapped number, and the last row is a digit from another script.
TEST(SettingsKeys, DecimalText) {
    struct Row {
        const char* in;
        std::optional<qint64> out;
    } rows[] = {{"42", 42},
                {"-3", -3},
                {"+7", 7},
                {" 12 ", 12},
                {"", std::nullopt},
                {"-", std::nullopt},
                {"1.5", std::nullopt},
                {"0x10", std::nullopt},
                {"1e3", std::nullopt},
                {"99999999999999999999", std::nullopt},
                {"٣", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(parseDecimal(text(row.in)), row.out);
    }
    EXPECT_EQ(parseDecimal(missing), std::nullopt);
}

// Unreadable or missing text gives the default, while a readable number out of range moves to the
// nearest limit. For the daily goal, 250 becomes 100 and -4 becomes 0, but a missing value becomes
// 5.
TEST(SettingsKeys, ClampedNumbers) {
    struct Row {
        const char* name;
        // A plain function pointer lets readers with different limits share one table.
        int (*read)(const std::optional<QString>&);
        std::optional<QString> in;
        int out;
    } rows[] = {
        {"weekStart missing", readWeekStart, missing, 1},
        {"weekStart 6", readWeekStart, text("6"), 6},
        {"weekStart 0", readWeekStart, text("0"), 1},
        {"weekStart 9", readWeekStart, text("9"), 7},
        {"weekStart text", readWeekStart, text("sunday"), 1},
        {"dailyGoal missing", readDailyGoal, missing, 5},
        {"dailyGoal 0", readDailyGoal, text("0"), 0},
        {"dailyGoal 250", readDailyGoal, text("250"), 100},
        {"dailyGoal -4", readDailyGoal, text("-4"), 0},
        {"dailyGoal huge", readDailyGoal, text("99999999999"), 100},
        {"weeklyGoal missing", readWeeklyGoal, missing, 30},
        {"weeklyGoal 701", readWeeklyGoal, text("701"), 700},
        {"weeklyGoal junk", readWeeklyGoal, text("12x"), 30},
        {"backup.keep missing", readBackupKeep, missing, 14},
        {"backup.keep 0", readBackupKeep, text("0"), 1},
        {"backup.keep 400", readBackupKeep, text("400"), 365},
        {"backup.keep 90", readBackupKeep, text("90"), 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.read(row.in), row.out);
    }
}

TEST(SettingsKeys, ThemeAndCalendarMode) {
    EXPECT_EQ(readThemeMode(missing), ThemeMode::system);
    // Names are case-sensitive, so "Dark" is unknown and falls back to the system theme.
    EXPECT_EQ(readThemeMode(text("Dark")), ThemeMode::system);
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        EXPECT_EQ(readThemeMode(themeModeText(m)), m);
    EXPECT_EQ(themeModeText(ThemeMode::dark), QStringLiteral("dark"));

    EXPECT_EQ(readCalendarMode(missing), CalendarMode::threeDays);
    EXPECT_EQ(readCalendarMode(text("weeks")), CalendarMode::threeDays);
    for (CalendarMode m :
         {CalendarMode::day, CalendarMode::threeDays, CalendarMode::week, CalendarMode::month})
        EXPECT_EQ(readCalendarMode(calendarModeText(m)), m);
    EXPECT_EQ(calendarModeText(CalendarMode::threeDays), QStringLiteral("threeDays"));
}

// Days run from 1 to 7 and are written in ascending order, whatever order the set yields. Both
// directions drop what lies outside: {0, 3, 8} is written as "3".
TEST(SettingsKeys, DaysOff) {
    EXPECT_EQ(daysOffText({7, 6, 1}), QStringLiteral("1,6,7"));
    EXPECT_EQ(daysOffText({}), QString());
    EXPECT_EQ(daysOffText({0, 3, 8}), QStringLiteral("3"));
    EXPECT_EQ(readDaysOff(missing), QSet<int>());
    EXPECT_EQ(readDaysOff(text("")), QSet<int>());
    EXPECT_EQ(readDaysOff(text("6,7")), (QSet<int>{6, 7}));
    // A bad entry is skipped on its own and does not spoil the list: 0 and 8 are out of range,
    // "x", the empty entry and "5.5" are no whole numbers, so 3 and 7 remain.
    EXPECT_EQ(readDaysOff(text("0,x,3,,8,5.5,7")), (QSet<int>{3, 7}));
}

// Ranges are written as start..end and joined by commas; a range with nothing after the dots is
// still open. Switching on appends an open range from today and keeps the earlier ones.
TEST(SettingsKeys, VacationSwitches) {
    const QDate today(2026, 12, 15);
    EXPECT_EQ(vacationSwitchedOn(missing, today), QStringLiteral("2026-12-15.."));
    EXPECT_EQ(vacationSwitchedOn(text("2026-01-02..2026-01-05"), today),
              QStringLiteral("2026-01-02..2026-01-05,2026-12-15.."));
    EXPECT_TRUE(onVacation(text("2026-01-02..2026-01-05,2026-12-10..")));
    EXPECT_FALSE(onVacation(text("2026-01-02..2026-01-05")));
    // Only the last open range closes; closed ones keep their end.
    EXPECT_EQ(vacationSwitchedOff(text("2026-01-02..,2026-03-01..2026-03-04,2026-12-10.."), today),
              QStringLiteral("2026-01-02..,2026-03-01..2026-03-04,2026-12-10..2026-12-15"));
    // Without an open range, switching off leaves the text as it was.
    EXPECT_EQ(vacationSwitchedOff(text("2026-03-01..2026-03-04"), today),
              QStringLiteral("2026-03-01..2026-03-04"));
    EXPECT_EQ(vacationSwitchedOff(missing, today), QString());
}

TEST(SettingsKeys, AutoReminderAndDigest) {
    // The stored word "off" means no reminder, whereas a missing or unreadable value means the
    // default of 30 minutes.
    EXPECT_EQ(readAutoReminder(text("off")), std::nullopt);
    EXPECT_EQ(readAutoReminder(missing), 30);
    EXPECT_EQ(readAutoReminder(text("soon")), 30);
    EXPECT_EQ(readAutoReminder(text("15")), 15); // not offered by the screen, still honoured
    EXPECT_EQ(readAutoReminder(text("0")), 0);
    // A number too large falls back to the default here, unlike the goals, which move to their
    // limit.
    EXPECT_EQ(readAutoReminder(text("99999999999")), 30);
    EXPECT_EQ(autoReminderText(std::nullopt), QStringLiteral("off"));
    EXPECT_EQ(autoReminderText(60), QStringLiteral("60"));

    EXPECT_EQ(readDigestTime(missing), std::nullopt);
    EXPECT_EQ(readDigestTime(text("off")), std::nullopt);
    EXPECT_EQ(readDigestTime(text("8:00")), std::nullopt);
    EXPECT_EQ(readDigestTime(text("24:00")), std::nullopt);
    // The time is held as minutes after midnight: 8 * 60 + 30 = 510. Hours need two digits, so
    // "8:00" is refused.
    EXPECT_EQ(readDigestTime(text("08:30")), 510);
    EXPECT_EQ(digestTimeText(480), QStringLiteral("08:00"));
    EXPECT_EQ(digestTimeText(1439), QStringLiteral("23:59"));
    EXPECT_EQ(digestTimeText(std::nullopt), QStringLiteral("off"));
}

TEST(SettingsKeys, BackupKeys) {
    EXPECT_EQ(readBackupFolder(missing), std::nullopt);
    EXPECT_EQ(readBackupFolder(text("")), std::nullopt);
    EXPECT_EQ(readBackupFolder(text("/home/a/b")), QStringLiteral("/home/a/b"));

    const QDateTime at = test::local(2026, 12, 15, 9, 30, 5);
    EXPECT_EQ(backupLastText(at), QStringLiteral("2026-12-15T09:30:05.000"));
    EXPECT_EQ(readBackupLast(backupLastText(at)), at);
    // Text without milliseconds reads as the same moment.
    EXPECT_EQ(readBackupLast(text("2026-12-15T09:30:05")), at);
    EXPECT_EQ(readBackupLast(text("yesterday")), std::nullopt);
    EXPECT_EQ(readBackupLast(missing), std::nullopt);

    // Only the first line of the system's message is kept, and a carriage return before the line
    // break goes with the rest.
    EXPECT_EQ(backupErrorText(QStringLiteral("Disk full\nat line 3")),
              QStringLiteral("Could not write the backup: Disk full"));
    EXPECT_EQ(backupErrorText(QStringLiteral("Access denied\r\nmore")),
              QStringLiteral("Could not write the backup: Access denied"));
    EXPECT_EQ(readBackupError(text("")), std::nullopt);
    EXPECT_EQ(readBackupError(missing), std::nullopt);
    EXPECT_EQ(readBackupError(text("Could not write the backup: x")),
              QStringLiteral("Could not write the backup: x"));
}

TEST(SettingsKeys, DeviceValues) {
    EXPECT_EQ(readForegroundAt(missing), 0);
    EXPECT_EQ(readForegroundAt(text("0")), 0);
    EXPECT_EQ(readForegroundAt(text("abc")), 0);
    EXPECT_EQ(readForegroundAt(text("1765789200000")), 1765789200000LL);

    EXPECT_EQ(deviceNameText(QStringLiteral("  Work laptop ")), QStringLiteral("Work laptop"));
    // A name that is blank after trimming becomes "Device".
    EXPECT_EQ(deviceNameText(QStringLiteral(" \t")), QStringLiteral("Device"));

    EXPECT_TRUE(readSignedOut(signedOutText(true)));
    EXPECT_FALSE(readSignedOut(signedOutText(false)));
    // The signed-out mark is not stored as "true", so that text reads as not signed out.
    EXPECT_FALSE(readSignedOut(text("true")));
    EXPECT_FALSE(readSignedOut(missing));

    // Here "0" is the text that turns the setting off and "false" leaves it on, the reverse of
    // readFlagDefaultOn.
    EXPECT_TRUE(readBackgroundSync(missing));
    EXPECT_TRUE(readBackgroundSync(text("false")));
    EXPECT_FALSE(readBackgroundSync(text("0")));

    EXPECT_EQ(readMillis(text("1765789200000")), 1765789200000LL);
    // Empty text gives nothing here, while readForegroundAt turns unreadable text into 0.
    EXPECT_EQ(readMillis(text("")), std::nullopt);
}
