// Entry point of the UI tests: the offscreen platform, US English, one pinned font (so
// sizes and screenshots do not depend on the machine's fonts), UTC unless a zone is set
// (cases that need another zone pin it with ScopedTimeZone), and the app's own
// application object and light theme.
#include "test_support.h"
#include "ui/kit/safe_application.h"
#include "ui/theme.h"

#include <QFont>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", "UTC");
    qputenv("LANG", "en_US.UTF-8");
    const kelvarin::test::ScratchHome home;
    ::testing::InitGoogleTest(&argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    kelvarin::SafeApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    kelvarin::applyTheme(app, kelvarin::ThemeBrightness::Light);
    return RUN_ALL_TESTS();
}
