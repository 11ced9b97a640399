/*
 * Turns the window's keys into actions on the page in front. The constructor binds the shortcuts
 * and installs an event filter for Enter; both ask mayAct() at the moment of the key, so a lock or
 * overlay that appears later is respected. Adding and searching find their target through
 * shownPage() each time, and so follow the navigation without keeping state of their own.
 */
#include "ui/shell/app_keys.h"

#include "security/app_lock.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/typing.h"
#include "ui/screens/screen.h"
#include "ui/screens/search_screen.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/catalog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <functional>

namespace kelvarin {

AppKeys::AppKeys(KelvarinApp& app)
    : QObject(&app)
    , m_app(app) {
    // Each shortcut works wherever the focus is in the window, and holding the key down runs the
    // action once.
    const auto bind = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, &m_app);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
            if (mayAct())
                action();
        });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { addTask(); });
    // A text field takes Q as a letter before any shortcut sees it; the check covers the others.
    bind(QKeySequence(Qt::Key_Q), [this] {
        if (!takesTyping(QApplication::focusWidget()))
            addTask();
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { search(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); });
    m_app.installEventFilter(this);
}

// A key reaches the window only when nothing on the way used it. Enter there presses the
// focused button, as Space does: buttons that are not a dialog's default ignore Enter.
bool AppKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_app && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // The keypad's Enter carries KeypadModifier, so that bit is masked out first: keypad Enter
        // passes, Ctrl+Enter does not. focusWidget() covers the whole application, hence the check
        // that the button lies in this window.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button && button->isEnabled() &&
            button->window() == &m_app && mayAct()) {
            // A held key clicks once, but its repeats are still consumed.
            if (!key->isAutoRepeat())
                button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// A catalog without a lock counts as unlocked.
bool AppKeys::mayAct() const {
    const Catalog& catalog = m_app.catalog();
    if (catalog.lock && catalog.lock->locked())
        return false;
    return m_app.overlays().top() == nullptr;
}

QWidget* AppKeys::shownPage(const KelvarinApp& app) {
    NavStack& root = app.navigator();
    // At depth 1 the stack holds the home shell alone; a second page covers it.
    if (root.depth() > 1)
        return root.top();
    HomeShell* home = app.home();
    if (!home)
        return nullptr;
    if (NavStack* pane = home->pane())
        return pane->top();
    return home->tabScreen(home->tabIndex());
}

void AppKeys::addTask() {
    QWidget* page = shownPage(m_app);
    if (!page)
        return;
    // A screen that offers adding opens the sheet itself, with its own defaults; other pages get
    // it with empty ones.
    if (auto* screen = qobject_cast<Screen*>(page); screen && screen->fields().showAdd) {
        screen->openQuickAdd();
        return;
    }
    if (auto open = Destinations::of(page).showQuickAdd)
        quiet(page, [open, page] { return open(page, QuickAddDefaults{}); });
}

void AppKeys::search() {
    QWidget* page = shownPage(m_app);
    // With search already in front no second page is pushed; selecting the text lets typing
    // replace it.
    if (auto* shown = qobject_cast<SearchScreen*>(page)) {
        shown->field()->setFocus(Qt::ShortcutFocusReason);
        shown->field()->selectAll();
        return;
    }
    // The stack nearest to the page is used, so in the wide layout search opens inside the pane.
    NavStack* stack = page ? NavStack::nearest(page) : nullptr;
    if (auto open = Destinations::of(&m_app).search; stack && open)
        stack->push(open);
}

void AppKeys::undo() {
    // The bar's button may carry another action, so it is pressed only when its text is exactly
    // "Undo".
    QPushButton* action = m_app.overlays().barAction();
    if (action && action->text() == QLatin1String("Undo"))
        action->click();
}

} // namespace kelvarin
