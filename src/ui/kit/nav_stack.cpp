/*
 * Keeps pages in the list m_pages, last entry on top, and holds the same pages in a QStackedWidget
 * that shows one of them. The order lives in m_pages alone: raising a page moves its entry but not
 * its place in the QStackedWidget. Push, pop and moves between stacks end by making the last entry
 * current, refreshing the back arrows and emitting topChanged. A page that dies on its own is
 * caught through its destroyed signal, so code that removes a page on purpose disconnects that
 * signal first. Stacks can nest, and a Back that one stack cannot use travels outward as an
 * ignored event.
 */
#include "ui/kit/nav_stack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace kelvarin {

NavStack::NavStack(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

NavStack::~NavStack() {
    // Qt deletes the pages only after this object is no NavStack any more: their destroyed
    // handlers must not reach it then.
    for (const Entry& e : std::as_const(m_pages))
        if (e.page)
            disconnect(e.page, &QObject::destroyed, this, nullptr);
    // Callers waiting for their page learn that it is gone, newest first.
    while (!m_pages.isEmpty()) {
        // The entry leaves the list before its callback runs, so a callback that asks for the
        // depth or the top no longer counts it.
        Entry e = m_pages.takeLast();
        if (e.onPopped)
            e.onPopped();
    }
}

QWidget* NavStack::push(const PageBuilder& builder, std::function<void()> onPopped) {
    if (!builder)
        return nullptr;
    // Both are read before the builder runs, because building a page may itself move the focus.
    QWidget* covered = top();
    QWidget* focused = QApplication::focusWidget();
    QWidget* page = builder(m_stack);
    if (!page)
        return nullptr;
    // The new entry is not appended yet, so last() is still the covered page.
    if (covered && focused && covered->isAncestorOf(focused))
        m_pages.last().focusBefore = focused;
    m_stack->addWidget(page);
    m_pages.append(Entry{page, std::move(onPopped), nullptr});
    m_stack->setCurrentWidget(page);
    track(page);
    // A stack that is not on screen leaves the focus where it is.
    if (isVisible())
        page->setFocus(Qt::OtherFocusReason);
    updateBackButtons();
    Q_EMIT topChanged(page);
    return page;
}

void NavStack::track(QWidget* page) {
    // A page removed by other means (deleted by its owner) leaves the stack too.
    connect(page, &QObject::destroyed, this, [this](QObject* gone) {
        for (int i = 0; i < m_pages.size(); ++i) {
            // The QPointer may already be cleared when destroyed arrives, so an empty entry counts
            // as the page that went. One signal takes out one entry.
            if (m_pages[i].page.isNull() || m_pages[i].page == gone) {
                Entry e = m_pages.takeAt(i);
                if (e.onPopped)
                    e.onPopped();
                break;
            }
        }
        updateBackButtons();
        Q_EMIT topChanged(top());
    });
}

QList<NavStack::Held> NavStack::take(int from) {
    QList<Held> out;
    from = std::max(0, from);
    // Taking at the same index again and again keeps the order: with five pages and from = 3, the
    // old pages 3 and 4 come out in that order.
    while (m_pages.size() > from) {
        Entry e = m_pages.takeAt(from);
        if (!e.page)
            continue;
        // From here on the page's end is no longer this stack's concern. removeWidget leaves the
        // page a child of m_stack, so it has to be adopted elsewhere before this stack is
        // destroyed.
        disconnect(e.page, &QObject::destroyed, this, nullptr);
        m_stack->removeWidget(e.page);
        e.page->hide();
        out.append(std::move(e));
    }
    shown();
    return out;
}

void NavStack::adopt(QList<Held> pages, int at) {
    // An index out of range, the default -1 included, means the top.
    if (at < 0 || at > m_pages.size())
        at = int(m_pages.size());
    for (Held& h : pages) {
        if (!h.page)
            continue;
        QWidget* page = h.page;
        m_stack->addWidget(page);
        // take() cut the old stack's connection, so this stack makes its own.
        track(page);
        m_pages.insert(at++, std::move(h));
    }
    shown();
}

// After pages came or went other than by push and pop: the top shows, and the arrows follow.
void NavStack::shown() {
    if (QWidget* t = top())
        m_stack->setCurrentWidget(t);
    updateBackButtons();
    Q_EMIT topChanged(top());
}

void NavStack::updateBackButtons() {
    for (const Entry& e : std::as_const(m_pages)) {
        if (!e.page)
            continue;
        // The search is recursive and also reaches arrows in stacks nested on the page; each one
        // asks its own nearest stack.
        for (BackButton* b : e.page->findChildren<BackButton*>())
            b->follow();
    }
}

bool NavStack::canGoBack(const QWidget* widget) {
    const NavStack* stack = nearest(widget);
    if (!stack)
        return false;
    // Starts at 1 because the page at index 0 has nothing below it to go back to.
    for (int i = 1; i < stack->m_pages.size(); ++i) {
        const QWidget* page = stack->m_pages[i].page;
        if (page && (page == widget || page->isAncestorOf(widget)))
            return true;
    }
    return false;
}

void NavStack::removeAt(int index) {
    Entry e = m_pages.takeAt(index);
    if (e.page) {
        // Without this the later deletion would reach the handler from track() and look for an
        // entry that is already gone.
        disconnect(e.page, &QObject::destroyed, this, nullptr);
        m_stack->removeWidget(e.page);
        // Deferred, because Back is often pressed on a button of this very page, whose click
        // handler is still running.
        e.page->deleteLater();
        e.page->hide();
    }
    if (e.onPopped)
        e.onPopped();
}

QWidget* NavStack::pushOnce(const QString& key, const PageBuilder& builder, std::function<void()> onPopped) {
    if (QWidget* shown = findPage(this, key)) {
        // The search starts at the parent because nearest() would return the page itself if the
        // page were a stack.
        NavStack* stack = nearest(shown->parentWidget());
        const int i = stack ? stack->indexOf(shown) : -1;
        if (i >= 0) {
            if (onPopped) {
                std::function<void()>& before = stack->m_pages[i].onPopped;
                // The page leaves only once, so the waiting callbacks are chained: the earlier
                // caller hears first, then the new one.
                before = [first = std::move(before), then = std::move(onPopped)] {
                    if (first)
                        first();
                    then();
                };
            }
            bringForward(shown);
            return shown;
        }
    }
    QWidget* page = push(builder, std::move(onPopped));
    // A page that its builder has already named keeps that name.
    if (page && page->property(kPageKey).toString().isEmpty())
        page->setProperty(kPageKey, key);
    return page;
}

int NavStack::indexOf(const QWidget* page) const {
    for (int i = 0; i < m_pages.size(); ++i) {
        if (page && m_pages[i].page == page)
            return i;
    }
    return -1;
}

void NavStack::raiseAt(int index) {
    const int last = int(m_pages.size()) - 1;
    if (index < last) {
        QWidget* focused = QApplication::focusWidget();
        if (QWidget* covered = top(); covered && focused && covered->isAncestorOf(focused))
            m_pages.last().focusBefore = focused;
        // Example: raising index 1 of A, B, C, D gives A, C, D, B.
        m_pages.append(m_pages.takeAt(index));
    }
    QWidget* page = top();
    m_stack->setCurrentWidget(page);
    if (isVisible()) {
        // The remembered widget is used up here. It gets the focus only if it is still on the
        // page, visible and enabled; a page that was already on top otherwise keeps the focus as
        // it is.
        QWidget* before = std::exchange(m_pages.last().focusBefore, nullptr);
        if (before && page->isAncestorOf(before) && before->isVisible() && before->isEnabled())
            before->setFocus(Qt::OtherFocusReason);
        else if (index < last)
            page->setFocus(Qt::OtherFocusReason);
    }
    updateBackButtons();
    if (index < last)
        Q_EMIT topChanged(page);
}

QWidget* NavStack::findPage(const QWidget* widget, const QString& key) {
    if (!widget || key.isEmpty())
        return nullptr;
    QWidget* window = widget->window();
    QList<NavStack*> stacks = window->findChildren<NavStack*>();
    // findChildren leaves out the window itself, which may be a stack too.
    if (auto* self = qobject_cast<NavStack*>(window))
        stacks.prepend(self);
    for (const NavStack* stack : std::as_const(stacks)) {
        for (const Entry& e : stack->m_pages) {
            if (e.page && e.page->property(kPageKey).toString() == key)
                return e.page;
        }
    }
    return nullptr;
}

bool NavStack::bringForward(QWidget* page) {
    NavStack* stack = page ? nearest(page->parentWidget()) : nullptr;
    const int i = stack ? stack->indexOf(page) : -1;
    if (i < 0)
        return false;
    stack->raiseAt(i);
    bool uncovered = false;
    // The stacks around this one go back to what holds it (a home page is never moved up).
    for (NavStack* inner = stack; NavStack* outer = nearest(inner->parentWidget()); inner = outer) {
        int holder = -1;
        for (int k = 0; k < outer->m_pages.size() && holder < 0; ++k) {
            if (outer->m_pages[k].page && outer->m_pages[k].page->isAncestorOf(inner))
                holder = k;
        }
        if (holder < 0)
            break;
        // Example: if the inner stack sits on page 1 of four, pages 3 and 2 are popped and their
        // callbacks run.
        while (outer->m_pages.size() - 1 > holder && outer->pop())
            uncovered = true;
    }
    // Each pop gave the focus to a page of the outer stack, so it is brought back to the page
    // asked for.
    if (uncovered && page->isVisible())
        page->setFocus(Qt::OtherFocusReason);
    return true;
}

bool NavStack::pop() {
    if (m_pages.size() <= 1)
        return false;
    removeAt(int(m_pages.size()) - 1);
    if (QWidget* t = top()) {
        m_stack->setCurrentWidget(t);
        QWidget* before = std::exchange(m_pages.last().focusBefore, nullptr);
        if (before && t->isAncestorOf(before) && before->isVisible() && before->isEnabled())
            before->setFocus(Qt::OtherFocusReason);
        else
            t->setFocus(Qt::OtherFocusReason);
    }
    updateBackButtons();
    Q_EMIT topChanged(top());
    return true;
}

QWidget* NavStack::replaceAll(const PageBuilder& builder) {
    // Pushing first means that a builder giving no page leaves the old pages untouched, and that
    // the stack is not empty in between.
    QWidget* page = push(builder);
    if (!page)
        return nullptr;
    while (m_pages.size() > 1)
        removeAt(0);
    updateBackButtons();
    Q_EMIT topChanged(page);
    return page;
}

bool NavStack::back() {
    // The cast goes across classes, since BackHandler is no QObject; an empty stack gives a null
    // handler and falls through to pop().
    if (auto* handler = dynamic_cast<BackHandler*>(top()); handler && handler->handleBack())
        return true;
    return pop();
}

QWidget* NavStack::top() const {
    return m_pages.isEmpty() ? nullptr : m_pages.last().page.data();
}

QList<QWidget*> NavStack::pages() const {
    QList<QWidget*> out;
    for (const Entry& e : m_pages)
        out.append(e.page);
    return out;
}

NavStack* NavStack::nearest(const QWidget* widget) {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* s = qobject_cast<NavStack*>(w))
            return s;
    }
    return nullptr;
}

QWidget* NavStack::pageOf(QWidget* widget) {
    if (!widget)
        return nullptr;
    // A stack is not on one of its own pages, so when widget is a stack the first round finds
    // nothing and the search moves to the enclosing one.
    for (NavStack* stack = nearest(widget); stack; stack = nearest(stack->parentWidget())) {
        for (QWidget* page : stack->pages()) {
            if (page && (page == widget || page->isAncestorOf(widget)))
                return page;
        }
    }
    return widget->window();
}

void NavStack::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && back()) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Back && back()) {
        event->accept();
        return;
    }
    // Ignored events go on to the parent widgets, which is how an enclosing stack gets its turn.
    event->ignore();
}

void NavStack::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton && back()) {
        event->accept();
        return;
    }
    event->ignore();
}

BackButton::BackButton(QWidget* parent)
    : IconButton(Icon::back, QStringLiteral("Back"), parent) {
    // The stack is looked up at each click, because the page may have been adopted by another one
    // since.
    connect(this, &QToolButton::clicked, this, [this] {
        if (NavStack* stack = NavStack::nearest(this))
            stack->back();
    });
    // Pages often build their bar before the stack holds them: look again once it does.
    QTimer::singleShot(0, this, &BackButton::follow);
}

void BackButton::follow() {
    setVisible(NavStack::canGoBack(this));
}

} // namespace kelvarin
