// `NavStack`: a stack of pages over a QStackedWidget; only the top page is shown, the
// pages below keep their state. Pages are built by the stack (the builder gets the stack
// as parent), so a page can reach `AppScope` and `NavStack::nearest` in its constructor.
//
// Back (Esc, the mouse's back button, `back()`) asks the top page first when it is a
// `BackHandler`; otherwise the stack pops when it holds more than one page, or leaves
// the event to the enclosing stack.
//
// A page may carry a key (the `kPageKey` property, for example one task's page): opening a
// key that a stack of the window already holds shows that page again instead of a second
// one, so that two pages never edit the same thing at once.
#pragma once

#include "ui/kit/icons.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace kelvarin {

// The property that names what a page stands for (a QString; empty or absent: nothing).
inline constexpr char kPageKey[] = "kelvarinPageKey";

// A page that wants a say on Back (for example a selection that clears first).
class BackHandler {
public:
    virtual ~BackHandler() = default;
    // True when the page handled Back itself and the stack must not pop.
    [[nodiscard]] virtual bool handleBack() = 0;
};

class NavStack : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*(QWidget* parent)>;

    explicit NavStack(QWidget* parent = nullptr);
    ~NavStack() override;

    // Builds the page, shows it on top and gives it the focus. `onPopped` runs once when
    // the page leaves the stack (popped, replaced or the stack destroyed).
    QWidget* push(const PageBuilder& builder, std::function<void()> onPopped = {});
    // Shows the page named `key` (see `kPageKey`): when a stack of this window holds one,
    // that page is brought forward (`bringForward`) and `onPopped` waits for it; otherwise
    // the builder's page is pushed here and named `key`.
    QWidget* pushOnce(const QString& key, const PageBuilder& builder, std::function<void()> onPopped = {});
    // Removes the top page; never the last one. False when there was nothing to pop.
    bool pop();
    // Pushes the page, then removes every page below it.
    QWidget* replaceAll(const PageBuilder& builder);
    // Asks the top page, then pops. False when neither happened.
    bool back();

    [[nodiscard]] QWidget* top() const;
    [[nodiscard]] int depth() const { return int(m_pages.size()); }
    [[nodiscard]] QList<QWidget*> pages() const;

    // A page lifted off a stack with what belongs to it, for another stack to `adopt`: the page
    // itself lives on with its state (and a dialog it opened stays open over it).
    struct Held {
        QPointer<QWidget> page;
        std::function<void()> onPopped;
        QPointer<QWidget> focusBefore;
    };
    // Lifts the pages from `from` up off the stack without deleting them, bottom first.
    [[nodiscard]] QList<Held> take(int from);
    // Puts lifted pages on the stack at `at` (the top when beyond it), in their order.
    void adopt(QList<Held> pages, int at = -1);

    // The innermost stack that holds `widget` (the widget itself when it is a stack), or
    // nullptr.
    [[nodiscard]] static NavStack* nearest(const QWidget* widget);
    // The page named `key` on any stack of `widget`'s window, or nullptr.
    [[nodiscard]] static QWidget* findPage(const QWidget* widget, const QString& key);
    // Shows `page`, a page of one of the window's stacks: on its own stack it moves to the
    // top, the pages that covered it staying below it; each stack around that one goes back
    // to the page that holds it. False when `page` is on no stack.
    static bool bringForward(QWidget* page);
    // The page of the innermost stack that holds `widget` (the widget itself when it is one),
    // else its window: what outlives a rebuild of the rows inside it. A dialog or menu opened
    // from a row hangs its follow-up there, never on the row.
    [[nodiscard]] static QWidget* pageOf(QWidget* widget);

    // True when `widget` sits on a page with another page below it on its nearest stack:
    // Back there has somewhere to go.
    [[nodiscard]] static bool canGoBack(const QWidget* widget);

Q_SIGNALS:
    void topChanged(QWidget* page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // focusBefore: what had the focus on this page when another covered it; Back returns there.
    using Entry = Held;
    // Follows the page's end by other means (deleted by its owner).
    void track(QWidget* page);
    void shown();
    void removeAt(int index);
    [[nodiscard]] int indexOf(const QWidget* page) const;
    // Moves the page at `index` to the top and shows it.
    void raiseAt(int index);
    // Shows each page's back arrows only where they can act.
    void updateBackButtons();

    QStackedWidget* m_stack = nullptr;
    QList<Entry> m_pages;
};

// An app bar's back arrow: Back on its stack, shown only while there is a page to go back to
// (a page opened from the sidebar, or a stack's only page, shows none).
class BackButton : public IconButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget* parent);
    // Shows or hides the arrow by where its page stands now.
    void follow();
};

} // namespace kelvarin
