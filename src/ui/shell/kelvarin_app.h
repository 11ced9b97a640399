// `KelvarinApp`: the root window. It attaches the `AppScope` to itself and stacks its
// layers bottom-up: the content (the root navigation stack, home: `HomeShell`, and the
// overlays above it: dialogs, sheets, menus, message bar), the lock gate that covers and
// hides all of the content while the app lock is locked, and the celebration layer above
// it, which lets the pointer through. The theme
// follows the Catalog's `themeMode` ("system" follows the desktop) with a short
// cross-fade; pages and dialogs keep their state across theme changes.
#pragma once

#include "ui/kit/destinations.h"
#include "ui/theme.h"

#include <QPointer>
#include <QWidget>

namespace kelvarin {

class AppScope;
class Catalog;
class HomeShell;
class LockGate;
class NavStack;
class OverlayHost;
class Repo;
class SystemAppearance;

class KelvarinApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeFadeMs = 200;

    // Reads `catalog.lock` here: start-up gives the Catalog its services first.
    KelvarinApp(Catalog& catalog, Repo& repo, Destinations destinations, QWidget* parent = nullptr);
    ~KelvarinApp() override;

    // Installs the theme that a new window's first frame starts from and has the toolkit read
    // its style sheet, which the window would otherwise do while it is built: a start calls it
    // while it waits for the database.
    static void prepareFirstTheme();

    [[nodiscard]] Catalog& catalog() const { return m_catalog; }
    [[nodiscard]] AppScope& scope() const { return *m_scope; }
    // The root navigation stack: full-window pages (a toast's task, the filter editor).
    [[nodiscard]] NavStack& navigator() const { return *m_stack; }
    [[nodiscard]] OverlayHost& overlays() const { return *m_overlays; }
    [[nodiscard]] HomeShell* home() const { return m_home; }
    // Nullptr without an app lock.
    [[nodiscard]] LockGate* lockGate() const { return m_lockGate; }
    [[nodiscard]] QWidget* celebrationLayer() const { return m_celebration; }
    [[nodiscard]] SystemAppearance& appearance() const { return *m_appearance; }
    [[nodiscard]] ThemeBrightness brightness() const { return m_brightness; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followTheme();
    void crossFade();

    Catalog& m_catalog;
    AppScope* m_scope = nullptr;
    QWidget* m_content = nullptr;
    SystemAppearance* m_appearance = nullptr;
    NavStack* m_stack = nullptr;
    OverlayHost* m_overlays = nullptr;
    QPointer<HomeShell> m_home;
    LockGate* m_lockGate = nullptr;
    QWidget* m_celebration = nullptr;
    ThemeBrightness m_brightness = ThemeBrightness::Light;
    bool m_themed = false;
    // A frame was painted: only then is there an old look to fade from.
    bool m_framed = false;
};

} // namespace kelvarin
