// What the settings rows say, in plain C++ over plain values, so that every text is tested
// without widgets: the goal and reminder rows, the sync row by state, the backup and
// storage rows, the delete phrase, the file names of the export and the safety copy, the
// restore question, the new-PIN rule and the app lock's way back.
#pragma once

#include "platform/attachment_store.h"
#include "sync/sync_service.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvarin {

struct Bundle;

namespace settings_text {

[[nodiscard]] QString dailyGoalTitle(int dailyGoal);
[[nodiscard]] QString weeklyGoalSubtitle(int weeklyGoal);
// "Monday" for 1 through "Sunday" for 7.
[[nodiscard]] QString weekdayName(int weekday);
[[nodiscard]] QString autoReminderSubtitle(const std::optional<int>& minutesBefore);
[[nodiscard]] QString digestSubtitle(const std::optional<int>& digestMinutes, bool use24h);

// What the sync row reads of the service; none stands for a build without one.
struct SyncFacts {
    SyncState state = SyncState::unpaired;
    std::optional<QString> userName;
    int pending = 0;
    std::optional<QString> message;
    // Paired, but the keyring does not give the token yet.
    bool keyringUnreadable = false;
};
[[nodiscard]] std::optional<SyncFacts> syncFactsOf(const SyncService* sync);
struct SyncRow {
    QString title;
    QString subtitle;
    bool crossedOut = false; // the crossed-out cloud
};
[[nodiscard]] SyncRow syncRow(const std::optional<SyncFacts>& sync);
// Paired counts error and signed out too.
[[nodiscard]] bool paired(const std::optional<SyncFacts>& sync);

[[nodiscard]] QString backupSubtitle(const std::optional<QDateTime>& last, int keep, bool use24h);
[[nodiscard]] QString storageTitle(const StorageStats& stats);
[[nodiscard]] QString storageSubtitle(const StorageStats& stats);

inline constexpr const char* kDeletePhrase = "DELETE EVERYTHING";
// The typed text, without surrounding white space, is exactly the phrase.
[[nodiscard]] bool deletePhraseMatches(const QString& typed);

// "Vemra-backup-YYYY-MM-DD.json"
[[nodiscard]] QString exportFileName(const QDate& day);
// "pre-restore-" + the local time as yyyy-MM-ddTHH-mm-ss.zzz + ".json"
[[nodiscard]] QString safetyCopyName(const QDateTime& at);
// Whether a file name is one that safetyCopyName gives.
[[nodiscard]] bool isSafetyCopyName(const QString& name);
// The restore question's message: the kind of backup and what it holds.
[[nodiscard]] QString restoreMessage(const Bundle& bundle);

// "Save" in the new-PIN dialog: a valid PIN, repeated exactly.
[[nodiscard]] bool newPinAcceptable(const QString& pin, const QString& repeat);
// The way back in after a forgotten PIN, as the new-PIN dialog and the lock screen name it: the
// app lock's items as a keyring browser lists them.
[[nodiscard]] QString pinWayBack();
[[nodiscard]] QString newPinNote();

// The question before deleting everything: what goes with the data, and that an app lock
// that is on stays on (its PIN lives in the keyring, which the deletion leaves alone).
[[nodiscard]] QString deleteEverythingMessage(bool lockOn);

// The reminders row where no notification service answers.
[[nodiscard]] QString remindersUnavailableTitle();
[[nodiscard]] QString remindersUnavailableSubtitle();

} // namespace settings_text
} // namespace kelvarin
