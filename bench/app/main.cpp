/*
 * Runs the registered benchmarks, or, when the first argument names one of four modes, a single
 * child task whose return value becomes the exit code. The benchmarks start this same program
 * again in such modes and take a non-zero code as a failed measurement. Both paths share the
 * platform, zone, locale, font and application object set up here.
 */
#include "core/local_time.h"
#include "core/memory_pages.h"
#include "ui/kit/safe_application.h"
#include "ui/theme.h"

#include <QFont>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

int peakMemoryChild(const QStringList& what);
int startUpChild(const QStringList& what, qint64 mainAt);
int seedChild(const QStringList& what);
int quietChild(const QStringList& what);
extern int quietSpellSeconds;

// The app's own application object, offscreen, with its pinned zone, locale and font.
int main(int argc, char** argv) {
    // The moment loading the program ended, on the steady clock the measuring parent shares.
    const qint64 mainAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const bool measuringMemory = argc > 2 && std::strcmp(argv[1], "--peak-memory") == 0;
    const bool measuringStart = argc > 2 && std::strcmp(argv[1], "--start-up") == 0;
    const bool seeding = argc > 3 && std::strcmp(argv[1], "--seed") == 0;
    const bool measuringQuiet = argc > 3 && std::strcmp(argv[1], "--quiet") == 0;
    // The quiet benchmarks' spell, in seconds.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--quiet_seconds=", 16) == 0) {
            quietSpellSeconds = std::max(1, std::atoi(argv[i] + 16));
            // Closes the gap, terminating null included: with argc 3 and i 1, argv[2] and the null
            // move down one. Left in place, the flag would be reported as unrecognized below and
            // end the run.
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the app's own `main` does: a start without a window backs no heap ahead.
    if (measuringMemory || measuringStart || (measuringQuiet && std::strcmp(argv[3], "closed") == 0)) {
        kelvarin::prefaultHeapAside(kelvarin::kStartHeap);
        kelvarin::preloadFontConfigAside();
    }
    kelvarin::pinLocalTimeZone();
    // A child's arguments are not benchmark flags, so checking them here would end it with 1.
    if (!measuringMemory && !measuringStart && !seeding && !measuringQuiet) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    kelvarin::SafeApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    if (measuringMemory || measuringStart || seeding || measuringQuiet) {
        QStringList what;
        for (int i = 2; i < argc; ++i)
            what.append(QString::fromLocal8Bit(argv[i]));
        if (seeding)
            return seedChild(what);
        if (measuringQuiet)
            return quietChild(what);
        return measuringMemory ? peakMemoryChild(what) : startUpChild(what, mainAt);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
