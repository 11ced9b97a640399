/*
 * Shows tasks, headers, drop slots and other widgets in one scrolling column, placing the rows
 * itself instead of using the list view's layout. `m_used` holds the height each row counts for
 * and `m_tops` the running sums; a task row not measured yet counts as a guess until it comes near
 * the view or the idle timer reaches it. Code that changes a height has to go on to reflow() or
 * schedule a layout, or the tops, the scroll bar and the view drift apart. Mouse and touch share
 * press() and release(), which end in tap(); drops arrive through one target on the viewport.
 */
#include "ui/views/entry_list.h"

#include "ui/views/entry_delegate.h"
#include "ui/views/entry_list_model.h"
#include "ui/views/entry_rows.h"

#include "core/clock.h"
#include "ui/kit/task_drop_target.h"
#include "ui/kit/typing.h"
#include "ui/theme.h"
#include "ui/views/task_actions.h"
#include "ui/views/task_drag.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHoverEvent>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTouchEvent>

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace kelvarin {

// ---- EntryList

EntryList::EntryList(QWidget* parent)
    : QListView(parent)
    , m_model(new EntryModel(this))
    , m_edge(new DragEdgeScroll(this, Qt::Vertical, 72, 9)) {
    setObjectName(QStringLiteral("entryList"));
    setModel(m_model);
    setItemDelegate(new EntryDelegate(this));
    // Selected tasks are kept by id in the `Selection` found through selection(); the view's own
    // selection model stays out of it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    // Per pixel, the scroll bar's value is a content coordinate and can be compared with `m_tops`
    // directly. The whole layout below rests on that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    // Without this attribute no touch events reach viewportEvent(); the hover attribute below does
    // the same for the hover events that move `m_hoverRow`.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport()->setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(24);
    // The first row keeps a little room under the app bar, in the list's own colour.
    setViewportMargins(0, 8, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_fadeTick.setInterval(16);
    connect(&m_fadeTick, &QTimer::timeout, this, [this] {
        // Once no fade runs, the map can go: selectionLevel() then answers from the selection
        // itself, with the 0 or 1 the fades ended on. The update below still runs, so the end
        // state is painted.
        const bool running =
            std::any_of(m_fades.cbegin(), m_fades.cend(), [](const SelectionFade& f) { return f.running(); });
        if (!running) {
            m_fadeTick.stop();
            m_fades.clear();
        }
        viewport()->update();
    });
    // With a zero interval and a single shot, many changes in one turn of the event loop lead to
    // one pass over the zone buttons.
    m_zoneSync.setSingleShot(true);
    m_zoneSync.setInterval(0);
    connect(&m_zoneSync, &QTimer::timeout, this, [this] { syncZoneButtons(); });
    // Not a single shot: it fires again whenever the event loop is free, one slice of rows at a
    // time, until measureIdle() stops it.
    m_measureIdle.setInterval(0);
    connect(&m_measureIdle, &QTimer::timeout, this, &EntryList::measureIdle);
    // Tells the next layout that row numbers from the last one may stand for other rows, so it
    // must not hold the view by them.
    const auto rowsChanged = [this] { m_rowsChanged = true; };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, rowsChanged);

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // The entries may have changed since the press, so the row is checked again before it is
        // used.
        if (m_pressRow < 0 || m_pressRow >= m_model->entries.size())
            return;
        const auto* e = std::get_if<TaskEntry>(&m_model->entries[m_pressRow]);
        if (!e)
            return;
        // Marks the press as spent, so that letting go after a long press does not also tap the
        // row.
        m_pressUsed = true;
        const TileModel m = tileModelAt(m_pressRow);
        if (m.longPressDrag) {
            // Both points are in viewport coordinates, so the difference is the pointer's offset
            // within the row.
            const QPoint grab = m_pressPos - entryRect(m_pressRow).topLeft();
            TaskDragController* drag =
                TaskDragController::start(this, e->row.task, m_pressGlobal, grab, true);
            if (drag)
                connect(drag, &TaskDragController::ended, viewport(), [this] { viewport()->update(); });
            viewport()->update();
        } else {
            longPressTile(this, e->row, m, flagsOf(*e));
        }
    });

    // The painted rows and slots share one target that follows the row under the pointer.
    auto* target = new TaskDropTarget(
        viewport(), [this](const QString& id) { dropAt(id); },
        [this](const QString& id) { return acceptsAt(id); });
    // While a task hovers, acceptsAt() sets the drop row; this clears the line when the task
    // leaves.
    connect(target, &TaskDropTarget::hoverChanged, this, [this](bool hovered) {
        if (!hovered)
            setDropRow(-1);
    });
    updateEmpty();
}

EntryList::EntryList(QList<ListEntry> entries, bool longPressDrag, DropHandler onDrop,
                     const QString& emptyTitle, const QString& emptyMessage, QWidget* parent)
    : EntryList(parent) {
    // The fields are set directly and before the entries come in: there is nothing to measure
    // again yet, and slot heights and header rows depend on the handler.
    m_longPressDrag = longPressDrag;
    m_onDrop = std::move(onDrop);
    // Through the setter: the base constructor already made an empty view without texts.
    setEmptyText(emptyTitle, emptyMessage);
    setEntries(std::move(entries));
}

EntryList::~EntryList() = default;

namespace {

// The view hands the current row of a removed one to the row above, often a header: the
// focus would start from the top again. It goes to the task that took the row's place, or the
// one above when the row was the last. No scrolling: the row stands where the removed one stood,
// and a scroll would run before the layout.
void handOnFocus(EntryList& list, const QString& focusedTask, int row) {
    // A focused task that is still somewhere in the list needs no successor.
    if (focusedTask.isEmpty() || list.focusedTaskId() == focusedTask || list.indexOfTask(focusedTask) >= 0)
        return;
    const int n = list.entryCount();
    const auto isTask = [&list](int i) { return std::holds_alternative<TaskEntry>(list.entry(i)); };
    int next = -1;
    // Down first, then up, past headers and slots. With header, A, B, header, C and B removed from
    // row 2, the search starts at 2, which is now the second header, and finds C at 3. Had C not
    // been there, the second loop would go from 1 upwards and find A.
    for (int i = std::min(row, n); i < n && next < 0; ++i)
        if (isTask(i))
            next = i;
    for (int i = std::min(row, n) - 1; i >= 0 && next < 0; --i)
        if (isTask(i))
            next = i;
    if (next < 0)
        return;
    // Making a row current scrolls to it while auto scroll is on; the former setting is put back
    // afterwards.
    const bool autoScroll = list.hasAutoScroll();
    list.setAutoScroll(false);
    list.setCurrentIndex(list.model()->index(next, 0));
    list.setAutoScroll(autoScroll);
}

} // namespace

void EntryList::setEntries(QList<ListEntry> entries) {
    // Read before the model changes, since afterwards the current index may already stand on
    // another row.
    const QString focused = focusedTaskId();
    const int at = focusedRow();
    m_model->replace(std::move(entries));
    handOnFocus(*this, focused, at);
    entriesChanged();
}

// The splices run one after the other, so each position counts with the earlier ones already
// applied. The first one the model refuses ends the run with false while the earlier ones stay
// applied; a caller that gets false cannot take the old entries for granted. Focus and layout are
// brought up to date either way.
bool EntryList::spliceEntries(QList<Splice> splices) {
    const QString focused = focusedTaskId();
    const int at = focusedRow();
    bool done = true;
    for (Splice& s : splices)
        if (!(done = m_model->splice(s.at, s.count, std::move(s.entries))))
            break;
    handOnFocus(*this, focused, at);
    entriesChanged();
    return done;
}

// For a new version of the same entry: with another key at `index` it changes nothing and returns
// false. True means the row stands for the entry, also when the model found nothing to change.
bool EntryList::updateEntry(int index, const ListEntry& entry) {
    EntryModel& m = *m_model;
    if (index < 0 || index >= m.entries.size() || !m.sameKey(index, entry))
        return false;
    if (m.update(index, entry))
        Q_EMIT m.dataChanged(m.index(index), m.index(index));
    entriesChanged(index, index);
    return true;
}

void EntryList::entriesChanged(int first, int last) {
    // Widgets come before the layout, which asks them for their heights: a header without its
    // widget would count as 0.
    syncWidgets(first, last);
    updateEmpty();
    scheduleDelayedItemsLayout();
    viewport()->update();
    m_zoneSync.start();
}

namespace {

// The layout loop compares the variant's index with this number; the assertion stops the build if
// the order of the alternatives changes.
constexpr std::size_t kTaskEntry = 1;
static_assert(std::is_same_v<std::variant_alternative_t<kTaskEntry, ListEntry>, TaskEntry>);

} // namespace

int EntryList::rowWidth() const {
    // A viewport narrower than 120 px, as before the first show, still lays its rows out at 120.
    return std::max(120, viewport()->width());
}

// The height an unmeasured task row counts for: the rounded average of the first 16 task rows,
// kept in the model until it is reset to a negative value. Heights 56, 56 and 73 add up to 185;
// with half the count added, 186 / 3 gives 62. A list without tasks takes the height of a plain
// one-line title.
int EntryList::guessHeight() {
    EntryModel& m = *m_model;
    if (m.guess >= 0)
        return m.guess;
    // The first rows stand for the rest: they are shown first, and measured anyway.
    constexpr int kSample = 16;
    qint64 sum = 0;
    int measured = 0;
    for (int i = 0; i < m.entries.size() && measured < kSample; ++i) {
        if (!std::holds_alternative<TaskEntry>(m.entries[i]))
            continue;
        sum += m.heights[i] >= 0 ? m.heights[i] : measureRow(i);
        ++measured;
    }
    if (measured > 0) {
        m.guess = int((sum + measured / 2) / measured);
    } else {
        TileModel plain;
        plain.title = QStringLiteral("Task");
        m.guess = tileHeight(plain, rowWidth(), font());
    }
    return m.guess;
}

// Stores the height in the model only. The caller has to compare it with `m_used`, write it there
// and call reflow() from the first changed row, or the rows below keep their old tops.
int EntryList::measureRow(int index) {
    int& h = m_model->heights[index];
    h = tileHeight(tileModelAt(index), rowWidth(), font());
    return h;
}

// The height of rows that are not tasks. The row after the last entry is the empty view's, at
// least 220 px; a slot takes room only while there is a drop handler; an entry without a widget
// counts as 0, and rows of height 0 are neither painted nor hit.
int EntryList::entryHeight(int index) const {
    const EntryModel& m = *m_model;
    const int width = rowWidth();
    if (index >= m.entries.size()) {
        const QWidget* empty = emptyView();
        return std::max(220, empty ? empty->sizeHint().height() : 0);
    }
    const ListEntry& e = m.entries[index];
    if (std::holds_alternative<SlotEntry>(e))
        return m_onDrop ? kSlotHeight : 0;
    const QWidget* w = m.widgets.value(index);
    if (!w)
        return 0;
    return std::max(0, w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height());
}

int EntryList::layoutHeight(int index) {
    EntryModel& m = *m_model;
    if (index < m.entries.size() && std::holds_alternative<TaskEntry>(m.entries[index])) {
        const int h = m.heights[index];
        return h >= 0 ? h : guessHeight();
    }
    return entryHeight(index);
}

// Expects `y` in content coordinates. Rows of 40, 0 and 60 px have the tops 0, 40 and 40; for 40
// the search ends past the third and gives row 2, so a row of height 0 gives way to the one after
// it. A negative `y` gives row 0 and one past the content the last row, so callers check the range
// themselves.
int EntryList::rowAt(qint64 y) const {
    const qsizetype n = m_used.size();
    if (n == 0)
        return -1;
    // The last row whose top is at or above `y`.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + n, y);
    return int(std::max<qsizetype>(0, (it - m_tops.cbegin()) - 1));
}

// Finds the row that is to stay put while heights change. With `measuredOnly` it passes over task
// rows that still count as the guess, because measuring one of them would move everything below
// its top. Rows of height 0 are passed over too, and -1 means that nothing in view can serve.
int EntryList::firstInView(bool measuredOnly) const {
    const EntryModel& m = *m_model;
    const qint64 top = verticalScrollBar()->value();
    const qint64 bottom = top + viewport()->height();
    for (int i = std::max(0, rowAt(top)); i < m_used.size() && m_tops[i] < bottom; ++i) {
        if (m_tops[i + 1] <= top || m_used[i] == 0)
            continue;
        if (!measuredOnly || i >= m.entries.size() || !std::holds_alternative<TaskEntry>(m.entries[i]) ||
            m.heights[i] >= 0)
            return i;
    }
    return -1;
}

// Moves the scroll value along with content that moved by `dy`, so the view shows the same rows.
// The range is widened first because the bar would cut the value off: at 500 of 510 and a `dy` of
// 30, both become 530. While `m_shifting` is set, scrollContentsBy() leaves the painted pixels
// alone.
void EntryList::shiftView(int dy) {
    if (dy == 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool shifting = m_shifting;
    m_shifting = true;
    bar->setRange(0, std::max(bar->maximum(), bar->value() + dy));
    bar->setValue(bar->value() + dy);
    m_shifting = shifting;
}

void EntryList::fitScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const qint64 view = viewport()->height();
    const qint64 content = m_tops.isEmpty() ? 0 : m_tops.last();
    bar->setPageStep(int(view));
    // During a shift a smaller maximum would cut the value short. Otherwise 5000 px of content in
    // a view of 800 gives a maximum of 4200, and content shorter than the view gives 0.
    if (!m_shifting)
        bar->setRange(0, int(std::clamp<qint64>(content - view, 0, std::numeric_limits<int>::max())));
}

// Adds up the tops again below `first`, whose own top must still be right and whose new height
// must already be in `m_used`. A negative `first` means that no height changed and ends it at
// once. With an anchor the view follows that row: if its top goes from 600 to 624, the scroll
// value grows by 24.
void EntryList::reflow(int first, int anchor, bool repaint) {
    if (first < 0 || first >= m_used.size())
        return;
    // Taken before the sums overwrite it.
    const qint64 anchorTop = anchor >= 0 ? m_tops[anchor] : 0;
    qint64* tops = m_tops.data();
    const int* used = std::as_const(m_used).constData();
    for (qsizetype i = first, n = m_used.size(); i < n; ++i)
        tops[i + 1] = tops[i] + used[i];
    if (anchor >= 0)
        shiftView(int(m_tops[anchor] - anchorTop));
    // updateGeometries() would otherwise run a pending layout in the middle of this one. The
    // former value is restored because reflow() also runs inside doItemsLayout().
    const bool layingOut = m_layingOut;
    m_layingOut = true;
    updateGeometries();
    m_layingOut = layingOut;
    if (repaint)
        viewport()->update();
}

// Measures the task rows without a height between two content positions and returns true when one
// differed from what it counted for. The tops stay as they were until the loop ends, so the range
// is judged by the old positions; callers that need the final ones go round again.
bool EntryList::measureRows(qint64 from, qint64 to) {
    EntryModel& m = *m_model;
    const int anchor = firstInView(true);
    int changed = -1;
    for (int i = std::max(0, rowAt(from)); i < m.entries.size() && m_tops[i] < to; ++i) {
        if (m.heights[i] >= 0 || !std::holds_alternative<TaskEntry>(m.entries[i]))
            continue;
        const int h = measureRow(i);
        if (h != m_used[i]) {
            m_used[i] = h;
            changed = changed < 0 ? i : changed;
        }
    }
    reflow(changed, anchor);
    return changed >= 0;
}

void EntryList::measureView() {
    // Rows measured shorter than their guess bring further rows into view: a few rounds.
    for (int round = 0; round < 4; ++round) {
        // Read anew each round, since the reflow may have shifted the view. The range takes in one
        // view's height below the visible part, so a short scroll meets measured rows.
        const qint64 top = verticalScrollBar()->value();
        if (!measureRows(top, top + 2 * qint64(viewport()->height())))
            break;
    }
}

void EntryList::doItemsLayout() {
    // The steps below reach updateGeometries() and other code that asks for a layout; the flag
    // keeps them from starting a second one inside this one.
    if (m_layingOut)
        return;
    m_layingOut = true;
    EntryModel& m = *m_model;
    QScrollBar* bar = verticalScrollBar();
    const int rows = m.rowCount();
    const int width = rowWidth();
    // Heights forgotten (at a new width, say) leave guesses above the view: without rows coming
    // or going, the row at the top of the view stays there.
    const bool forgotten = m.heightsWidth != width || m.guess < 0;
    int anchor = -1;
    qint64 offset = 0;
    // The old tops can name the row at the top of the view only if they belong to the same rows.
    // `offset` is how far the view's top lies inside that row.
    if (forgotten && !m_rowsChanged && m_used.size() == rows && rows > 0) {
        anchor = rowAt(bar->value());
        offset = bar->value() - m_tops[anchor];
    }
    m_rowsChanged = false;
    if (m.heightsWidth != width)
        m.setHeightsWidth(width);
    // Asked for after the width is settled, because the sample rows are measured at the current
    // width.
    const int guess = m.hasTask ? guessHeight() : 0;
    // Rows that changed are measured again down to the view, so that what it shows stays.
    const qint64 limit = anchor >= 0 ? std::numeric_limits<qint64>::min()
                                     : qint64(bar->value()) + 2 * qint64(viewport()->height());
    m_used.resize(rows);
    // One top more than there are rows: the last is the height of the content, so `m_tops[i + 1]`
    // holds for the last row as well.
    m_tops.resize(rows + 1);
    int* used = m_used.data();
    qint64* tops = m_tops.data();
    const ListEntry* entries = std::as_const(m.entries).constData();
    const int* heights = std::as_const(m.heights).constData();
    const int count = int(m.entries.size());
    qint64 y = 0;
    for (int i = 0; i < rows; ++i) {
        int h;
        if (i < count && entries[i].index() == kTaskEntry) {
            h = heights[i];
            // Of the rows without a height, only stale ones are measured here: those above the
            // anchor or, without one, down to a view's height below the view. The others count as
            // the guess, which keeps the layout of a long list short.
            if (h == EntryModel::kStale && (y <= limit || i < anchor))
                h = measureRow(i);
            if (h < 0)
                h = guess;
        } else {
            h = entryHeight(i);
        }
        tops[i] = y;
        used[i] = h;
        y += h;
    }
    tops[rows] = y;
    // Any row may have lost its height, so the idle pass starts over from the top.
    m_idleFrom = 0;
    fitScrollBar();
    if (anchor >= 0) {
        // With its signals blocked the bar takes the value without scrollContentsBy() moving old
        // pixels. The offset is cut to the row's new height: 50 px into a row that is now 40 high
        // becomes 40, the row's end.
        const QSignalBlocker quiet(bar);
        bar->setValue(int(m_tops[std::min(anchor, rows - 1)] + std::min<qint64>(offset, m_used[anchor])));
    }
    measureView();
    // Goes past the list view's own layout, which would place the rows a second time by its own
    // rules.
    QAbstractItemView::doItemsLayout();
    m_layingOut = false;
    // After the next paint: an idle timer running already would hold back the paint of a list
    // just handed over.
    m_idleAfterPaint = true;
}

// The row's rectangle in viewport coordinates, after any pending layout; during a layout it
// answers from the tops as they stand. The cast is needed because Qt declares this query const.
QRect EntryList::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != m_model)
        return {};
    if (!m_layingOut)
        const_cast<EntryList*>(this)->executeDelayedItemsLayout();
    const int row = index.row();
    if (row < 0 || row >= m_used.size())
        return {};
    return QRect(0, int(m_tops[row] - verticalScrollBar()->value()), rowWidth(), m_used[row]);
}

QModelIndex EntryList::indexAt(const QPoint& point) const {
    if (!m_layingOut)
        const_cast<EntryList*>(this)->executeDelayedItemsLayout();
    const qint64 y = qint64(point.y()) + verticalScrollBar()->value();
    // rowAt() answers for any position, so points beside the rows, above them or below the last
    // one are turned away here.
    if (point.x() < 0 || point.x() >= rowWidth() || y < 0 || m_used.isEmpty() || y >= m_tops.last())
        return {};
    const int row = rowAt(y);
    return row >= 0 && m_used[row] > 0 ? m_model->index(row) : QModelIndex();
}

void EntryList::scrollTo(const QModelIndex& index, ScrollHint hint) {
    executeDelayedItemsLayout();
    if (!index.isValid() || index.model() != m_model || index.row() >= m_used.size())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int row = index.row();
    const qint64 view = viewport()->height();
    // Each round measures the rows around where the row stands now; it may then stand elsewhere.
    for (int round = 0; round < 8; ++round) {
        const qint64 top = m_tops[row];
        const qint64 bottom = top + m_used[row];
        const qint64 now = bar->value();
        qint64 to = now;
        switch (hint) {
        case EnsureVisible:
            // A row taller than the view shows its top: with a view of 400 at 0 and a row from
            // 1000 to 1500, the bottom alone would ask for 1100, and the smaller value is 1000.
            if (top < now)
                to = top;
            else if (bottom > now + view)
                to = std::min(top, bottom - view);
            break;
        case PositionAtTop:
            to = top;
            break;
        case PositionAtBottom:
            to = bottom - view;
            break;
        case PositionAtCenter:
            to = top - (view - (bottom - top)) / 2;
            break;
        }
        measureRows(to - view, to + 2 * view);
        // Measuring moved or resized the row, so the target is out of date and is worked out again
        // before anything scrolls.
        if (m_tops[row] != top || m_tops[row] + m_used[row] != bottom)
            continue;
        // Limited only now, since measuring may have changed the maximum. After a scroll the next
        // round finds the target reached and ends the loop.
        to = std::clamp<qint64>(to, 0, bar->maximum());
        if (to == now)
            break;
        bar->setValue(int(to));
    }
}

// Qt's own cursor keys stay without effect; keyPressEvent() moves the focus from task to task.
QModelIndex EntryList::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    return currentIndex();
}

void EntryList::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion EntryList::visualRegionForSelection(const QItemSelection&) const {
    return {};
}

void EntryList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The list view's own notice counts rows by its layout, which this list does not use.
    QAbstractItemView::currentChanged(current, previous);
#if QT_CONFIG(accessibility)
    // Assistive tools hear of the new row by its number, so the children of the list's accessible
    // object are counted by row.
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void EntryList::paintEvent(QPaintEvent* event) {
    // A layout may still be pending, and the tops used below would then be out of date.
    executeDelayedItemsLayout();
    if (m_used.isEmpty())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const qint64 top = verticalScrollBar()->value();
    const QRect area = event->rect();
    QAbstractItemDelegate* delegate = itemDelegate();
    // Starts at the row under the top of the damaged area and stops past its bottom, so the cost
    // follows the area and not the length of the list.
    for (int i = std::max(0, rowAt(top + area.top())); i < m_used.size(); ++i) {
        const QModelIndex at = m_model->index(i);
        option.rect = QRect(0, int(m_tops[i] - top), rowWidth(), m_used[i]);
        if (option.rect.top() > area.bottom())
            break;
        if (option.rect.height() > 0 && option.rect.intersects(area))
            delegate->paint(&painter, option, at);
    }
    if (m_idleAfterPaint) {
        m_idleAfterPaint = false;
        m_measureIdle.start();
    }
}

// Replaces guesses with real heights in short slices, from `m_idleFrom` down, so that the scroll
// range becomes exact.
void EntryList::measureIdle() {
    executeDelayedItemsLayout();
    EntryModel& m = *m_model;
    // Heights for another width would not last. The layout asked for here sets the flag that
    // starts this timer again after its paint.
    if (m.heightsWidth != rowWidth()) {
        m_measureIdle.stop();
        scheduleDelayedItemsLayout();
        return;
    }
    // A few milliseconds at a time, so that keys and paints come between.
    QElapsedTimer clock;
    clock.start();
    const int anchor = firstInView(false);
    const qint64 top = verticalScrollBar()->value();
    const qint64 bottom = top + viewport()->height();
    int changed = -1;
    // Without a row to hold on to, what the view shows may move, so it is painted again.
    bool shown = anchor < 0;
    int i = m_idleFrom;
    const QList<ListEntry>& entries = m.entries;
    for (; i < entries.size(); ++i) {
        if (std::as_const(m.heights)[i] >= 0 || !std::holds_alternative<TaskEntry>(entries[i]))
            continue;
        const int h = measureRow(i);
        if (h != m_used[i]) {
            // Compared by the tops from before this slice, since they are not added up again until
            // reflow() below.
            shown = shown || (m_tops[i] < bottom && m_tops[i] + m_used[i] > top);
            m_used[i] = h;
            changed = changed < 0 ? i : changed;
        }
        // Looked at after measuring, so a slice gets at least one row done. The break skips the
        // loop's own step, hence the increment.
        if (clock.elapsed() >= 4) {
            ++i;
            break;
        }
    }
    m_idleFrom = i;
    if (i >= m.entries.size())
        m_measureIdle.stop();
    // Rows above the view move the view with them: what it shows stays, and is painted again
    // only when a row in it changed.
    reflow(changed, anchor, shown);
}

// Swaps in newer versions of tasks without a full layout: the changed rows are measured and
// painted again, and rows below move only when a height differs.
void EntryList::replaceTasks(const QList<RowSwap>& swaps) {
    executeDelayedItemsLayout();
    const QList<QPair<int, int>> changed = m_model->swapTasks(swaps);
    if (changed.isEmpty())
        return;
    // At a new width every height has to be taken again, which a full layout does.
    if (m_model->heightsWidth != rowWidth()) {
        scheduleDelayedItemsLayout();
        return;
    }
    // A row keeps its place unless some height changed: then the rows below it move.
    const int anchor = firstInView(false);
    int first = -1;
    for (const auto& [row, was] : changed) {
        // A row not measured yet keeps counting as the guess until it is.
        if (m_model->heights[row] != EntryModel::kStale || row >= m_used.size())
            continue;
        if (const int h = measureRow(row); h != m_used[row]) {
            m_used[row] = h;
            // The lowest row number counts, as reflow() works downwards and the swaps need not
            // come in row order.
            first = first < 0 ? row : std::min(first, row);
        }
    }
    // The rows below the first in view move; it stays, also when it grew itself.
    reflow(first, anchor >= 0 && first >= 0 && first < anchor ? anchor : -1);
    // Also needed when no height changed, as reflow() then returns without painting.
    for (const auto& [row, was] : changed)
        update(m_model->index(row));
    m_zoneSync.start();
}

void EntryList::setLongPressDrag(bool on) {
    m_longPressDrag = on;
    viewport()->update();
}

void EntryList::setOnDrop(DropHandler onDrop) {
    const bool changed = bool(onDrop) != bool(m_onDrop);
    m_onDrop = std::move(onDrop);
    // Slots have a height only with a handler, and the tile flags depend on it as well. Gaining or
    // losing one therefore forgets the heights and hands the headers the new state; swapping one
    // handler for another leaves the layout alone.
    if (changed) {
        m_model->forgetHeights();
        for (int i = 0; i < m_model->entries.size(); ++i)
            if (std::holds_alternative<HeaderEntry>(m_model->entries[i]))
                m_model->pendingHeaders.append(i);
        syncWidgets();
        scheduleDelayedItemsLayout();
    }
}

void EntryList::setEmptyText(const QString& title, const QString& message) {
    if (title == m_emptyTitle && message == m_emptyMessage)
        return;
    m_emptyTitle = title;
    m_emptyMessage = message;
    // The view that stands alone is made anew by updateEmpty() below, and only when it shows. The
    // one in a row is replaced at once, and Qt deletes the index widget it replaces.
    delete m_emptyAlone;
    m_emptyAlone = nullptr;
    if (m_model->emptyRow)
        setIndexWidget(m_model->index(int(m_model->entries.size())), new Empty(m_emptyTitle, m_emptyMessage));
    updateEmpty();
}

int EntryList::entryCount() const {
    return int(m_model->entries.size());
}

const ListEntry& EntryList::entry(int index) const {
    return m_model->entries.at(index);
}

bool EntryList::showsEmptyOnly() const {
    return !m_model->hasTask && m_model->onlySlots;
}

// The empty view has two places: over the whole list when nothing else is to be seen, or as a
// widget in the row after the last entry. It is null when neither applies, or when the first has
// not been made yet.
QWidget* EntryList::emptyView() const {
    if (showsEmptyOnly())
        return m_emptyAlone;
    if (m_model->emptyRow)
        return indexWidget(m_model->index(int(m_model->entries.size())));
    return nullptr;
}

int EntryList::indexOfTask(const QString& taskId) const {
    // While the keys are still to be built, the entries themselves are searched. Either way the
    // answer is the first of the rows a task may have.
    if (m_model->keysPending) {
        // The first row of the task is the one its key of occurrence 0 names.
        const QList<ListEntry>& entries = m_model->entries;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto* t = std::get_if<TaskEntry>(&entries[i]);
            if (t && t->row.task->id == taskId)
                return int(i);
        }
        return -1;
    }
    const QList<EntryKey>& keys = m_model->keys;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i].kind == 't' && keys[i].occurrence == 0 && keys[i].text == taskId)
            return int(i);
    }
    return -1;
}

QRect EntryList::entryRect(int index) const {
    return visualRect(m_model->index(index));
}

TileFlags EntryList::flagsOf(const TaskEntry& e) const {
    // The same conditions as in acceptsAt(): a drop key and no indentation, in a list that has a
    // handler.
    const bool target = m_onDrop && e.dropKey && e.row.depth == 0;
    return TileFlags{e.showProject, e.showDetails, m_longPressDrag, target || e.dragHandle};
}

// Valid for task rows only, as std::get throws for the others; callers check the kind first. The
// model is built anew on each call, with the current time and selection, so nothing here can go
// stale.
TileModel EntryList::tileModelAt(int index) const {
    const auto& e = std::get<TaskEntry>(m_model->entries.at(index));
    return tileModel(e.row, flagsOf(e), tileInputsFor(this), selection(), Clock::now());
}

QRect EntryList::zoneRect(int index, TileZone zone) const {
    const QRect r = entryRect(index);
    return layoutTile(tileModelAt(index), r, font()).zoneRect(zone);
}

double EntryList::selectionLevel(const QString& taskId) const {
    // A fade in progress decides the level; without one it is plainly 0 or 1.
    const auto it = m_fades.constFind(taskId);
    if (it != m_fades.constEnd())
        return it->level();
    const Selection* s = selection();
    return s && s->contains(taskId) ? 1.0 : 0.0;
}

QString EntryList::toolTipAt(const QPoint& pos) const {
    const int row = indexAt(pos).row();
    if (row < 0 || row >= m_model->entries.size() ||
        !std::holds_alternative<TaskEntry>(m_model->entries[row]))
        return {};
    const TileModel m = tileModelAt(row);
    switch (layoutTile(m, entryRect(row), font()).zoneAt(pos)) {
    case TileZone::chevron:
        return m.chevronLabel();
    case TileZone::handle:
        return QString::fromUtf8(kDragHandleLabel);
    default:
        return {};
    }
}

QWidget* EntryList::entryWidget(int index) const {
    return m_model->widgets.value(index);
}

Selection* EntryList::selection() const {
    return SelectionScope::maybeOf(this);
}

void EntryList::followSelection() {
    Selection* s = selection();
    // Runs at each show, so an unchanged selection must not be connected a second time.
    if (s == m_followed)
        return;
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = s;
    // The state at hand is taken over as already shown, so changing to another selection fades
    // nothing.
    m_fades.clear();
    m_selectedShown = s ? QSet<QString>(s->ids().cbegin(), s->ids().cend()) : QSet<QString>();
    if (s)
        connect(s, &Selection::changed, this, [this, s] {
            // Only the rows whose state changed fade; usually one.
            const QSet<QString> now(s->ids().cbegin(), s->ids().cend());
            // The ids in one set but not the other: with a and b shown and b and c selected now, c
            // fades from 0 to 1, a from 1 to 0, and b is left alone.
            for (const QString& id : (now - m_selectedShown) + (m_selectedShown - now)) {
                auto it = m_fades.find(id);
                if (it == m_fades.end())
                    it = m_fades.insert(id, SelectionFade(m_selectedShown.contains(id)));
                it->setTarget(now.contains(id));
            }
            // Rows lay out alike while a selection lasts (it hides the drag handles): their
            // heights change only when it starts or ends.
            const bool was = !m_selectedShown.isEmpty();
            m_selectedShown = now;
            if (!m_fades.isEmpty())
                m_fadeTick.start();
            if (was != !now.isEmpty()) {
                m_model->forgetHeights();
                scheduleDelayedItemsLayout();
            }
            viewport()->update();
            m_zoneSync.start();
        });
}

void EntryList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    updateEmpty();
    followSelection();
    // The property remembers that the inputs are followed already, so a list hidden and shown
    // again does not connect twice.
    if (!property("followsInputs").toBool()) {
        setProperty("followsInputs", true);
        followTileInputs(this, [this] {
            m_model->forgetHeights();
            scheduleDelayedItemsLayout();
            viewport()->update();
            m_zoneSync.start();
        });
    }
    m_zoneSync.start();
}

void EntryList::updateGeometries() {
    if (!m_layingOut)
        executeDelayedItemsLayout();
    fitScrollBar();
    horizontalScrollBar()->setRange(0, 0);
    // The list view's own version is passed over, because it would set the scroll bars by a layout
    // that is not used here.
    QAbstractItemView::updateGeometries();
    m_zoneSync.start();
}

void EntryList::scrollContentsBy(int dx, int dy) {
    if (m_shifting) {
        // The rows moved with the content: what the view shows stays where it is, and a row
        // in it that changed is painted again by whoever changed it.
        updateEditorGeometries();
        return;
    }
    // Not the list view's own: without its layout's positions it moves nothing, and what the
    // view showed would stay where it was.
    viewport()->scroll(isRightToLeft() ? -dx : dx, dy);
    // Rows scrolled into view that count as the guess are measured before they show.
    if (!m_layingOut && dy != 0)
        measureView();
    m_zoneSync.start();
}

// Lays real buttons over the check, chevron and handle of the rows in view, so that painted zones
// have something with a name to find and click. Buttons are taken from a pool in order; those left
// over are hidden for later use.
void EntryList::syncZoneButtons() {
    int used = 0;
    const auto place = [&](TileZone zone, const QRect& rect, const QString& name, const QString& taskId) {
        if (used == m_zoneButtons.size()) {
            auto* b = new EntryZoneButton(viewport());
            // Connected once, when the button is made. The zone and task it stands for are kept in
            // its properties, so reusing it for another row needs no new connection.
            connect(b, &QAbstractButton::clicked, this, [this, b] { zoneClicked(b); });
            m_zoneButtons.append(b);
        }
        QAbstractButton* b = m_zoneButtons[used++];
        b->setGeometry(rect);
        // Setting a name notifies assistive tools, so an unchanged one is not set again.
        if (b->accessibleName() != name)
            b->setAccessibleName(name);
        b->setProperty("zone", int(zone));
        b->setProperty("taskId", taskId);
        b->show();
    };
    const QRect view = viewport()->rect();
    if (!showsEmptyOnly() && isVisible()) {
        // Without a row at that point indexAt() gives -1, and the loop starts from the first
        // entry.
        const int first = std::max(0, indexAt(QPoint(view.center().x(), view.top())).row());
        for (int i = first; i < m_model->entries.size(); ++i) {
            const QRect rect = entryRect(i);
            if (rect.top() > view.bottom())
                break;
            const auto* e = std::get_if<TaskEntry>(&m_model->entries[i]);
            if (!e || rect.bottom() < view.top())
                continue;
            const TileModel m = tileModelAt(i);
            const TileLayout l = layoutTile(m, rect, font());
            place(TileZone::check, l.check, m.checkLabel(), m.taskId);
            if (!l.chevron.isEmpty())
                place(TileZone::chevron, l.chevron, m.chevronLabel(), m.taskId);
            if (!l.handle.isEmpty())
                place(TileZone::handle, l.handle, QString::fromUtf8(kDragHandleLabel), m.taskId);
        }
    }
    for (int i = used; i < m_zoneButtons.size(); ++i)
        m_zoneButtons[i]->hide();
}

void EntryList::zoneClicked(QAbstractButton* button) {
    const auto zone = TileZone(button->property("zone").toInt());
    // Looked up by id, because the row may have moved since the button was placed.
    const int index = indexOfTask(button->property("taskId").toString());
    // The handle only names itself: a drag needs the pointer.
    if (index < 0 || zone == TileZone::handle)
        return;
    const TreeRow row = std::get<TaskEntry>(m_model->entries[index]).row; // the tap may rebuild
    tap(zone, row, tileModelAt(index));
}

// Gives header and widget entries from `first` to `last` their widgets; a negative `last` means
// through to the end. A header row is made once and filled again only when it is new or listed as
// pending.
void EntryList::syncWidgets(int first, int last) {
    EntryModel& m = *m_model;
    const int end = last < 0 ? int(m.entries.size()) : std::min(last + 1, int(m.entries.size()));
    for (int i = std::max(first, 0); i < end; ++i) {
        ListEntry& e = m.entries[i];
        if (auto* h = std::get_if<HeaderEntry>(&e)) {
            auto* row = static_cast<EntryHeaderRow*>(m.widgets[i].data());
            const bool fresh = !row;
            if (fresh) {
                row = new EntryHeaderRow(viewport());
                m.widgets[i] = row;
            }
            if (fresh || m.pendingHeaders.contains(i))
                row->set(*h, m_onDrop);
            // Rows that came, went or moved can leave the view without this widget at the index,
            // so it is put back.
            if (fresh || indexWidget(m.index(i)) != row)
                setIndexWidget(m.index(i), row);
        } else if (auto* w = std::get_if<WidgetEntry>(&e)) {
            // The child may be gone already; its row then keeps what it has.
            if (w->child && (m.widgets[i] != w->child || indexWidget(m.index(i)) != w->child)) {
                m.widgets[i] = w->child;
                setIndexWidget(m.index(i), w->child);
            }
        }
    }
    m.pendingHeaders.clear();
    m.pendingWidgets.clear();
    if (m.emptyRow) {
        const QModelIndex at = m.index(int(m.entries.size()));
        if (!indexWidget(at))
            setIndexWidget(at, new Empty(m_emptyTitle, m_emptyMessage));
    }
}

void EntryList::updateEmpty() {
    const bool alone = showsEmptyOnly();
    // Made when it would show: a list that gets its rows before it is shown makes none.
    if (alone && !m_emptyAlone && isVisible()) {
        // A child of the list and not of the viewport, so that it also covers the margin above the
        // first row.
        m_emptyAlone = new Empty(m_emptyTitle, m_emptyMessage, this);
        m_emptyAlone->setAutoFillBackground(true);
    }
    if (m_emptyAlone) {
        m_emptyAlone->setVisible(alone);
        m_emptyAlone->setGeometry(rect());
        m_emptyAlone->raise();
    }
    updateBarPolicy();
}

void EntryList::updateBarPolicy() {
    // A list surely taller than its view shows the bar from the start, so that its rows are
    // measured once, at the width they keep, and not again when the bar comes.
    const bool taller = qint64(m_model->taskRows) * kMinTileHeight > viewport()->height();
    // The estimate is a lower bound, so a list that is taller by a little may miss it; it falls
    // under the as-needed policy.
    const Qt::ScrollBarPolicy policy = showsEmptyOnly() ? Qt::ScrollBarAlwaysOff
                                       : taller         ? Qt::ScrollBarAlwaysOn
                                                        : Qt::ScrollBarAsNeeded;
    // Setting it lays the scroll area out again, even to the same policy.
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void EntryList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (m_emptyAlone)
        m_emptyAlone->setGeometry(rect());
    updateBarPolicy();
    // The rows are measured again at a new width when next sized.
    scheduleDelayedItemsLayout();
    m_zoneSync.start();
}

// ---- Drops

bool EntryList::acceptsAt(const QString& taskId) {
    // Answers whether the row under the pointer takes the task and, on the way, moves the drop
    // line there; dropAt() reads the row it leaves in `m_dropRow`.
    TaskDragController* drag = TaskDragController::current();
    int row = -1;
    if (drag && m_onDrop && !showsEmptyOnly()) {
        const int r = indexAt(viewport()->mapFromGlobal(drag->globalPos())).row();
        if (r >= 0 && r < m_model->entries.size()) {
            const ListEntry& e = m_model->entries[r];
            if (const auto* t = std::get_if<TaskEntry>(&e)) {
                // A task row takes a drop only with a key, at the top level, and not from the task
                // it shows itself. A slot takes any task.
                if (t->dropKey && t->row.depth == 0 && t->row.task->id != taskId)
                    row = r;
            } else if (std::holds_alternative<SlotEntry>(e)) {
                row = r;
            }
        }
    }
    setDropRow(row);
    return row >= 0;
}

void EntryList::dropAt(const QString& taskId) {
    // The hover ended just before the drop; find the row again.
    if (!acceptsAt(taskId))
        return;
    // Kept aside, as clearing the line resets the field.
    const int row = m_dropRow;
    setDropRow(-1);
    const ListEntry& e = m_model->entries[row];
    // Called through a copy: the handler may lead to a new one being set, which would otherwise
    // replace the function while it runs.
    const DropHandler handler = m_onDrop;
    if (const auto* t = std::get_if<TaskEntry>(&e))
        handler(taskId, *t->dropKey, t->row.task->id);
    else
        handler(taskId, std::get<SlotEntry>(e).dropKey, std::nullopt);
}

void EntryList::setDropRow(int row) {
    if (row == m_dropRow)
        return;
    m_dropRow = row;
    viewport()->update();
}

// ---- Pointer

void EntryList::press(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers modifiers) {
    // Records where the press began; release() taps only if it ends on the same row and zone. On
    // anything but a task row the zone stays none and no timer starts.
    m_pressUsed = false;
    m_pressPos = pos;
    m_pressGlobal = globalPos;
    m_pressRow = indexAt(pos).row();
    m_pressZone = TileZone::none;
    if (m_pressRow < 0 || m_pressRow >= m_model->entries.size())
        return;
    const auto* e = std::get_if<TaskEntry>(&m_model->entries[m_pressRow]);
    if (!e)
        return;
    const TileModel m = tileModelAt(m_pressRow);
    const TileLayout layout = layoutTile(m, entryRect(m_pressRow), font());
    m_pressZone = layout.zoneAt(pos);
    // The handle starts its drag at once, without waiting for a long press, and uses the press up,
    // so the release does not tap.
    if (m_pressZone == TileZone::handle) {
        m_pressUsed = true;
        // The card keeps the pointer's offset from the handle.
        const QPoint grab = pos - layout.handle.topLeft();
        TaskDragController* drag = TaskDragController::start(this, e->row.task, globalPos, grab, false);
        if (drag)
            connect(drag, &TaskDragController::ended, viewport(), [this] { viewport()->update(); });
        return;
    }
    // Ctrl+click is this press's long press already.
    if (m_pressZone == TileZone::body && !(modifiers & Qt::ControlModifier))
        m_longPress.start();
    if (m_pressZone == TileZone::check)
        setCheckDown(true);
}

// Repaints the row in `m_pressRow`, which press() therefore sets first.
void EntryList::setCheckDown(bool down) {
    if (down == m_checkDown)
        return;
    m_checkDown = down;
    if (m_pressRow >= 0)
        viewport()->update(entryRect(m_pressRow));
}

void EntryList::release(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    // Done before any early return, so that a used press also ends its timer and its highlight.
    m_longPress.stop();
    setCheckDown(false);
    if (m_pressUsed || m_pressRow < 0 || m_pressRow >= m_model->entries.size())
        return;
    const auto* e = std::get_if<TaskEntry>(&m_model->entries[m_pressRow]);
    // Sliding to another row before letting go cancels the tap, as does leaving the zone below.
    if (!e || indexAt(pos).row() != m_pressRow)
        return;
    const TileModel m = tileModelAt(m_pressRow);
    const TileZone zone = layoutTile(m, entryRect(m_pressRow), font()).zoneAt(pos);
    if (zone != m_pressZone)
        return;
    const TreeRow row = e->row; // the tap may rebuild the entries
    tap(zone, row, m, modifiers);
}

void EntryList::tap(TileZone zone, const TreeRow& row, const TileModel& model,
                    Qt::KeyboardModifiers modifiers) {
    // Only a plain tap on the body opens the task: during a selection or with Ctrl it does not.
    // The id is kept for focusInEvent(), which puts the focus on that row when the user comes
    // back.
    const bool opens = zone == TileZone::body && !model.selecting && !(modifiers & Qt::ControlModifier);
    if (opens)
        m_openedId = row.task->id;
    tapTile(this, zone, row, model, modifiers);
}

void EntryList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Set here and not left to focusInEvent(), which does not run when the list already has the
    // focus.
    m_keyboardFocus = false;
    setFocus(Qt::MouseFocusReason);
    press(event->position().toPoint(), event->globalPosition().toPoint(), event->modifiers());
}

void EntryList::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both directions: 5 px across and 4 down make 9 and end the wait
    // for a long press. A tap is still possible while the pointer stays in its zone.
    if (m_longPress.isActive() && (event->position().toPoint() - m_pressPos).manhattanLength() > 8)
        m_longPress.stop();
}

void EntryList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    release(event->position().toPoint(), event->modifiers());
}

void EntryList::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_UNUSED(event);
}

// ---- Keys, focus and hover

int EntryList::taskRowFrom(int from, int step) const {
    // The start itself is not looked at, so -1 with step 1 finds the first task and the entry
    // count with step -1 the last.
    for (int i = from + step; i >= 0 && i < m_model->entries.size(); i += step) {
        if (std::holds_alternative<TaskEntry>(m_model->entries[i]))
            return i;
    }
    return -1;
}

int EntryList::pageFrom(int from, int step) {
    // The rows a page away are measured first, so that the page is as long as it shows.
    scrollTo(m_model->index(from), EnsureVisible);
    const qint64 view = viewport()->height();
    const qint64 top = m_tops[from];
    measureRows(step > 0 ? top : top - 2 * view, step > 0 ? top + 2 * view : top);
    // The farthest task row that starts within a view of the row's top, which measuring
    // rows above it may have moved.
    const qint64 limit = m_tops[from] + step * view;
    // With a view of 600 and the row's top at 1000, paging down goes to the last task that starts
    // at 1600 or above. When even the next task starts farther away, the move is one row, so the
    // key does not get stuck on a tall row.
    int next = -1;
    for (int i = taskRowFrom(from, step); i >= 0; i = taskRowFrom(i, step)) {
        const qint64 y = m_tops[i];
        if (step > 0 ? y > limit : y < limit)
            break;
        next = i;
    }
    return next >= 0 ? next : taskRowFrom(from, step);
}

// The current index may stand on a header, a slot or the empty row; those count as no focus.
int EntryList::focusedRow() const {
    const int row = currentIndex().row();
    return row >= 0 && row < m_model->entries.size() &&
                   std::holds_alternative<TaskEntry>(m_model->entries[row])
               ? row
               : -1;
}

QString EntryList::focusedTaskId() const {
    const int row = focusedRow();
    return row < 0 ? QString() : std::get<TaskEntry>(m_model->entries[row]).row.task->id;
}

void EntryList::setFocusedRow(int index) {
    if (index < 0 || index >= m_model->entries.size())
        return;
    setCurrentIndex(m_model->index(index));
    scrollTo(m_model->index(index));
    // A row's keys are the list's: take the focus back from a widget entry that holds it.
    if (!hasFocus() && isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

bool EntryList::showsHandle(int index) const {
    // Asked once for the whole run. A finger cannot hover, so with a touch screen the handles show
    // on all rows.
    static const bool touch = [] {
        const auto devices = QInputDevice::devices();
        return std::any_of(devices.begin(), devices.end(), [](const QInputDevice* d) {
            return d->type() == QInputDevice::DeviceType::TouchScreen;
        });
    }();
    return touch || index == m_hoverRow || (keyboardFocus() && index == focusedRow());
}

bool EntryList::event(QEvent* event) {
    // The rows' keys win over the window's shortcuts while the list has the focus.
    if (claimsPlainKey(event,
                       {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown,
                        Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Delete}))
        return true;
    return QListView::event(event);
}

void EntryList::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is let through so that the arrows and Enter there work too. Other
    // modifiers go on to the parent, as do all keys while only the empty view shows.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || showsEmptyOnly()) {
        event->ignore();
        return;
    }
    const int row = focusedRow();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // With no row focused, Down starts at the first task and Up at the last.
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        const int next = row < 0 ? taskRowFrom(step > 0 ? -1 : int(m_model->entries.size()), step)
                                 : taskRowFrom(row, step);
        // Set even when there is no further row, so that the ring appears on the one that has the
        // focus.
        m_keyboardFocus = true;
        if (next >= 0)
            setFocusedRow(next);
        viewport()->update();
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int key = event->key();
        const int next = key == Qt::Key_Home  ? taskRowFrom(-1, 1)
                         : key == Qt::Key_End ? taskRowFrom(int(m_model->entries.size()), -1)
                         : row < 0            ? taskRowFrom(-1, 1)
                                              : pageFrom(row, key == Qt::Key_PageDown ? 1 : -1);
        m_keyboardFocus = true;
        if (next >= 0)
            setFocusedRow(next);
        viewport()->update();
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A key held down opens the task once, not with each repeat.
        if (row >= 0 && !event->isAutoRepeat()) {
            m_openedId = focusedTaskId();
            openTask(this, focusedTaskId());
        }
        break;
    case Qt::Key_Space:
        if (row >= 0 && !event->isAutoRepeat()) {
            if (Selection* s = selection())
                s->toggle(focusedTaskId());
        }
        break;
    case Qt::Key_Delete: {
        Selection* s = selection();
        // An active selection goes before the focused row, so Delete asks about the selected tasks
        // even when the focus is on another one.
        const QStringList ids = s && s->active() ? s->ids()
                                : row >= 0       ? QStringList{focusedTaskId()}
                                                 : QStringList{};
        if (!ids.isEmpty() && !event->isAutoRepeat())
            askToDeleteTasks(this, ids, s);
        break;
    }
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void EntryList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Tab turns the ring on and a click turns it off; with other reasons, such as the window
    // becoming active, the earlier state goes on.
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      (m_keyboardFocus && reason != Qt::MouseFocusReason);
    // Back from the task a tap opened: the keys go on from its row, and the row shows it.
    const QString opened = std::exchange(m_openedId, QString());
    if (reason == Qt::OtherFocusReason && !opened.isEmpty()) {
        if (const int at = indexOfTask(opened); at >= 0) {
            m_keyboardFocus = true;
            setFocusedRow(at);
        }
    }
    // Tabbing into the list with no task focused yet picks the first, so the keys have a row to
    // act on.
    if (m_keyboardFocus && focusedRow() < 0) {
        if (const int first = taskRowFrom(-1, 1); first >= 0)
            setFocusedRow(first);
    }
    viewport()->update();
}

void EntryList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // `m_keyboardFocus` is left as it is; the repaint is for what depends on the list having the
    // focus.
    viewport()->update();
}

void EntryList::setHoverRow(int row) {
    if (row == m_hoverRow)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    // Both rows are painted again, the old one to lose the tint. It may lie past the end if
    // entries went away meanwhile.
    for (int r : {old, row}) {
        if (r >= 0 && r < m_model->entries.size())
            viewport()->update(entryRect(r));
    }
}

bool EntryList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        // Only the first finger counts. Accepting the touch keeps Qt from sending mouse events for
        // it as well, which would press the row twice.
        const QEventPoint& point = touch->points().first();
        const QPoint pos = point.position().toPoint();
        if (event->type() == QEvent::TouchBegin)
            press(pos, point.globalPosition().toPoint());
        else if (event->type() == QEvent::TouchEnd)
            release(pos);
        else if ((pos - m_pressPos).manhattanLength() > 8)
            m_longPress.stop();
        event->accept();
        return true;
    }
    // A cancelled touch ends the wait and the highlight and never reaches release(), so nothing is
    // tapped.
    case QEvent::TouchCancel:
        m_longPress.stop();
        setCheckDown(false);
        return true;
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const int row = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()).row();
        // Headers, slots and the empty row count as no hovered row.
        setHoverRow(row >= 0 && row < m_model->entries.size() &&
                            std::holds_alternative<TaskEntry>(m_model->entries[row])
                        ? row
                        : -1);
        return QListView::viewportEvent(event);
    }
    case QEvent::HoverLeave:
        setHoverRow(-1);
        return QListView::viewportEvent(event);
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // Without a text here, a tip still showing from another zone has to be hidden.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    default:
        return QListView::viewportEvent(event);
    }
}

} // namespace kelvarin
