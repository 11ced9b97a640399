// The overlay host: dialogs, bottom sheets, menus and the message bar, drawn inside the
// main window above its pages (never as separate windows, never with a nested event
// loop), so that the lock layer covers them and tests can drive them.
//
// `OverlayHost` is attached to a surface widget (the root window) and manages children
// of it: each open `Overlay` is a full-surface scrim holding a card (`frame()`) with the
// caller's content. The newest overlay is on top; Esc and a click outside the card
// dismiss it; Enter clicks its default button; Tab stays inside it. Widgets passed to
// `keepAbove` (the lock and celebration layers) always stay above every overlay.
#pragma once

#include "ui/kit/focus_order.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

class QTimer;
class QVBoxLayout;

namespace kelvarin {

class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        Dialog, // centred card over a dimmed page
        Sheet,  // card along the bottom edge over a dimmed page
        Menu,   // small card beside its anchor, page not dimmed
    };

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The card; its layout holds the content.
    [[nodiscard]] QFrame* frame() const { return m_frame; }
    [[nodiscard]] QWidget* content() const { return m_content; }

    // Enter anywhere in the overlay clicks this button (when enabled).
    void setDefaultButton(QPushButton* button);
    [[nodiscard]] QPushButton* defaultButton() const { return m_default; }
    // Menus open beside this rectangle (in surface coordinates).
    void setAnchor(const QRect& anchor);
    // Width the card asks for at most (dialogs 560, sheets 640, menus 320 by default).
    void setMaximumCardWidth(int width);
    // Width the card takes at least, within the window (a drop-down's menu as wide as its field).
    void setMinimumCardWidth(int width);

    // Closes without an answer (Esc, a click outside): `dismissed`, then `closed`.
    void dismiss();
    // Closes after one of its own buttons: only `closed`.
    void finish();
    [[nodiscard]] bool isClosing() const { return m_closing; }

Q_SIGNALS:
    void dismissed();
    void closed();
    // The card got its place (opened, resized, or its content changed size).
    void placed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class OverlayHost;
    Overlay(Kind kind, QWidget* content, QWidget* surface);
    void place();
    void arrange();
    void close(bool dismissedByUser);

    Kind m_kind;
    QFrame* m_frame = nullptr;
    QWidget* m_content = nullptr;
    QPointer<QPushButton> m_default;
    QRect m_anchor;
    int m_maxWidth = 560;
    int m_minWidth = 0;
    bool m_closing = false;
};

class OverlayHost : public QObject {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget* surface);
    ~OverlayHost() override;

    // The host of the nearest ancestor of `widget` (itself included) that has one, or
    // nullptr.
    [[nodiscard]] static OverlayHost* of(const QWidget* widget);

    [[nodiscard]] QWidget* surface() const { return m_surface; }

    // Opens `content` (reparented into the card) as the new top overlay and moves the
    // focus into it. The overlay deletes itself once closed.
    Overlay* open(Overlay::Kind kind, QWidget* content);
    [[nodiscard]] QList<Overlay*> overlays() const;
    [[nodiscard]] Overlay* top() const;
    // Dismisses the top overlay; false when none is open.
    bool dismissTop();

    // The message bar: replaces the shown bar at once. With an action label, the action
    // button runs `onAction` and closes the bar. The bar closes itself after `ms`. It never
    // covers an open card: it stands above a sheet at the bottom, and where no place stays
    // free of every card it goes below the overlays.
    void showBar(const QString& text, int ms, const QString& actionLabel = {},
                 std::function<void()> onAction = {});
    void hideBar();
    // The text of the bar shown now; empty when none.
    [[nodiscard]] QString barText() const;
    // The bar's action button while a bar with an action is shown, else nullptr.
    [[nodiscard]] QPushButton* barAction() const;

    // `layer` (a child of the surface) stays above every overlay and the bar.
    void keepAbove(QWidget* layer);
    // The bar centres on `area` (the pages beside a sidebar) while it shows, else on the
    // whole surface; nullptr: the surface.
    void setBarArea(QWidget* area);

Q_SIGNALS:
    void overlaysChanged();
    void barShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restack();
    void placeBar();

    QWidget* m_surface;
    QList<QPointer<Overlay>> m_overlays;
    QList<QPointer<QWidget>> m_above;
    QPointer<QFrame> m_bar;
    QPointer<QWidget> m_barArea;
    bool m_barUnder = false; // below the overlays, for want of a free place
    QPointer<QPushButton> m_barAction;
    QLabel* m_barLabel = nullptr;
    QTimer* m_barTimer = nullptr;
    QPointer<QWidget> m_focusBefore;
    FocusPlace m_placeBefore;
};

// A dialog's content: title, a body and a row of buttons at the bottom right.
class DialogCard : public QWidget {
    Q_OBJECT
public:
    explicit DialogCard(const QString& title, QWidget* parent = nullptr);
    // The body's layout, between the title and the buttons.
    [[nodiscard]] QVBoxLayout* body() const { return m_body; }
    // Adds a button to the row (left to right); `filled` marks the main action. When the
    // card is too narrow for the row, the buttons stack, each on its own line.
    QPushButton* addButton(const QString& text, bool filled = false);
    // The width the body asks for where the window has room; in a narrower window the card
    // still shrinks to fit it.
    void setPreferredWidth(int bodyWidth);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeButtons();

    QVBoxLayout* m_body = nullptr;
    QWidget* m_buttons = nullptr;
    int m_preferredWidth = 0;
};

} // namespace kelvarin
