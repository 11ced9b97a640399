/*
 * Exercises the desktop services on real files and real dialogs: atomic writing, the filter on
 * addresses to open, and the folder history that the file dialogs leave in Qt's own settings. The
 * history test runs its dialogs one after another and reads the stored list after each, so a later
 * dialog must also preserve what an earlier one added.
 */
#include "ui/kit/desktop_files.h"

#include "ui/support/helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The marker keeps a missing or unreadable file from passing for an empty one.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(WriteFileAtomically, ReplacesAWholeFileAndFailsWithoutHarm) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second, longer");
    EXPECT_EQ(contents(path), QByteArray("second, longer"));
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("backup.json")})
        << "no temporary file is left behind";

    // A folder where the file should go, and a parent that is a file: both refused, nothing changes.
    QDir(dir.path()).mkdir(QStringLiteral("taken"));
    EXPECT_THROW(writeFileAtomically(dir.filePath(QStringLiteral("taken")), "x"), FileWriteException);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken"))).isDir());
    EXPECT_THROW(writeFileAtomically(path + QStringLiteral("/inside.json"), "x"), FileWriteException);
    EXPECT_EQ(contents(path), QByteArray("second, longer"));
}

TEST(DesktopFiles, OpensOnlyWebAddresses) {
    DesktopFiles& desktop = DesktopFiles::current();
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "https://",
                                "mailto:a@example.org", "ftp://example.org/x"}) {
        SCOPED_TRACE(address);
        QFuture<bool> opened = desktop.openAddress(QUrl(QString::fromLatin1(address)));
        ASSERT_TRUE(waitUntil([&] { return opened.isFinished(); }));
        EXPECT_FALSE(opened.result());
    }
    EXPECT_FALSE(desktop.documentsFolder().isEmpty());
}

// Every Qt program shares the file dialogs' history: the app's dialogs, left where they opened
// or moved, keep the folders the user visited there, and never the empty ones they were made over.
TEST(DesktopFiles, TheDialogHistoryKeepsOnlyTheFoldersShown) {
    QTemporaryDir visited;
    QTemporaryDir shown;
    // A new QSettings on each call reads the list as it stands after the latest dialog.
    const auto history = [] {
        return QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
            .value(QStringLiteral("FileDialog/history"))
            .toStringList();
    };
    DesktopFiles& files = DesktopFiles::current();
    const struct {
        const char* name;
        // Converting to QFuture<void> drops the differing result types, so one table can hold all
        // four dialogs; only the finish matters here.
        std::function<QFuture<void>()> open;
        const QTemporaryDir* visits; // else cancelled where it opened
    } dialogs[] = {
        {"files", [&] { return QFuture<void>(files.pickFiles(nullptr, QStringLiteral("Attach files"))); },
         &visited},
        {"a file", [&] { return QFuture<void>(files.pickFile(nullptr, QStringLiteral("Choose a backup"))); },
         nullptr},
        {"a folder",
         [&] { return QFuture<void>(files.chooseFolder(nullptr, QStringLiteral("Backup folder"))); }, &shown},
        {"a place to save",
         [&] {
             return QFuture<void>(
                 files.saveBytes(nullptr, QStringLiteral("Export"), QStringLiteral("backup.json"), "{}"));
         },
         nullptr},
    };
    // The first row visits this folder, so it must stay first: every round, including that one,
    // expects the folder in the history.
    const QString earlier = QUrl::fromLocalFile(visited.path()).toString();
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        QFuture<void> answered = d.open();
        QFileDialog* dialog = nullptr;
        // The dialogs are opened without a parent, so they are looked for among the top-level
        // widgets.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(w); found && found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        }));
        if (d.visits)
            dialog->setDirectory(d.visits->path());
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return answered.isFinished(); }));
        // Delivers pending deleteLater calls now. QFileDialog saves its history when it is
        // destroyed, so reading earlier could miss this dialog's folder, and a leftover dialog
        // could be mistaken for the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList now = history();
        EXPECT_TRUE(now.contains(earlier)) << now.join(u' ').toStdString();
        if (d.visits) {
            EXPECT_TRUE(now.contains(QUrl::fromLocalFile(d.visits->path()).toString()))
                << now.join(u' ').toStdString();
        }
        // No entry may carry this prefix, whichever dialog has just closed.
        for (const QString& entry : now)
            EXPECT_FALSE(entry.contains(QStringLiteral("kelvarin-dialog-"))) << entry.toStdString();
    }
}
