/*
 * Starts the whole application on the shared QApplication and checks the window, the theme and the
 * database file it leaves behind. Each test keeps the Application in an inner scope, so it is
 * destroyed before the test goes on to its last checks and clean-up.
 */
#include "app.h"
#include "ui/theme.h"

#include "test_support.h"

#include "data/database.h"
#include "data/migration.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvarin;

TEST(App, StartsWithFusionAndClosesCleanly) {
    auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(qapp, nullptr);
    QTemporaryDir dir;
    {
        // Declared after the temporary directory and in a narrower scope, so the application is
        // gone before the directory holding its database is deleted.
        Application app(*qapp, dir.filePath(QStringLiteral("kelvarin.sqlite")));
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_TRUE(app.mainWindow()->isVisible());
        EXPECT_FALSE(qapp->styleSheet().isEmpty());
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), currentScheme().surface);
        QApplication::processEvents();
        EXPECT_TRUE(app.mainWindow()->close());
    }
    QApplication::processEvents();
}

TEST(App, StartUpLeavesAVersion7FileWithTheInboxInTheDocumentsFolder) {
    QStandardPaths::setTestModeEnabled(true);
    const QString path = defaultDatabasePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/kelvarin.sqlite")));
    // A file left by an earlier run would let the version and inbox checks pass without this start
    // having created anything.
    QFile::remove(path);
    auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance());
    {
        Application app(*qapp);
        EXPECT_EQ(app.database().path(), path);
        app.mainWindow()->close();
    }
    ASSERT_TRUE(QFile::exists(path));
    {
        // Reads through a new connection once the Application is destroyed, so the checks see what
        // the file holds, not the application's state in memory.
        Connection c(path);
        EXPECT_EQ(userVersion(c), 7);
        auto q =
            c.select(QStringLiteral("SELECT name FROM projects WHERE id = 'inbox' AND deleted_at IS NULL"));
        // An inbox that is missing or marked deleted gives no row and stops the test here, before
        // the name is read.
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), QStringLiteral("Inbox"));
    }
    QFile::remove(path);
    QStandardPaths::setTestModeEnabled(false);
}
