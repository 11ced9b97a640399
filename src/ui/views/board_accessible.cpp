/*
 * Turns the painted cards of a board column, which are no widgets of their own, into a tree that
 * assistive tools can walk: the list, its cards, and one check button under each card.
 * `installBoardAccessibility` registers a factory through which Qt obtains the list's interface
 * for a `BoardCards` widget. The list makes card interfaces on demand and a card makes its check
 * the same way; both are registered with `QAccessible` and remembered by id, so the maker also
 * deletes them. A card stores its task id and looks up its place at every call, and actions run
 * through the widget's `activate` and `focusCard`.
 */
#include "ui/views/board_accessible.h"

#include "ui/views/board_layout.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace kelvarin {

namespace {

// Takes a rectangle in viewport coordinates. An empty one stays a null rectangle instead of
// becoming a zero-sized one at some screen position.
QRect toGlobal(BoardCards* cards, const QRect& r) {
    return r.isEmpty() ? QRect() : QRect(cards->viewport()->mapToGlobal(r.topLeft()), r.size());
}

// One card, found by its task id: the interface outlives a rebuild that keeps the card.
class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccessible(BoardCards* cards, QString taskId)
        : m_cards(cards)
        , m_id(std::move(taskId)) {}
    ~CardAccessible() override {
        // An id of 0 means the check was never asked for. The check holds a plain pointer to this
        // card, so it has to go no later than the card does.
        if (m_check)
            QAccessible::deleteAccessibleInterface(m_check);
    }

    [[nodiscard]] BoardCards* cards() const { return m_cards; }
    [[nodiscard]] const QString& taskId() const { return m_id; }
    // Searched anew at every call, since a rebuild can move or remove the card. It is -1 once the
    // task has left the column or the widget is destroyed, and the other methods take that as
    // "nothing here".
    [[nodiscard]] int index() const { return m_cards ? m_cards->indexOf(m_id) : -1; }

    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_cards ? m_cards->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_cards ? QAccessible::queryAccessibleInterface(m_cards.data()) : nullptr;
    }
    QAccessibleInterface* child(int i) const override;
    int childCount() const override { return isValid() ? 1 : 0; }
    // Compares registered ids, so before the check has been made no interface can match. The cast
    // is there because `uniqueId` takes a non-const pointer.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return m_check && QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)) == m_check ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* check = child(0);
        return check && check->rect().contains(x, y) ? check : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        const int i = index();
        return t == QAccessible::Name && i >= 0 ? m_cards->card(i).title : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int i = index();
        return i < 0 ? QRect() : toGlobal(m_cards, m_cards->cardRect(i));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const int i = index();
        if (i < 0) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_cards->hasFocus() && m_cards->focusedIndex() == i;
        // A hidden column makes its cards invisible; a card merely scrolled out of the viewport is
        // offscreen and can still be reached.
        s.invisible = !m_cards->isVisible();
        s.offscreen = !m_cards->cardRect(i).intersects(m_cards->viewport()->rect());
        const TileModel m = m_cards->modelAt(i);
        s.selectable = m.inSelectionScope;
        s.selected = m.selected;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The result travels as `void*`, so the cast to the action base must happen here: with two
        // base classes its address differs from that of the object.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), toggleAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        const int i = index();
        if (i < 0)
            return;
        // Press and toggle take the same path as Return and Space. Setting the focus counts as
        // coming from the keyboard, so the card is scrolled into view and shows its ring.
        if (name == pressAction())
            m_cards->activate(i, TileZone::body);
        else if (name == toggleAction())
            m_cards->activate(i, TileZone::check);
        else if (name == setFocusAction())
            m_cards->focusCard(m_id, true);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction())
            return {QStringLiteral("Return")};
        if (name == toggleAction())
            return {QStringLiteral("Space")};
        return {};
    }

private:
    QPointer<BoardCards> m_cards;
    QString m_id;
    // Mutable because `child`, a const method, fills it at the first request.
    mutable QAccessible::Id m_check = 0;
};

// The check of one card: a button that completes or reopens the task.
class CheckAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit CheckAccessible(CardAccessible* card)
        : m_card(card) {}

    bool isValid() const override { return m_card->isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_card->window(); }
    QAccessibleInterface* parent() const override { return m_card; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const int i = m_card->index();
        return t == QAccessible::Name && i >= 0 ? m_card->cards()->modelAt(i).checkLabel() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int i = m_card->index();
        return i < 0 ? QRect() : toGlobal(m_card->cards(), m_card->cards()->zoneRect(i, TileZone::check));
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        // Validity and visibility are the card's. Focus and selection are cleared, because they
        // belong to the card and the check would otherwise report them a second time.
        QAccessible::State s = m_card->state();
        s.focusable = false;
        s.focused = false;
        s.selectable = false;
        s.selected = false;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (const int i = m_card->index(); i >= 0 && name == pressAction())
            m_card->cards()->activate(i, TileZone::check);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    CardAccessible* m_card;
};

// Defined down here because it creates a `CheckAccessible`, which must be a complete type by then.
QAccessibleInterface* CardAccessible::child(int i) const {
    if (i != 0 || !isValid())
        return nullptr;
    if (!m_check)
        m_check =
            QAccessible::registerAccessibleInterface(new CheckAccessible(const_cast<CardAccessible*>(this)));
    return QAccessible::accessibleInterface(m_check);
}

// The column's cards as a list; a card's interface is made when first asked for and kept by task id.
class CardsAccessible : public QAccessibleWidget {
public:
    explicit CardsAccessible(BoardCards* cards)
        : QAccessibleWidget(cards, QAccessible::List) {}
    ~CardsAccessible() override {
        // Deleting a card's interface deletes its check with it, so the ids held here are enough
        // to release the whole tree.
        for (const QAccessible::Id id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return cards()->cardCount(); }
    QAccessibleInterface* child(int i) const override {
        BoardCards* c = cards();
        if (i < 0 || i >= c->cardCount())
            return nullptr;
        const QString& id = c->card(i).id;
        if (const auto it = m_cards.constFind(id); it != m_cards.constEnd())
            return QAccessible::accessibleInterface(*it);
        // Pruning comes before the insertion, so the new entry is not part of the count and no
        // iterator into the hash is held across the erasing.
        prune();
        const QAccessible::Id made = QAccessible::registerAccessibleInterface(new CardAccessible(c, id));
        m_cards.insert(id, made);
        return QAccessible::accessibleInterface(made);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* card = dynamic_cast<const CardAccessible*>(child);
        // A check button fails the cast and gives -1: it is a child of its card, not of the list.
        return card && card->cards() == cards() ? card->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        BoardCards* c = cards();
        // The point arrives in screen coordinates. Between two cards `cardAt` gives -1, which
        // `child` turns into null.
        return child(c->cardAt(c->viewport()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface* focusChild() const override {
        BoardCards* c = cards();
        if (c->hasFocus() && c->focusedIndex() >= 0)
            return child(c->focusedIndex());
        return QAccessibleWidget::focusChild();
    }

private:
    [[nodiscard]] BoardCards* cards() const { return static_cast<BoardCards*>(widget()); }
    // Interfaces of cards gone from the column, dropped once they outnumber the cards shown.
    void prune() const {
        // With 10 cards shown, up to 2 * 10 + 16 = 36 interfaces are kept; the sweep starts at 37.
        // The slack spares a search through the column for each stored id whenever a card is new.
        if (m_cards.size() <= 2 * qsizetype(cards()->cardCount()) + 16)
            return;
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (cards()->indexOf(it.key()) < 0) {
                QAccessible::deleteAccessibleInterface(*it);
                it = m_cards.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable QHash<QString, QAccessible::Id> m_cards;
};

QAccessibleInterface* boardFactory(const QString& key, QObject* object) {
    // Qt may ask with the name of a base class too, so the key has to match exactly. Null leaves
    // the object to other factories.
    if (key == QLatin1String(BoardCards::staticMetaObject.className()))
        if (auto* cards = qobject_cast<BoardCards*>(object))
            return new CardsAccessible(cards);
    return nullptr;
}

} // namespace

void installBoardAccessibility() {
    // Every `BoardCards` constructor calls this; the static initialiser runs once, so the factory
    // is not installed again for each column.
    static const bool installed = [] {
        QAccessible::installFactory(boardFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kelvarin
