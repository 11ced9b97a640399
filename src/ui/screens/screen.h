// `Screen`: the frame every list screen shares. An app bar (title, subtitle, the Search
// button, the screen's actions), the body, the floating "Add task" button, and the
// screen's one `Selection`, carried to the rows of the body by a `SelectionScope`.
//
// While `selectable` is set and the selection is not empty, the app bar becomes the
// selection bar ("Cancel selection", "<n> selected", `selectionActions`), the add button
// hides, and Back (NavStack asks the top page first) clears the selection instead of
// leaving. For that the Screen must itself be the page the NavStack holds: subclass it or
// return it from the page builder.
#pragma once

#include "ui/kit/nav_stack.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace kelvarin {

class BackButton;
class IconButton;
class Selection;
class SelectionScope;

struct ScreenFields {
    std::optional<QColor> background{}; // page and app bar
    QString title{};
    std::optional<QString> subtitle{};
    std::optional<QString> defaultProjectId{}; // the add button's project; none is the Inbox
    std::optional<QString> defaultDue{};       // the add button's due date (ISO)
    bool showAdd = true;                       // the "Add task" button, and "Search" unless `subpage`
    bool subpage = false;    // a pushed page: no Search button (Back shows wherever it can act)
    bool selectable = false; // a non-empty selection turns the app bar into the selection bar
};

class Screen : public QWidget, public BackHandler {
    Q_OBJECT
public:
    Screen(QWidget* parent, ScreenFields fields);
    ~Screen() override;

    // The body fills the page below the app bar; a previous body is deleted. Build it with
    // the Screen (or `bodyParent()`) as parent, so that its rows find the selection.
    void setBody(QWidget* body);
    [[nodiscard]] QWidget* body() const { return m_body; }
    [[nodiscard]] QWidget* bodyParent() const { return m_bodyHost; }
    // App bar views placed after the Search button; the previous ones are deleted.
    void setActions(const QList<QWidget*>& actions);
    // Replaces the fields (a rebuild with new values); the selection stays.
    void setFields(ScreenFields fields);
    [[nodiscard]] const ScreenFields& fields() const { return m_fields; }

    [[nodiscard]] Selection& selection() const { return *m_selection; }
    [[nodiscard]] bool selectionMode() const;

    // Back while selecting clears the selection and keeps the page.
    [[nodiscard]] bool handleBack() override;

    // Opens the quick-add sheet with the screen's defaults.
    void openQuickAdd();
    // Pushes the search screen on the nearest navigation stack.
    void openSearch();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A new palette (a theme switch): rebuild what took its colours from the old scheme.
    virtual void themeChanged() {}

private:
    void applyFields();
    void styleAddButton();
    void refresh();
    void placeAddButton();

    ScreenFields m_fields;
    Selection* m_selection;
    SelectionScope* m_scope;
    QWidget* m_bar = nullptr;
    BackButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    IconButton* m_search = nullptr;
    QHBoxLayout* m_actionsRow = nullptr;
    QList<QPointer<QWidget>> m_actions;
    QWidget* m_selectionBar = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_bodyHost = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    IconButton* m_add = nullptr;
};

} // namespace kelvarin
