#include "app.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Without a display Qt would abort with a wall of text; say it in one line instead.
    if (!kelvarin::hasDisplay()) {
        std::fprintf(stderr, "kelvarin: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "start it from a desktop session\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    kelvarin::Application app(qapp);
    return QApplication::exec();
}
