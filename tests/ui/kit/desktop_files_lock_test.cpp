// SQLite's locks on the database are POSIX locks of the whole process: anything in it that
// opens and closes the database's files drops them, and the next reader that opens and
// closes the file from outside takes it for its own and deletes the WAL the app still writes
// into. Here the app is a child process (it must die by kill -9), the outside reader is this
// one, and a write the child acknowledged must be in the file afterwards.
#include "data/database.h"
#include "data/file_locks.h"
#include "data/repository/repo.h"
#include "ui/kit/desktop_files.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace kelvarin {
namespace {

const char* kChildDatabase = "KELVARIN_LOCK_CHILD_DATABASE";
const char* kChildMode = "KELVARIN_LOCK_CHILD_MODE";

bool spin(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    return true;
}

template <class T> T await(QFuture<T> future) {
    if (!spin([&] { return future.isFinished(); }))
        throw std::runtime_error("future timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// Lines of the child's own beside those of its test runner.
void say(const char* line) {
    std::fprintf(stdout, "@@ %s\n", line);
    std::fflush(stdout);
}

QFileDialog* openFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Shows the dialog on the database's folder as a user would see it (names, icons, types),
// waits until its model has looked at every entry there, then cancels it.
void browseAndCancel(const QString& folder) {
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spin([&] { return (dialog = openFileDialog()) != nullptr; }));
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(folder);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // A folder picker lists folders only; the others list the database's three files.
    const int listed = dialog->fileMode() == QFileDialog::Directory ? 0 : 3;
    ASSERT_TRUE(spin([&] { return model->rowCount(model->index(folder)) >= listed; }))
        << "the folder lists the database's files";
    const QModelIndex root = model->index(folder);
    for (int row = 0; row < model->rowCount(root); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            (void)model->data(model->index(row, column, root), Qt::DisplayRole);
            (void)model->data(model->index(row, column, root), Qt::DecorationRole);
        }
    }
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        view->viewport()->repaint();
    spin([] { return false; }, 700); // the model's own thread fills in what it fetches
    dialog->reject();
}

// The child: the app's database, the kit's dialogs (or another way the locks go), then one
// acknowledged write, then it waits to be killed.
TEST(DatabaseLockChild, DISABLED_Run) {
    const QString path = qEnvironmentVariable(kChildDatabase);
    const QString mode = qEnvironmentVariable(kChildMode);
    if (path.isEmpty())
        GTEST_SKIP() << "started by DesktopFilesLocks only";
    AppDatabase db(path);
    Repo repo(db);
    DesktopFiles::setAfterDialog([&db] {
        askLockCheck();
        (void)db.run([](Connection&) {});
    });
    await(repo.setSetting(QStringLiteral("probe"), QStringLiteral("before")));
    const QString folder = QFileInfo(path).absolutePath();
    DesktopFiles& files = DesktopFiles::current();
    if (mode == QStringLiteral("dialogs")) {
        QFuture<QStringList> several = files.pickFiles(nullptr, QStringLiteral("Attach files"));
        browseAndCancel(folder);
        QFuture<std::optional<QString>> one = files.pickFile(nullptr, QStringLiteral("Choose a backup"));
        browseAndCancel(folder);
        QFuture<std::optional<QString>> place = files.chooseFolder(nullptr, QStringLiteral("Backup folder"));
        browseAndCancel(folder);
        QFuture<std::optional<QString>> saved =
            files.saveBytes(nullptr, QStringLiteral("Export backup"), QStringLiteral("backup.json"), "{}");
        browseAndCancel(folder);
        EXPECT_TRUE(await(several).isEmpty());
        EXPECT_EQ(await(one), std::nullopt);
        EXPECT_EQ(await(place), std::nullopt);
        EXPECT_EQ(await(saved), std::nullopt);
    } else {
        // Something else in the process opened and closed the file after all.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        file.close();
        ASSERT_FALSE(holdsPosixLock(path)) << "closing it dropped the locks";
        if (mode == QStringLiteral("dropped, then a dialog closed")) {
            QFuture<std::optional<QString>> one = files.pickFile(nullptr, QStringLiteral("Choose a file"));
            openFileDialog()->reject();
            EXPECT_EQ(await(one), std::nullopt);
            await(db.run([](Connection&) {}));
        }
    }
    say(holdsPosixLock(path) ? "ready, locks held" : "ready, locks lost");
    std::string line;
    ASSERT_TRUE(std::getline(std::cin, line));
    await(repo.setSetting(QStringLiteral("probe"), QStringLiteral("acknowledged")));
    say("written");
    std::getline(std::cin, line); // until killed
}

struct Reader {
    // Opens the file as another program would, reads, and closes it.
    static QString count(const QString& path, const char* sql) {
        sqlite3* db = nullptr;
        QString answer = QStringLiteral("<failed>");
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return answer;
    }
};

class DesktopFilesLocks : public ::testing::Test {
protected:
    ~DesktopFilesLocks() override {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    }
    QString readLine() {
        for (;;) {
            if (!spin([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 60000) ||
                !child.canReadLine())
                return {};
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("@@ ")))
                return line.mid(3);
        }
    }

    QTemporaryDir home;
    QProcess child;
};

TEST_F(DesktopFilesLocks, AWriteAcknowledgedAfterTheDialogsAndAnOutsideReaderSurvivesAKill) {
    const struct {
        const char* mode;
        // Whether the app still held its locks when the outside reader came, so that the
        // reader left the WAL alone.
        bool walKept;
    } cases[] = {
        {"dialogs", true},
        {"dropped, then a dialog closed", true},
        {"dropped unnoticed", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QDir().mkpath(home.filePath(QStringLiteral("Documents")));
        const QString path = QDir(home.filePath(QStringLiteral("Documents")))
                                 .filePath(QStringLiteral("kelvarin-%1.sqlite").arg(++n));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QString::fromLatin1(kChildDatabase), path);
        env.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(c.mode));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DatabaseLockChild.DISABLED_Run")});
        ASSERT_TRUE(child.waitForStarted(10000));
        const QString ready = readLine();
        ASSERT_TRUE(ready.startsWith(QStringLiteral("ready"))) << ready.toStdString();
        if (c.walKept) {
            EXPECT_EQ(ready, QStringLiteral("ready, locks held"));
        }
        const std::optional<FileIdentity> wal = fileIdentity(path + QStringLiteral("-wal"));
        ASSERT_TRUE(wal);

        EXPECT_EQ(Reader::count(path, "SELECT count(*) FROM settings"), QStringLiteral("1"));
        if (c.walKept) {
            EXPECT_EQ(fileIdentity(path + QStringLiteral("-wal")), wal) << "the reader deleted the WAL";
        }

        child.write("write\n");
        ASSERT_EQ(readLine(), QStringLiteral("written"));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        if (c.walKept) {
            EXPECT_EQ(fileIdentity(path + QStringLiteral("-wal")), wal) << "the WAL was replaced under the app";
        }
        EXPECT_EQ(Reader::count(path, "SELECT value FROM settings WHERE key = 'probe'"),
                  QStringLiteral("acknowledged"));
    }
}

TEST(FileLocks, ReadsTheKernelsListOfLocks) {
    const FileIdentity glibc{static_cast<unsigned long long>(makedev(0xfe, 1)), 10954388};
    const QByteArray locks = "1: POSIX  ADVISORY  READ 17576 fe:01:10954392 128 128\n"
                             "2: POSIX  ADVISORY  READ 17576 fe:01:10954388 1073741826 1073742335\n"
                             "3: -> POSIX  ADVISORY  WRITE 999 fe:01:10954388 0 EOF\n"
                             "4: FLOCK  ADVISORY  WRITE 998 fe:01:10954388 0 EOF\n";
    EXPECT_TRUE(listsPosixLock(locks, 17576, glibc));
    EXPECT_FALSE(listsPosixLock(locks, 999, glibc)) << "a waiting request holds nothing";
    EXPECT_FALSE(listsPosixLock(locks, 998, glibc)) << "a flock is no POSIX lock";
    EXPECT_FALSE(listsPosixLock(locks, 17577, glibc));
    EXPECT_FALSE(listsPosixLock(locks, 17576, FileIdentity{glibc.device, 10954389}));
}

} // namespace
} // namespace kelvarin
