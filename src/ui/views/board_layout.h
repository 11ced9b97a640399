// The board layout of a task collection: one column per group side by side in a horizontally
// scrolling row, cards dragged between and within columns after a long press, and on a
// project's board grouped by section a last "Add section" column.
//
// `BoardLayout` is kept by the collection view across rebuilds and handed the new groups: it
// keeps the columns that still stand for the same group key (and with them their vertical
// scroll positions, an open column menu and a drag in progress) and the horizontal position.
// A column's cards and slots are painted with the task tile's painter, so a column of a
// thousand tasks builds and scrolls like a list; only the cards in view are laid out exactly.
// The keyboard moves a focused card through the columns (Tab into a column, arrows between
// cards and columns, Enter opens, Space completes); assistive tools see each card as a list
// item with its check as a button (board_accessible.h).
#pragma once

#include "core/view_options.h"
#include "data/tables/task_tables.h"
#include "ui/views/task_collection.h"
#include "ui/views/task_tile.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFrame>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kelvarin {

class DragEdgeScroll;
class TaskDropTarget;

inline constexpr int kBoardColumnWidth = 290; // the gap on its right included
inline constexpr int kBoardColumnGap = 12;
inline constexpr int kAddSectionColumnWidth = 200;
inline constexpr int kBoardSlotHeight = 8;
inline constexpr int kBoardSlotHoverHeight = 28;
inline constexpr int kBoardSlotMs = 100;

// What a drop on a board column writes besides the group: the group's new order when the board is
// sorted by hand, none otherwise. `position` is the slot that took the task (the number of cards
// above it) or none for the column's body, meaning the end. The task lands directly before the
// card that followed the slot; its own removal shifts that card up by one when it came from above.
[[nodiscard]] std::optional<QStringList> boardDropOrder(const QList<TaskGroup<Task>>& groups,
                                                        const GroupKey& key, const QString& taskId,
                                                        std::optional<int> position, bool manual);

// A slot's height: 8 px at rest, 28 px while a task hovers over it, moving between the two
// over 100 ms from wherever it stands.
class SlotHeight {
public:
    // True when the height has to move.
    bool setHovered(bool hovered);
    [[nodiscard]] bool hovered() const { return m_to == kBoardSlotHoverHeight; }
    [[nodiscard]] double now() const;
    [[nodiscard]] bool running() const;

private:
    double m_from = kBoardSlotHeight;
    double m_to = kBoardSlotHeight;
    QElapsedTimer m_clock;
};

// The cards of one column and, when sorted by hand and droppable, the slots before each card
// and after the last one. Cards behave as task tiles: a tap opens the task (or toggles it in an
// active selection), the check completes it, a 500 ms press drags it. One card is the focused
// one, kept by task id across rebuilds; it shows a ring only while the focus came by keyboard.
class BoardCards : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit BoardCards(QWidget* parent = nullptr);
    ~BoardCards() override;

    // Keeps the scroll position and the heights of cards whose task is unchanged. When only a few
    // cards were replaced by newer versions of their tasks, in place, only those are measured and
    // painted again (and the cards below one whose height changed).
    void setCards(const TaskList& tasks, bool slots, bool showProject, bool showDetails);

    [[nodiscard]] int cardCount() const { return int(m_tasks.size()); }
    [[nodiscard]] const Task& card(int index) const { return m_tasks.at(index); }
    [[nodiscard]] int indexOf(const QString& taskId) const;
    [[nodiscard]] bool hasSlots() const { return m_slots; }
    // Slots are numbered by the count of cards above them; 0..cardCount() when shown.
    [[nodiscard]] int slotCount() const {
        return m_slots && !m_tasks.isEmpty() ? int(m_tasks.size()) + 1 : 0;
    }
    // In viewport coordinates.
    [[nodiscard]] QRect cardRect(int index);
    [[nodiscard]] QRect slotRect(int slot);
    [[nodiscard]] QRect zoneRect(int index, TileZone zone);
    // The slot under a global position, or -1.
    [[nodiscard]] int slotAt(const QPoint& globalPos);
    [[nodiscard]] int hoveredSlot() const { return m_hoveredSlot; }
    void setHoveredSlot(int slot);
    [[nodiscard]] double slotHeight(int slot) const;
    [[nodiscard]] TileModel modelAt(int index) const;
    [[nodiscard]] DragEdgeScroll* edgeScroll() const { return m_edge; }
    // How many cards have an exact height (the rest are estimated until they come near view).
    [[nodiscard]] int measuredCards() const { return m_measured; }

    // The cards painted in the last paint (for measurements).
    [[nodiscard]] int paintedCards() const { return m_painted; }

    // The focused card's task id (kept while the column has no focus), and its index or -1.
    [[nodiscard]] const QString& focusedCard() const { return m_focusId; }
    [[nodiscard]] int focusedIndex() const;
    [[nodiscard]] bool showsFocusRing() const;
    // The focus came by keyboard (kept while the window is inactive).
    [[nodiscard]] bool focusedByKeyboard() const { return m_keyboardFocus; }
    // Makes the card the focused one, gives the column the focus and scrolls the card into view.
    void focusCard(const QString& taskId, bool byKeyboard);
    // What a tap on the card's zone does (the body opens, the check completes).
    void activate(int index, TileZone zone);
    // The card at a viewport position, or -1.
    [[nodiscard]] int cardAt(const QPoint& pos);

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void cardPainted(const QString& taskId);
    // Left (-1) or right (+1) was pressed on the card at `index`.
    void stepAcross(int direction, int index);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void replaceCards(const TaskList& tasks, const QList<qsizetype>& at);
    void followSelection();
    void announceCards();
    void invalidateHeights();
    void relayout();
    // Shown and inside the board's visible part (or on no board).
    [[nodiscard]] bool inView() const;
    // Measures the cards down to `bottom` (content coordinates) and places every item.
    void measureTo(int bottom);
    void place();
    void updateScrollRange();
    [[nodiscard]] int cardWidth() const;
    [[nodiscard]] int estimate() const;
    void setFocusedIndex(int index);
    void revealFocused();
    void announceFocus();
    [[nodiscard]] TileFlags flags() const;
    [[nodiscard]] Selection* selection() const;
    void press(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void release(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    TaskList m_tasks;
    bool m_slots = false;
    bool m_showProject = false;
    bool m_showDetails = false;

    // Per card: its measured height (-1 until measured) and its top; per slot its top.
    std::vector<int> m_heights;
    std::vector<int> m_cardTops;
    std::vector<int> m_slotTops;
    int m_contentHeight = 0;
    int m_measured = 0;
    int m_measuredWidth = -1;
    mutable int m_estimate = -1;

    QHash<int, SlotHeight> m_slotHeights; // slots away from rest or moving
    int m_hoveredSlot = -1;
    QTimer m_slotTick;

    DragEdgeScroll* m_edge;
    QPointer<Selection> m_followed;
    QTimer m_longPress;
    int m_pressCard = -1;
    TileZone m_pressZone = TileZone::none;
    QPoint m_pressPos;
    QPoint m_pressGlobal;
    bool m_pressUsed = false;
    bool m_checkDown = false;
    int m_painted = 0;
    QString m_focusId;
    bool m_keyboardFocus = false;
    // The task a tap opened last, until the focus comes back to the column.
    QString m_openedId;
};

// One board column: the header (the group's title, or "Tasks", and its count), the cards,
// "Drop a task here" when empty and, on a project's board where the group takes drops, "Add
// task". The column is a drop target only when its group takes drops.
class BoardColumn : public QFrame {
    Q_OBJECT
public:
    using OnDrop = std::function<void(const QString& taskId, std::optional<int> position)>;
    // Opens the column's menu beside `anchor` (section columns only).
    using OnMenu = std::function<void(QWidget* anchor, const QString& sectionId)>;

    BoardColumn(OnDrop onDrop, OnMenu onMenu, QWidget* parent = nullptr);

    void setGroup(const TaskGroup<Task>& group, bool manual, const std::optional<QString>& projectId,
                  bool showDetails);
    [[nodiscard]] const TaskGroup<Task>& group() const { return m_group; }
    [[nodiscard]] bool acceptsDrops() const { return m_group.key.acceptsDrops(); }
    [[nodiscard]] BoardCards* cards() const { return m_cards; }
    [[nodiscard]] QLabel* title() const { return m_title; }
    [[nodiscard]] QLabel* count() const { return m_count; }
    [[nodiscard]] QLabel* emptyText() const { return m_empty; }
    [[nodiscard]] QPushButton* addTask() const { return m_addTask; }
    [[nodiscard]] QToolButton* menuButton() const { return m_menu; }
    [[nodiscard]] TaskDropTarget* dropTarget() const { return m_target; }
    [[nodiscard]] bool isDropHovered() const;

    // The drag in progress moved: the hovered slot and the column's own edge scrolling follow.
    void followDrag(const QPoint& globalPos);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openQuickAdd();

    TaskGroup<Task> m_group;
    bool m_manual = false;
    std::optional<QString> m_projectId;
    bool m_showDetails = false;
    bool m_hasGroup = false;
    OnDrop m_onDrop;
    OnMenu m_onMenu;
    QLabel* m_title;
    QLabel* m_count;
    QToolButton* m_menu;
    BoardCards* m_cards;
    QLabel* m_empty;
    QPushButton* m_addTask;
    TaskDropTarget* m_target;
};

class BoardLayout : public QWidget {
    Q_OBJECT
public:
    explicit BoardLayout(QWidget* parent = nullptr);

    void setCollection(const TaskCollection& collection, const QList<TaskGroup<Task>>& groups);

    [[nodiscard]] const TaskCollection& collection() const { return m_collection; }
    [[nodiscard]] const QList<TaskGroup<Task>>& groups() const { return m_groups; }
    [[nodiscard]] Grouping grouping() const { return m_collection.grouping(); }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }
    [[nodiscard]] DragEdgeScroll* edgeScroll() const { return m_edge; }
    // A new board's columns beyond the window's right edge join right after its first frame.
    [[nodiscard]] const QList<BoardColumn*>& columns() const { return m_columns; }
    [[nodiscard]] BoardColumn* column(const GroupKey& key) const;
    // The "Add section" column, or nullptr while it is not shown.
    [[nodiscard]] QWidget* addSectionColumn() const;

    // A column's drop: the task goes to the slot `position` or, with none, to the end.
    QFuture<void> drop(const GroupKey& key, const QString& taskId, std::optional<int> position);
    // Asks "New section" and creates the section.
    void addSection();

private:
    void openColumnMenu(QWidget* anchor, const QString& sectionId);
    void followDrag(bool active);
    // Focus to the nearest column in `direction` that has cards, on the card at `index` there
    // (or its last).
    void focusAcross(BoardCards* from, int direction, int index);
    void orderTabs();

    TaskCollection m_collection;
    QList<TaskGroup<Task>> m_groups;
    QScrollArea* m_scroll;
    DragEdgeScroll* m_edge;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QList<BoardColumn*> m_columns;
    QWidget* m_addSection;
    QPushButton* m_addSectionButton;
    QWidget* m_pending;
    QTimer m_buildRest;
    QMetaObject::Connection m_dragMoves;
};

} // namespace kelvarin
