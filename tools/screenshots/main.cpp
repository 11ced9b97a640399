// Renders every screen of the shot table over a freshly seeded demo database, offscreen:
//   kelvarin_screenshots <output folder> [shot name...]
// (only the named shots when names are given).
// The database lives in a temporary folder; the clock, zone, locale and font are pinned,
// so two runs draw the same pictures. A shot that cannot be reached is reported and the
// run ends non-zero after the others are written.
#include "session.h"
#include "shots.h"

#include "ui/kit/safe_application.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace kelvarin;
using namespace kelvarin::shots;

namespace {

void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// One picture: a new root window at the size, the shot's steps, a pause, the grab.
bool render(ShotSession& session, const Shot& shot, int width, const QString& theme, const QDir& out) {
    const QString file = fileName(shot.name, width, theme);
    try {
        session.open(shot, width, [&](KelvarinApp& app) {
            if (!ShotSession::grab(app).save(out.filePath(file), "PNG"))
                throw std::runtime_error("the picture could not be written");
        });
    } catch (const std::exception& e) {
        fail(file + QStringLiteral(": ") + errorText(e));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Pinned before Qt reads any of them.
    pinEnvironment();
    SafeApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        fail(QStringLiteral("usage: kelvarin_screenshots <output folder> [shot name...]"));
        return 2;
    }
    const QStringList only = args.mid(2);
    for (const QString& name : only) {
        if (std::none_of(shotTable().begin(), shotTable().end(),
                         [&](const Shot& s) { return s.name == name; })) {
            fail(QStringLiteral("no shot is named ") + name);
            return 2;
        }
    }
    QDir out(args.at(1));
    if (!out.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create the folder ") + args.at(1));
        return 2;
    }
    int failures = 0;
    try {
        ShotSession session;
        for (const char* themeName : kThemes) {
            const QString theme = QString::fromLatin1(themeName);
            session.setTheme(theme);
            for (const Shot& shot : shotTable()) {
                if (!only.isEmpty() && !only.contains(shot.name))
                    continue;
                for (int width : kWidths) {
                    if (!render(session, shot, width, theme, out))
                        ++failures;
                }
            }
        }
    } catch (const std::exception& e) {
        fail(QStringLiteral("screenshots: ") + errorText(e));
        return 1;
    }
    if (failures > 0)
        fail(QString::number(failures) + QStringLiteral(" pictures could not be made"));
    return failures == 0 ? 0 : 1;
}
