#include "app.h"

#include "core/errors.h"
#include "core/local_time.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    kelvarin::pinLocalTimeZone();
    // Without a display Qt would abort with a wall of text; say it in one line instead.
    if (!kelvarin::hasDisplay()) {
        std::fprintf(stderr, "kelvarin: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "start it from a desktop session\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    std::unique_ptr<kelvarin::Application> app;
    try {
        app = std::make_unique<kelvarin::Application>(qapp);
    } catch (const kelvarin::KelvarinException& e) {
        std::fprintf(stderr, "kelvarin: could not open the database: %s\n", e.what());
        return 1;
    }
    return QApplication::exec();
}
