// `HomeShell`: the home page of the root stack. From 840 px of width on it shows the
// `Sidebar` (280 px), a divider and a content pane with its own navigation stack; below
// that, five tab screens that all stay alive above a bottom navigation bar. It routes the
// sidebar's choices into the pane and serves the Catalog's navigation requests. A change of
// layout keeps the pages the user is on, alive, in the stack of the new layout; the selected
// key and the tab follow them.
#pragma once

#include "ui/kit/destinations.h"
#include "ui/kit/nav_stack.h"
#include "ui/shell/sidebar.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QStackedWidget;

namespace kelvarin {

class Catalog;

class HomeShell : public QWidget, public BackHandler {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 840;
    static constexpr int kSidebarWidth = 280;
    // The narrow layout's tabs, in order.
    static const QStringList& tabLabels();
    // The route key of a tab that the sidebar has too ("inbox", "today", ...), else empty.
    [[nodiscard]] static QString tabKey(int index);

    explicit HomeShell(QWidget* parent = nullptr);
    ~HomeShell() override;

    // Selects `key`; in the wide layout the pane then shows only the built screen.
    void navigate(const QString& key, const NavStack::PageBuilder& builder);

    [[nodiscard]] bool isWide() const { return m_wide; }
    [[nodiscard]] const QString& selectedKey() const { return m_selectedKey; }
    [[nodiscard]] int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    // The pane's stack and the sidebar (wide layout), or nullptr.
    [[nodiscard]] NavStack* pane() const { return m_pane; }
    [[nodiscard]] Sidebar* sidebar() const { return m_sidebar; }
    // A tab's screen (narrow layout), or nullptr.
    [[nodiscard]] QWidget* tabScreen(int index) const;

    // In the narrow layout the tab's screen is no page of a stack, so Back on the root
    // stack asks it here (a selection clears first); in the wide layout Back from outside the
    // pane (the sidebar) steps back in the pane.
    [[nodiscard]] bool handleBack() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseLayout(int width);
    // `kept`: the pages the narrow layout showed, moved into the pane (see chooseLayout).
    void buildWide(QList<NavStack::Held> kept);
    void buildNarrow();
    void onNavRequest();
    void showTab(int index);

    Catalog& m_catalog;
    bool m_wide = false;
    bool m_built = false;
    int m_tabIndex = 1;
    QString m_selectedKey = QStringLiteral("today");
    QPointer<QWidget> m_body;
    QPointer<NavStack> m_pane;
    QPointer<Sidebar> m_sidebar;
    QPointer<QStackedWidget> m_tabs;
    QList<QPointer<QAbstractButton>> m_tabButtons;
    // The page of the selected key while the narrow layout holds it on the root stack.
    QPointer<QWidget> m_keyPage;
    QPointer<QWidget> m_watched; // the root stack whose size the shell follows
};

} // namespace kelvarin
