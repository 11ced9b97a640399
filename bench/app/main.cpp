#include "core/local_time.h"
#include "ui/kit/safe_application.h"

#include <QFont>
#include <QLocale>

#include <benchmark/benchmark.h>

// The app's own application object, offscreen, with its pinned zone, locale and font.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvarin::pinLocalTimeZone();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    kelvarin::SafeApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
