// The screens `make screenshots` renders: one table of a name and the steps that reach the
// screen from the app's first state. Each screen is rendered wide and narrow, light and
// dark, to "<name>-<width>-<theme>.png".
#pragma once

#include "demo_data.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QWidget;

namespace kelvarin {

class AppLock;
class Catalog;
class KelvarinApp;
class SyncService;

namespace shots {

inline constexpr std::array<int, 2> kWidths = {1280, 400}; // wide, and under the 840 px breakpoint
inline constexpr int kHeight = 800;
inline constexpr std::array<const char*, 2> kThemes = {"light", "dark"};

// The services a shot may put into the Catalog for its own run (each reset after it).
struct ShotServices {
    Catalog* catalog = nullptr;
    AppLock* lock = nullptr;        // PIN "2468", unlocked
    SyncService* idle = nullptr;    // paired, up to date
    SyncService* failing = nullptr; // paired, its last pass failed
};

// What a shot's steps work with: the root window, freshly built at the shot's size.
struct Stage {
    KelvarinApp& app;
    const DemoIds& ids;
    const ShotServices& services;

    [[nodiscard]] bool wide() const;
    // Opens a route key ("today", "p:<id>", ...) as the user would: from the sidebar in
    // the wide layout; as a tab, or a page pushed on the root stack, in the narrow one.
    void route(const QString& key) const;
    // The page on top of the innermost stack shown now.
    [[nodiscard]] QWidget* page() const;
    // Pushes a page on the stack that holds `page()`.
    void push(const std::function<QWidget*(QWidget*)>& builder) const;
};

struct Shot {
    QString name;
    std::function<void(const Stage&)> open;
    // Holds once the screen shows what it is meant to show; none: a pause suffices.
    std::function<bool(const Stage&)> ready{};
};

[[nodiscard]] const QList<Shot>& shotTable();

// "<name>-<width>-<theme>.png" for each of the given shots, every width and theme.
[[nodiscard]] QStringList expectedFiles(const QStringList& shots);
[[nodiscard]] QString fileName(const QString& shot, int width, const QString& theme);

} // namespace shots
} // namespace kelvarin
