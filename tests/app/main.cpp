// Entry point of the start-up tests: the offscreen platform, US English, one pinned font,
// UTC unless a zone is set, and the app's own application object.
#include "test_support.h"
#include "ui/kit/safe_application.h"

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
    return RUN_ALL_TESTS();
}
