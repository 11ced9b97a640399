#include "app.h"
#include "app_instance.h"
#include "app_residence.h"

#include "core/local_time.h"
#include "core/memory_pages.h"
#include "data/migration.h"
#include "ui/kit/safe_application.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    kelvarin::pinLocalTimeZone();
    // Without a display Qt would abort with a wall of text; say it in one line instead.
    if (!kelvarin::hasDisplay()) {
        std::fprintf(stderr, "kelvarin: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "start it from a desktop session\n");
        return 2;
    }
    // A start without a window (at login) waits with little memory: what only the first frame
    // needs stays out.
    const bool background = kelvarin::asksForBackground(argc, argv);
    if (!background) {
        // Backed while the application object and the window are made.
        kelvarin::prefaultHeapAside(kelvarin::kStartHeap);
        kelvarin::preloadFontConfigAside();
    }
    // The view toolkit's binding; an exception that escapes an event handler ends in its
    // last handler, which logs and shows it.
    kelvarin::SafeApplication qapp(argc, argv);
    kelvarin::StartOptions options = kelvarin::StartOptions::fromEnvironment();
    if (const std::optional<QString> wrong = options.readArguments(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", wrong->toLocal8Bit().constData());
        return 2;
    }
    kelvarin::AppRuntime app;
    const kelvarin::SingleInstance instance(
        options.databasePath.isEmpty() ? kelvarin::defaultDatabasePath() : options.databasePath,
        [&app] { app.raiseWindow(); }, !options.background);
    // A running app that never confirmed did nothing the user can see: not a success.
    if (instance.handedOver())
        return instance.answered() ? 0 : 1;
    // The session's end (or an interrupt) ends the app as its Quit does.
    kelvarin::quitOnTerminationSignals([&app] { app.quit(); });
    kelvarin::launch(app, std::move(options));
    return QApplication::exec();
}
