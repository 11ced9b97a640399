/*
 * Lays out and paints the widgets around the day columns and turns presses on them into callbacks.
 * Colours, days and chips come in through setters that compare first and repaint only on a
 * difference. The heads, the strip and the day area all take their column edges from columnLeft,
 * so they line up as long as they work with the same net width. A drag lives in a shared
 * DragValue: the strip and the drag layer read it while painting and use its changed signal to
 * decide what to repaint. The layer needs its columns and its task lookup set before it can show a
 * preview.
 */
#include "ui/calendar/grid_parts.h"

#include "core/date_parser.h"
#include "ui/calendar/calendar_style.h"
#include "ui/calendar/grid_sprites.h"
#include "ui/calendar/grid_text.h"
#include "ui/calendar/pointer_events.h"
#include "ui/kit/icons.h"
#include "ui/views/task_tile.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace kelvarin::grid {

namespace {

// Scales the alpha the colour already has instead of replacing it: 0.5 faded by 0.92 ends at 0.46.
QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

} // namespace

// Callers take a column's width as the difference of two calls, and i == count gives the right
// edge of the row. Rounding each edge spreads the leftover pixels: with the 52 px gutter, a width
// of 152 and 3 columns, the edges are 52, 85, 119 and 152, so the columns are 33, 34 and 33 px
// wide. A width below the gutter gives a share of 0, and a count of 0 is taken as 1 to avoid
// dividing by zero.
int columnLeft(int i, int count, int width) {
    const double share = double(std::max(0, width - kGutter)) / std::max(1, count);
    return kGutter + int(std::lround(share * i));
}

QString weekdayCaps(const QString& day) {
    static const char* const names[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    const std::optional<QDate> d = parseIsoDate(day);
    // QDate counts weekdays from 1 for Monday to 7 for Sunday, hence the - 1.
    return d ? QString::fromLatin1(names[d->dayOfWeek() - 1]) : QString();
}

// ---- DayHead

DayHead::DayHead(const QString& day, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , m_day(day)
    , m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("head-") + day);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(weekdayCaps(day) + QLatin1Char(' ') + day);
}

void DayHead::setToday(const QString& today) {
    if (today == m_today)
        return;
    m_today = today;
    update();
}

void DayHead::setColors(const GridColors& colors) {
    if (colors == m_colors)
        return;
    m_colors = colors;
    update();
}

void DayHead::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool today = isToday();
    QFont caps = gridFonts().small;
    caps.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(caps);
    p.setPen(today ? m_colors.accent : m_colors.mutedText);
    p.drawText(QRectF(0, 6, width(), 14), Qt::AlignHCenter | Qt::AlignVCenter, weekdayCaps(m_day));

    // The number sits in a 46 px band from y 22 to 68. Both sizes share the centre at y 45: the
    // wide circle fills the band, the 38 px one starts at 22 + 4 = 26.
    const double size = isWide() ? 46 : 38;
    const QRectF circle((width() - size) / 2, 22 + (46 - size) / 2, size, size);
    if (today) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_colors.accent);
        p.drawEllipse(circle);
    }
    QFont number = QFont(gridFonts().body);
    number.setPixelSize(isWide() ? 26 : 21);
    p.setFont(number);
    p.setPen(today ? m_colors.onAccent : m_colors.text);
    const std::optional<QDate> d = parseIsoDate(m_day);
    p.drawText(circle, Qt::AlignCenter, d ? QString::number(d->day()) : QString());
}

void DayHead::mousePressEvent(QMouseEvent* event) {
    // A press of another button disarms a tap that the left one had begun.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DayHead::mouseReleaseEvent(QMouseEvent* event) {
    // The release has to be inside the head, so sliding off before letting go cancels the tap.
    const bool tap =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback runs, because nothing here is touched after it.
    m_pressed = false;
    event->accept();
    if (tap && m_onTap)
        m_onTap();
}

// ---- HeadRow

HeadRow::HeadRow(const QStringList& days, const std::function<void(const QString&)>& onPick, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(DayHead::kHeight);
    // Each closure holds its own copies of onPick and the day, because the references passed in
    // need not outlive the constructor. The heads are children of the row and are deleted with it.
    for (const QString& day : days)
        m_heads.append(new DayHead(
            day,
            [onPick, day] {
                if (onPick)
                    onPick(day);
            },
            this));
}

void HeadRow::setContent(const QString& today, const QString& zone, const GridColors& colors) {
    for (DayHead* h : m_heads) {
        h->setToday(today);
        h->setColors(colors);
    }
    // This test has to come before m_colors is overwritten below, or a change of colours would go
    // unseen. A new today needs no repaint of the row, since only the heads show it.
    if (zone != m_zone || !(colors == m_colors)) {
        m_zone = zone;
        update();
    }
    m_colors = colors;
}

void HeadRow::setRightInset(int inset) {
    if (inset == m_inset)
        return;
    // No update here: the inset moves the heads, and nothing the row itself paints depends on it.
    m_inset = inset;
    place();
}

void HeadRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colors.background);
    p.setFont(gridFonts().label);
    p.setPen(m_colors.mutedText);
    const QFontMetricsF fm(gridFonts().label);
    const QRectF gutter(0, 0, kGutter - 8, height() - 6);
    p.drawText(gutter, Qt::AlignRight | Qt::AlignBottom,
               fm.elidedText(m_zone, Qt::ElideNone, gutter.width()));
}

void HeadRow::resizeEvent(QResizeEvent*) {
    place();
}

// The inset comes off the right before the columns are shared out, as in AllDayStrip::cellRect;
// both need the same inset for heads and cells to stay in line.
void HeadRow::place() {
    const int w = width() - m_inset;
    const int n = int(m_heads.size());
    for (int i = 0; i < n; ++i) {
        const int left = columnLeft(i, n, w);
        m_heads[i]->setGeometry(left, 0, columnLeft(i + 1, n, w) - left, height());
    }
}

// ---- AllDayChip

QRectF AllDayChip::checkArea(const QRectF& box) {
    // Both paint and AllDayStrip::pressAt use this square, so the ring that is drawn and the area
    // that toggles stay the same.
    return QRectF(box.left() + 1, box.center().y() - MiniCheck::kArea / 2, MiniCheck::kArea,
                  MiniCheck::kArea);
}

void AllDayChip::paint(QPainter& p, const QRectF& box, const Task& task, const QColor& fill, bool dragging,
                       bool repeatCopy) {
    // Opacity, clip and render hint all change below, and the strip paints its chips with one
    // painter, so each chip has to put the state back.
    p.save();
    p.setOpacity(dragging ? 0.35 : 1.0);
    p.setRenderHint(QPainter::Antialiasing);
    // Chosen to go with the fill; a copy replaces it below because its fill is mixed anew.
    QColor content = qcolor(CalendarPalette::onColour(fill.rgba()));
    if (repeatCopy) {
        // Faded, with its text still readable: the fill is mixed, the text stays whole.
        const CalendarPalette::CopyLook look =
            CalendarPalette::copyLook(fill.rgba(), CalendarPalette::of().background);
        paintRoundedBox(p, box, 4, qcolor(look.fill));
        content = qcolor(look.content);
    } else {
        paintRoundedBox(p, box, 4, fill);
    }
    if (repeatCopy)
        paintIcon(p, Icon::repeat, QRectF(box.left() + 5, box.center().y() - 6.5, 13, 13), content);
    else
        MiniCheck::paint(p, checkArea(box), content, task.completedAt.has_value());
    // For a copy, the 5 px inset, 13 px icon and 4 px gap put the title at 22; otherwise it
    // follows the check area.
    const double left = repeatCopy ? 5 + 13 + 4 : 1 + MiniCheck::kArea + 2;
    // A very narrow chip would give a negative width: 20 px less a copy's 22 and the 4 on the
    // right is -6, which becomes 0.
    const QRectF text(box.left() + left, box.top(), std::max(0.0, box.width() - left - 4), box.height());
    // Holds the title inside its chip; the clip ends with the restore below.
    p.setClipRect(box);
    drawLines(p, QRectF(text.left(), text.center().y() - 7.5, text.width(), 15), task.title,
              gridFonts().title, 1, 15, content);
    p.restore();
}

// ---- AllDayStrip

AllDayStrip::AllDayStrip(const QStringList& days, DragValue* drag, Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_days(days)
    , m_drag(drag)
    , m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("all-day"));
    // Without this attribute Qt sends the strip no touch events, and event() would have nothing to
    // route.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One empty list per day from the start, because painting and pressAt index m_chips by day
    // even before the first setContent.
    for (int i = 0; i < days.size(); ++i)
        m_chips.append(QList<Chip>());
    connect(drag, &DragValue::changed, this, &AllDayStrip::dragChanged);
}

// The argument has to hold one list per day, in the order of m_days. Equal content returns early,
// which spares a layout pass as well as a repaint; the fill counts as content, so a task that only
// changed colour is still repainted.
void AllDayStrip::setContent(const QList<QList<Chip>>& chips) {
    const auto same = [](const QList<QList<Chip>>& a, const QList<QList<Chip>>& b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i) {
            if (a[i].size() != b[i].size())
                return false;
            for (int j = 0; j < a[i].size(); ++j) {
                if (!(a[i][j].task == b[i][j].task) || a[i][j].copy != b[i][j].copy ||
                    a[i][j].fill != b[i][j].fill)
                    return false;
            }
        }
        return true;
    };
    if (same(chips, m_chips))
        return;
    m_chips = chips;
    // The busiest day may have changed, and with it the height that sizeHint reports to the
    // layout.
    updateGeometry();
    update();
}

void AllDayStrip::setColors(const GridColors& colors) {
    if (colors == m_colors)
        return;
    m_colors = colors;
    update();
}

void AllDayStrip::setRightInset(int inset) {
    if (inset == m_inset)
        return;
    m_inset = inset;
    update();
}

// The day with the most chips sets the height for all: days with 0, 3 and 1 chips give
// allDayHeight(3). The Fixed vertical policy makes the layout keep to it.
QSize AllDayStrip::sizeHint() const {
    int most = 0;
    for (const QList<Chip>& day : m_chips)
        most = std::max(most, int(day.size()));
    return {400, allDayHeight(most)};
}

QRectF AllDayStrip::cellRect(int day) const {
    const int w = width() - m_inset;
    const int n = int(m_days.size());
    const int left = columnLeft(day, n, w);
    return QRectF(left, 0, columnLeft(day + 1, n, w) - left, height());
}

QRectF AllDayStrip::chipBox(int day, int chip) const {
    return chipRect(cellRect(day), chip);
}

int AllDayStrip::highlighted() const {
    const std::optional<Drag>& d = m_drag->value();
    // indexOf also gives -1 for a target day that is not shown, so callers need one test only.
    return d && d->allDay ? int(m_days.indexOf(d->day)) : -1;
}

void AllDayStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colors.background);
    const int lit = highlighted();
    const std::optional<Drag>& drag = m_drag->value();
    for (int i = 0; i < m_days.size(); ++i) {
        const QRectF cell = cellRect(i);
        // The highlight goes down before the divider and the chips, which stay visible on top of
        // it.
        if (i == lit)
            p.fillRect(cell, m_colors.accentSoft);
        p.setPen(QPen(m_colors.gridLine, 1));
        p.drawLine(QLineF(cell.left(), 0, cell.left(), height()));
        for (int j = 0; j < m_chips[i].size(); ++j) {
            const Chip& c = m_chips[i][j];
            // Only the original fades during a drag; a copy with the same task id keeps its look.
            const bool dragging = !c.copy && drag && drag->taskId == c.task.id;
            AllDayChip::paint(p, chipBox(i, j), c.task, c.fill, dragging, c.copy);
        }
    }
    p.setPen(QPen(m_colors.gridLine, 1));
    // Half a pixel up from the edge puts the 1 px line on the strip's last row instead of half
    // outside.
    p.drawLine(QLineF(0, height() - 0.5, width(), height() - 0.5));
}

// The strip shows two things of a drag, the lit cell and the faded chip, and repaints only when
// one of them changes. A drag going from 9:00 to 10:00 among the hours lights no cell before or
// after and keeps its id, so nothing is repainted.
void AllDayStrip::dragChanged(const std::optional<Drag>& previous) {
    const std::optional<Drag>& now = m_drag->value();
    const bool litChanged = (previous && previous->allDay ? previous->day : QString()) !=
                            (now && now->allDay ? now->day : QString());
    const bool idChanged = (previous ? previous->taskId : QString()) != (now ? now->taskId : QString());
    if (litChanged || idChanged)
        update();
}

// Hands a press on a chip to m_source and tracks a press on free space itself. While either is
// under way, a further finger is ignored.
void AllDayStrip::pressAt(const Pointer& p, const QPointF& local) {
    if (m_source.tracking() || m_cellPointer)
        return;
    // The left button has to be the only one held.
    if (p.kind == PointerKind::mouse && p.buttons != Qt::LeftButton)
        return;
    // Points in the gutter or the right inset match no cell and are dropped. On an edge shared by
    // two cells the left one wins, as QRectF::contains includes borders and the search stops at
    // the first match.
    for (int i = 0; i < m_days.size(); ++i) {
        if (!cellRect(i).contains(local))
            continue;
        for (int j = 0; j < m_chips[i].size(); ++j) {
            const QRectF box = chipBox(i, j);
            if (!box.contains(local))
                continue;
            // Copied, because the closures run later, when setContent may have replaced m_chips.
            const Chip chip = m_chips[i][j];
            const Task task = chip.task;
            DragSource::Callbacks c;
            // Check or title is settled by where the press lands, not by where it is released.
            const bool check = !chip.copy && AllDayChip::checkArea(box).contains(local);
            c.onTap = [this, task, check] {
                if (check) {
                    if (m_callbacks.onToggle)
                        m_callbacks.onToggle(task);
                } else if (m_callbacks.onOpen) {
                    m_callbacks.onOpen(task);
                }
            };
            if (!chip.copy) {
                c.onBegin = [this, task](const QPointF& g) {
                    if (m_callbacks.onBegin)
                        m_callbacks.onBegin(task, g);
                };
                c.onUpdate = [this, task](const QPointF& g) {
                    if (m_callbacks.onUpdate)
                        m_callbacks.onUpdate(task, g);
                };
                c.onEnd = [this, task] {
                    if (m_callbacks.onEnd)
                        m_callbacks.onEnd(task);
                };
                c.onCancel = [this] {
                    if (m_callbacks.onCancel)
                        m_callbacks.onCancel();
                };
            }
            m_source.press(p, DragSource::Mode::press, std::move(c));
            // Leaves before the cell tracking below, or a tap on a chip would add a task as well.
            return;
        }
        // Free space: whether this becomes a tap is decided in releaseAt, from these three values.
        m_cellPointer = p.id;
        m_cellDay = i;
        m_cellDown = p.global;
        return;
    }
}

void AllDayStrip::releaseAt(const Pointer& p) {
    m_source.release(p);
    // The release of another pointer leaves the cell press waiting.
    if (m_cellPointer && *m_cellPointer == p.id) {
        // Reset before the callback, so the strip can already take a new press while onAdd runs.
        m_cellPointer.reset();
        // Compares just the two end points: 3 px across and 4 px down count as 5. Moves in between
        // are not tracked for a cell, so a pointer that wanders off and comes back still taps.
        if (QLineF(p.global, m_cellDown).length() <= DragSource::kTapSlop && m_callbacks.onAdd)
            m_callbacks.onAdd(m_days.at(m_cellDay));
    }
}

void AllDayStrip::mousePressEvent(QMouseEvent* event) {
    pressAt(mousePointer(event), event->position());
    event->accept();
}

void AllDayStrip::mouseMoveEvent(QMouseEvent* event) {
    m_source.move(mousePointer(event));
    event->accept();
}

void AllDayStrip::mouseReleaseEvent(QMouseEvent* event) {
    releaseAt(mousePointer(event));
    event->accept();
}

// Touch takes the same path as the mouse, through pressAt, m_source.move and releaseAt. Accepting
// the events claims the sequence; if TouchBegin were refused, Qt would not deliver the rest of it
// here.
bool AllDayStrip::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        forEachTouchPoint(
            touch, [this](const Pointer& p, const QPointF& at) { pressAt(p, at); },
            [this](const Pointer& p, const QPointF&) { m_source.move(p); },
            [this](const Pointer& p) { releaseAt(p); });
        event->accept();
        return true;
    }
    // The touch was taken away, so nothing may count as a tap: the chip's press is cancelled by
    // its pointer id, and the cell press is forgotten without calling onAdd.
    case QEvent::TouchCancel:
        if (const std::optional<int> id = m_source.pointer())
            m_source.cancel(*id);
        m_cellPointer.reset();
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void AllDayStrip::hideEvent(QHideEvent* event) {
    m_source.leave();
    QWidget::hideEvent(event);
}

// ---- DragLayer

DragLayer::DragLayer(DragValue* drag, QWidget* parent)
    : QWidget(parent)
    , m_drag(drag) {
    setObjectName(QStringLiteral("drag-layer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layer paints only the line and the preview; elsewhere the columns below have to show
    // through.
    setAttribute(Qt::WA_NoSystemBackground);
    connect(drag, &DragValue::changed, this, &DragLayer::dragChanged);
}

// The layer does not own the columns and reads their day, geometry and current minutes while
// painting, so the list has to be replaced before one of them is deleted.
void DragLayer::setColumns(QList<DayColumn*> columns) {
    m_columns = std::move(columns);
    update();
}

void DragLayer::setTaskLookup(std::function<std::optional<Task>(const QString&)> lookup) {
    m_lookup = std::move(lookup);
}

void DragLayer::setLook(const GridColors& colors, bool use24h) {
    if (colors == m_colors && use24h == m_use24h)
        return;
    m_colors = colors;
    m_use24h = use24h;
    update();
}

// Repaints the spot the line leaves and the one it enters, and nothing if it did not move. The
// margins cover the dot, which reaches 6 px left of the bar and 5 px above and below it, with 2 px
// to spare. Painting does not touch m_bar, so it holds the bar as of the last refresh.
void DragLayer::refresh() {
    const std::optional<QRectF> bar = nowBar();
    if (bar != m_bar) {
        for (const std::optional<QRectF>& b : {m_bar, bar}) {
            if (b)
                update(b->toAlignedRect().adjusted(-8, -7, 2, 7));
        }
        m_bar = bar;
    }
}

std::optional<DragLayer::Preview> DragLayer::preview() const {
    return previewOf(m_drag->value());
}

// Takes the drag as an argument so that dragChanged can also ask for the box of the previous
// state. There is no preview for an all-day target, which the strip highlights instead, nor when
// the task is not found, its day is not shown or previewSpan yields nothing.
std::optional<DragLayer::Preview> DragLayer::previewOf(const std::optional<Drag>& drag) const {
    if (!drag || drag->allDay || !m_lookup)
        return std::nullopt;
    const std::optional<Task> task = m_lookup(drag->taskId);
    if (!task)
        return std::nullopt;
    // A resize changes only the end: its preview stays on the task's own day, wherever the
    // pointer went.
    const QString day = drag->resize ? task->dueDate.value_or(QString()) : drag->day;
    const auto column =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const DayColumn* c) { return c->day() == day; });
    if (column == m_columns.end())
        return std::nullopt;
    const std::optional<BlockSpan> span = previewSpan(spanOf(*task), *drag);
    if (!span)
        return std::nullopt;
    // The day area places columns and layer in the same coordinates, with the layer at the origin,
    // so the geometry can be used unchanged. A column at 100 and 90 wide gives a box at 102 and 86
    // wide.
    const QRect c = (*column)->geometry();
    const QRectF box(c.left() + 2, c.top() + yOf(span->start), c.width() - 4,
                     yOf(span->end - span->start) - 2);
    return Preview{box, rangeText(*span, m_use24h)};
}

// No preview gives a null rectangle, which dragChanged skips. toAlignedRect rounds outwards, so
// fractional edges stay inside the repainted area.
QRect DragLayer::dirtyOf(const std::optional<Preview>& preview) {
    // The shadow reaches 8 px around the box and 2 px further down.
    return preview ? preview->box.toAlignedRect().adjusted(-10, -10, 10, 12) : QRect();
}

std::optional<QRectF> DragLayer::nowBar() const {
    for (const DayColumn* c : m_columns) {
        if (c->isToday()) {
            const QRect g = c->geometry();
            // The 2 px bar is centred on the minute: a time at y 300 gives 299 to 301.
            return QRectF(g.left(), g.top() + yOf(c->nowMinutes()) - 1, g.width(), 2);
        }
    }
    return std::nullopt;
}

void DragLayer::dragChanged(const std::optional<Drag>& previous) {
    // The old box is worked out from the previous drag but with the present tasks and columns. Two
    // separate updates keep a long jump from repainting everything between the boxes.
    const QRect was = dirtyOf(previewOf(previous));
    const QRect is = dirtyOf(preview());
    if (!was.isNull())
        update(was);
    if (!is.isNull())
        update(is);
}

void DragLayer::paintEvent(QPaintEvent*) {
    ++m_paints;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The line goes first, so the preview covers it where they meet.
    if (const std::optional<QRectF> bar = nowBar()) {
        p.fillRect(*bar, m_colors.nowLine);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colors.nowLine);
        // The dot's centre is the bar's left end, so half of it lies over the neighbouring column
        // or the gutter.
        p.drawEllipse(QRectF(bar->left() - 6, bar->top() - 5, 12, 12));
    }
    if (const std::optional<Preview> pv = preview()) {
        // A soft shadow: rings of falling opacity, 2 px down.
        p.setPen(Qt::NoPen);
        // From the outside in, i = 4 grows the box by 6 px with alpha 102 / 6 = 17, and i = 1 by 0
        // px with 102 / 3 = 34. The rings overlap, so the shadow darkens towards the box.
        for (int i = 4; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, 0x66 / (i + 2)));
            p.drawRoundedRect(pv->box.translated(0, 2).adjusted(-i * 2 + 2, -i * 2 + 2, i * 2 - 2, i * 2 - 2),
                              6 + i, 6 + i);
        }
        p.setBrush(faded(m_colors.accent, 0.92));
        p.drawRoundedRect(pv->box, 6, 6);
        drawLines(p, pv->box.adjusted(6, 3, -4, 0), pv->text, gridFonts().small, 1, 14, m_colors.onAccent);
    }
}

// ---- DayArea

DayArea::DayArea(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("day-area"));
    setFixedHeight(kDayPx);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// Columns and layer are placed in this widget's coordinates, so they have to be its children. The
// layer's own list is not filled here; DragLayer::setColumns needs the columns too.
void DayArea::setColumns(QList<DayColumn*> columns, DragLayer* layer) {
    m_columns = std::move(columns);
    m_layer = layer;
    place();
}

void DayArea::setLook(const GridColors& colors, bool use24h) {
    const bool same = colors == m_colors && use24h == m_use24h;
    m_colors = colors;
    m_use24h = use24h;
    if (!same)
        update();
}

void DayArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colors.background);
    p.setFont(gridFonts().label);
    p.setPen(m_colors.mutedText);
    // Hours 0 and 24 get no label: it is 14 px high and centred on its hour, so theirs would run 7
    // px over the edge.
    for (int hour = 1; hour <= 23; ++hour) {
        const QRectF label(0, kHourPx * hour - 7, kGutter - 8, 14);
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, formatTime(hour * 60, m_use24h));
    }
}

void DayArea::resizeEvent(QResizeEvent*) {
    place();
}

void DayArea::place() {
    const int n = int(m_columns.size());
    for (int i = 0; i < n; ++i) {
        const int left = columnLeft(i, n, width());
        m_columns[i]->setGeometry(left, 0, columnLeft(i + 1, n, width()) - left, height());
    }
    if (m_layer) {
        m_layer->setGeometry(rect());
        // Raised on each pass, or columns stacked after the layer would cover the line and the
        // preview.
        m_layer->raise();
    }
}

} // namespace kelvarin::grid
