#include "app.h"
#include "ui/theme.h"

#include "test_support.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

using namespace kelvarin;

TEST(App, StartsWithFusionAndClosesCleanly) {
    auto* qapp = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(qapp, nullptr);
    {
        Application app(*qapp);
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
