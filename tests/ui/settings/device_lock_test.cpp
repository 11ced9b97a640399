// Deleting everything (paired and not, against the test sync server), the app-lock rows
// and their PIN checks.
#include "data/repository/settings.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/pin_dialogs.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/settings_rows.h"

#include "settings_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;
namespace keys = kelvarin::settings::keys;

namespace {

// The field of that name; its label above it carries the name too.
QLineEdit* fieldNamed(const QWidget* root, const QString& name) {
    // When several line edits carry the name the last one wins, and null comes back when none
    // does. Labels with the same name fail the cast and are passed over.
    QLineEdit* found = nullptr;
    for (QWidget* w : findAllNamed(root, name))
        if (auto* e = qobject_cast<QLineEdit*>(w))
            found = e;
    return found;
}

// The tests of this fixture work the settings page as a user does, by the texts it shows, and then
// check the outcome in the database, in the test server's list of requests, in the lock's state or
// on disk.
class DeviceTest : public SettingsTest {
protected:
    // Looked up afresh on each call, so a pointer kept from an earlier dialog is not reused after
    // that dialog has closed.
    Overlay* dialog() { return m_window->host().top(); }
    QLineEdit* phraseField() { return fieldNamed(dialog(), QStringLiteral("Type DELETE EVERYTHING")); }
    // Asks the database itself and not the page, so rows that are merely hidden would still be
    // counted. The -1 for a query without a row keeps a failed read from passing as an empty
    // table.
    qint64 taskCount() {
        return await(m_db->run([](Connection& c) {
            auto q = c.select(QStringLiteral("SELECT COUNT(*) FROM tasks"));
            return q.step() ? q.int64(0) : qint64(-1);
        }));
    }
    // Counts what reached the server, whatever it answered: a deletion that the server refuses
    // counts as much as one that it carries out.
    int deleteRequests() {
        int n = 0;
        for (const auto& r : m_server->requests())
            n += r.target == QStringLiteral("/v1/me/delete");
        return n;
    }
    // Opens the delete dialog, types the phrase, ticks the server box when asked and confirms.
    void confirmDelete(bool serverToo) {
        // An ASSERT in this helper returns from the helper only. The calling test goes on, and
        // then fails at its own wait for the final message.
        tap(QStringLiteral("Delete all my data"));
        ASSERT_NE(dialog(), nullptr);
        const QString serverText = QStringLiteral("Also delete my account and data on the server");
        // On an unpaired device the dialog has no server box, so the cast gives null, the block is
        // skipped and serverToo has no effect. A box that already stands as asked is left alone
        // too.
        if (auto* box = qobject_cast<QCheckBox*>(findButton(dialog(), serverText));
            box != nullptr && box->isChecked() != serverToo) {
            // By its text, as a user would: the box is small and its text wraps beside it.
            for (QWidget* w : findAllNamed(dialog(), serverText)) {
                // Only labels are clicked. A click that also landed on the check box would toggle
                // it a second time and undo the first.
                if (qobject_cast<QLabel*>(w) != nullptr)
                    QTest::mouseClick(w, Qt::LeftButton);
            }
            ASSERT_EQ(box->isChecked(), serverToo);
        }
        // Typed key by key into the field of a newly opened dialog, which has to start empty:
        // keyClicks adds to the text that is there and does not replace it.
        QTest::keyClicks(phraseField(), QStringLiteral("DELETE EVERYTHING"));
        ASSERT_TRUE(clickButton(dialog(), QStringLiteral("Delete")));
    }
};

} // namespace

// Covers the dialog without an account behind it: which phrases unlock the button, and that both
// tasks and settings are gone afterwards while the server hears nothing.
TEST_F(DeviceTest, UnpairedDeleteHasNoServerBoxAndErasesTheDevice) {
    addTask(QStringLiteral("Gone soon"));
    // Stored so that the nullopt expected at the end proves that settings are erased along with
    // the tasks.
    setSetting(QString(keys::dailyGoal), QStringLiteral("9"));
    unpairedSync();
    open();
    tap(QStringLiteral("Delete all my data"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(findNamed(dialog(), QStringLiteral("Also delete my account and data on the server")), nullptr);
    QAbstractButton* del = findButton(dialog(), QStringLiteral("Delete"));
    ASSERT_NE(del, nullptr);
    // Three near misses: the wrong case, two spaces between the words, and the last letter
    // missing. Each has to leave the button disabled.
    for (const char* typed : {"delete everything", "DELETE  EVERYTHING", "DELETE EVERYTHIN"}) {
        phraseField()->setText(QString::fromLatin1(typed));
        EXPECT_FALSE(del->isEnabled()) << typed;
    }
    // Spaces around the phrase are forgiven, here two before it and one after, while the doubled
    // space inside it above was not.
    phraseField()->setText(QStringLiteral("  DELETE EVERYTHING "));
    EXPECT_TRUE(del->isEnabled());
    del->click();
    // The deletion finishes some time after the click, so the database is read only once the
    // closing message has appeared.
    EXPECT_TRUE(
        waitUntil([&] { return lastMessage() == QStringLiteral("Everything on this device was deleted"); }));
    EXPECT_EQ(taskCount(), 0);
    EXPECT_EQ(setting(keys::dailyGoal), std::nullopt);
    EXPECT_EQ(deleteRequests(), 0);
}

// "Every task ... on this device is erased": also the copies of the account that the app wrote
// into its backups folders and its attachment files, but nothing the user put there; and the
// lock's mark stays, as the PIN stays in the keyring.
TEST_F(DeviceTest, DeleteRemovesTheAppsOwnBackupsAndAttachmentsAndKeepsTheLocksMark) {
    addTask(QStringLiteral("Gone soon"));
    unpairedSync();
    const QString defaults = m_files.documents + QStringLiteral("/Kelvarin/backups");
    const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
    // Both settings are stored before the page opens. One leads the deletion to a second backups
    // folder, the other is the mark that has to survive it.
    setSetting(QString(keys::backupFolder), chosen);
    setSetting(QString(keys::lockOn), QStringLiteral("true"));
    const QString attachments = m_attachments->folder();
    // A name of 64 hexadecimal characters is one that the deletion takes for attachment content.
    // The readme.txt beside it does not have that form and stays.
    const QString content = attachments + QLatin1Char('/') + QString(64, QLatin1Char('a'));
    // The same pre-restore name appears twice with opposite outcomes: it goes from the default
    // folder and stays in the chosen one. The folder counts as well as the name, so neither check
    // can be dropped from the deletion.
    const struct {
        QString path;
        bool stays;
    } files[] = {
        {defaults + QStringLiteral("/Kelvarin-auto-2026-12-01.json"), false},
        {defaults + QStringLiteral("/pre-restore-2026-12-02T10-00-00.000.json"), false},
        {chosen + QStringLiteral("/Kelvarin-auto-2026-12-03.json"), false},
        {content, false},
        {attachments + QStringLiteral("/.incoming-1700000000"), false},
        {defaults + QStringLiteral("/Vemra-backup-2026-12-04.json"), true}, // exported by the user
        {chosen + QStringLiteral("/notes.txt"), true},
        {chosen + QStringLiteral("/pre-restore-2026-12-02T10-00-00.000.json"), true}, // not where we write them
        {attachments + QStringLiteral("/readme.txt"), true},
    };
    // Each file must really exist before the deletion, or the check that it is gone would pass
    // without proving anything. The QFile closes at the end of each round, which puts its content
    // on disk before the page opens.
    for (const auto& f : files) {
        QDir().mkpath(QFileInfo(f.path).absolutePath());
        QFile file(f.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << f.path.toStdString();
        file.write("{}");
    }
    open();
    confirmDelete(false);
    EXPECT_TRUE(
        waitUntil([&] { return lastMessage() == QStringLiteral("Everything on this device was deleted"); }));
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(f.path), f.stays) << f.path.toStdString();
    EXPECT_EQ(setting(keys::lockOn), QStringLiteral("true"));
    // The folder setting is erased as well, yet the backup in that folder has to be gone. The
    // deletion therefore has to learn the folder before it clears the settings.
    EXPECT_EQ(setting(keys::backupFolder), std::nullopt);
}

// The question names what goes beyond the tasks, and that the app lock, which is on, stays on.
TEST_F(DeviceTest, TheDeleteQuestionSaysWhatGoesAndThatTheLockStays) {
    // Without an argument lock() gives a lock that is already on, which is what makes the sentence
    // about the app lock apply.
    lock();
    unpairedSync();
    open();
    tap(QStringLiteral("Delete all my data"));
    ASSERT_NE(dialog(), nullptr);
    // The paragraph is looked up as one text, so a change to the dialog's wording has to be made
    // here too.
    EXPECT_NE(findNamed(dialog(),
                        QStringLiteral("Every task, project, label, comment and setting on this device is "
                                       "erased, and with them the app's automatic backups and attachment "
                                       "files. This cannot be undone. Export a backup first if you might "
                                       "want it. The app lock stays on, with the same PIN.")),
              nullptr);
}

// The lock's rows without an icon of their own start their text where every other row does.
TEST_F(DeviceTest, TheLockRowsLineUpWithTheOtherRows) {
    lock();
    open();
    // Positions are mapped to the window because each label's own x counts only from its parent. A
    // missing row, or one of another type, gives -1.
    const auto textX = [&](const QString& title) {
        auto* r = qobject_cast<SettingsRow*>(row(title));
        return r ? r->titleLabel()->mapTo(r->window(), QPoint()).x() : -1;
    };
    const int column = textX(QStringLiteral("App lock is on"));
    // Without this check, rows that were all missing would agree with each other at -1 and the
    // comparison below would pass.
    ASSERT_GT(column, 0);
    for (const char* title : {"Change PIN", "Turn off app lock", "Export backup"})
        EXPECT_EQ(textX(QString::fromLatin1(title)), column) << title;
}

// Goes through three deletions on one page: device only, refused by the server, and accepted by
// the server. Each starts from the state that the one before it left.
TEST_F(DeviceTest, PairedDeleteUnpairsOrAlsoDeletesTheAccount) {
    addTask(QStringLiteral("Gone soon"));
    SyncService& sync = pairedSync();
    open();
    // The attachments row is filled in after the page opens and may take either form. The test
    // accepts both and only waits until one of them stands.
    ASSERT_TRUE(waitUntil([&] {
        return row(QStringLiteral("Free up space on this device")) != nullptr ||
               row(QStringLiteral("Attachments: 0 files, 0 B")) != nullptr;
    }));
    confirmDelete(false);
    EXPECT_TRUE(
        waitUntil([&] { return lastMessage() == QStringLiteral("Everything on this device was deleted"); }));
    EXPECT_EQ(sync.state(), SyncState::unpaired);
    EXPECT_EQ(deleteRequests(), 0) << "unticked: the server keeps its copy";
    EXPECT_EQ(taskCount(), 0);

    // Paired again, this time with the account: a refused deletion touches nothing here.
    m_server->addPairingCode(QStringLiteral("AGAIN123"), QStringLiteral("u1"));
    await(sync.pair(m_server->url().toString(), QStringLiteral("AGAIN123"), QStringLiteral("Laptop")));
    addTask(QStringLiteral("Stays"));
    // The fault answers one request only. The last confirmDelete below gets through although
    // nothing takes the fault back.
    TestSyncServer::Fault refuse;
    refuse.pathPrefix = QStringLiteral("/v1/me/delete");
    refuse.status = 500;
    refuse.body = R"({"message":"Not now"})";
    m_server->addFault(refuse);
    // Read and not assumed to be 1: the server kept its copy after the first deletion, so pairing
    // again may bring the earlier task back beside the new one.
    const qint64 before = taskCount();
    ASSERT_GE(before, 1);
    confirmDelete(true);
    // The text after the colon is the message field of the server's JSON answer, passed on to the
    // user.
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Could not delete: Not now"); }));
    EXPECT_EQ(taskCount(), before) << "nothing on the device was deleted";
    EXPECT_NE(sync.state(), SyncState::unpaired);

    confirmDelete(true);
    EXPECT_TRUE(
        waitUntil([&] { return lastMessage() == QStringLiteral("Everything on this device was deleted"); }));
    // The refused request and the accepted one. The first deletion, with the box unticked, sent
    // none.
    EXPECT_EQ(deleteRequests(), 2);
    EXPECT_EQ(sync.state(), SyncState::unpaired);
    EXPECT_EQ(taskCount(), 0);
}

TEST_F(DeviceTest, WrongPinsInChangePinStartTheLocksWait) {
    AppLock& l = lock();
    open();
    EXPECT_NE(row(QStringLiteral("App lock is on")), nullptr);
    EXPECT_EQ(row(QStringLiteral("Unlock with fingerprint or face")), nullptr);
    // The message is the same in each round, so waiting for its text would be met at once by the
    // previous one. The number of messages grows by one per attempt, to i + 1.
    for (int i = 0; i < 5; ++i) {
        m_prompts.text(QStringLiteral("0000"));
        tap(QStringLiteral("Change PIN"));
        ASSERT_TRUE(waitUntil([&] { return m_bars->texts.size() == i + 1; }));
        EXPECT_EQ(lastMessage(), QStringLiteral("That is not your PIN"));
    }
    EXPECT_EQ(l.fails(), 5);
    EXPECT_EQ(l.waitSeconds(), 30) << "the checks count as attempts of the lock";
    // This is the PIN that lock() set. It is refused because the five failures have started the
    // wait of 30 seconds, which the Change PIN check has to respect as well.
    m_prompts.text(QStringLiteral("2468"));
    tap(QStringLiteral("Change PIN"));
    ASSERT_TRUE(waitUntil([&] { return m_bars->texts.size() == 6; }));
    EXPECT_EQ(lastMessage(), QStringLiteral("That is not your PIN")) << "even the right PIN waits";
    // The last question was still the one for the current PIN, so the refused check never led on
    // to asking for a new one.
    EXPECT_EQ(m_prompts.asked().last().title, QStringLiteral("Enter your current PIN"));
}

TEST_F(DeviceTest, TurningTheLockOnAndOff) {
    // Here the lock exists but is off, so the page offers to turn it on.
    AppLock& l = lock(false);
    open();
    m_prompts.text(QStringLiteral("1357"));
    tap(QStringLiteral("Turn on app lock"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("App lock is on"); }));
    EXPECT_TRUE(l.enabled());
    EXPECT_FALSE(l.biometricOn());
    // The rows change after the message, so the test waits for the new row before it taps it.
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Turn off app lock")) != nullptr; }));

    // Answers the prompt with an empty text, which is an attempt and not a cancelled question.
    m_prompts.text(QString());
    tap(QStringLiteral("Turn off app lock"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("That is not your PIN"); }));
    EXPECT_TRUE(l.enabled());
    EXPECT_EQ(l.fails(), 1) << "an empty PIN counts as a wrong one";

    // One failure starts no wait, so the right PIN is accepted straight away.
    m_prompts.text(QStringLiteral("1357"));
    tap(QStringLiteral("Turn off app lock"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("App lock is off"); }));
    EXPECT_FALSE(l.enabled());
}

TEST_F(DeviceTest, WithAFailingSecureStoreTurnOffLeavesTheLockOn) {
    AppLock& l = lock();
    open();
    // Set only after the page has opened, so it is the PIN check that meets the failing store.
    m_store.setFailure(MemorySecureStore::Failure::reads);
    m_prompts.text(QStringLiteral("2468"));
    tap(QStringLiteral("Turn off app lock"));
    // The exact wording is left open. What matters is that some message appears and that it does
    // not claim the lock is off.
    EXPECT_TRUE(waitUntil([&] { return !m_bars->texts.isEmpty(); }));
    EXPECT_NE(lastMessage(), QStringLiteral("App lock is off"));
    EXPECT_TRUE(l.enabled());
    m_store.setFailure(MemorySecureStore::Failure::none);
    // The PIN has to be in the store still: a lock that stays on without its PIN could not be
    // opened.
    EXPECT_TRUE(m_store.values().contains(QString::fromLatin1(SecureSecretStore::pinKey)));
}

TEST_F(DeviceTest, TheNewPinDialogSavesOnlyAValidPinTypedTwice) {
    open();
    // Takes away the scripted answers, so that askNewPin shows its real dialog.
    setPromptHook(nullptr);
    // The future stays pending while the dialog is open, so the test lets events run and then
    // works the dialog itself instead of awaiting the answer.
    QFuture<std::optional<QString>> answer = askNewPin(m_page);
    settle();
    Overlay* d = dialog();
    ASSERT_NE(d, nullptr);
    QLineEdit* first = fieldNamed(d, QStringLiteral("PIN"));
    QLineEdit* second = fieldNamed(d, QStringLiteral("Repeat the PIN"));
    QAbstractButton* save = findButton(d, QStringLiteral("Save"));
    ASSERT_TRUE(first && second && save);
    // What a forgotten PIN costs here: the keyring holds the PIN, reinstalling removes nothing.
    // Named as a keyring browser lists them: the service's label and the keys' user attribute.
    EXPECT_NE(
        findNamed(d, QStringLiteral("4 to 12 digits. If you forget it, the way back in is to delete the "
                                    "app lock's two items from your system keyring: in a keyring browser "
                                    "they are labelled \"Kelvarin\", and their user attribute begins with "
                                    "kelvarin.lock.pin@ or kelvarin.lock.biometric@. The tasks on this "
                                    "device stay as they are.")),
        nullptr);
    EXPECT_FALSE(first->hasFocus());
    EXPECT_FALSE(second->hasFocus());
    // The letters are dropped as they are typed: of 1, a, 2, b, 3 the field keeps 123.
    QTest::keyClicks(first, QStringLiteral("1a2b3"));
    EXPECT_EQ(first->text(), QStringLiteral("123")) << "digits only";
    // Both entries now match, so the button can only be disabled because three digits are below
    // the minimum of four.
    QTest::keyClicks(second, QStringLiteral("123"));
    EXPECT_FALSE(save->isEnabled()) << "three digits twice";
    first->setText(QStringLiteral("1234"));
    second->setText(QStringLiteral("1235"));
    EXPECT_FALSE(save->isEnabled()) << "two different entries";
    second->setText(QStringLiteral("1234"));
    EXPECT_TRUE(save->isEnabled());
    // Nine more digits after 1234 would make 13, so the last one is refused.
    QTest::keyClicks(first, QStringLiteral("567890123"));
    EXPECT_EQ(first->text().size(), 12) << "at most 12 digits";
    // The second field still holds 1234. The first has to match it again, or the click on Save
    // would do nothing.
    first->setText(QStringLiteral("1234"));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    EXPECT_EQ(answer.result(), QStringLiteral("1234"));
}

// A field's name stays in view above it while it holds text: a placeholder would vanish at the
// first keystroke.
TEST_F(DeviceTest, EveryDialogFieldKeepsItsLabelAboveIt) {
    open();
    setPromptHook(nullptr);
    // The answers of these dialogs are discarded on purpose: each one is dismissed after its
    // check, never confirmed.
    const struct {
        const char* name;
        std::function<void(QWidget*)> show;
        QStringList fields;
    } cases[] = {
        {"the PIN dialog", [](QWidget* page) { (void)askPin(page); }, {QStringLiteral("PIN")}},
        {"the new-PIN dialog", [](QWidget* page) { (void)askNewPin(page); },
         {QStringLiteral("PIN"), QStringLiteral("Repeat the PIN")}},
        {"deleting everything", [](QWidget* page) { (void)askDeleteEverything(page, false); },
         {QStringLiteral("Type DELETE EVERYTHING")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(m_page);
        settle();
        ASSERT_NE(dialog(), nullptr);
        for (const QString& name : c.fields) {
            SCOPED_TRACE(name.toStdString());
            QLineEdit* field = nullptr;
            QLabel* caption = nullptr;
            for (QWidget* w : findAllNamed(dialog(), name)) {
                if (auto* e = qobject_cast<QLineEdit*>(w))
                    field = e;
                else if (auto* l = qobject_cast<QLabel*>(w))
                    caption = l;
            }
            ASSERT_TRUE(field && caption);
            // Digits are accepted by the PIN fields and the phrase field alike, so one input
            // serves all cases and leaves each field holding text.
            QTest::keyClicks(field, QStringLiteral("1234"));
            EXPECT_TRUE(caption->isVisible());
            EXPECT_EQ(caption->buddy(), field);
            EXPECT_TRUE(field->placeholderText().isEmpty());
            // Field and caption may have different parents, so both rectangles are mapped to the
            // dialog before they are compared.
            const QRect f(field->mapTo(dialog(), QPoint()), field->size());
            const QRect l(caption->mapTo(dialog(), QPoint()), caption->size());
            // bottom() is the last row inside the rectangle. A caption at 10 with height 20 ends
            // at 29, so a field starting at 30 passes.
            EXPECT_LE(l.bottom(), f.top()) << "above its field";
            EXPECT_LT(std::abs(l.left() - f.left()), 8) << "and in line with it";
        }
        // Dismissed before the next case, so that dialog() finds the dialog that case opens.
        m_window->host().dismissTop();
        settle();
    }
}
