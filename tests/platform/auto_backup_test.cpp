/*
 * Runs AutoBackup on a clock the test sets by hand and checks the backup files together with the
 * settings that record the outcome. A due check writes one file named after the local day, prunes
 * the oldest automatic ones and stores the time of the run; a failure is stored as a message
 * instead of being thrown. Moving m_now is how a test lets hours or days pass. Since today's file
 * is what stops a further check, tests that need another run remove the folder, change the date or
 * call backupNow.
 */
#include "platform/auto_backup.h"

#include "core/backup.h"
#include "data/repository/settings.h"

#include "platform_fixture.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace kelvarin {
namespace {

using test::await;

class AutoBackupTest : public test::PlatformRepoTest {
protected:
    // The folder is handed over as a callback that reads m_backups when asked. Nothing creates it
    // here, so the first backup has to.
    AutoBackupTest()
        : m_backups(m_dir.filePath(QStringLiteral("docs/Kelvarin/backups")))
        , m_backup(*m_repo, [this] { return m_backups; }) {}

    // Folders are listed too, because the pruning test must see that a folder with a backup's name
    // survives.
    QStringList files() const {
        QStringList names = QDir(m_backups).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Automatic backups of the test's dates.
    qsizetype backupCount() const {
        // The prefix covers October to December 2026. That leaves out the lookalikes dated
        // 2026-01-01 and the folder dated 2000, so only files that pruning may touch are counted.
        const QStringList names = files();
        return std::count_if(names.begin(), names.end(), [](const QString& n) {
            return n.startsWith(QStringLiteral("Kelvarin-auto-2026-1")) &&
                   n.endsWith(QStringLiteral(".json"));
        });
    }
    // WriteOnly truncates, so touching an existing name replaces its content; the daily test marks
    // today's backup that way.
    void touch(const QString& name, const QByteArray& content = "old") {
        QDir().mkpath(m_backups);
        QFile f(QDir(m_backups).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray content(const QString& name) const {
        QFile f(QDir(m_backups).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QDateTime m_now = test::local(2026, 12, 15, 9, 30);
    // The lambda reads m_now at each call, so assigning m_now moves the time at once. m_now is
    // declared first because members are initialised in that order and the clock reads it.
    ScopedClock m_clock{[this] { return m_now; }};
    QString m_backups;
    AutoBackup m_backup;
};

TEST_F(AutoBackupTest, WritesOneBackupADay) {
    (void)await(m_repo->addTask(QStringLiteral("Buy milk")));
    const auto written = await(m_backup.runIfDue());
    const QString expected = QDir(m_backups).filePath(QStringLiteral("Kelvarin-auto-2026-12-15.json"));
    ASSERT_EQ(written, expected);
    const Bundle bundle =
        Bundle::parse(QString::fromUtf8(content(QStringLiteral("Kelvarin-auto-2026-12-15.json"))));
    ASSERT_EQ(bundle.tasks.size(), 1);
    EXPECT_EQ(bundle.tasks[0].title, QStringLiteral("Buy milk"));
    // The time is stored as local time with milliseconds and without a zone.
    EXPECT_EQ(setting(settings::keys::backupLast), QStringLiteral("2026-12-15T09:30:00.000"));
    // Success leaves an empty text, not a missing setting: an optional without a value would not
    // equal QString().
    EXPECT_EQ(setting(settings::keys::backupError), QString());
    EXPECT_EQ(await(m_backup.lastRun()), m_now);

    // Later the same day the file exists and nothing is written.
    touch(QStringLiteral("Kelvarin-auto-2026-12-15.json"), "kept");
    // It is now 10:30 on the same day. The marker content "kept" would be lost if the file were
    // written again.
    m_now = m_now.addSecs(3600);
    EXPECT_EQ(await(m_backup.runIfDue()), std::nullopt);
    EXPECT_EQ(content(QStringLiteral("Kelvarin-auto-2026-12-15.json")), QByteArray("kept"));

    // Less than 15 hours have passed since the first backup, but the date has changed, and the
    // calendar day is what decides.
    m_now = test::local(2026, 12, 16, 0, 5);
    EXPECT_TRUE(await(m_backup.runIfDue()).has_value());
    EXPECT_EQ(files(), (QStringList{"Kelvarin-auto-2026-12-15.json", "Kelvarin-auto-2026-12-16.json"}));
}

TEST_F(AutoBackupTest, OnlyTheExactOffValueStopsTheCheck) {
    for (const char* value : {"false", "true", "0", "FALSE"}) {
        SCOPED_TRACE(value);
        // Each round needs a day without a backup, or the file of the round before would make
        // runIfDue answer nothing whatever the setting says.
        QDir(m_backups).removeRecursively();
        setSetting(settings::keys::backupAuto, QString::fromLatin1(value));
        const bool off = QByteArray(value) == "false";
        EXPECT_EQ(await(m_backup.runIfDue()).has_value(), !off);
        EXPECT_EQ(await(m_backup.enabled()), !off);
    }
    // A manual backup writes also when automatic ones are off.
    setSetting(settings::keys::backupAuto, QStringLiteral("false"));
    // Today's file from the last round is still there, so this also shows that backupNow does not
    // stop at an existing file.
    EXPECT_TRUE(await(m_backup.backupNow()).has_value());
}

TEST_F(AutoBackupTest, AnOverlappingCheckAnswersNullAtOnce) {
    // Both calls are made before anything is awaited, so the second meets the first with no turn
    // of the event loop between them.
    auto first = m_backup.runIfDue();
    auto second = m_backup.runIfDue();
    // Asked before awaiting, since a future that merely finishes later would pass the next line as
    // well.
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(await(second), std::nullopt);
    EXPECT_TRUE(await(first).has_value());
    EXPECT_EQ(files(), QStringList{"Kelvarin-auto-2026-12-15.json"});
}

TEST_F(AutoBackupTest, PrunesOnlyAutomaticBackupFilesBeyondTheKeepCount) {
    for (int day = 1; day <= 15; ++day)
        touch(QStringLiteral("Kelvarin-auto-2026-11-%1.json").arg(day, 2, 10, QLatin1Char('0')));
    // Near misses of the name pattern: a further suffix, another extension, no prefix, and a
    // lower-case first letter. All carry dates or names that pruning by age alone could take.
    const QStringList others = {"Kelvarin-auto-2026-01-01.json.tmp", "Kelvarin-auto-2026-01-01.txt",
                                "notes.json", "kelvarin-auto-2026-01-01.json"};
    for (const QString& name : others)
        touch(name);
    // Its date is the oldest of all, so it would be the first to go if folders were considered.
    QDir(m_backups).mkdir(QStringLiteral("Kelvarin-auto-2000-01-01.json"));

    EXPECT_TRUE(await(m_backup.runIfDue()).has_value());
    const QStringList left = files();
    for (const QString& name : others)
        EXPECT_TRUE(left.contains(name)) << name.toStdString();
    EXPECT_TRUE(left.contains(QStringLiteral("Kelvarin-auto-2000-01-01.json"))) << "a folder is no backup";
    // 15 November files and today's make 16. With no keep count set 14 remain, so the two oldest
    // go, 1 and 2 November.
    EXPECT_FALSE(left.contains(QStringLiteral("Kelvarin-auto-2026-11-01.json")));
    EXPECT_FALSE(left.contains(QStringLiteral("Kelvarin-auto-2026-11-02.json")));
    EXPECT_TRUE(left.contains(QStringLiteral("Kelvarin-auto-2026-11-03.json")));
    EXPECT_TRUE(left.contains(QStringLiteral("Kelvarin-auto-2026-12-15.json")));
    EXPECT_EQ(backupCount(), 14);

    setSetting(settings::keys::backupKeep, QStringLiteral("0")); // clamped to 1
    // backupNow prunes as well, here from 14 files down to one.
    EXPECT_TRUE(await(m_backup.backupNow()).has_value());
    EXPECT_EQ(backupCount(), 1);
}

TEST_F(AutoBackupTest, AFolderThatCannotBeWrittenIsRecordedNotThrown) {
    // An earlier success, put in place to show below that a failed run does not overwrite it.
    setSetting(settings::keys::backupLast, QStringLiteral("2026-12-01T08:00:00.000"));
    // A plain file stands where a parent folder would be needed, so creating blocker/backups must
    // fail.
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = m_dir.filePath(QStringLiteral("blocker/backups"));

    EXPECT_EQ(await(m_backup.backupNow(bad)), std::nullopt);
    const auto error = setting(settings::keys::backupError);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, QStringLiteral("Could not write the backup: Could not create the folder ") + bad);
    EXPECT_EQ(await(m_backup.lastError()), error);
    EXPECT_EQ(setting(settings::keys::backupLast), QStringLiteral("2026-12-01T08:00:00.000"));

    // The same through the setting; an empty setting means the default folder again.
    setSetting(settings::keys::backupFolder, bad);
    EXPECT_EQ(await(m_backup.runIfDue()), std::nullopt);
    EXPECT_TRUE(
        setting(settings::keys::backupError)->startsWith(QStringLiteral("Could not write the backup: ")));
    setSetting(settings::keys::backupFolder, QString());
    EXPECT_TRUE(await(m_backup.runIfDue()).has_value());
    // The next successful run clears the recorded error, so the text never outlasts the problem it
    // describes.
    EXPECT_EQ(setting(settings::keys::backupError), QString());
    EXPECT_EQ(files(), QStringList{"Kelvarin-auto-2026-12-15.json"});
}

TEST_F(AutoBackupTest, StartAndShowingTheAppAgainCheck) {
    m_backup.start();
    // start does not hand back the result of its check, so the test waits for the file to appear.
    ASSERT_TRUE(test::spinUntil([&] { return files().size() == 1; }));

    m_now = test::local(2026, 12, 16, 7, 0);
    // A separate object that was never started, so resumed is shown to check by itself.
    AutoBackup shown(*m_repo, [this] { return m_backups; });
    shown.resumed();
    ASSERT_TRUE(test::spinUntil([&] { return files().size() == 2; }));
    EXPECT_TRUE(files().contains(QStringLiteral("Kelvarin-auto-2026-12-16.json")));
}

} // namespace
} // namespace kelvarin
