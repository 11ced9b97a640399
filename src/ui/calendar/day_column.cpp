/*
 * Draws one day of a time grid as hour lines and task blocks, and turns mouse and touch input on
 * it into callbacks. Tasks and copies pass through `columnItems` into placed blocks; painting and
 * hit testing both take their boxes from `blockBox` and `blockLook`, so a press lands on what is
 * drawn. A press on a block goes to the drag source, one on free space is held until its release
 * may become a slot tap, and a touch the source does not follow pans. The column only listens to
 * the shared drag value, to dim the dragged task's block.
 */
#include "ui/calendar/day_column.h"

#include "core/date_parser.h"
#include "ui/calendar/calendar_style.h"
#include "ui/calendar/grid_sprites.h"
#include "ui/calendar/grid_text.h"
#include "ui/calendar/pointer_events.h"
#include "ui/kit/icons.h"
#include "ui/views/task_tile.h"

#include <QCursor>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>

#include <algorithm>

namespace kelvarin::grid {

void DragValue::set(const std::optional<Drag>& value) {
    if (value == m_value)
        return;
    // The slots run after the new value is stored, so the old one travels with the signal;
    // `dragChanged` needs both to find the block that stops being dimmed.
    const std::optional<Drag> previous = m_value;
    m_value = value;
    Q_EMIT changed(previous);
}

// The layout sees only keys and minutes, so each block's task and fill wait in `byKey` and are
// joined to its place afterwards. The result keeps the layout's order, which is also the paint
// order.
QList<BlockItem> columnItems(const QList<Task>& tasks, const QList<Task>& copies,
                             const std::function<QColor(const Task&)>& fillOf) {
    QList<GridItem> grid;
    QHash<QString, BlockItem> byKey;
    const auto add = [&](const Task& t, bool copy) {
        // A copy carries its task's id. The prefix keeps the two apart, so a task "a" and its copy
        // "repeat:a" can both stand in one day.
        const QString key = copy ? QStringLiteral("repeat:") + t.id : t.id;
        if (byKey.contains(key))
            return; // one block per key, as the index by id keeps one
        const BlockSpan span = spanOf(t);
        grid.append(GridItem{key, span.start, span.end});
        BlockItem item;
        item.task = t;
        item.copy = copy;
        item.fill = fillOf ? fillOf(t) : QColor(0xFF616161);
        byKey.insert(key, item);
    };
    for (const Task& t : tasks)
        add(t, false);
    for (const Task& t : copies)
        add(t, true);
    QList<BlockItem> items;
    items.reserve(grid.size());
    for (const PlacedItem& placed : layoutDay(grid)) {
        BlockItem item = byKey.value(placed.key);
        item.placed = placed;
        items.append(std::move(item));
    }
    return items;
}

void GridPainter::paint(QPainter& p, const QRectF& box) const {
    p.save();
    // Without antialiasing the one-pixel lines stay sharp instead of spreading over two pixel
    // rows.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color, 1));
    for (int i = 0; i < 24; ++i) {
        const double y = box.top() + kHourPx * i;
        p.drawLine(QLineF(box.left(), y, box.right(), y));
    }
    p.drawLine(QLineF(box.left(), box.top(), box.left(), box.bottom()));
    p.restore();
}

void MiniCheck::paint(QPainter& p, const QRectF& area, const QColor& color, bool done) {
    paintCheckRing(p, area, color, done);
}

// The span's height picks the style, while `rect` gives the positions. A compact block centres its
// check and gives the text the full height; a taller one starts both near the top. For a copy the
// text starts 4 + 13 + 4 = 21 to the right, past the repeat icon, so a rect 100 wide leaves 100 -
// 21 - 3 = 76 for it. A copy's `check` stays unset, as it has none.
BlockLook blockLook(const QRectF& rect, double spanHeight, bool copy) {
    BlockLook look;
    look.compact = spanHeight < kCompactBelow;
    look.range = spanHeight >= kRangeFrom;
    const double lead = copy ? 4 + 13 + 4 : 1 + MiniCheck::kArea + 2;
    const double top = look.compact ? rect.center().y() - MiniCheck::kArea / 2 : rect.top() + 1;
    if (!copy)
        look.check = QRectF(rect.left() + 1, top, MiniCheck::kArea, MiniCheck::kArea);
    look.text = QRectF(rect.left() + lead, look.compact ? rect.top() : rect.top() + 3,
                       std::max(0.0, rect.width() - lead - 3),
                       look.compact ? rect.height() : std::max(0.0, rect.height() - 3));
    return look;
}

QString rangeText(const BlockSpan& span, bool use24h) {
    // An end at midnight is minute 1440, outside the day's 0 to 1439, so it is shown as minute
    // 1439.
    return formatTime(span.start, use24h) + QStringLiteral(" – ") +
           formatTime(std::clamp(span.end, 0, 1439), use24h);
}

void paintBlock(QPainter& p, const BlockItem& item, const QRectF& rect, const GridColors& colors, bool use24h,
                double opacity) {
    // The save and restore pair keeps the opacity and the clip of this block from reaching the
    // next one painted.
    p.save();
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(p, rect, 6, item.fill, item.copy ? colors.background : colors.surface);

    const BlockSpan span{item.placed.start, item.placed.end};
    const BlockLook look = blockLook(rect, spanHeight(span), item.copy);
    if (item.copy) {
        // Half of the icon's 13 pixels is 6.5, which centres it on a compact block.
        const double top = look.compact ? rect.center().y() - 6.5 : rect.top() + 2 + 2;
        paintIcon(p, Icon::repeat, QRectF(rect.left() + 4, top, 13, 13), item.content);
    } else {
        MiniCheck::paint(p, look.check, item.content, item.task.completedAt.has_value());
    }
    const QString start = formatTime(span.start, use24h);
    const GridFonts& fonts = gridFonts();
    // A short block's one line may stand taller than the block: it is clipped at the sides only.
    p.setClipRect(look.compact ? rect.adjusted(1, -6, -1, 6) : rect.adjusted(1, 1, -1, -1));
    if (look.compact) {
        // The copy's line is in one style; a task's time is in regular weight.
        drawTitleAndTime(p, look.text, item.task.title, start, fonts.title,
                         item.copy ? fonts.title : fonts.body, item.content);
    } else {
        // The range line starts below the height the title really used, so a one-line title leaves
        // no gap above it.
        const double used = drawLines(p, look.text, item.task.title, fonts.title, 2, 15, item.content);
        if (look.range) {
            QColor c = item.content;
            c.setAlphaF(0.9f);
            const QRectF line(look.text.left(), look.text.top() + used, look.text.width(), 14);
            drawLines(p, line, rangeText(span, use24h), fonts.small, 1, 14, c);
        }
    }
    p.restore();
}

// `drag` is connected here and read on every paint, so it must not be null and must outlive the
// column. The opaque attribute stops Qt from clearing the background, which `paintEvent` therefore
// fills itself, and mouse tracking delivers the moves without a button that the hover cursor
// needs.
DayColumn::DayColumn(const QString& day, DragValue* drag, Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_day(day)
    , m_drag(drag)
    , m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("day-") + day);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    connect(drag, &DragValue::changed, this, &DayColumn::dragChanged);
}

void DayColumn::setContent(bool isToday, int nowMinutes, const QList<Task>& tasks, const QList<Task>& copies,
                           const std::function<QColor(const Task&)>& fillOf) {
    bool changed = isToday != m_isToday || nowMinutes != m_nowMinutes;
    m_isToday = isToday;
    m_nowMinutes = nowMinutes;
    // Blocks are laid out again only when the tasks or copies differ, or on the first call.
    // Otherwise just the fills are compared, so a new colour repaints the column without moving a
    // block.
    if (tasks != m_tasks || copies != m_copies || m_layouts == 0) {
        m_tasks = tasks;
        m_copies = copies;
        m_items = columnItems(tasks, copies, fillOf);
        ++m_layouts;
        changed = true;
    } else {
        for (BlockItem& item : m_items) {
            // Without a colour function a kept block stays in the fill it has, while a newly laid
            // out one gets the grey of `columnItems`.
            const QColor fill = fillOf ? fillOf(item.task) : item.fill;
            if (fill != item.fill) {
                item.fill = fill;
                changed = true;
            }
        }
    }
    // The text colour follows the fill, so it is worked out after both branches above; new items
    // have not been given one yet.
    for (BlockItem& item : m_items)
        item.content = qcolor(CalendarPalette::onColour(item.fill.rgba()));
    if (changed)
        update();
}

void DayColumn::setLook(const GridColors& colors, bool use24h) {
    const bool same = colors == m_colors && use24h == m_use24h;
    m_colors = colors;
    m_use24h = use24h;
    if (!same)
        update();
}

// Worked out from the current width at each call, so a resized column needs no new layout. `item`
// must be a valid index into `m_items`.
QRectF DayColumn::blockBox(int item) const {
    return blockRect(m_items.at(item).placed, width());
}

std::optional<QRectF> DayColumn::blockOf(const QString& taskId) const {
    for (int i = 0; i < m_items.size(); ++i) {
        // A copy has the same task id, so without this test the search could return the copy's box
        // instead of the task's own.
        if (!m_items[i].copy && m_items[i].task.id == taskId)
            return blockBox(i);
    }
    return std::nullopt;
}

ColumnHit DayColumn::hitAt(const QPointF& pos) const {
    // Walks backwards through the paint order, so where boxes overlap the block drawn last, on
    // top, takes the hit.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        const QRectF box = blockBox(i);
        if (!box.contains(pos))
            continue;
        if (m_items[i].copy)
            return {ColumnZone::copy, i};
        const BlockLook look =
            blockLook(box, spanHeight({m_items[i].placed.start, m_items[i].placed.end}), false);
        // Tested before the resize strip: in a low block the two can overlap, and there the check
        // wins.
        if (look.check.contains(pos))
            return {ColumnZone::check, i};
        if (pos.y() >= box.bottom() - kResizeStrip)
            return {ColumnZone::resize, i};
        return {ColumnZone::body, i};
    }
    return {};
}

void DayColumn::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), m_colors.background);
    GridPainter{m_colors.gridLine}.paint(p, rect());
    const std::optional<Drag>& drag = m_drag->value();
    // Two extra pixels take in blocks whose soft edges only just touch the area to repaint.
    const QRectF dirty = QRectF(event->rect()).adjusted(-2, -2, 2, 2);
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF box = blockBox(i);
        if (!box.intersects(dirty))
            continue;
        const BlockItem& item = m_items[i];
        double opacity = item.copy ? 0.55 : 1.0;
        if (!item.copy && drag && drag->taskId == item.task.id)
            opacity = 0.35;
        paintBlock(p, item, box, m_colors, m_use24h, opacity);
    }
}

void DayColumn::dragChanged(const std::optional<Drag>& previous) {
    // Only the dragged task's block changes (its opacity); the preview has its own layer.
    const std::optional<Drag>& now = m_drag->value();
    const QString was = previous ? previous->taskId : QString();
    const QString is = now ? now->taskId : QString();
    // Moves within one drag keep the task id and cost no repaint here. A start or an end changes
    // it from or to the empty string, which the loop skips.
    if (was == is)
        return;
    for (const QString& id : {was, is}) {
        if (id.isEmpty())
            continue;
        // A task with no block in this column gives no box, so the other days ignore the change.
        // The extra pixel covers the antialiased edge.
        if (const std::optional<QRectF> box = blockOf(id))
            update(box->toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void DayColumn::pressAt(const Pointer& p, const QPointF& local) {
    if (p.kind != PointerKind::mouse) {
        m_panning = false;
        m_panLast = p.global;
    }
    // One press at a time: while the source or an empty press holds a pointer, further presses
    // start nothing.
    if (m_source.tracking() || m_emptyPointer)
        return;
    const ColumnHit hit = hitAt(local);
    if (hit.zone == ColumnZone::empty) {
        if (p.kind == PointerKind::mouse && p.buttons != Qt::LeftButton)
            return;
        // Free space only records the pointer and where it went down; `releaseAt` decides whether
        // that was a tap.
        m_emptyPointer = p.id;
        m_emptyDown = p.global;
        m_emptyLast = local;
        return;
    }
    // Held by value in the callbacks below, because `setContent` may replace `m_items` before the
    // pointer is released.
    const Task task = m_items.at(hit.item).task;
    DragSource::Callbacks c;
    if (hit.zone == ColumnZone::copy) {
        c.onTap = [this, task] {
            if (m_callbacks.onOpen)
                m_callbacks.onOpen(task);
        };
        // A copy is not draggable: the source only tells its tap.
        m_source.press(p, DragSource::Mode::press, std::move(c));
        return;
    }
    const bool resize = hit.zone == ColumnZone::resize;
    const bool check = hit.zone == ColumnZone::check;
    // A tap on the resize strip opens the task just as one on the body does; only the check
    // toggles.
    c.onTap = [this, task, check] {
        if (check) {
            if (m_callbacks.onToggle)
                m_callbacks.onToggle(task);
        } else if (m_callbacks.onOpen) {
            m_callbacks.onOpen(task);
        }
    };
    c.onBegin = [this, task, resize](const QPointF& g) {
        if (m_callbacks.onBegin)
            m_callbacks.onBegin(task, g, resize);
    };
    c.onUpdate = [this, task, resize](const QPointF& g) {
        if (m_callbacks.onUpdate)
            m_callbacks.onUpdate(task, g, resize);
    };
    c.onEnd = [this, task] {
        if (m_callbacks.onEnd)
            m_callbacks.onEnd(task);
    };
    c.onCancel = [this] {
        if (m_callbacks.onCancel)
            m_callbacks.onCancel();
    };
    m_source.press(p, resize ? DragSource::Mode::handle : DragSource::Mode::press, std::move(c));
}

void DayColumn::moveTo(const Pointer& p, const QPointF& local) {
    // While a press is followed the cursor is left alone, so the resize shape stays when the
    // pointer leaves the strip in mid-drag.
    if (p.kind == PointerKind::mouse && !m_source.tracking() && !m_emptyPointer) {
        // Hover: the resize edge shows its cursor.
        const ColumnHit hit = hitAt(local);
        if (hit.zone == ColumnZone::resize)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }
    // The source gets the move first, so the `tracking()` test for panning below reads its state
    // after this move.
    m_source.move(p);
    if (m_emptyPointer && *m_emptyPointer == p.id)
        m_emptyLast = local;
    if (p.kind != PointerKind::mouse && !m_source.tracking()) {
        // Until the pan starts `m_panLast` stays at the press point, so small moves add up to the
        // slop. The first step then carries the whole way: once past the slop, a finger gone from
        // y 100 to 130 pans by 30, and a next move to 135 by 5.
        if (!m_panning &&
            QLineF(p.global, m_emptyPointer ? m_emptyDown : m_panLast).length() > DragSource::kTouchSlop)
            m_panning = true;
        if (m_panning) {
            if (m_callbacks.onPan)
                m_callbacks.onPan(p.global.y() - m_panLast.y());
            m_panLast = p.global;
        }
    }
}

void DayColumn::releaseAt(const Pointer& p) {
    m_source.release(p);
    if (m_emptyPointer && *m_emptyPointer == p.id) {
        // Cleared before the callback runs, so the column no longer counts a press as held while
        // the slot tap is handled.
        m_emptyPointer.reset();
        // A slot tap needs a pointer that neither panned nor ended beyond the tap slop. The y
        // handed on is that of the press, not of the release, mapped into the column.
        if (!m_panning && QLineF(p.global, m_emptyDown).length() <= DragSource::kTapSlop &&
            m_callbacks.onSlotTap)
            m_callbacks.onSlotTap(mapFromGlobal(m_emptyDown).y());
    }
    m_panning = false;
}

// Drops the pointer without a slot tap, unlike `releaseAt`; an empty press held by another pointer
// stays.
void DayColumn::cancelPointer(int id) {
    m_source.cancel(id);
    if (m_emptyPointer && *m_emptyPointer == id)
        m_emptyPointer.reset();
    m_panning = false;
}

void DayColumn::mousePressEvent(QMouseEvent* event) {
    pressAt(mousePointer(event), event->position());
    event->accept();
}

void DayColumn::mouseMoveEvent(QMouseEvent* event) {
    moveTo(mousePointer(event), event->position());
    event->accept();
}

void DayColumn::mouseReleaseEvent(QMouseEvent* event) {
    releaseAt(mousePointer(event));
    event->accept();
}

bool DayColumn::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        forEachTouchPoint(
            touch, [this](const Pointer& p, const QPointF& at) { pressAt(p, at); },
            [this](const Pointer& p, const QPointF& at) { moveTo(p, at); },
            [this](const Pointer& p) { releaseAt(p); });
        // Qt sends the updates and the end of a touch only to a widget that accepted its begin.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points())
            cancelPointer(point.id());
        // The cancel event may not list every point, so the pointers still held by the source and
        // by the empty press are cancelled by their own ids.
        if (const std::optional<int> id = m_source.pointer())
            cancelPointer(*id);
        if (m_emptyPointer)
            cancelPointer(*m_emptyPointer);
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void DayColumn::hideEvent(QHideEvent* event) {
    // A column hidden in mid-press may not get the release, so the source is told here.
    m_source.leave();
    QWidget::hideEvent(event);
}

} // namespace kelvarin::grid
