/*
 * Turns plain setting values and service facts into the wording of settings rows and dialogs, and
 * holds the small text rules that go with them: the delete phrase, the new PIN and the safety
 * copy's file name. The functions keep no changing state between calls, so the same input gives
 * the same text. Only syncFactsOf reads the live sync service; it copies what is needed into a
 * SyncFacts, and syncRow and paired work from that copy. Dates, times and sizes go through shared
 * formatters.
 */
#include "ui/settings/settings_texts.h"

#include "core/backup.h"
#include "core/date_parser.h"
#include "core/reminder.h"
#include "platform/secure_store.h"
#include "security/app_lock.h"
#include "security/secret_store.h"
#include "ui/kit/desktop_files.h"

#include <QRegularExpression>

namespace kelvarin::settings_text {

// Zero stands for a goal that is switched off, not for a goal of no tasks; 5 gives "Daily goal: 5
// tasks". The number is printed as it comes, without a range check.
QString dailyGoalTitle(int dailyGoal) {
    return dailyGoal == 0
               ? QStringLiteral("Daily goal: off")
               : QStringLiteral("Daily goal: ") + QString::number(dailyGoal) + QStringLiteral(" tasks");
}

// Zero means off here too, so both goals must keep storing "off" as 0; 25 gives "Weekly goal: 25
// tasks".
QString weeklyGoalSubtitle(int weeklyGoal) {
    return weeklyGoal == 0
               ? QStringLiteral("Weekly goal: off")
               : QStringLiteral("Weekly goal: ") + QString::number(weeklyGoal) + QStringLiteral(" tasks");
}

// Days count from 1 while the array counts from 0, so 3 reads names[2], "Wednesday". The range
// check comes before the array access: 0 or 8 gives a null string instead of a read outside the
// array.
QString weekdayName(int weekday) {
    static const char* const names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
    return weekday >= 1 && weekday <= 7 ? QString::fromLatin1(names[weekday - 1]) : QString();
}

// "Off" is the missing value, not 0: a reminder of 0 minutes is still a reminder and gets a
// description. The phrase comes from ReminderSpec::describe, so this row words a reminder as the
// spec does.
QString autoReminderSubtitle(const std::optional<int>& minutesBefore) {
    if (!minutesBefore)
        return QStringLiteral("Off");
    ReminderSpec spec;
    spec.minutesBefore = *minutesBefore;
    return spec.describe() + QStringLiteral(" a task with a due time");
}

// The value is minutes since midnight, so 450 is half past seven. The optional is tested rather
// than the number, which keeps 0 usable as midnight; without a value the row explains what the
// digest is.
QString digestSubtitle(const std::optional<int>& digestMinutes, bool use24h) {
    return digestMinutes ? QStringLiteral("Every day at ") + formatTime(*digestMinutes, use24h)
                         : QStringLiteral("A morning summary of what is due");
}

// Takes a snapshot, so the texts can be worked out without a service object. A null pointer
// becomes an empty optional, which syncRow shows as "Not available" and paired counts as not
// paired.
std::optional<SyncFacts> syncFactsOf(const SyncService* sync) {
    if (!sync)
        return std::nullopt;
    return SyncFacts{sync->state(), sync->userName(), sync->pending(), sync->message(),
                     sync->keyringUnreadable()};
}

// The checks run from the most basic obstacle to the ordinary states: no service, then an
// unreadable keyring, then the state itself. Both early returns leave crossedOut at false, so the
// crossed-out cloud is kept for a failed sync and a sign-out.
SyncRow syncRow(const std::optional<SyncFacts>& sync) {
    SyncRow row;
    row.title =
        !sync || sync->state == SyncState::unpaired ? QStringLiteral("Set up sync") : QStringLiteral("Sync");
    if (!sync) {
        row.subtitle = QStringLiteral("Not available");
        return row;
    }
    // This comes before the state is looked at and replaces the title, so the row does not invite
    // the user to set up a pairing that exists but cannot be read yet.
    if (sync->keyringUnreadable) {
        row.title = QStringLiteral("Sync");
        row.subtitle = QStringLiteral("Waiting for the system keyring");
        return row;
    }
    row.crossedOut = sync->state == SyncState::error || sync->state == SyncState::signedOut;
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a state is added. A state without a case would leave the subtitle empty.
    switch (sync->state) {
    case SyncState::unpaired:
        row.subtitle = QStringLiteral("Keep your devices in step through your own server");
        break;
    case SyncState::idle:
        // With nothing pending the line ends in "up to date"; with 3 pending it ends in "3 changes
        // waiting". A missing user name is put in as empty text, so the optional is not read
        // without a value.
        row.subtitle = QStringLiteral("Signed in as ") + sync->userName.value_or(QString()) +
                       (sync->pending == 0 ? QStringLiteral(" · up to date")
                                           : QStringLiteral(" · ") + QString::number(sync->pending) +
                                                 QStringLiteral(" changes waiting"));
        break;
    case SyncState::syncing:
        row.subtitle = QStringLiteral("Syncing…");
        break;
    case SyncState::error:
        row.subtitle = QStringLiteral("Could not sync: ") + sync->message.value_or(QString());
        break;
    case SyncState::signedOut:
        row.subtitle = QStringLiteral("This device was signed out by the server");
        break;
    }
    return row;
}

bool paired(const std::optional<SyncFacts>& sync) {
    return sync && sync->state != SyncState::unpaired;
}

// A missing date and an invalid one are treated alike: both give the text that explains the
// feature, so no broken date is shown. Otherwise the time is turned into minutes since midnight
// for formatTime, dropping the seconds: 07:05:59 becomes 7 * 60 + 5 = 425.
QString backupSubtitle(const std::optional<QDateTime>& last, int keep, bool use24h) {
    if (!last || !last->isValid())
        return QStringLiteral("Writes a backup file every day and keeps the newest ") +
               QString::number(keep) + QStringLiteral(".");
    const QTime t = last->time();
    return QStringLiteral("Last backup ") + formatDate(last->date()) + QStringLiteral(" at ") +
           formatTime(t.hour() * 60 + t.minute(), use24h) + QStringLiteral(". Keeps the newest ") +
           QString::number(keep) + QStringLiteral(".");
}

// Only exactly one file takes the singular; 0 reads "0 files".
QString storageTitle(const StorageStats& stats) {
    return QStringLiteral("Attachments: ") + QString::number(stats.files) +
           (stats.files == 1 ? QStringLiteral(" file, ") : QStringLiteral(" files, ")) +
           formatBytes(stats.bytes);
}

// The unused part is worded as a share of the amount on disk, so leftover is expected to be
// counted within onDisk. It is named from one byte upwards and left out at 0.
QString storageSubtitle(const StorageStats& stats) {
    QString text = formatBytes(stats.onDisk) + QStringLiteral(" on this device");
    if (stats.leftover >= 1)
        text += QStringLiteral(", ") + formatBytes(stats.leftover) + QStringLiteral(" of it unused");
    return text;
}

// The comparison is case-sensitive and only the ends are trimmed: " DELETE EVERYTHING " passes,
// while lower case or a doubled space between the words does not.
bool deletePhraseMatches(const QString& typed) {
    return typed.trimmed() == QLatin1String(kDeletePhrase);
}

// The day is the only part that varies, so two exports made on one day propose the same name.
QString exportFileName(const QDate& day) {
    return QStringLiteral("Vemra-backup-") + formatDate(day) + QStringLiteral(".json");
}

// The time is written with dashes because a colon is not allowed in file names on some systems;
// 07:08:09.010 becomes T07-08-09.010. A UTC value is converted to local time first.
// isSafetyCopyName checks for this very shape, so the two must change together.
QString safetyCopyName(const QDateTime& at) {
    // Qt keeps milliseconds only, so the microseconds the text could carry are never there.
    return QStringLiteral("pre-restore-") +
           at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss.zzz")) + QStringLiteral(".json");
}

// Checks the shape alone, digit groups and separators, and not whether the date exists. The
// anchors make it fit a bare file name, so a path with a directory in front does not match. The
// expression is built once, on the first call.
bool isSafetyCopyName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^pre-restore-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}\\.\\d{3}\\.json$"));
    return pattern.match(name).hasMatch();
}

// A task without completedAt is open, and the rest are completed by subtraction: 10 tasks of which
// 4 carry a completion time give 6 open and 4 completed. Source version 1 gets its own name; every
// other version reads "Vemra backup".
QString restoreMessage(const Bundle& bundle) {
    qsizetype open = 0;
    for (const TaskRec& t : bundle.tasks)
        open += t.completedAt ? 0 : 1;
    const qsizetype done = bundle.tasks.size() - open;
    return (bundle.sourceVersion == 1 ? QStringLiteral("Kelvarin 1.0 backup")
                                      : QStringLiteral("Vemra backup")) +
           QLatin1Char('\n') + QString::number(bundle.projects.size()) + QStringLiteral(" projects, ") +
           QString::number(open) + QStringLiteral(" open tasks, ") + QString::number(done) +
           QStringLiteral(" completed, ") + QString::number(bundle.comments.size()) +
           QStringLiteral(" comments.\n\nYour current data is saved to a safety copy first.");
}

// Two equal entries are not enough: AppLock decides what a valid PIN is, so the dialog follows the
// lock's own rule.
bool newPinAcceptable(const QString& pin, const QString& repeat) {
    return AppLock::validPin(pin) && repeat == pin;
}

// The keychain files each secret under the label of the app's service, its key (with the
// database's id after the "@") as the "user" attribute.
QString pinWayBack() {
    // A fragment without a capital or a full stop, because callers set it inside a sentence, as
    // newPinNote does. The label and both key names are read from the constants of the stores, so
    // the instructions follow a change there.
    return QStringLiteral("the way back in is to delete the app lock's two items from your system keyring: "
                          "in a keyring browser they are labelled \"") +
           QString::fromLatin1(KeychainSecureStore::serviceName) +
           QStringLiteral("\", and their user attribute begins with ") +
           QString::fromLatin1(SecureSecretStore::pinKey) + QStringLiteral("@ or ") +
           QString::fromLatin1(SecureSecretStore::biometricKey) + QStringLiteral("@");
}

// The digit range is written out as text and not read from AppLock, so a change to validPin has to
// be carried over here by hand.
QString newPinNote() {
    return QStringLiteral("4 to 12 digits. If you forget it, ") + pinWayBack() +
           QStringLiteral(". The tasks on this device stay as they are.");
}

// The sentence about the lock begins with a space because it is appended straight after the full
// stop of the main text.
QString deleteEverythingMessage(bool lockOn) {
    QString text = QStringLiteral("Every task, project, label, comment and setting on this device is erased, "
                                  "and with them the app's automatic backups and attachment files. This "
                                  "cannot be undone. Export a backup first if you might want it.");
    if (lockOn)
        text += QStringLiteral(" The app lock stays on, with the same PIN.");
    return text;
}

QString remindersUnavailableTitle() {
    return QStringLiteral("Reminders cannot be shown here");
}

QString remindersUnavailableSubtitle() {
    return QStringLiteral("No notification service answers on this desktop.");
}

} // namespace kelvarin::settings_text
