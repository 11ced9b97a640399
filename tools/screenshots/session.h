// The world the shot table is rendered in: the demo database in a temporary folder, the
// services the shots put in place (an app lock, two paired sync services), a pinned clock,
// zone, locale and font, so that two runs draw the same pictures.
#pragma once

#include "shots.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace kelvarin {

class KelvarinApp;

namespace shots {

// Pins the zone, the language and the offscreen platform; before the application object.
void pinEnvironment();

class ShotSession {
public:
    // Sets the application's font and theme and seeds the demo world; throws
    // std::runtime_error (or the repository's error) when that fails.
    ShotSession();
    // Stops the services of the sync and progress shots too; before the application object goes.
    ~ShotSession();
    ShotSession(const ShotSession&) = delete;
    ShotSession& operator=(const ShotSession&) = delete;

    // Stores the theme mode ("light" or "dark") and waits until the Catalog has it; a root
    // window shown then follows it as after a change in Settings.
    void setTheme(const QString& theme);

    // Builds a root window at `width`, runs the shot's steps until its screen is ready, calls
    // `use` with the window and closes it again, so that the next shot starts from the app's
    // first state. Throws std::runtime_error when the screen cannot be reached, after closing.
    void open(const Shot& shot, int width, const std::function<void(KelvarinApp&)>& use);

    // The window as it shows now, once what is under way (a theme's fade) has ended.
    [[nodiscard]] static QImage grab(KelvarinApp& app);

private:
    struct World;
    std::unique_ptr<World> m_world;
};

} // namespace shots
} // namespace kelvarin
