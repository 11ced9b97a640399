/*
 * Checks the desktop entries that start the app, first as text, then through the desktop's own
 * launcher, and last as files on disk. The text tests cover quoting of awkward paths and the
 * update of an existing entry, which may change only the command and working folder. The file
 * tests follow ensureAutostartEntry through its outcomes. It remembers in a marker file that an
 * entry was once made, so an entry missing beside a marker means the user deleted it, and one
 * missing without a marker has still to be made.
 */
#include "platform/autostart_entry.h"

#include "platform/windows_shortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

// The value of `key` in the text's lines, or none.
std::optional<QString> valueOf(const QString& text, const QString& key) {
    // Takes the first line that begins with exactly the key and an equals sign, whatever group it
    // stands in. "Exec = old", with a space, would not be found.
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return std::nullopt;
}

TEST(AutostartEntry, StartsTheExecutableWithoutAWindowUnderTheAppsIdentity) {
    // Space, quotes, percent and dollar signs each have a meaning of their own in an Exec line, so
    // this path comes back intact only if all of them are escaped.
    const QString exe = QStringLiteral("/opt/My \"Apps\"/50% $off/kelvarin");
    const QString text = autostartEntryText(exe);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    EXPECT_EQ(valueOf(text, QStringLiteral("Name")), QStringLiteral("Vemra"));
    const std::optional<QString> exec = valueOf(text, QStringLiteral("Exec"));
    ASSERT_TRUE(exec);
    // Through env: GLib refuses an entry whose program name holds a "%" (see below).
    EXPECT_EQ(parseDesktopExec(*exec),
              (QStringList{QStringLiteral("env"), exe, QStringLiteral("--background")}));
    // Unlike Exec, Path is a plain value: it holds the folder as it is, without quotes or doubled
    // percent signs.
    EXPECT_EQ(valueOf(text, QStringLiteral("Path")), QStringLiteral("/opt/My \"Apps\"/50% $off"));
    EXPECT_EQ(valueOf(text, QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));
    EXPECT_EQ(valueOf(text, QStringLiteral("Hidden")), std::nullopt);
}

// The desktop's own launcher (GLib, through `gio launch`) loads both entries and starts the
// program with the arguments they name, whatever its path holds.
TEST(AutostartEntry, GLibStartsTheEntriesWhateverThePathHolds) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "needs gio (libglib2.0-bin)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ran = dir.filePath(QStringLiteral("ran"));
    // The expected output is the argument count, a colon and the arguments. "1:--background"
    // therefore also proves that the option arrives as a single argument.
    const struct {
        const char* name;
        QString (*entry)(const QString&);
        QByteArray arguments;
    } entries[] = {
        {"launcher entry", desktopEntryText, "0:\n"},
        {"autostart entry", autostartEntryText, "1:--background\n"},
    };
    // "%f %u" are field codes that a launcher would replace or drop if they were not escaped. The
    // last name adds both kinds of quotes, a variable, a command substitution and a backslash.
    for (const char* folder : {"plain", "100% sure", "%f %u", "it's \"$HOME\" `id` \\ here"}) {
        const QString exe = dir.filePath(QString::fromUtf8(folder)) + QStringLiteral("/kelvarin");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(exe).absolutePath()));
        QFile script(exe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$#:$*\" > '" + QFile::encodeName(ran) + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const auto& e : entries) {
            SCOPED_TRACE(std::string(folder) + ", " + e.name);
            // Output left by the previous entry would otherwise end the wait below at once and be
            // taken for this run's.
            QFile::remove(ran);
            const QString file = dir.filePath(QStringLiteral("kelvarin.desktop"));
            QFile entry(file);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
            entry.write(e.entry(exe).toUtf8());
            entry.close();
            QProcess launch;
            launch.start(gio, {QStringLiteral("launch"), file});
            ASSERT_TRUE(launch.waitForFinished(20000));
            EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
            // gio may return before the started program has done anything, so its output is polled
            // for, up to 400 times 25 ms, or 10 seconds.
            for (int i = 0; i < 400 && !QFile::exists(ran); ++i)
                QThread::msleep(25);
            QFile out(ran);
            // The shell creates the file for the redirection before echo fills it, so a file that
            // exists may still be empty for a moment.
            QThread::msleep(50); // the script's one write
            ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << "the program did not start";
            EXPECT_EQ(out.readAll(), e.arguments);
        }
    }
}

TEST(AutostartEntry, AnUpdateSetsTheCommandAndKeepsEveryOtherLine) {
    const QString exe = QStringLiteral("/new/kelvarin");
    // The expected command is taken from a fresh entry, so these cases test only which lines
    // change, not the quoting.
    const QString exec = *valueOf(autostartEntryText(exe), QStringLiteral("Exec"));
    const struct {
        const char* name;
        QString before;
        QString after;
    } cases[] = {
        {"current", autostartEntryText(exe), autostartEntryText(exe)},
        {"moved, and turned off by the desktop's settings",
         QStringLiteral("[Desktop Entry]\nName=Vemra\nExec=\"/old/kelvarin\" --background\nPath=/old\n"
                        "Hidden=true\nX-GNOME-Autostart-enabled=false\n"),
         QStringLiteral("[Desktop Entry]\nName=Vemra\nExec=") + exec +
             QStringLiteral("\nPath=/new\nHidden=true\nX-GNOME-Autostart-enabled=false\n")},
        {"spaces around the equals sign; a second group left alone",
         QStringLiteral("[Desktop Entry]\nExec = old\n\n[Desktop Action open]\nExec=other\nPath=/x\n"),
         QStringLiteral("[Desktop Entry]\nPath=/new\nExec=") + exec +
             QStringLiteral("\n\n[Desktop Action open]\nExec=other\nPath=/x\n")},
        {"no command", QStringLiteral("[Desktop Entry]\nName=Vemra\n"),
         QStringLiteral("[Desktop Entry]\nExec=") + exec + QStringLiteral("\nPath=/new\nName=Vemra\n")},
        {"not a desktop entry", QStringLiteral("garbage\n"), autostartEntryText(exe)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison covers the whole text, so a changed order or a lost blank line fails too.
        EXPECT_EQ(updatedAutostartEntry(c.before, exe), c.after);
    }
}

// Holds the two paths that ensureAutostartEntry works on. dir is declared before them because both
// are built from it, and its destructor removes whatever a test wrote.
class AutostartFiles : public ::testing::Test {
protected:
    // Gives an empty text when the entry cannot be opened, so a missing file fails a comparison
    // with an expected entry.
    [[nodiscard]] QString read() const {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Replaces the whole entry but creates no folders, so the parent must exist already, through
    // ensureAutostartEntry or a mkpath.
    void write(const QString& text) const {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QTemporaryDir dir;
    // At the start neither this folder nor the marker's exists; the first test relies on
    // ensureAutostartEntry to create both.
    const QString entry = dir.filePath(QStringLiteral("config/autostart/Kelvarin.Barsel.App.desktop"));
    const QString marker = dir.filePath(QStringLiteral("data/Vemra/autostart-made.txt"));
};

TEST_F(AutostartFiles, MadeOnceKeptCurrentAndNeverMadeAgainOnceDeleted) {
    const QString first = QStringLiteral("/usr/bin/kelvarin");
    EXPECT_EQ(ensureAutostartEntry(entry, marker, first), AutostartOutcome::written);
    EXPECT_EQ(read(), autostartEntryText(first));
    EXPECT_TRUE(QFile::exists(marker));
    // Same executable and nothing touched in between, so the entry is found up to date.
    EXPECT_EQ(ensureAutostartEntry(entry, marker, first), AutostartOutcome::current);

    // The desktop's settings turned it off; then the executable moved.
    write(read() + QStringLiteral("Hidden=true\n"));
    const QString moved = QStringLiteral("/opt/kelvarin/kelvarin");
    EXPECT_EQ(ensureAutostartEntry(entry, marker, moved), AutostartOutcome::updated);
    // Only the command and folder follow the move; the added line is still there and keeps the
    // entry turned off.
    EXPECT_EQ(read(), autostartEntryText(moved) + QStringLiteral("Hidden=true\n"));

    // Deleted by the user: it stays deleted.
    ASSERT_TRUE(QFile::remove(entry));
    // The marker remains while the entry is gone, and that pair is read as the user's decision.
    EXPECT_EQ(ensureAutostartEntry(entry, marker, moved), AutostartOutcome::leftOff);
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(AutostartFiles, AnEntryMadeBeforeItsMarkerCountsAsMade) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    write(autostartEntryText(QStringLiteral("/bin/k")));
    // The entry is there but no marker. This call has to add the marker even though it leaves the
    // entry alone, or the deletion below would look like a first start and bring the entry back.
    EXPECT_EQ(ensureAutostartEntry(entry, marker, QStringLiteral("/bin/k")), AutostartOutcome::current);
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_EQ(ensureAutostartEntry(entry, marker, QStringLiteral("/bin/k")), AutostartOutcome::leftOff);
}

TEST_F(AutostartFiles, AnEntryThatCannotBeWrittenLeavesNoMarker) {
    // A file where the autostart folder belongs.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    // QFile creates a plain file at config/autostart, so neither that folder nor an entry in it
    // can be made.
    QFile blocker(QFileInfo(entry).absolutePath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(ensureAutostartEntry(entry, marker, QStringLiteral("/bin/k")), AutostartOutcome::failed);
    // A marker without an entry means deleted by the user, so one written here would turn
    // autostart off for good after a single failed attempt.
    EXPECT_FALSE(QFile::exists(marker)) << "the next start tries again";
}

} // namespace
} // namespace kelvarin
