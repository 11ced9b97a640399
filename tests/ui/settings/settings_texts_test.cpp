/*
 * Checks the pure functions that word the settings screen, with no window, database or event loop.
 * Most tests run a table of inputs and expected texts, with a trace that names the failing case.
 * The rest pin single values, above all the borders where a wording changes, such as zero against
 * no value, or one file against none.
 */
#include "ui/settings/settings_texts.h"

#include "core/backup.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::settings_text;

TEST(SettingsTexts, SyncRowByStateAndCount) {
    struct Case {
        const char* name;
        std::optional<SyncFacts> sync;
        const char* title;
        const char* subtitle;
        bool crossed;
    };
    // Fills in the usual user and no message, so that a case states only what it is about. It
    // cannot set the last flag of the facts, so the keyring case builds them by hand.
    const auto facts = [](SyncState state, int pending, std::optional<QString> user = QStringLiteral("Ada"),
                          std::optional<QString> message = std::nullopt) {
        return std::optional<SyncFacts>(SyncFacts{state, std::move(user), pending, std::move(message)});
    };
    // The count of waiting changes shows only when idle: syncing with 4 and an error with 2 leave
    // it out. In the last case the state is unpaired, yet the flag gives the title of a paired
    // device, because the keyring has not been read yet.
    const Case cases[] = {
        {"no service", std::nullopt, "Set up sync", "Not available", false},
        {"unpaired", facts(SyncState::unpaired, 0), "Set up sync",
         "Keep your devices in step through your own server", false},
        {"idle, nothing waiting", facts(SyncState::idle, 0), "Sync", "Signed in as Ada · up to date", false},
        {"idle, one waiting", facts(SyncState::idle, 1), "Sync", "Signed in as Ada · 1 changes waiting",
         false},
        {"idle, three waiting", facts(SyncState::idle, 3), "Sync", "Signed in as Ada · 3 changes waiting",
         false},
        {"idle without a user name", facts(SyncState::idle, 0, std::nullopt), "Sync",
         "Signed in as  · up to date", false},
        {"syncing", facts(SyncState::syncing, 4), "Sync", "Syncing…", false},
        {"error",
         facts(SyncState::error, 2, QStringLiteral("Ada"),
               QStringLiteral("The server did not answer in time")),
         "Sync", "Could not sync: The server did not answer in time", true},
        {"error without a message", facts(SyncState::error, 0), "Sync", "Could not sync: ", true},
        {"signed out", facts(SyncState::signedOut, 0), "Sync", "This device was signed out by the server",
         true},
        {"paired, the keyring not readable yet",
         SyncFacts{SyncState::unpaired, std::nullopt, 0, std::nullopt, true}, "Sync",
         "Waiting for the system keyring", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyncRow row = syncRow(c.sync);
        // The expected texts hold a middle dot and an ellipsis, so they have to be decoded as
        // UTF-8.
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        EXPECT_EQ(row.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(row.crossedOut, c.crossed);
    }
    // No service and the unpaired state are the two that do not count.
    EXPECT_FALSE(paired(std::nullopt));
    EXPECT_FALSE(paired(facts(SyncState::unpaired, 0)));
    EXPECT_TRUE(paired(facts(SyncState::error, 0))) << "error and signed out count as paired";
    EXPECT_TRUE(paired(facts(SyncState::signedOut, 0)));
}

TEST(SettingsTexts, SafetyCopyNameKeepsMillisecondsAndNoColons) {
    struct Case {
        QDateTime at;
        const char* name;
    };
    // Milliseconds are padded to three digits, so 42 becomes ".042" and names sort by time.
    // Hyphens replace the colons, which Windows does not allow in file names.
    const Case cases[] = {
        {QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7, 42)), "pre-restore-2026-12-15T09-05-07.042.json"},
        {QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 999)), "pre-restore-2026-01-02T23-59-59.999.json"},
        {QDateTime(QDate(2026, 7, 4), QTime(0, 0)), "pre-restore-2026-07-04T00-00-00.000.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safetyCopyName(c.at), QString::fromLatin1(c.name));
    }
    // An export carries only the date, so two exports on one day get the same suggested name.
    EXPECT_EQ(exportFileName(QDate(2026, 3, 9)), QStringLiteral("Vemra-backup-2026-03-09.json"));
}

TEST(SettingsTexts, DeletePhrase) {
    struct Case {
        const char* typed;
        bool unlocks;
    };
    // Space, tabs and line ends around the phrase are dropped, but inside it nothing is forgiven:
    // two spaces between the words, other capitals or one character more or less keep the deletion
    // locked.
    const Case cases[] = {
        {"DELETE EVERYTHING", true},  {"  DELETE EVERYTHING  ", true}, {"\tDELETE EVERYTHING\n", true},
        {"delete everything", false}, {"Delete Everything", false},    {"DELETE  EVERYTHING", false},
        {"DELETE EVERYTHIN", false},  {"DELETE EVERYTHING!", false},   {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(deletePhraseMatches(QString::fromLatin1(c.typed)), c.unlocks);
    }
}

TEST(SettingsTexts, NewPinSaveRule) {
    struct Case {
        const char* pin;
        const char* repeat;
        bool save;
    };
    // The rule is 4 to 12 digits, typed the same twice. Twelve pass and thirteen do not, and
    // "12a4" fails although both entries agree.
    const Case cases[] = {
        {"123", "123", false},   // too short
        {"1234", "1235", false}, // different
        {"1234", "1234", true},  // four digits twice
        {"123456789012", "123456789012", true},
        {"1234567890123", "1234567890123", false},
        {"1234", "", false},
        {"", "", false},
        {"12a4", "12a4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pin) + " / " + c.repeat);
        EXPECT_EQ(newPinAcceptable(QString::fromLatin1(c.pin), QString::fromLatin1(c.repeat)), c.save);
    }
}

// What the delete question promises is what the deletion does: the app's backups and files go,
// an app lock that is on stays on.
TEST(SettingsTexts, DeleteEverythingNamesWhatGoesAndWhatStays) {
    const QString erased = QStringLiteral(
        "Every task, project, label, comment and setting on this device is erased, and with them the app's "
        "automatic backups and attachment files. This cannot be undone. Export a backup first if you might "
        "want it.");
    EXPECT_EQ(deleteEverythingMessage(false), erased);
    // The lock adds one sentence at the end and leaves the rest of the warning unchanged.
    EXPECT_EQ(deleteEverythingMessage(true),
              erased + QStringLiteral(" The app lock stays on, with the same PIN."));
}

TEST(SettingsTexts, RowsThatDependOnValues) {
    // A goal of zero means no goal, so it reads as "off" and not as 0 tasks.
    EXPECT_EQ(dailyGoalTitle(0), QStringLiteral("Daily goal: off"));
    EXPECT_EQ(dailyGoalTitle(5), QStringLiteral("Daily goal: 5 tasks"));
    EXPECT_EQ(weeklyGoalSubtitle(30), QStringLiteral("Weekly goal: 30 tasks"));
    EXPECT_EQ(weeklyGoalSubtitle(0), QStringLiteral("Weekly goal: off"));
    // No value means the reminder is off, while 0 means a reminder at the due time itself; the two
    // must stay apart.
    EXPECT_EQ(autoReminderSubtitle(std::nullopt), QStringLiteral("Off"));
    EXPECT_EQ(autoReminderSubtitle(0), QStringLiteral("When due a task with a due time"));
    EXPECT_EQ(autoReminderSubtitle(30), QStringLiteral("30 minutes before a task with a due time"));
    EXPECT_EQ(autoReminderSubtitle(15), QStringLiteral("15 minutes before a task with a due time"))
        << "a value the picker does not offer still reads";
    // The time is in minutes after midnight, so 1230 is 20:30, and the flag chooses the 24-hour
    // form.
    EXPECT_EQ(digestSubtitle(20 * 60 + 30, false), QStringLiteral("Every day at 8:30 PM"));
    EXPECT_EQ(digestSubtitle(20 * 60 + 30, true), QStringLiteral("Every day at 20:30"));
    EXPECT_EQ(digestSubtitle(std::nullopt, true), QStringLiteral("A morning summary of what is due"));
    // Weekdays count from Monday as 1 to Sunday as 7, as in QDate.
    EXPECT_EQ(weekdayName(3), QStringLiteral("Wednesday"));
    EXPECT_EQ(weekdayName(7), QStringLiteral("Sunday"));
    EXPECT_EQ(backupSubtitle(std::nullopt, 14, true),
              QStringLiteral("Writes a backup file every day and keeps the newest 14."));
    // Seconds and milliseconds are dropped, so 21:05:03.120 reads 9:05 PM.
    EXPECT_EQ(backupSubtitle(QDateTime(QDate(2026, 12, 14), QTime(21, 5, 3, 120)), 7, false),
              QStringLiteral("Last backup 2026-12-14 at 9:05 PM. Keeps the newest 7."));
    // Sizes are divided by 1024 and shown with one decimal: 1280 bytes are 1.25 KB, shown as 1.3,
    // and 4096 are 4.0. The last value is the unused part, and at 0 its clause is left out.
    StorageStats one{1, 1280, 4096, 0};
    EXPECT_EQ(storageTitle(one), QStringLiteral("Attachments: 1 file, 1.3 KB"));
    EXPECT_EQ(storageSubtitle(one), QStringLiteral("4.0 KB on this device"));
    StorageStats none{0, 0, 2048, 1};
    EXPECT_EQ(storageTitle(none), QStringLiteral("Attachments: 0 files, 0 B"));
    EXPECT_EQ(storageSubtitle(none), QStringLiteral("2.0 KB on this device, 1 B of it unused"));
}

TEST(SettingsTexts, RestoreQuestionCountsOpenAndCompletedTasks) {
    Bundle b;
    b.projects = {ProjectRec{}, ProjectRec{}};
    TaskRec open;
    TaskRec sub;
    // A subtask counts like any other task. With the plain one it makes 2 open, and the one with a
    // completion time makes 1 completed.
    sub.parentId = QStringLiteral("t1");
    TaskRec done;
    done.completedAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
    b.tasks = {open, sub, done};
    b.comments = {CommentRec{}};
    EXPECT_EQ(restoreMessage(b),
              QStringLiteral("Vemra backup\n2 projects, 2 open tasks, 1 completed, 1 comments.\n\n"
                             "Your current data is saved to a safety copy first."));
    // Only the source version changes here, and with it the product name in the heading.
    b.sourceVersion = 1;
    EXPECT_TRUE(restoreMessage(b).startsWith(QStringLiteral("Kelvarin 1.0 backup\n")));
}
