#include "core/local_time.h"
#include "ui/kit/safe_application.h"
#include "ui/theme.h"

#include <QFile>
#include <QFont>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Widgets need an application; offscreen, with the app's pinned zone, locale and theme.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The benchmarks' worlds stay to the end of the run, each with a database folder of its own,
    // tens of megabytes at 100,000 tasks: all of them inside this one, which goes with the run.
    QTemporaryDir runFolder;
    if (runFolder.isValid())
        qputenv("TMPDIR", QFile::encodeName(runFolder.path()));
    kelvarin::pinLocalTimeZone();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    kelvarin::SafeApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    kelvarin::applyTheme(app, kelvarin::ThemeBrightness::Light);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
