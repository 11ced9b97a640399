/*
 * Lays out, paints and drives a board: a row of columns that scrolls sideways, each with its own
 * scrolling list of painted cards. `BoardLayout::setCollection` matches groups to existing columns
 * by key, `BoardColumn::setGroup` updates header, buttons and cards, and `BoardCards::setCards`
 * keeps the heights that still hold. `measureTo` turns heights into positions, which painting, hit
 * tests and scrolling all read, so a change of cards, width or slots must be followed by
 * `relayout`. Cards are measured near the view and estimated elsewhere. During a drag the layout
 * passes pointer moves to the columns, which open slots; a drop returns through the layout to the
 * repository.
 */
#include "ui/views/board_layout.h"

#include "core/clock.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/task_drop_target.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/typing.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/board_accessible.h"
#include "ui/views/task_drag.h"
#include "ui/views/task_tree.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvarin {

// Returns the group's whole new order of ids with the task at its dropped place, or nothing when
// the order is not manual. `position` is a slot counted with the task still in the list; without
// one the task goes last. A key that matches no group gives a list of just this task.
std::optional<QStringList> boardDropOrder(const QList<TaskGroup<Task>>& groups, const GroupKey& key,
                                          const QString& taskId, std::optional<int> position, bool manual) {
    if (!manual)
        return std::nullopt;
    QStringList order;
    for (const TaskGroup<Task>& g : groups) {
        if (!(g.key == key))
            continue;
        order.reserve(g.tasks.size() + 1);
        for (const Task& t : g.tasks)
            order.append(t.id);
        break;
    }
    // Looked up before the removal, because the shift below depends on the old place. With a, b,
    // c, d and a dropped on slot 3 (above d), removal leaves b, c, d and the target drops from 3
    // to 2, giving b, c, a, d.
    const qsizetype from = order.indexOf(taskId);
    order.removeAll(taskId);
    qsizetype at = order.size();
    if (position) {
        at = *position;
        if (from >= 0 && from < *position)
            --at;
    }
    // The groups may hold fewer cards by now than when the slot was hit, so the place is clamped
    // to the list.
    order.insert(std::clamp<qsizetype>(at, 0, order.size()), taskId);
    return order;
}

// ---- SlotHeight

bool SlotHeight::setHovered(bool hovered) {
    // Returns whether the target changed, which tells the caller that an animation has to run.
    const double target = hovered ? kBoardSlotHoverHeight : kBoardSlotHeight;
    if (target == m_to)
        return false;
    // The present height is read before the target and the clock change. A slot that turns round
    // halfway through opening therefore closes from where it stands, without a jump.
    m_from = now();
    m_to = target;
    m_clock.start();
    return true;
}

// Moves linearly between the two heights: after a quarter of `kBoardSlotMs` a quarter of the way
// is done. At rest it is exactly the target.
double SlotHeight::now() const {
    if (!running())
        return m_to;
    return m_from + (m_to - m_from) * (double(m_clock.elapsed()) / kBoardSlotMs);
}

bool SlotHeight::running() const {
    // A clock that was never started is invalid, so a new slot counts as at rest.
    return m_clock.isValid() && m_clock.elapsed() < kBoardSlotMs;
}

namespace {

constexpr int kCardGap = 8; // between cards of a board without slots
constexpr int kCardRadius = 8;
constexpr int kColumnRadius = 12;
constexpr int kMeasureAhead = 400; // cards measured below the view, so a scroll step finds them ready
// More cards than this replaced at once are taken as a new list.
constexpr qsizetype kMaxReplacedCards = 32;

QColor cardColor(const ColorScheme& scheme) {
    return scheme.isDark() ? scheme.surfaceContainerHighest : scheme.surfaceContainerLowest;
}

// A label that elides its one line at its width; `text()` stays whole.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent)
        : QLabel(parent) {
        // Plain text keeps a title with angle brackets or other markup from being rendered as rich
        // text.
        setTextFormat(Qt::PlainText);
        // The ignored width lets the layout make the label narrower than its text; otherwise a
        // long title would claim its full width and there would be nothing to elide.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
    }
};

} // namespace

// ---- BoardCards

BoardCards::BoardCards(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_edge(new DragEdgeScroll(this, Qt::Vertical)) {
    setObjectName(QStringLiteral("boardCards"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    verticalScrollBar()->setSingleStep(24);
    setFocusPolicy(Qt::StrongFocus);
    installBoardAccessibility();
    // The board feeds this scroller only while the pointer is over this column; kept out of
    // the scrollers that the drag controller gathers around its source.
    auto* holder = new QObject(this);
    m_edge->setParent(holder);

    // About 60 steps a second. `setHoveredSlot` starts the timer, and it stops itself once no slot
    // is moving.
    m_slotTick.setInterval(16);
    connect(&m_slotTick, &QTimer::timeout, this, [this] {
        bool running = false;
        // A closed slot at rest is erased, so that an empty map means "all slots at their normal
        // height". A fully open hovered slot stays in the map, since its height still differs.
        for (auto it = m_slotHeights.begin(); it != m_slotHeights.end();) {
            if (it->running()) {
                running = true;
                ++it;
            } else if (!it->hovered()) {
                it = m_slotHeights.erase(it);
            } else {
                ++it;
            }
        }
        if (!running)
            m_slotTick.stop();
        // Runs on the last tick too, after the timer was stopped, so that the final heights are
        // laid out and painted.
        relayout();
        viewport()->update();
    });

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // The cards may have been replaced during the wait, so the pressed index is checked again.
        if (m_pressCard < 0 || m_pressCard >= m_tasks.size())
            return;
        // Marks the press as spent, so `release` does not also take it for a tap.
        m_pressUsed = true;
        const TileModel m = modelAt(m_pressCard);
        const TreeRow row{m_tasks[m_pressCard]};
        if (!m.longPressDrag) {
            longPressTile(this, row, m, flags());
            return;
        }
        // The grab point is relative to the card's top left corner, while the start point of the
        // drag is in screen coordinates.
        const QPoint grab = m_pressPos - cardRect(m_pressCard).topLeft();
        if (TaskDragController* drag = TaskDragController::start(this, row.task, m_pressGlobal, grab, true))
            connect(drag, &TaskDragController::ended, viewport(), [this] { viewport()->update(); });
        viewport()->update();
    });

    followTileInputs(this, [this] {
        // The inputs are part of what a tile is measured from, so earlier heights no longer count
        // once they change.
        invalidateHeights();
        relayout();
        viewport()->update();
    });
}

BoardCards::~BoardCards() = default;

// Tries the cheap ways out first: the same shared list, then a few cards replaced in place, then
// equal contents. Only after those is the column rebuilt, carrying over the heights, the focus by
// task id and, where they still apply, the slots.
void BoardCards::setCards(const TaskList& tasks, bool slots, bool showProject, bool showDetails) {
    const bool sameFlags = slots == m_slots && showProject == m_showProject && showDetails == m_showDetails;
    if (sameFlags && tasks.isSharedWith(m_tasks))
        return;
    // A write that changed a few cards and moved none (a new title, say): those cards are
    // measured and painted again, the rest of the column stays as it stands.
    if (sameFlags) {
        if (const std::optional<QList<qsizetype>> at = replacedRows(m_tasks, tasks, kMaxReplacedCards)) {
            // Equal ids at the replaced rows show that no card gave its place to another.
            // Otherwise the rebuild below has to run, which matches heights by id.
            bool sameTasks = true;
            for (const qsizetype i : *at)
                sameTasks = sameTasks && m_tasks.at(i).id == tasks.at(i).id;
            if (sameTasks) {
                replaceCards(tasks, *at);
                return;
            }
        }
    }
    if (sameFlags && tasks == m_tasks)
        return;
    const int focusedBefore = focusedIndex();
    // Turning slots on or off moves cards but does not change their height, so it is left out here
    // and the measured heights survive it.
    const bool flagsChanged = showProject != m_showProject || showDetails != m_showDetails;
    // Heights stay for the cards whose task is unchanged.
    QHash<QString, int> kept;
    if (!flagsChanged)
        for (qsizetype i = 0; i < m_tasks.size(); ++i)
            if (m_heights[size_t(i)] >= 0)
                kept.insert(m_tasks[i].id, int(i));
    std::vector<int> heights(size_t(tasks.size()), -1);
    m_measured = 0;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const auto it = kept.constFind(tasks[i].id);
        // The id finds the old row, but the height is taken over only if the whole task is equal:
        // a longer title may wrap differently. `m_tasks` must still be the old list here.
        if (it != kept.constEnd() && m_tasks[*it] == tasks[i]) {
            heights[size_t(i)] = m_heights[size_t(*it)];
            ++m_measured;
        }
    }
    // Slot heights are kept by index. With another number of cards an index can mean a different
    // gap, so open slots and the hovered one are forgotten.
    if (slots != m_slots || tasks.size() != m_tasks.size()) {
        m_slotHeights.clear();
        m_hoveredSlot = -1;
    }
    m_tasks = tasks;
    m_heights = std::move(heights);
    m_slots = slots;
    m_showProject = showProject;
    m_showDetails = showDetails;
    followSelection();
    relayout();
    viewport()->update();
    announceCards();
    // The focused card stays in view when the rebuild moved it.
    if (const int focused = focusedIndex(); focused >= 0 && focused != focusedBefore && hasFocus())
        revealFocused();
}

// Expects both lists to have the same size and the same ids at the rows in `at`. Only rows whose
// task really differs are measured again.
void BoardCards::replaceCards(const TaskList& tasks, const QList<qsizetype>& at) {
    std::vector<int> before;
    before.reserve(size_t(at.size()));
    QList<qsizetype> changed;
    for (const qsizetype i : at) {
        if (m_tasks.at(i) == tasks.at(i))
            continue;
        changed.append(i);
        int& h = m_heights[size_t(i)];
        // The old height is kept for the comparison after `relayout`. `m_measured` counts the
        // heights that are known, so it goes down with each one that is reset.
        before.push_back(h);
        if (h >= 0) {
            h = -1;
            --m_measured;
        }
    }
    m_tasks = tasks;
    // Rows can be listed although their tasks are equal; the new list is then taken over without
    // any layout or painting.
    if (changed.isEmpty())
        return;
    followSelection();
    relayout();
    // Cards below a card whose height changed have moved: they are painted again too.
    const int viewH = viewport()->height();
    for (qsizetype k = 0; k < changed.size(); ++k) {
        const int i = int(changed[k]);
        const QRect r = cardRect(i);
        if (r.top() >= viewH)
            continue;
        // One changed height repaints everything from that card to the bottom, and the loop ends
        // there. A card starting at -40 repaints from 0. The rest of the changed cards are covered
        // only if they lie lower, so `at` has to be in ascending order.
        if (m_heights[size_t(i)] != before[size_t(k)]) {
            const int top = std::max(0, r.top());
            viewport()->update(QRect(0, top, viewport()->width(), viewH - top));
            break;
        }
        if (r.bottom() >= 0)
            viewport()->update(r);
    }
    announceCards();
}

// The selection comes from the scope around this widget and can be another one after a rebuild.
// The old connection is dropped first, or the column would also repaint for a selection it no
// longer shows.
void BoardCards::followSelection() {
    Selection* s = selection();
    if (s == m_followed)
        return;
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = s;
    if (s)
        connect(s, &Selection::changed, this, [this] { viewport()->update(); });
}

void BoardCards::announceCards() {
    // Assistive tools read the cards anew (names, order, count).
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
}

int BoardCards::indexOf(const QString& taskId) const {
    for (qsizetype i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].id == taskId)
            return int(i);
    return -1;
}

Selection* BoardCards::selection() const {
    return SelectionScope::maybeOf(this);
}

int BoardCards::focusedIndex() const {
    // The focus is kept as a task id, so it follows its card through a reordering. It is -1 when
    // that task is no longer in the column.
    return m_focusId.isEmpty() ? -1 : indexOf(m_focusId);
}

bool BoardCards::showsFocusRing() const {
    return m_keyboardFocus && hasFocus() && focusedIndex() >= 0;
}

void BoardCards::focusCard(const QString& taskId, bool byKeyboard) {
    // Flag and id are set before `setFocus`, because `focusInEvent` runs from that call and reads
    // both. It also announces the card, so `announceFocus` is called directly only when the column
    // had the focus already.
    m_keyboardFocus = byKeyboard;
    const bool moved = taskId != m_focusId;
    m_focusId = taskId;
    if (!hasFocus())
        setFocus(byKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    else if (moved)
        announceFocus();
    // A click leaves the column where it is: the pressed card is in view and may start a drag.
    if (byKeyboard)
        revealFocused();
    viewport()->update();
}

void BoardCards::setFocusedIndex(int index) {
    if (index < 0 || index >= m_tasks.size())
        return;
    focusCard(m_tasks[index].id, true);
}

void BoardCards::revealFocused() {
    const int index = focusedIndex();
    if (index < 0)
        return;
    // The slot above belongs to the card's room, so a drop place next to it shows too.
    const int margin = m_slots ? kBoardSlotHeight : kCardGap;
    const QRect r = cardRect(index);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by just what is missing: with a margin of 8 and the card's top at 5, the bar goes
    // back by 3. Scrolling down stops where the card's top reaches the margin, so a card taller
    // than the view shows its beginning.
    if (r.top() - margin < 0)
        bar->setValue(bar->value() + r.top() - margin);
    else if (r.bottom() + margin > viewport()->height())
        bar->setValue(bar->value() + std::min(r.top() - margin, r.bottom() + margin - viewport()->height()));
    // The column itself may be partly outside the board, so the nearest scroll area around it is
    // moved as well, sideways with room for the gap.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(this, kBoardColumnGap + 8, 0);
            break;
        }
    }
}

void BoardCards::announceFocus() {
    const int index = focusedIndex();
    if (!QAccessible::isActive() || index < 0 || !hasFocus())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    // Asking for the child creates the card's interface if there is none yet. The count is checked
    // first, as `child` gives null beyond it.
    if (!list || index >= list->childCount())
        return;
    QAccessibleEvent focus(list->child(index), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void BoardCards::activate(int index, TileZone zone) {
    if (index < 0 || index >= m_tasks.size())
        return;
    const TreeRow row{m_tasks[index]}; // the tap may rebuild the cards
    tapTile(this, zone, row, modelAt(index));
}

bool BoardCards::event(QEvent* event) {
    // The board's own keys win over shortcuts of the window while a card has the focus.
    if (claimsPlainKey(event, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Return,
                               Qt::Key_Enter, Qt::Key_Space}))
        return true;
    return QAbstractScrollArea::event(event);
}

void BoardCards::keyPressEvent(QKeyEvent* event) {
    // Keys with a modifier are left to the base class; the keypad flag does not count, so the
    // arrows and Enter there work too. An empty column has nothing to move through.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || m_tasks.isEmpty())
        return QAbstractScrollArea::keyPressEvent(event);
    const int index = focusedIndex();
    const int last = int(m_tasks.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        // Without a focused card both Up and Down go to the first one. At either end the focus
        // stays put instead of wrapping.
        setFocusedIndex(index < 0 ? 0 : std::max(0, index - 1));
        break;
    case Qt::Key_Down:
        setFocusedIndex(index < 0 ? 0 : std::min(last, index + 1));
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_keyboardFocus = true;
        viewport()->update();
        // The row goes along, so that the neighbouring column can take the focus at the same
        // height; without a focused card it is 0. `BoardLayout::focusAcross` receives it.
        Q_EMIT stepAcross(event->key() == Qt::Key_Left ? -1 : 1, std::max(0, index));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key acts once, as one click would.
        if (!event->isAutoRepeat() && index >= 0) {
            m_keyboardFocus = true;
            activate(index, event->key() == Qt::Key_Space ? TileZone::check : TileZone::body);
        }
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

void BoardCards::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_keyboardFocus = true;
    else if (event->reason() == Qt::MouseFocusReason)
        m_keyboardFocus = false;
    // Back from the task a tap opened: the keys go on from its card, and the card shows it.
    const QString opened = std::exchange(m_openedId, QString());
    if (event->reason() == Qt::OtherFocusReason && indexOf(opened) >= 0) {
        m_focusId = opened;
        m_keyboardFocus = true;
    }
    // The remembered card may have left the column; the first one takes over, so that the keys
    // have a starting point.
    if (focusedIndex() < 0 && !m_tasks.isEmpty())
        m_focusId = m_tasks.first().id;
    if (m_keyboardFocus)
        revealFocused();
    announceFocus();
    viewport()->update();
}

void BoardCards::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

TileFlags BoardCards::flags() const {
    return TileFlags{m_showProject, m_showDetails, true, false};
}

TileModel BoardCards::modelAt(int index) const {
    // Built afresh at each call from the current inputs, selection and time, so callers should not
    // hold on to it across a change. The index must be valid, since `at` does not tolerate one out
    // of range.
    return tileModel(TreeRow{m_tasks.at(index)}, flags(), tileInputsFor(this), selection(), Clock::now());
}

int BoardCards::cardWidth() const {
    // The floor of 120 keeps tiles from being measured at a width near zero before the column has
    // its real size.
    return std::max(120, viewport()->width());
}

int BoardCards::estimate() const {
    // The height of a tile with a short title stands in for every card not yet measured. It is
    // worked out once and kept until `invalidateHeights` clears it along with the real heights.
    if (m_estimate < 0) {
        TileModel m;
        m.title = QStringLiteral("Task");
        m_estimate = tileHeight(m, cardWidth(), font());
    }
    return m_estimate;
}

void BoardCards::invalidateHeights() {
    std::fill(m_heights.begin(), m_heights.end(), -1);
    m_measured = 0;
    m_estimate = -1;
}

double BoardCards::slotHeight(int slot) const {
    const auto it = m_slotHeights.constFind(slot);
    // Slots without an entry are at rest; the map holds just those that have moved.
    return it == m_slotHeights.constEnd() ? double(kBoardSlotHeight) : it->now();
}

// Walks all cards once to set every card top, slot top and the content height, in content
// coordinates. It measures an unknown card only if it starts at or above `bottom`; others count
// with the estimate. Without slots, heights 40 and 56 give tops 0 and 48, and a third card starts
// at 48 + 56 + 8 = 112.
void BoardCards::measureTo(int bottom) {
    // A new width can wrap titles differently, so every height is void. This check must come
    // before any height is read.
    if (m_measuredWidth != cardWidth()) {
        invalidateHeights();
        m_measuredWidth = cardWidth();
    }
    const qsizetype n = m_tasks.size();
    m_cardTops.resize(size_t(n));
    m_slotTops.resize(size_t(slotCount()));
    // Fetched when the first card needs measuring and reused for the rest, so a pass that only
    // moves positions, as in each step of a slot's animation, does not pay for them.
    std::optional<TileInputs> inputs;
    Selection* sel = nullptr;
    QDateTime now;
    const int width = cardWidth();
    const int guess = estimate();
    const bool resting = m_slotHeights.isEmpty();
    int y = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (m_slots) {
            m_slotTops[size_t(i)] = y;
            y += resting ? kBoardSlotHeight : int(std::lround(slotHeight(int(i))));
        } else if (i > 0) {
            y += kCardGap;
        }
        m_cardTops[size_t(i)] = y;
        int& h = m_heights[size_t(i)];
        if (h < 0 && y <= bottom) {
            if (!inputs) {
                inputs = tileInputsFor(this);
                sel = selection();
                now = Clock::now();
            }
            h = tileHeight(tileModel(TreeRow{m_tasks[i]}, flags(), *inputs, sel, now), width, font());
            ++m_measured;
        }
        y += h >= 0 ? h : guess;
    }
    // The slot below the last card has index n, one more than the last card. Dropping there puts a
    // task at the end.
    if (slotCount() > 0) {
        m_slotTops[size_t(n)] = y;
        y += int(std::lround(slotHeight(int(n))));
    }
    m_contentHeight = y;
}

void BoardCards::place() {
    measureTo(-1);
}

void BoardCards::relayout() {
    QScrollBar* bar = verticalScrollBar();
    // A column out of view measures nothing yet: a board of many cards opens with the cards in
    // view measured, and a column scrolled into view measures its own before it paints.
    measureTo(inView() ? bar->value() + viewport()->height() + kMeasureAhead : -1);
    updateScrollRange();
}

bool BoardCards::inView() const {
    if (!isVisible())
        return false;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // Compared in the coordinates of the board's viewport, so a column scrolled off to the
            // side counts as out of view though Qt calls it visible. Without a scroll area around
            // it, being visible is enough.
            const QWidget* port = area->viewport();
            return QRect(mapTo(port, QPoint(0, 0)), size()).intersects(port->rect());
        }
    }
    return true;
}

void BoardCards::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    // A content height of 900 in a view of 600 gives a range of 0 to 300. Changing the range can
    // move the bar's value and so lead back into `relayout`; the comparison below lets that second
    // pass end.
    const int max = std::max(0, m_contentHeight - viewport()->height());
    // Not under a signal blocker: the scroll area shows and hides the bar as it hears of the range.
    if (bar->maximum() != max || bar->pageStep() != viewport()->height()) {
        bar->setPageStep(viewport()->height());
        bar->setRange(0, max);
    }
}

// Gives viewport coordinates and is not a plain lookup: asking for an unmeasured card measures it
// and those above it, and may change the scroll range.
QRect BoardCards::cardRect(int index) {
    if (index < 0 || index >= m_tasks.size())
        return {};
    if (m_heights[size_t(index)] < 0) {
        measureTo(m_cardTops.size() > size_t(index) ? m_cardTops[size_t(index)] : m_contentHeight);
        updateScrollRange();
    }
    const int off = verticalScrollBar()->value();
    // The card can still be unmeasured. If it was expected at 96 and two cards above grew from 40
    // to 60 each, it now starts at 136, below the limit of that pass, and the estimate is used
    // until a later one.
    const int h = m_heights[size_t(index)] >= 0 ? m_heights[size_t(index)] : estimate();
    return QRect(0, m_cardTops[size_t(index)] - off, cardWidth(), h);
}

QRect BoardCards::zoneRect(int index, TileZone zone) {
    const QRect r = cardRect(index);
    return r.isEmpty() ? QRect() : layoutTile(modelAt(index), r, font()).zoneRect(zone);
}

QRect BoardCards::slotRect(int slot) {
    // The tops are those of the last layout, so a slot added since then has no place yet and gives
    // an empty rectangle.
    if (slot < 0 || slot >= slotCount() || size_t(slot) >= m_slotTops.size())
        return {};
    const int off = verticalScrollBar()->value();
    return QRect(0, m_slotTops[size_t(slot)] - off, cardWidth(), int(std::lround(slotHeight(slot))));
}

int BoardCards::slotAt(const QPoint& globalPos) {
    if (slotCount() == 0 || !isVisible())
        return -1;
    // The position is a screen point, as a drag reports it. Anything outside the viewport gives
    // -1, even if a slot scrolled out of view lies there.
    const QPoint pos = viewport()->mapFromGlobal(globalPos);
    if (!viewport()->rect().contains(pos))
        return -1;
    for (int s = 0; s < slotCount(); ++s) {
        const QRect r = slotRect(s);
        // Tops ascend, so the search can stop at the first slot below the pointer. A point on a
        // card falls between two slots and gives -1.
        if (r.top() > pos.y())
            break;
        if (pos.y() < r.top() + r.height())
            return s;
    }
    return -1;
}

void BoardCards::setHoveredSlot(int slot) {
    if (slot == m_hoveredSlot)
        return;
    bool moved = false;
    // The slot left behind starts to close while the new one opens, so two or more can be moving
    // at once. The index operator adds an entry for a slot that had none.
    if (m_hoveredSlot >= 0)
        moved |= m_slotHeights[m_hoveredSlot].setHovered(false);
    m_hoveredSlot = slot;
    if (slot >= 0)
        moved |= m_slotHeights[slot].setHovered(true);
    if (moved && !m_slotTick.isActive())
        m_slotTick.start();
    relayout();
    viewport()->update();
}

int BoardCards::cardAt(const QPoint& pos) {
    if (!viewport()->rect().contains(pos))
        return -1;
    const int y = pos.y() + verticalScrollBar()->value();
    // Finds the first card starting below the point and steps back one. With tops 0, 48 and 112
    // and y = 50 that is card 1. A point in the slot above the first card has no card before it.
    const auto it = std::upper_bound(m_cardTops.begin(), m_cardTops.end(), y);
    if (it == m_cardTops.begin())
        return -1;
    const int i = int(it - m_cardTops.begin()) - 1;
    // The card found may end above the point, in the gap or slot that follows it, so its rectangle
    // decides.
    return cardRect(i).contains(pos) ? i : -1;
}

QSize BoardCards::sizeHint() const {
    return QSize(kBoardColumnWidth - kBoardColumnGap, 200);
}

void BoardCards::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void BoardCards::scrollContentsBy(int, int) {
    // No pixels are shifted: cards are painted from the bar's value, so the new offset needs a
    // full repaint, and the layout measures the cards about to come into view.
    relayout();
    viewport()->update();
}

void BoardCards::paintEvent(QPaintEvent* event) {
    const QRegion& dirty = event->region();
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& scheme = currentScheme();
    const int off = verticalScrollBar()->value();
    const int viewH = viewport()->height();
    const int width = cardWidth();
    m_painted = 0;
    // Come into view since it was laid out (the board scrolled or grew): the cards in view are
    // measured now, and the scroll bar follows their heights once the paint is over.
    if (m_measured < m_tasks.size()) {
        // The range checked runs from the card that crosses the upper edge to the last one
        // starting inside the view. With tops 0, 48 and 112 and an offset of 60, it begins at card
        // 1.
        const auto top = std::upper_bound(m_cardTops.begin(), m_cardTops.end(), off);
        const auto bottom = std::upper_bound(m_cardTops.begin(), m_cardTops.end(), off + viewH);
        const size_t from = top == m_cardTops.begin() ? 0 : size_t(top - m_cardTops.begin()) - 1;
        const auto heights = m_heights.begin();
        if (std::any_of(heights + ptrdiff_t(from), heights + (bottom - m_cardTops.begin()),
                        [](int h) { return h < 0; })) {
            measureTo(off + viewH + kMeasureAhead);
            // Queued, because a new range may show or hide the bar and lay out the widget again,
            // which must not happen in the middle of painting it.
            QMetaObject::invokeMethod(
                this, [this] { updateScrollRange(); }, Qt::QueuedConnection);
        }
    }

    // Slots at rest show nothing; only those away from rest are kept.
    for (auto it = m_slotHeights.cbegin(); it != m_slotHeights.cend(); ++it) {
        const int s = it.key();
        const double h = it->now();
        // An entry can name a slot that no longer exists, so the index is checked before its top
        // is read. Half a pixel of tolerance hides the line of a slot that has nearly closed.
        if (s >= slotCount() || size_t(s) >= m_slotTops.size() || h <= kBoardSlotHeight + 0.5)
            continue;
        const int top = m_slotTops[size_t(s)] - off;
        if (top > viewH || top + h < 0 || !dirty.intersects(QRect(0, int(top), width, int(std::ceil(h)))))
            continue;
        p.fillRect(QRectF(4, top + (h - 3) / 2.0, width - 8, 3), scheme.primary);
    }

    const auto first = std::upper_bound(m_cardTops.begin(), m_cardTops.end(), off);
    // Starts with the card crossing the upper edge, so painting costs as much as the cards in
    // view, however long the column is.
    qsizetype i = first == m_cardTops.begin() ? 0 : (first - m_cardTops.begin()) - 1;
    const TileInputs inputs = tileInputsFor(this);
    Selection* sel = selection();
    const QDateTime now = Clock::now();
    TaskDragController* drag = TaskDragController::current();
    const QColor background = cardColor(scheme);
    const bool ring = showsFocusRing();
    for (; i < m_tasks.size(); ++i) {
        const int top = m_cardTops[size_t(i)] - off;
        if (top >= viewH)
            break;
        const int h = m_heights[size_t(i)] >= 0 ? m_heights[size_t(i)] : estimate();
        const QRect rect(0, top, width, h);
        if (top + h <= 0 || !dirty.intersects(rect))
            continue;
        const TileModel m = tileModel(TreeRow{m_tasks[i]}, flags(), inputs, sel, now);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), kCardRadius, kCardRadius);
        p.save();
        // The clip keeps the tile's content and the check's highlight inside the rounded corners;
        // it ends with `restore`.
        p.setClipPath(shape);
        p.fillPath(shape, background);
        // The card being dragged away fades at its old place, but only in the column where a long
        // press began the drag.
        const bool dimmed =
            drag && drag->fromLongPress() && drag->source() == this && drag->taskId() == m.taskId;
        const TileLayout layout = layoutTile(m, rect, font());
        paintTile(p, m, layout, scheme, font(), dimmed ? 0.35 : 1.0, -1.0, background);
        if (m_checkDown && i == m_pressCard)
            paintCheckHighlight(p, layout.check, scheme);
        p.restore();
        // Drawn after `restore`, so the clip does not shave its edge. The 2 pixel pen runs 1 pixel
        // inside the card and so stays within the card's own area.
        if (ring && m.taskId == m_focusId) {
            p.setPen(QPen(scheme.primary, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), kCardRadius - 1, kCardRadius - 1);
        }
        ++m_painted;
        Q_EMIT cardPainted(m.taskId);
    }
}

// Mouse and touch both begin here. It only records the card, the zone and the position; the tap
// itself waits for `release`, and holding still over the body lets the long press timer fire.
void BoardCards::press(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers modifiers) {
    m_pressCard = cardAt(pos);
    m_pressPos = pos;
    m_pressGlobal = globalPos;
    m_pressUsed = false;
    m_pressZone = TileZone::none;
    if (m_pressCard < 0)
        return;
    // As a pointer focus this does not scroll, so `pos` still points at the same card when the
    // zone is looked up below.
    focusCard(m_tasks[m_pressCard].id, false);
    const TileModel m = modelAt(m_pressCard);
    m_pressZone = layoutTile(m, cardRect(m_pressCard), font()).zoneAt(pos);
    if (m_pressZone == TileZone::check) {
        m_checkDown = true;
        viewport()->update();
    } else if (m_pressZone == TileZone::body && !(modifiers & Qt::ControlModifier)) {
        m_longPress.start(); // Ctrl+click is this press's long press already
    }
}

void BoardCards::release(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    m_longPress.stop();
    if (m_checkDown) {
        m_checkDown = false;
        viewport()->update();
    }
    // Copied and cleared before the tap, since the tap may rebuild the cards and a stale index
    // would then name another one.
    const int card = m_pressCard;
    m_pressCard = -1;
    // It is a tap only if the long press did not use it up, the index still exists and the pointer
    // came up over the same card. The zone is compared next, so sliding from the body to the check
    // does nothing.
    if (m_pressUsed || card < 0 || card >= m_tasks.size() || cardAt(pos) != card)
        return;
    const TileModel m = modelAt(card);
    const TileZone zone = layoutTile(m, cardRect(card), font()).zoneAt(pos);
    if (zone != m_pressZone)
        return;
    // Remembered for a plain tap on the body, so that `focusInEvent` can return to this card. Taps
    // with Ctrl or during a selection are left out.
    if (zone == TileZone::body && !m.selecting && !(modifiers & Qt::ControlModifier))
        m_openedId = m_tasks[card].id;
    tapTile(this, zone, TreeRow{m_tasks[card]}, m, modifiers);
}

bool BoardCards::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            press(e->position().toPoint(), e->globalPosition().toPoint(), e->modifiers());
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: 5 across and 4 down make 9 and end the wait, 4 and
        // 4 do not. Only the long press is given up; a release on the same zone is still a tap.
        if (m_longPress.isActive() && (e->position().toPoint() - m_pressPos).manhattanLength() > 8)
            m_longPress.stop();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            release(e->position().toPoint(), e->modifiers());
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        const QEventPoint& point = touch->points().first();
        if (event->type() == QEvent::TouchBegin)
            press(point.position().toPoint(), point.globalPosition().toPoint());
        else if (event->type() == QEvent::TouchEnd)
            release(point.position().toPoint());
        else if ((point.position().toPoint() - m_pressPos).manhattanLength() > 8)
            m_longPress.stop();
        // Qt sends the updates and the end of a touch only to a widget that accepted its
        // beginning.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        m_longPress.stop();
        // Without a pressed card, a release that still arrives has no effect.
        m_pressCard = -1;
        return true;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

// ---- BoardColumn

BoardColumn::BoardColumn(OnDrop onDrop, OnMenu onMenu, QWidget* parent)
    : QFrame(parent)
    , m_onDrop(std::move(onDrop))
    , m_onMenu(std::move(onMenu)) {
    setObjectName(QStringLiteral("boardColumn"));
    setFixedWidth(kBoardColumnWidth - kBoardColumnGap);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(6);

    // One height with or without the menu button, so that the cards of every column start level.
    auto* headerBox = new QWidget(this);
    headerBox->setFixedHeight(32);
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(6, 0, 0, 0);
    header->setSpacing(6);
    m_title = new ElidedLabel(headerBox);
    m_title->setObjectName(QStringLiteral("boardColumnTitle"));
    QFont bold = fontFor(TextStyle::titleSmall, font());
    bold.setBold(true);
    m_title->setFont(bold);
    header->addWidget(m_title, 1);
    m_count = new QLabel(headerBox);
    m_count->setObjectName(QStringLiteral("boardColumnCount"));
    m_count->setTextFormat(Qt::PlainText);
    followTheme(m_count,
                [count = m_count] { count->setStyleSheet(QStringLiteral("color: %1;").arg(currentScheme().outline.name())); });
    header->addWidget(m_count);
    m_menu = new IconButton(Icon::moreHorizontal, QStringLiteral("Section actions"), headerBox, 20);
    m_menu->setMinimumSize(32, 32);
    m_menu->hide();
    connect(m_menu, &QToolButton::clicked, this, [this] {
        // Reads the group at the time of the click, so the menu acts on the section the column
        // shows now. A group without an id has no section to act on.
        if (m_onMenu && m_group.key.id)
            m_onMenu(m_menu, *m_group.key.id);
    });
    header->addWidget(m_menu);
    layout->addWidget(headerBox);

    m_cards = new BoardCards(this);
    // The cards and the empty label share the same stretch. `setGroup` shows one of the two, which
    // then fills the column.
    layout->addWidget(m_cards, 1);
    m_empty = new QLabel(QStringLiteral("Drop a task here"), this);
    m_empty->setObjectName(QStringLiteral("boardColumnEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 16, 0, 0);
    followTheme(m_empty,
                [empty = m_empty] { empty->setStyleSheet(QStringLiteral("color: %1;").arg(currentScheme().outline.name())); });
    m_empty->hide();
    layout->addWidget(m_empty, 1);

    m_addTask = new QPushButton(QStringLiteral("Add task"), this);
    m_addTask->setProperty("kind", QStringLiteral("text"));
    setThemedIcon(m_addTask, [] { return makeIcon(Icon::plus, currentScheme().primary, 18); });
    m_addTask->setIconSize(QSize(18, 18));
    m_addTask->setAccessibleName(QStringLiteral("Add task"));
    m_addTask->hide();
    connect(m_addTask, &QPushButton::clicked, this, [this] { openQuickAdd(); });
    layout->addWidget(m_addTask, 0, Qt::AlignLeft);

    m_target = new TaskDropTarget(
        this,
        [this](const QString& taskId) {
            // Still the current drag while it drops: where it landed decides the slot.
            std::optional<int> position;
            // The slot is looked up before the hovered one is reset, as the reset lays the cards
            // out again. Where no slot is hit the position stays empty, and a manual order then
            // puts the task last.
            if (TaskDragController* drag = TaskDragController::current())
                if (const int slot = m_cards->slotAt(drag->globalPos()); slot >= 0)
                    position = slot;
            m_cards->setHoveredSlot(-1);
            if (m_onDrop)
                m_onDrop(taskId, position);
        },
        [this](const QString&) { return acceptsDrops(); });
    connect(m_target, &TaskDropTarget::hoverChanged, this, [this](bool hovered) {
        if (!hovered)
            m_cards->setHoveredSlot(-1);
        update();
    });
}

void BoardColumn::setGroup(const TaskGroup<Task>& group, bool manual, const std::optional<QString>& projectId,
                           bool showDetails) {
    const bool accepts = group.key.acceptsDrops();
    const QString title = group.title.isEmpty() ? QStringLiteral("Tasks") : group.title;
    // Texts are set only when they differ, here and below, so that a refresh with the same group
    // does not cause layouts and repaints.
    if (m_title->text() != title) {
        m_title->setText(title);
        m_title->setToolTip(plainTextToolTip(title));
        m_title->update();
    }
    const QString count = QString::number(group.tasks.size());
    if (m_count->text() != count)
        m_count->setText(count);
    const bool menu = group.key.grouping == Grouping::section && group.key.id.has_value() && projectId;
    // Compared by `isVisibleTo`, because `isVisible` is false for everything while the column
    // itself is not shown yet and would report a change each time.
    if (m_menu->isVisibleTo(this) != menu)
        m_menu->setVisible(menu);
    const bool empty = group.tasks.isEmpty();
    // Only the overdue group refuses drops, and an empty one has nothing to ask for.
    const QString emptyText = accepts ? QStringLiteral("Drop a task here") : QStringLiteral("Nothing overdue");
    if (m_empty->text() != emptyText)
        m_empty->setText(emptyText);
    // Slots appear only where a drop can pick a place: in manual order and in a group that takes
    // drops. The project is shown on the cards when the column does not belong to one.
    m_cards->setCards(group.tasks, manual && accepts, !projectId, showDetails);
    if (m_cards->isVisibleTo(this) == empty)
        m_cards->setVisible(!empty);
    if (m_empty->isVisibleTo(this) != empty)
        m_empty->setVisible(empty);
    const bool add = projectId && accepts;
    if (m_addTask->isVisibleTo(this) != add)
        m_addTask->setVisible(add);
    m_group = group;
    m_manual = manual;
    m_projectId = projectId;
    m_showDetails = showDetails;
    m_hasGroup = true;
    setAccessibleName(title);
}

bool BoardColumn::isDropHovered() const {
    return m_target->isHovered();
}

void BoardColumn::followDrag(const QPoint& globalPos) {
    const bool over = m_target->isHovered() && m_cards->isVisible();
    m_cards->setHoveredSlot(over && m_cards->hasSlots() ? m_cards->slotAt(globalPos) : -1);
    const QRect area(m_cards->viewport()->mapToGlobal(QPoint(0, 0)), m_cards->viewport()->size());
    // Only the horizontal position counts, so the column goes on scrolling while the pointer is
    // above or below its cards, as it may be when pulled past an edge.
    const bool inColumn =
        m_cards->isVisible() && globalPos.x() >= area.left() && globalPos.x() <= area.right();
    if (inColumn)
        m_cards->edgeScroll()->pointerMoved(globalPos);
    else
        m_cards->edgeScroll()->stop();
}

void BoardColumn::dragEnded() {
    m_cards->setHoveredSlot(-1);
    m_cards->edgeScroll()->stop();
}

void BoardColumn::openQuickAdd() {
    if (!m_projectId || !acceptsDrops())
        return;
    QuickAddDefaults defaults;
    defaults.defaultProjectId = *m_projectId;
    // The id of a group means different things: a section for one grouping, a due date for
    // another. For the remaining groupings only the project is filled in.
    if (m_group.key.grouping == Grouping::section)
        defaults.defaultSectionId = m_group.key.id;
    if (m_group.key.grouping == Grouping::date)
        defaults.defaultDue = m_group.key.id;
    const Destinations& d = Destinations::of(this);
    if (d.showQuickAdd)
        (void)d.showQuickAdd(this, defaults);
}

void BoardColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& scheme = currentScheme();
    // The highlight depends on both hovering and accepting, so a column that refuses drops does
    // not light up.
    const QColor fill = isDropHovered() && acceptsDrops() ? withAlpha(scheme.primaryContainer, 0.4)
                                                          : withAlpha(scheme.surfaceContainerHighest, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), kColumnRadius, kColumnRadius);
}

// ---- BoardLayout

BoardLayout::BoardLayout(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("boardLayout"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setObjectName(QStringLiteral("boardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The columns scroll their own cards, so the board never needs to move vertically; the
    // resizable row gives them its full height.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_edge = new DragEdgeScroll(m_scroll, Qt::Horizontal);

    // Made without a parent; `setWidget` below hands it to the scroll area, which then owns it.
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("boardRow"));
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(12, 8, 12, 12);
    m_rowLayout->setSpacing(kBoardColumnGap);

    m_addSection = new QWidget(m_row);
    m_addSection->setObjectName(QStringLiteral("addSectionColumn"));
    m_addSection->setFixedWidth(kAddSectionColumnWidth);
    auto* addLayout = new QVBoxLayout(m_addSection);
    addLayout->setContentsMargins(0, 0, 0, 0);
    auto* add = new QPushButton(QStringLiteral("Add section"), m_addSection);
    m_addSectionButton = add;
    add->setObjectName(QStringLiteral("addSection"));
    add->setAccessibleName(QStringLiteral("Add section"));
    setThemedIcon(add, [] { return makeIcon(Icon::plus, currentScheme().primary, 16); });
    connect(add, &QPushButton::clicked, this, [this] { addSection(); });
    addLayout->addWidget(add);
    addLayout->addStretch(1);
    m_addSection->hide();
    m_rowLayout->addWidget(m_addSection);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);

    // Holds the place of the columns a new board builds after its first frame.
    m_pending = new QWidget(m_row);
    m_pending->setObjectName(QStringLiteral("boardPendingColumns"));
    m_pending->hide();
    m_buildRest.setSingleShot(true);
    // An interval of 0 fires once the event loop has handled what is waiting. The same collection
    // is then set again, and since columns exist by that time the remaining ones are built.
    m_buildRest.setInterval(0);
    connect(&m_buildRest, &QTimer::timeout, this, [this] { setCollection(m_collection, m_groups); });

    connect(&TaskDrag::instance(), &TaskDrag::activeChanged, this,
            [this](bool active) { followDrag(active); });
    // A board made during a drag has missed the signal of its start.
    if (TaskDrag::active())
        followDrag(true);
}

void BoardLayout::setCollection(const TaskCollection& collection, const QList<TaskGroup<Task>>& groups) {
    m_collection = collection;
    m_groups = groups;
    const bool manual = collection.manual();
    const bool details = collection.options.showDetails;

    // The focused card, followed by task id into whichever column shows it after the rebuild.
    QPointer<BoardCards> focused;
    QString focusId;
    int focusIndex = -1;
    bool byKeyboard = false;
    // Read before any column is removed, since hiding the focused one would move the focus away.
    // `window()->focusWidget()` also answers while the window is not active.
    if (QWidget* w = window()->focusWidget())
        for (BoardColumn* c : std::as_const(m_columns))
            if (c->cards() == w) {
                focused = c->cards();
                focusId = focused->focusedCard();
                focusIndex = focused->focusedIndex();
                byKeyboard = focused->focusedByKeyboard();
            }

    // Columns are taken out of this map as their groups come up, which keeps their measured
    // heights and scroll position. What is left at the end has no group any more.
    QHash<GroupKey, BoardColumn*> old;
    for (BoardColumn* c : std::as_const(m_columns))
        old.insert(c->group().key, c);
    // A new board builds the columns that can show in the window first; those beyond its right
    // edge follow right after, their room held meanwhile so that the board scrolls as far.
    const bool first = m_columns.isEmpty();
    const int reach = window()->width();
    qsizetype later = 0;
    QList<BoardColumn*> next;
    next.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const TaskGroup<Task>& g = groups[i];
        // The first column is always built, so the next call no longer counts as the first. With
        // the left margin of 12, the third column waits if 12 + 2 * `kBoardColumnWidth` reaches
        // the window's width.
        if (first && i > 0 && m_rowLayout->contentsMargins().left() + i * kBoardColumnWidth >= reach) {
            later = groups.size() - i;
            break;
        }
        BoardColumn* c = old.take(g.key);
        if (!c) {
            const GroupKey key = g.key;
            c = new BoardColumn(
                [this, key](const QString& id, std::optional<int> at) { drop(key, id, at); },
                [this](QWidget* anchor, const QString& sectionId) { openColumnMenu(anchor, sectionId); },
                m_row);
            BoardCards* cards = c->cards();
            connect(cards, &BoardCards::stepAcross, this,
                    [this, cards](int direction, int index) { focusAcross(cards, direction, index); });
        }
        c->setGroup(g, manual, collection.projectId, details);
        next.append(c);
    }
    for (BoardColumn* gone : std::as_const(old)) {
        m_rowLayout->removeWidget(gone);
        gone->hide();
        // Deleted later, since this call may come from a signal of that very column. Hiding it
        // takes it off the screen at once.
        gone->deleteLater();
    }
    if (next != m_columns) {
        // All are removed and put back from index 0, which leaves the "Add section" column and the
        // stretch behind them. When the order is unchanged the whole step is skipped.
        for (BoardColumn* c : std::as_const(next))
            m_rowLayout->removeWidget(c);
        for (qsizetype i = 0; i < next.size(); ++i) {
            m_rowLayout->insertWidget(int(i), next[i]);
            next[i]->show();
        }
        m_columns = next;
        orderTabs();
    }
    m_rowLayout->removeWidget(m_pending);
    if (later > 0) {
        // A column is `kBoardColumnWidth - kBoardColumnGap` wide. Three of them with the two gaps
        // between come to three times `kBoardColumnWidth` less one gap, so the board's width does
        // not change when they replace the placeholder.
        m_pending->setFixedWidth(int(later) * kBoardColumnWidth - kBoardColumnGap);
        m_rowLayout->insertWidget(int(next.size()), m_pending);
        m_pending->show();
        m_buildRest.start();
    } else {
        m_pending->hide();
        m_buildRest.stop();
    }
    const bool addSection = collection.sectioned();
    if (m_addSection->isVisibleTo(m_row) != addSection)
        m_addSection->setVisible(addSection);

    if (!focused || focusId.isEmpty())
        return;
    for (BoardColumn* c : std::as_const(m_columns)) {
        if (c->cards()->indexOf(focusId) < 0)
            continue;
        // If the card is still in the focused column, nothing is to be done: that column keeps its
        // focus by task id.
        if (c->cards() != focused)
            c->cards()->focusCard(focusId, byKeyboard);
        return;
    }
    // The task left the board (done, say): the card now at its place takes the focus.
    if (m_columns.contains(qobject_cast<BoardColumn*>(focused->parentWidget())) && focused->cardCount() > 0)
        focused->focusCard(focused->card(std::min(focusIndex, focused->cardCount() - 1)).id, byKeyboard);
}

void BoardLayout::focusAcross(BoardCards* from, int direction, int index) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->cards() == from)
            at = i;
    if (at < 0)
        return;
    // Empty columns are skipped, and the search ends at the edge of the board without wrapping.
    // Row 5 in a column of three cards becomes row 2.
    for (qsizetype i = at + direction; i >= 0 && i < m_columns.size(); i += direction) {
        BoardCards* to = m_columns[i]->cards();
        if (to->cardCount() == 0)
            continue;
        to->focusCard(to->card(std::min(index, to->cardCount() - 1)).id, true);
        return;
    }
}

void BoardLayout::orderTabs() {
    // New columns join the focus chain at its end; Tab follows the columns as they stand.
    QWidget* previous = nullptr;
    // Links each widget to the one before it, so the calls below must come in the order Tab should
    // follow.
    const auto chain = [&previous](QWidget* w) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    };
    for (BoardColumn* c : std::as_const(m_columns)) {
        chain(c->menuButton());
        chain(c->cards());
        chain(c->addTask());
    }
    chain(m_addSectionButton);
}

BoardColumn* BoardLayout::column(const GroupKey& key) const {
    for (BoardColumn* c : m_columns)
        if (c->group().key == key)
            return c;
    return nullptr;
}

QWidget* BoardLayout::addSectionColumn() const {
    return m_addSection->isVisibleTo(m_row) ? m_addSection : nullptr;
}

QFuture<void> BoardLayout::drop(const GroupKey& key, const QString& taskId, std::optional<int> position) {
    // Without an application scope there is no repository to write to; the caller gets a future
    // that is already finished.
    if (!AppScope::find(this))
        return QtFuture::makeReadyFuture();
    Repo* repo = &AppScope::repoOf(this);
    std::optional<QList<QString>> order;
    // The order comes from the groups last set on the board. It stays empty when the collection is
    // not sorted by hand, and the task then only changes its group.
    if (const std::optional<QStringList> ids =
            boardDropOrder(m_groups, key, taskId, position, m_collection.manual()))
        order = QList<QString>(ids->begin(), ids->end());
    // A refusal (a shared project's viewer, say) shows its message as the list's drops do.
    return guarded(this, [repo, taskId, key, order] { return repo->moveToGroup(taskId, key, order); });
}

void BoardLayout::addSection() {
    // The answer belongs to the board, which outlives the Catalog's rebuilds.
    QPointer<BoardLayout> self = this;
    promptText(this, QStringLiteral("New section"), QStringLiteral("Add"), QStringLiteral("Section name"))
        .then(this, [self](const std::optional<QString>& answer) {
            // The answer comes later: the board may be gone, hidden or without its scope by then,
            // and a blank name counts as cancelled.
            if (!answer || answer->trimmed().isEmpty() || !self || !isShown(self) || !AppScope::find(self))
                return;
            // Read when the answer arrives, so the section goes to the project the board shows at
            // that moment.
            const std::optional<QString> projectId = self->m_collection.projectId;
            if (!projectId)
                return;
            Repo* repo = &AppScope::repoOf(self);
            const QString project = *projectId;
            const QString name = *answer;
            guarded(self, [repo, project, name] { return repo->createSection(project, name); });
        });
}

void BoardLayout::openColumnMenu(QWidget* anchor, const QString& sectionId) {
    QPointer<BoardLayout> self = this;
    const QList<MenuItem> items{{QStringLiteral("add"), QStringLiteral("Add task")},
                                {QStringLiteral("rename"), QStringLiteral("Rename")},
                                {QStringLiteral("archive"), QStringLiteral("Archive")},
                                {QStringLiteral("delete"), QStringLiteral("Delete section"), true, true}};
    showMenu(anchor, items).then(this, [self, sectionId](const std::optional<QString>& key) {
        if (!key || !self || !isShown(self) || !AppScope::find(self))
            return;
        // Found again by id: deleted meanwhile, there is nothing to act on.
        const std::optional<Section> section = AppScope::of(self).section(sectionId);
        if (!section)
            return;
        const Destinations& d = Destinations::of(self);
        if (d.sectionMenu)
            (void)d.sectionMenu(self, *section, *key);
    });
}

void BoardLayout::followDrag(bool active) {
    // Dropped first, so that a repeated start does not leave two connections and handle every move
    // twice.
    disconnect(m_dragMoves);
    if (!active) {
        for (BoardColumn* c : std::as_const(m_columns))
            c->dragEnded();
        m_edge->stop();
        return;
    }
    TaskDragController* drag = TaskDragController::current();
    if (!drag)
        return;
    // The signal comes from the drag itself, so the connection and the pointer it captured end
    // with that object at the latest.
    m_dragMoves = connect(drag, &TaskDragController::moved, this, [this, drag](const QPoint& pos) {
        for (BoardColumn* c : std::as_const(m_columns))
            c->followDrag(pos);
        // A drag from outside the board has not gathered the board's scroller.
        if (!isAncestorOf(drag->source()))
            m_edge->pointerMoved(pos);
    });
}

} // namespace kelvarin

#include "board_layout.moc"
