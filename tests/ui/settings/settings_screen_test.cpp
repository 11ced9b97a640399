/*
 * Opens the real settings screen and checks the full circle from a tap to the stored key, to the
 * catalog, and back to what the screen shows. Answers to pickers are queued before the tap that
 * asks for them. Writes and rebuilds arrive through the event loop, so the tests poll for an
 * expected value and use a fixed delay only to show that nothing happened. Other tests cover the
 * order of the headings, icon colours after a theme switch, the reminders row and the line under
 * the title.
 */
#include "ui/settings/settings_screen.h"

#include "data/repository/settings.h"
#include "platform/notification_service.h"
#include "ui/kit/widgets.h"
#include "ui/settings/settings_rows.h"
#include "ui/theme.h"

#include "platform/fake_toast_backend.h"
#include "settings_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QDir>
#include <QFileInfo>

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;
namespace keys = kelvarin::settings::keys;

namespace {

class SettingsScreenTest : public SettingsTest {
protected:
    // Null when nothing has this title, and also when the first match is a button or switch and
    // not a settings row.
    SettingsRow* settingsRow(const QString& title) { return qobject_cast<SettingsRow*>(row(title)); }
    // Waits until the Catalog shows what a write stored.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(waitUntil(done)); }
};

} // namespace

TEST_F(SettingsScreenTest, HeadingsAndRowsInOrder) {
    open();
    const QStringList texts = visibleTexts(m_page);
    QStringList headings;
    for (const QString& t : texts) {
        // A text without letters equals its own upper case, so the length check keeps short values
        // such as "14" out of the headings. The delete phrase is all capitals too, but it is no
        // heading.
        if (t == t.toUpper() && t.size() > 3 && t != QStringLiteral("DELETE EVERYTHING"))
            headings.append(t);
    }
    EXPECT_EQ(headings, (QStringList{"APPEARANCE", "GOALS AND KARMA", "TIME AND DATES", "REMINDERS", "SYNC",
                                     "SECURITY", "BACKUP", "YOUR DATA", "HELP", "ABOUT"}));
    for (const char* title :
         {"Karma, streaks and goals", "Daily goal: 5 tasks", "24-hour clock", "Week starts on",
          "Automatic reminder", "Daily digest", "Reminders cannot be shown here", "Set up sync",
          "Calendar and integrations", "Export backup", "Restore from backup", "Delete all my data",
          "Quick Add, repeats and filters", "Vemra"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(title))) << title;
    // Neither sync helper ran before open(), so the catalog holds no sync service and the row says
    // so.
    EXPECT_EQ(settingsRow(QStringLiteral("Set up sync"))->subtitle(), QStringLiteral("Not available"));
    EXPECT_EQ(settingsRow(QStringLiteral("Week starts on"))->subtitle(), QStringLiteral("Monday"));
    EXPECT_EQ(settingsRow(QStringLiteral("Automatic reminder"))->subtitle(),
              QStringLiteral("30 minutes before a task with a due time"));
    EXPECT_FALSE(texts.contains(QStringLiteral("Digest time")));
}

// The colour a button's icon is drawn in: its most opaque pixel.
QRgb inkOf(const QAbstractButton* button) {
    // Drawn at twice the size so that thin strokes have pixels in their full colour; edge pixels
    // are partly transparent and would give a less exact one.
    const QImage image = button->icon().pixmap(button->iconSize(), 2.0).toImage();
    // Starts fully transparent, so the first pixel with any opacity replaces it; a blank icon
    // would come out as black.
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(ink))
                ink = image.pixel(x, y);
    // Drops the alpha byte, so 0xFF102030 becomes 0x102030 and compares with a scheme colour
    // masked the same way.
    return ink & 0xFFFFFF;
}

// A theme switch while the page is shown redraws the System / Light / Dark icons in the new
// scheme, both ways.
TEST_F(SettingsScreenTest, TheThemeSegmentsFollowASwitchOfTheme) {
    open();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    auto* choice = m_page->findChild<SegmentedChoice*>();
    ASSERT_NE(choice, nullptr);
    for (const ThemeBrightness b : {ThemeBrightness::Dark, ThemeBrightness::Light}) {
        SCOPED_TRACE(b == ThemeBrightness::Dark ? "dark" : "light");
        applyTheme(*app, b);
        settle();
        // Read after the switch, because the current scheme changes with the theme. Light comes
        // last in the loop, so later tests in this process do not start in the dark theme.
        const QRgb want = currentScheme().onSurface.rgb() & 0xFFFFFF;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QColor(inkOf(choice->button(i))).name(), QColor(want).name()) << i;
    }
}

// The reminders row tells the truth about this desktop: the permission tile only where a
// notification server can show the toasts, the row saying this device cannot elsewhere.
TEST_F(SettingsScreenTest, TheRemindersRowFollowsWhetherToastsCanBeShown) {
    for (const bool showable : {true, false}) {
        SCOPED_TRACE(showable ? "a notification server" : "none");
        // The backend and the service live for one round only, which is why the window and the
        // catalog's pointer to the service are cleared before the round ends.
        FakeToastBackend toasts;
        toasts.showable = showable;
        NotificationService notifications(*m_repo, toasts);
        catalog().notifications = &notifications;
        open();
        const QStringList texts = visibleTexts(m_page);
        EXPECT_EQ(texts.contains(QStringLiteral("Reminders can fire on time")), showable);
        EXPECT_EQ(texts.contains(QStringLiteral("Reminders cannot be shown here")), !showable);
        EXPECT_EQ(texts.contains(QStringLiteral("No notification service answers on this desktop.")),
                  !showable);
        m_window.reset();
        catalog().notifications = nullptr;
    }
}

// Rows that scroll up under the title pass beneath a line; at the top there is none.
TEST_F(SettingsScreenTest, ALineSeparatesTheTitleFromRowsScrolledUnderIt) {
    open();
    auto* page = qobject_cast<SettingsPage*>(m_page);
    ASSERT_NE(page, nullptr);
    auto* line = page->findChild<QWidget*>(QStringLiteral("titleDivider"));
    ASSERT_NE(line, nullptr);
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    // Without room to scroll, the checks below would say nothing about rows passing under the
    // title.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(line->isVisible());
    // Taken before scrolling, to show that the line appears without taking up layout space and
    // pushing the rows down.
    const int top = page->scrollArea()->mapTo(page, QPoint()).y();
    bar->setValue(bar->maximum());
    settle();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(page->scrollArea()->mapTo(page, QPoint()).y(), top) << "the rows stay where they were";
    // No settle() follows, so the line has to be hidden within the scroll bar's own change signal
    // and not on a later event.
    bar->setValue(0);
    EXPECT_FALSE(line->isVisible());
}

TEST_F(SettingsScreenTest, EachRowWritesItsKey) {
    open();
    tap(QStringLiteral("Dark"));
    // A key that was never written reads as an empty optional, which equals no string, so the poll
    // goes on until the write has landed.
    EXPECT_TRUE(waitUntil([&] { return setting(keys::themeMode) == QStringLiteral("dark"); }));
    tap(QStringLiteral("Karma, streaks and goals"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::karmaEnabled) == QStringLiteral("false"); }));
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Daily goal: 5 tasks")) == nullptr; }))
        << "with karma off the goal row is gone";
    tap(QStringLiteral("24-hour clock"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::use24h) == QStringLiteral("false"); }));

    // The answer is an index into the options: 2 is Sunday, which is stored as weekday number 7.
    // It must be queued before the tap that opens the picker.
    m_prompts.pick(2);
    tap(QStringLiteral("Week starts on"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::weekStart) == QStringLiteral("7"); }));
    const PromptRequest& week = m_prompts.asked().last();
    EXPECT_EQ(week.title, QStringLiteral("Week starts on"));
    EXPECT_EQ(week.options, (QStringList{"Monday", "Saturday", "Sunday"}));
    // With nothing stored the picker starts on Monday, the first option.
    EXPECT_EQ(week.selected, 0);

    // Index 1 is "When due", stored as 0 minutes. Zero is therefore a real reminder and must not
    // be taken for "Off", which is index 0.
    m_prompts.pick(1);
    tap(QStringLiteral("Automatic reminder"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::autoReminder) == QStringLiteral("0"); }));
    EXPECT_EQ(m_prompts.asked().last().options,
              (QStringList{"Off", "When due", "10 minutes before", "30 minutes before", "1 hour before"}));
    EXPECT_EQ(m_prompts.asked().last().selected, 3) << "30 minutes is the default";
    // The stored key, the catalog and the subtitle are checked in the order in which the change
    // travels, so a failure shows how far it got.
    waitFor([&] { return catalog().autoReminder() == 0; });
    EXPECT_TRUE(waitUntil([&] {
        return settingsRow(QStringLiteral("Automatic reminder"))->subtitle() ==
               QStringLiteral("When due a task with a due time");
    })) << settingsRow(QStringLiteral("Automatic reminder"))->subtitle().toStdString();
}

TEST_F(SettingsScreenTest, TheDigestSwitchAsksForATimeAndOffWritesOff) {
    open();
    m_prompts.dismiss();
    tap(QStringLiteral("Daily digest"));
    // There is no condition to wait for when nothing should be written, so this leaves time for a
    // stray write to land before the check.
    settle(100);
    EXPECT_EQ(setting(keys::digestTime), std::nullopt) << "a dismissed picker writes nothing";
    // The pointer is kept for the rest of the test, so the switch has to be the same widget after
    // the screen rebuilds.
    auto* digest = qobject_cast<QAbstractButton*>(row(QStringLiteral("Daily digest")));
    ASSERT_NE(digest, nullptr);
    EXPECT_FALSE(digest->isChecked()) << "and the switch stays off";
    EXPECT_EQ(m_prompts.asked().last().initial, QStringLiteral("08:00"));

    m_prompts.text(QStringLiteral("20:30"));
    tap(QStringLiteral("Daily digest"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::digestTime) == QStringLiteral("20:30"); }));
    // The catalog holds the time as minutes after midnight: 20 * 60 + 30 is 1230, while the key
    // keeps the text "20:30".
    waitFor([&] { return catalog().digestTime() == 20 * 60 + 30; });
    // The screen follows the Catalog on its next rebuild, later under load.
    EXPECT_TRUE(waitUntil([&] { return digest->isChecked(); }));
    ASSERT_TRUE(waitUntil([&] { return settingsRow(QStringLiteral("Digest time")) != nullptr; }));
    SettingsRow* time = settingsRow(QStringLiteral("Digest time"));
    EXPECT_EQ(time->trailingText(), QStringLiteral("20:30"));

    // Written past the screen, to show that the row follows the catalog and not only its own taps.
    setSetting(QString(keys::use24h), QStringLiteral("false"));
    waitFor([&] { return !catalog().use24h(); });
    EXPECT_TRUE(waitUntil([&] { return time->trailingText() == QStringLiteral("8:30 PM"); }))
        << time->trailingText().toStdString();
    EXPECT_EQ(setting(keys::digestTime), QStringLiteral("20:30")) << "stored in the 24-hour form";

    tap(QStringLiteral("Daily digest"));
    // Switching off stores the word "off" and does not remove the key; the catalog turns it into
    // an empty time, and that hides the time row.
    EXPECT_TRUE(waitUntil([&] { return setting(keys::digestTime) == QStringLiteral("off"); }));
    waitFor([&] { return !catalog().digestTime().has_value(); });
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Digest time")) == nullptr; }));
}

TEST_F(SettingsScreenTest, BackupRowsWriteTheirKeysAndTestAChosenFolder) {
    open();
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Copies to keep")) != nullptr; }));
    EXPECT_EQ(settingsRow(QStringLiteral("Copies to keep"))->trailingText(), QStringLiteral("14"));
    // Where the backups go without a chosen folder, as it is here (the app holds no folder of its own).
    EXPECT_EQ(settingsRow(QStringLiteral("Backup folder"))->subtitle(),
              QStringLiteral("Kelvarin/backups in your documents folder. Another disk keeps them safer."));
    // The third choice stores 30, up from the 14 shown when nothing is stored.
    m_prompts.pick(2);
    tap(QStringLiteral("Copies to keep"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::backupKeep) == QStringLiteral("30"); }));
    EXPECT_TRUE(
        waitUntil([&] { return settingsRow(QStringLiteral("Copies to keep"))->trailingText() == "30"; }));

    const QString folder = m_dir.filePath(QStringLiteral("chosen"));
    QDir().mkpath(folder);
    // The fake file dialog answers with this folder, so it has to be set before the tap.
    m_files.folder = folder;
    tap(QStringLiteral("Backup folder"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Backup saved to that folder"); }));
    EXPECT_EQ(setting(keys::backupFolder), folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << "the choice is tested with a backup at once";
    EXPECT_EQ(m_files.titles.last(), QStringLiteral("Choose where backups are saved"));

    // An ordinary file stands where a folder is needed, so writing below it fails even for a user
    // who may write anywhere. Changing permissions would not stop such a user.
    m_files.folder = m_dir.filePath(QStringLiteral("a-file"));
    QFile blocker(*m_files.folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    tap(QStringLiteral("Backup folder"));
    // This text differs from the success message before it, so the wait cannot end on the older
    // bar.
    EXPECT_TRUE(waitUntil(
        [&] { return lastMessage() == QStringLiteral("That folder cannot be written to. Pick another."); }));
    EXPECT_EQ(setting(keys::backupFolder), *m_files.folder) << "the setting keeps the chosen folder";
    // The error row has the stored message as its title, so the key is read again on each poll;
    // "?" stands in until a message is there.
    EXPECT_TRUE(waitUntil([&] { return row(setting(keys::backupError).value_or("?")) != nullptr; }))
        << "the error row shows backup.error";

    m_files.folder.reset();
    tap(QStringLiteral("Automatic daily backup"));
    EXPECT_TRUE(waitUntil([&] { return setting(keys::backupAuto) == QStringLiteral("false"); }));
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Copies to keep")) == nullptr; }))
        << "with backups off only the switch and the error row stay";
    EXPECT_NE(row(QStringLiteral("Automatic daily backup")), nullptr);
}
