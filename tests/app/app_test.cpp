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
        Application app(*qapp, dir.filePath(QStringLiteral("kelvarin.sqlite")));
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_TRUE(app.mainWindow()->isVisible());
        EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QApplication::processEvents();
        EXPECT_TRUE(app.mainWindow()->close());
    }
    QApplication::processEvents();
}

TEST(Theme, LightAndDarkPalettesComeFromTheSeed) {
    const QPalette light = paletteFor(ThemeBrightness::Light);
    const QPalette dark = paletteFor(ThemeBrightness::Dark);
    EXPECT_GT(light.color(QPalette::Window).lightness(), 200);
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 60);
    EXPECT_GT(dark.color(QPalette::WindowText).lightness(), light.color(QPalette::WindowText).lightness());
    const int seedHue = QColor::fromRgba(kSeedColor).hslHue();
    EXPECT_NEAR(light.color(QPalette::Highlight).hslHue(), seedHue, 2);
    EXPECT_NEAR(dark.color(QPalette::Highlight).hslHue(), seedHue, 2);
}

TEST(App, StartUpLeavesAVersion7FileWithTheInboxInTheDocumentsFolder) {
    QStandardPaths::setTestModeEnabled(true);
    const QString path = defaultDatabasePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/kelvarin.sqlite")));
    QFile::remove(path);
    auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance());
    {
        Application app(*qapp);
        EXPECT_EQ(app.database().path(), path);
        app.mainWindow()->close();
    }
    ASSERT_TRUE(QFile::exists(path));
    {
        Connection c(path);
        EXPECT_EQ(userVersion(c), 7);
        auto q = c.select(QStringLiteral("SELECT name FROM projects WHERE id = 'inbox' AND deleted_at IS NULL"));
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), QStringLiteral("Inbox"));
    }
    QFile::remove(path);
    QStandardPaths::setTestModeEnabled(false);
}
