// Export and restore through the settings rows, over a real Repo, with the desktop's
// dialogs answered by the fake.
#include "core/backup.h"
#include "data/repository/settings.h"
#include "ui/kit/first_of.h"
#include "ui/settings/settings_parts.h"

#include "settings_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

#include <atomic>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Tests set the fakes' answers first (m_files for the file dialogs, m_prompts for the question)
// and only then tap a row. The outcome is read from the message bar with waitUntil.
class BackupRestoreTest : public SettingsTest {
protected:
    // Opening with WriteOnly truncates, so a name can be used again, as the loop over bad files
    // does. The file is closed when f goes out of scope, so the bytes are on disk before the
    // caller gets the path. The checks are EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    // A backup of the data as it is now, with `title` as its one extra task.
    QByteArray backupWith(const QString& title) {
        // The task lives just long enough to be exported. Once it is deleted for good, its title
        // can show up in titles() again only through a restore.
        const QString id = addTask(title);
        const QByteArray bytes = await(m_repo->exportBundle()).toJsonString().toUtf8();
        await(m_repo->deleteTaskForever(id));
        return bytes;
    }
    QStringList titles() {
        QStringList out;
        for (const Task& t : await(firstOf(m_repo->watchAllOpen())))
            out.append(t.title);
        return out;
    }
    // Two exports of the same data differ in the moment they were made, so that member is cut out
    // before comparing. The pattern relies on the writer putting one space after the colon, and
    // stops at the value's closing quote.
    static QByteArray withoutExportTime(QByteArray text) {
        static const QRegularExpression stamp(QStringLiteral("\"exportedAt\": \"[^\"]*\""));
        return QString::fromUtf8(text).remove(stamp).toUtf8();
    }
    // Gives bare file names, so a caller that opens one has to put the folder in front. A missing
    // folder gives an empty list too, which lets the tests check for "no copy" without making the
    // folder first.
    QStringList safetyCopies() {
        return QDir(m_files.documents + QStringLiteral("/Kelvarin/backups"))
            .entryList({QStringLiteral("pre-restore-*.json")}, QDir::Files);
    }
    // Only starts the restore; the caller waits for the message or the question that follows. Any
    // answer in m_prompts must be set before this call.
    void restore(const QString& path) {
        m_files.pickedFile = path;
        tap(QStringLiteral("Restore from backup"));
    }
};

} // namespace

TEST_F(BackupRestoreTest, ExportOffersTheDatedNameAndWritesTheBundle) {
    addTask(QStringLiteral("Call the plumber"));
    open();
    m_files.savePath = m_dir.filePath(QStringLiteral("out.json"));
    tap(QStringLiteral("Export backup"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Backup saved"); }));
    ASSERT_EQ(m_files.saves.size(), 1);
    EXPECT_EQ(m_files.saves[0].title, QStringLiteral("Save Vemra backup"));
    EXPECT_TRUE(m_files.saves[0].proposedName.startsWith(QStringLiteral("Vemra-backup-")));
    QFile f(*m_files.savePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Bundle saved = Bundle::parse(QString::fromUtf8(f.readAll()));
    EXPECT_EQ(saved.tasks.size(), 1);

    // An empty savePath is the fake's way of saying that the user cancelled the dialog.
    m_files.savePath.reset();
    tap(QStringLiteral("Export backup"));
    // A cancelled save gives no signal to wait for, so the test allows a short time in which a
    // wrong message could appear.
    settle(100);
    EXPECT_EQ(lastMessage(), QStringLiteral("Backup saved")) << "a cancelled save shows nothing new";
    // savePath is still unset here, so this flag is all that separates this tap from the cancelled
    // one before it.
    m_files.saveFails = true;
    tap(QStringLiteral("Export backup"));
    EXPECT_TRUE(waitUntil([&] {
        return lastMessage() == QStringLiteral("Could not save the backup. Please try another location.");
    }));
}

TEST_F(BackupRestoreTest, TheSizeLimitIsFiftyMebibytesExactly) {
    // The order matters: the backup is taken before "Here now" exists, and its own task is gone
    // again by then. The file and the database therefore hold one different task each, and
    // titles() tells which of them won.
    const QByteArray backup = backupWith(QStringLiteral("From the backup"));
    addTask(QStringLiteral("Here now"));
    const QByteArray current = await(m_repo->exportBundle()).toJsonString().toUtf8();
    open();
    // Padded with white space after the JSON text, which the reader accepts.
    QByteArray atLimit = backup;
    atLimit.append(QByteArray(kMaxRestoreBytes - backup.size(), ' '));
    ASSERT_EQ(atLimit.size(), kMaxRestoreBytes);
    // One byte more than atLimit, with the same JSON text in front, so size alone decides between
    // the refusal and the restore below.
    QByteArray over = atLimit + ' ';

    restore(write(QStringLiteral("over.json"), over));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Could not read that file."); }));
    // The oversized file is refused before the user is asked anything. The count of 1 further down
    // relies on this too.
    EXPECT_TRUE(m_prompts.asked().isEmpty());

    m_prompts.yes();
    restore(write(QStringLiteral("at-limit.json"), atLimit));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Backup restored"); }, 30000));
    ASSERT_EQ(m_prompts.asked().size(), 1);
    EXPECT_EQ(m_prompts.asked()[0].title, QStringLiteral("Replace everything with this backup?"));
    EXPECT_EQ(m_prompts.asked()[0].action, QStringLiteral("Restore"));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("From the backup")});
    EXPECT_EQ(safetyCopies().size(), 1);
    // value(0) gives an empty string if there is no copy. The path then names the folder, and the
    // open below fails cleanly instead of indexing past the end of the list.
    const QString copy = m_files.documents + QStringLiteral("/Kelvarin/backups/") + safetyCopies().value(0);
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(withoutExportTime(f.readAll()), withoutExportTime(current))
        << "the safety copy is the export of the data before the restore";
}

TEST_F(BackupRestoreTest, BadFilesLeaveEverythingAsItWas) {
    addTask(QStringLiteral("Keep me"));
    open();
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // The first two cases fail while the bytes are decoded: 0xFF and 0xFE cannot occur in UTF-8,
    // and ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids. The others decode well
    // but are refused as backups. The large sort order is 2 to the power of 70, beyond the 64-bit
    // maximum of 2 to the power of 63 minus 1.
    const Case cases[] = {
        {"invalid UTF-8", QByteArray("{\"version\": 2, \"x\": \"\xff\xfe\"}"), "Could not read that file."},
        {"a lone surrogate in UTF-8", QByteArray("{\"a\": \"\xed\xa0\x80\"}"), "Could not read that file."},
        {"not JSON", QByteArray("hello"), "Invalid backup. Existing tasks were kept."},
        {"no backup", QByteArray("{\"version\": 7}"), "Invalid backup. Existing tasks were kept."},
        // Mistyped members: the reader's type errors, told to the user as a refused file.
        {"a number as the description",
         QByteArray(R"({"version": 2, "format": "kelvarin-backup", "tasks": [{"id": "t1", "title": "x",)"
                    R"( "projectId": "inbox", "description": 7}]})"),
         "Invalid backup. Existing tasks were kept."},
        {"a sort order beyond 64 bits",
         QByteArray(R"({"version": 2, "format": "kelvarin-backup", "tasks": [{"id": "t1", "title": "x",)"
                    R"( "projectId": "inbox", "sortOrder": 1180591620717411303424}]})"),
         "Invalid backup. Existing tasks were kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore(write(QStringLiteral("bad.json"), c.bytes));
        EXPECT_TRUE(waitUntil([&] { return lastMessage() == QString::fromLatin1(c.message); }));
        // Neighbouring cases expect the same text. Without this, the message of the first case
        // would satisfy the wait of the second before its file had been looked at.
        m_bars->texts.clear();
    }
    m_files.pickedFile = m_dir.filePath(QStringLiteral("missing.json"));
    tap(QStringLiteral("Restore from backup"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Could not read that file."); }));
    m_files.pickedFile.reset();
    m_bars->texts.clear();
    tap(QStringLiteral("Restore from backup"));
    settle(100);
    EXPECT_TRUE(m_bars->texts.isEmpty()) << "a cancelled pick does nothing";
    // Checked once for all the picks above: a single file that got as far as the question, the
    // safety copy or the data would fail one of these three lines.
    EXPECT_TRUE(m_prompts.asked().isEmpty());
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Keep me")});
    EXPECT_TRUE(safetyCopies().isEmpty());
}

TEST_F(BackupRestoreTest, DecliningWritesNoSafetyCopyAndAnUnwritableFolderKeepsTheData) {
    const QString path = write(QStringLiteral("good.json"), backupWith(QStringLiteral("From the backup")));
    addTask(QStringLiteral("Keep me"));
    open();
    m_prompts.no();
    restore(path);
    // Waiting for the question proves that the file was accepted, so the missing safety copy below
    // is due to the answer and not to a refused file.
    EXPECT_TRUE(waitUntil([&] { return m_prompts.asked().size() == 1; }));
    settle(100);
    EXPECT_TRUE(safetyCopies().isEmpty()) << "declining writes no safety copy";
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Keep me")});

    // The safety-copy folder cannot be made: a file stands where it would go.
    QDir().mkpath(m_files.documents);
    // An empty file takes the name of the folder that should hold "backups", so making that folder
    // fails. The open also needs the declined restore to have left no such folder behind.
    QFile blocker(m_files.documents + QStringLiteral("/Kelvarin"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_prompts.yes();
    restore(path);
    EXPECT_TRUE(waitUntil(
        [&] { return lastMessage() == QStringLiteral("Restore failed. Your existing data was kept."); }));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Keep me")}) << "the data was never touched";
}

namespace {

// Holds the restore's write at one task row until released: a function the test puts on the
// write connection, called from a temporary trigger, so Cancel is pressed while rows are being
// written however fast or slow the machine is.
class WriteHold {
public:
    // A TEMP trigger and a registered function belong to one connection, so both are set up inside
    // db.run, on the connection that writes. SQLite keeps the address of this object as the
    // function's user data, so the object must outlive any write that can reach the row.
    WriteHold(Repo& repo, const QString& atTaskId) {
        await(repo.db.run([this, atTaskId](Connection& c) {
            sqlite3_create_function(c.handle(), "test_hold_write", 0, SQLITE_UTF8, this, &WriteHold::call,
                                    nullptr, nullptr);
            c.execute(QStringLiteral("CREATE TEMP TRIGGER test_hold AFTER INSERT ON main.tasks WHEN NEW.id = ")
                      + QStringLiteral("'%1' BEGIN SELECT test_hold_write(); END").arg(atTaskId));
        }));
    }
    // A failed ASSERT leaves the test early; releasing here lets the waiting write go on even
    // then.
    ~WriteHold() { release(); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

    [[nodiscard]] bool reached() const { return m_reached; }
    void release() { m_released = true; }

private:
    static void call(sqlite3_context* ctx, int, sqlite3_value**) {
        auto* self = static_cast<WriteHold*>(sqlite3_user_data(ctx));
        self->m_reached = true;
        QElapsedTimer waited;
        waited.start();
        // The limit of 60 seconds turns a forgotten release into a failed test instead of a hang.
        // It is longer than the test's 30-second waits, so the hold does not run out while the
        // test is still looking for the card.
        while (!self->m_released && waited.elapsed() < 60000)
            QThread::msleep(5);
        sqlite3_result_null(ctx);
    }
    // Atomic because the thread that writes and the thread that runs the test share both flags:
    // the first sets m_reached, the second m_released.
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_released{false};
};

} // namespace

// A restore that runs for longer than a moment shows what it does and a Cancel; cancelling
// while it writes rolls the replacement back.
TEST_F(BackupRestoreTest, ALongRestoreShowsItsProgressAndCancelKeepsTheData) {
    const QString id = addTask(QStringLiteral("Many"));
    Bundle bundle = await(m_repo->exportBundle());
    await(m_repo->deleteTaskForever(id));
    // An exported task serves as the template, so each copy is a valid record that differs in its
    // id alone. The bundle ends up with 2001 tasks, the original and many-0 to many-1999, and the
    // held row many-1000 stands near the middle.
    const TaskRec model = bundle.tasks.first();
    for (int i = 0; i < 2000; ++i) {
        TaskRec t = model;
        t.id = QStringLiteral("many-%1").arg(i);
        bundle.tasks.append(t);
    }
    const QString path = write(QStringLiteral("big.json"), bundle.toJsonString().toUtf8());
    addTask(QStringLiteral("Keep me"));
    open();
    WriteHold hold(*m_repo, QStringLiteral("many-1000"));
    m_prompts.yes();
    restore(path);
    ASSERT_TRUE(waitUntil([&] { return m_prompts.asked().size() == 1; }, 30000));
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget* c : m_window->findChildren<QWidget*>(QStringLiteral("restoreProgress"))) {
                auto* step = c->findChild<QLabel*>(QStringLiteral("restoreStep"));
                // The card counts only once the write is stopped at the held row and the label has
                // moved on to the restoring step. Cancel is therefore pressed during the
                // replacement, not during reading or checking.
                if (hold.reached() && step && step->text().startsWith(QStringLiteral("Restoring: ")))
                    card = c;
            }
            return card != nullptr;
        },
        30000));
    ASSERT_TRUE(clickButton(card, QStringLiteral("Cancel")));
    // Released only after Cancel was pressed; the other way round, the restore could finish before
    // the click.
    hold.release();
    EXPECT_TRUE(waitUntil(
        [&] { return lastMessage() == QStringLiteral("Restore cancelled. Your existing data was kept."); },
        30000));
    EXPECT_TRUE(waitUntil([&] { return !m_window->findChild<QWidget*>(QStringLiteral("restoreProgress")); }));
    // Rows written before the hold would appear here as "Many" if the replacement had not been
    // rolled back.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Keep me")});
    EXPECT_EQ(safetyCopies().size(), 1) << "the safety copy was written before the replacement began";
}
