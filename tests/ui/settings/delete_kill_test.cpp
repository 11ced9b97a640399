// "Delete all my data" killed halfway: a child process runs the deletion while this process
// holds the database's write lock, so the child waits inside the erase until it is killed.
// The account's copies (backups, attachment files) must be gone by then, and the account
// itself, with the setting that names the chosen backup folder, left for the next run.
#include "data/repository/settings.h"
#include "ui/kit/overlay_host.h"

#include "settings_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace kelvarin;
using namespace kelvarin::test;
namespace keys = kelvarin::settings::keys;

namespace {

const char* kChildFlag = "KELVARIN_DELETE_CHILD";

class DeleteKillChild : public SettingsTest {};

// The child: an account with backups in the default and in a chosen folder and an attachment
// file; tells the parent its files, waits for its word, then deletes everything.
TEST_F(DeleteKillChild, DISABLED_Run) {
    if (!qEnvironmentVariableIsSet(kChildFlag))
        GTEST_SKIP() << "started by DeleteKilled only";
    addTask(QStringLiteral("Gone soon"));
    unpairedSync();
    const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
    setSetting(QString(keys::backupFolder), chosen);
    const QStringList files{
        m_files.documents + QStringLiteral("/Kelvarin/backups/Kelvarin-auto-2026-12-01.json"),
        chosen + QStringLiteral("/Kelvarin-auto-2026-12-03.json"),
        m_attachments->folder() + QLatin1Char('/') + QString(64, QLatin1Char('a')),
    };
    for (const QString& path : files) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"tasks\":[\"Gone soon\"]}");
    }
    open();
    const QString ready = QStringList{m_db->path(), files.join(u'\t')}.join(u'\t');
    std::fprintf(stdout, "@@ %s\n", ready.toUtf8().constData());
    std::fflush(stdout);
    std::string line;
    ASSERT_TRUE(std::getline(std::cin, line));
    tap(QStringLiteral("Delete all my data"));
    Overlay* dialog = m_window->host().top();
    ASSERT_NE(dialog, nullptr);
    for (QWidget* w : findAllNamed(dialog, QStringLiteral("Type DELETE EVERYTHING")))
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(QStringLiteral("DELETE EVERYTHING"));
    ASSERT_TRUE(clickButton(dialog, QStringLiteral("Delete")));
    waitUntil([] { return false; }, 60000); // until killed
}

class DeleteKilled : public ::testing::Test {
protected:
    ~DeleteKilled() override {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
        if (db)
            sqlite3_close(db);
    }
    QStringList readReady() {
        while (
            waitUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 60000) &&
            child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("@@ ")))
                return line.mid(3).split(u'\t');
        }
        return {};
    }
    qint64 count(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        qint64 n = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    }

    QTemporaryDir scratch;
    QProcess child;
    sqlite3* db = nullptr;
};

TEST_F(DeleteKilled, AKillInsideTheEraseLeavesNoCopiesAndTheAccountForTheNextRun) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    // Every folder of the child's in this test's scratch folder.
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    env.insert(QStringLiteral("HOME"), scratch.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(name), scratch.filePath(QString::fromLatin1(name)));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DeleteKillChild.DISABLED_Run")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const QStringList ready = readReady();
    ASSERT_EQ(ready.size(), 4);
    const QString path = ready.first();
    const QStringList files = ready.mid(1);

    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    child.write("go\n");
    const auto copiesLeft = [&] {
        int n = 0;
        for (const QString& f : files)
            n += QFile::exists(f);
        return n;
    };
    // The erase waits for the lock (and gives up after the connection's busy timeout).
    waitUntil([&] { return copiesLeft() == 0 || child.state() == QProcess::NotRunning; }, 30000);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);

    EXPECT_EQ(copiesLeft(), 0) << "the account's copies outlived the kill";
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1) << "the account is left for the next run";
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'backup.folder'"), 1);
}

} // namespace
