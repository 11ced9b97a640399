/*
 * Lays out a range of days as head row, all-day strip and hour columns, and turns gestures on them
 * into task writes, quick-add sheets or range changes. Input lands in the member lists; `render`
 * then sorts it by day and pushes it into the widgets, which `buildDays` replaces when the days
 * differ. Drags come back through callbacks into `begin`, `updateDrag`, and `end` or `cancel`,
 * which share `m_drag` with the strip, the columns and the preview layer. A finished drag does not
 * touch the task list here: it writes to the repository. Flings are recognised separately, by an
 * event filter on the widgets.
 */
#include "ui/calendar/time_grid.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/task_actions.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvarin {

using namespace grid;

namespace {

GridColors colorsOf(const CalendarPalette& palette) {
    GridColors c;
    c.background = qcolor(palette.background);
    c.accent = qcolor(palette.accent);
    c.onAccent = qcolor(palette.onAccent);
    c.accentSoft = qcolor(palette.accentSoft);
    c.nowLine = qcolor(palette.nowLine);
    c.gridLine = qcolor(palette.gridLine);
    c.text = qcolor(palette.text);
    c.mutedText = qcolor(palette.mutedText);
    c.surface = currentScheme().surface;
    return c;
}

// Runs `call` from the event loop while `owner` lives: the callers' callbacks may replace the
// grid, which must not happen inside its own event handler.
void later(QObject* owner, std::function<void()> call) {
    QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
}

} // namespace

// Makes only the scroll area and the timers; head, strip and columns wait for the first input.
// `m_now` holds a fixed placeholder until `buildDays` reads the clock.
TimeGrid::TimeGrid(QWidget* parent)
    : CalendarGrid(parent)
    , m_now(QDateTime(QDate(2000, 1, 1), QTime(0, 0))) {
    setObjectName(QStringLiteral("time-grid"));
    setAutoFillBackground(true);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("time-grid-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always on, the viewport's width does not depend on whether the hours overflow,
    // so the columns keep their width. `syncInsets` passes the space it takes on to the head and
    // the strip.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_scroll, 1);
    watch(m_scroll->viewport());

    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The bar has no useful range until the day area is laid out, so the first scroll is tried
    // again at each range change.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { applyFirstScroll(); });
    // A value set by anything but `applyFirstScroll` (a wheel, a pan, the edge scroll) ends the
    // wait, so a late layout does not pull the user back to the starting hour.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!m_settingScroll)
            m_firstPending = false;
    });
    m_clock.setInterval(kClockMs);
    connect(&m_clock, &QTimer::timeout, this, &TimeGrid::refreshClock);
    m_edgeTimer.setInterval(kEdgeTickMs);
    connect(&m_edgeTimer, &QTimer::timeout, this, &TimeGrid::edgeTick);
}

TimeGrid::TimeGrid(const QStringList& days, const TaskList& tasks, const QList<RepeatCopy>& copies,
                   OnPick onPick, OnShift onShift, QWidget* parent)
    : TimeGrid(parent) {
    CalendarGridInput input;
    // One day gives the day mode and three days the three-day mode; other counts count as a week.
    // `setInput` builds from `days` alone and does not read the mode.
    input.mode = days.size() == 1 ? CalendarMode::day
                                  : (days.size() == 3 ? CalendarMode::threeDays : CalendarMode::week);
    input.days = days;
    input.tasks = tasks;
    input.copies = copies;
    input.onPick = std::move(onPick);
    input.onShift = std::move(onShift);
    TimeGrid::setInput(input);
}

// Widgets are rebuilt only on the first input or when the days differ, so an input with the same
// days keeps the scroll position and a running drag. The lists are stored before the build because
// the drag layer's lookup reads `m_tasks`.
void TimeGrid::setInput(const CalendarGridInput& input) {
    m_onPick = input.onPick;
    m_onShift = input.onShift;
    m_tasks = input.tasks;
    m_copies = input.copies;
    if (!m_area || input.days != m_days)
        buildDays(input.days);
    follow();
    render();
}

// Replaces the head, the strip and the day area for a new list of days. A running drag is
// cancelled first, while the widgets it started in still exist. `takeWidget` hands the old area
// back to the caller, so it must be deleted here; its columns and layer are its children and go
// with it. Afterwards the first scroll is pending again.
void TimeGrid::buildDays(const QStringList& days) {
    if (m_dragging)
        cancel();
    // A range of its own (the calendar view keeps one grid per range): built once.
    delete m_head;
    delete m_strip;
    if (m_area)
        delete m_scroll->takeWidget();
    m_columns.clear();
    m_days = days;

    m_head = new HeadRow(
        days,
        [this](const QString& day) {
            later(this, [this, day] {
                // Read when the call runs, so the latest input's callback is used. A copy is
                // called because the callback may destroy the grid, and `m_onPick` with it, while
                // still running.
                const OnPick onPick = m_onPick;
                if (onPick)
                    onPick(day);
            });
        },
        this);

    AllDayStrip::Callbacks strip;
    // Chips have no end edge to pull, so strip drags are passed on as moves, with resize false.
    strip.onBegin = [this](const Task& t, const QPointF& g) { begin(t, g, false); };
    strip.onUpdate = [this](const Task& t, const QPointF& g) { updateDrag(t, g, false); };
    strip.onEnd = [this](const Task& t) { end(t); };
    strip.onCancel = [this] { cancel(); };
    strip.onOpen = [this](const Task& t) { open(t); };
    strip.onToggle = [this](const Task& t) { toggle(t); };
    strip.onAdd = [this](const QString& day) { add(day); };
    m_strip = new AllDayStrip(days, &m_drag, strip, this);

    m_area = new DayArea;
    for (const QString& day : days) {
        DayColumn::Callbacks c;
        // The column reports only a height; the day is captured by value, since the loop variable
        // is gone by the time of the tap.
        c.onSlotTap = [this, day](double y) { addAt(day, y); };
        c.onBegin = [this](const Task& t, const QPointF& g, bool resize) { begin(t, g, resize); };
        c.onUpdate = [this](const Task& t, const QPointF& g, bool resize) { updateDrag(t, g, resize); };
        c.onEnd = [this](const Task& t) { end(t); };
        c.onCancel = [this] { cancel(); };
        c.onOpen = [this](const Task& t) { open(t); };
        c.onToggle = [this](const Task& t) { toggle(t); };
        c.onPan = [this](double dy) { pan(dy); };
        m_columns.append(new DayColumn(day, &m_drag, std::move(c), m_area));
    }
    // Made after the columns because Qt stacks later siblings higher, which puts the preview above
    // the blocks.
    m_layer = new DragLayer(&m_drag, m_area);
    m_layer->setColumns(m_columns);
    m_layer->setTaskLookup([this](const QString& id) { return task(id); });
    m_area->setColumns(m_columns, m_layer);
    m_scroll->setWidget(m_area);
    // Inserted at fixed places ahead of the scroll area, which the constructor already added with
    // the stretch; after a rebuild the order is again head, strip, hours.
    m_layout->insertWidget(0, m_head);
    m_layout->insertWidget(1, m_strip);

    // An event filter sees only what is delivered to the object it is installed on, so the head,
    // its day heads, the strip, the area and the columns are each watched.
    watch(m_head);
    for (int i = 0; i < days.size(); ++i)
        watch(m_head->head(i));
    watch(m_strip);
    watch(m_area);
    for (DayColumn* c : m_columns)
        watch(c);

    // First use: the time, the first scroll and the clock.
    m_now = Clock::now();
    // Depends on the time just taken. The call below may not reach this offset before layout; it
    // then stays pending for the range change or the show event.
    m_firstOffset = firstScroll(days, m_now);
    m_firstPending = true;
    applyFirstScroll();
    m_clock.start();
    syncInsets();
}

// Qt deletes child widgets in the base class destructor, after this class's members are gone. Left
// to that, the views would outlive `m_drag`, to which they hold pointers. Deleting the scroll area
// takes the day area, the columns and the layer along.
TimeGrid::~TimeGrid() {
    m_clock.stop();
    m_edgeTimer.stop();
    // The views read the drag value until they go; they go first.
    delete m_scroll;
    delete m_strip;
    delete m_head;
}

// Before the first input this only stores the lists, as `render` returns without a day area.
void TimeGrid::setTasks(const TaskList& tasks, const QList<RepeatCopy>& copies) {
    m_tasks = tasks;
    m_copies = copies;
    render();
}

int TimeGrid::scrollOffset() const {
    return m_scroll->verticalScrollBar()->value();
}

// Null when the day is outside the range; callers must check.
DayColumn* TimeGrid::column(const QString& day) const {
    for (DayColumn* c : m_columns) {
        if (c->day() == day)
            return c;
    }
    return nullptr;
}

// Subscribes to the catalog once. Without an app scope it does nothing and leaves `m_following`
// false, so that `showEvent` can try again when the widget has its place in the window.
void TimeGrid::follow() {
    if (m_following || !AppScope::find(this))
        return;
    m_following = true;
    followCatalog(this, [this] { render(); });
}

void TimeGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_following) {
        follow();
        render();
    }
    // Ticks stopped while the grid was hidden, so the time is taken at once instead of up to one
    // interval late.
    if (m_area && !m_clock.isActive()) {
        m_clock.start();
        refreshClock();
    }
    applyFirstScroll();
    syncInsets();
}

void TimeGrid::hideEvent(QHideEvent* event) {
    // Off screen (another page on top) the clock rests, and a drag cannot go on.
    m_clock.stop();
    if (m_dragging)
        cancel();
    QWidget::hideEvent(event);
}

// Moves to the starting hour as far as the present range allows. With an offset of 400 and a
// maximum of 0 before layout, the value becomes 0 and the scroll stays pending; once the maximum
// is 900 it becomes 400.
void TimeGrid::applyFirstScroll() {
    if (!m_firstPending)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // `valueChanged` fires inside `setValue`. Without this flag a clamped first attempt would look
    // like the user's scroll and end the wait.
    m_settingScroll = true;
    bar->setValue(std::min(m_firstOffset, bar->maximum()));
    m_settingScroll = false;
    // Done only when the full offset was reachable and the grid is visible; while hidden, layout
    // can still change the range.
    if (bar->maximum() >= m_firstOffset && isVisible())
        m_firstPending = false;
}

// The head and the strip lie outside the scroll area and span its whole width. With a scroll area
// of 800 px and a viewport of 785 px, both get an inset of 15 px, so their days line up with the
// columns.
void TimeGrid::syncInsets() {
    if (!m_head)
        return;
    const int inset = m_scroll->width() - m_scroll->viewport()->width();
    m_head->setRightInset(inset);
    m_strip->setRightInset(inset);
}

void TimeGrid::refreshClock() {
    m_now = Clock::now();
    render();
}

// Brings the widgets up to date from the members, without making or deleting any, so it can run at
// each clock tick and during a drag. Without an app scope it falls back to 24-hour time and one
// grey for all projects.
void TimeGrid::render() {
    if (!m_area)
        return;
    const AppScope* scope = AppScope::find(this);
    const Catalog* catalog = scope ? &scope->catalog() : nullptr;
    const CalendarPalette& palette = CalendarPalette::of(this);
    const GridColors colors = colorsOf(palette);
    const bool use24h = catalog ? catalog->use24h() : true;
    const QString today = formatDate(m_now);
    // Minutes since midnight: 14:35 gives 14 * 60 + 35 = 875.
    const int nowMinutes = m_now.time().hour() * 60 + m_now.time().minute();

    QPalette pal = this->palette();
    // Setting a palette sends change events to the widget and its children, so it is skipped when
    // the background is the same.
    if (pal.color(QPalette::Window) != colors.background) {
        pal.setColor(QPalette::Window, colors.background);
        setPalette(pal);
    }

    QHash<QString, QColor> fills;
    // Looks each project's colour up once per render. It captures locals by reference, so it must
    // not be kept after `render` returns.
    const auto fillOf = [&](const Task& t) {
        auto it = fills.find(t.projectId);
        if (it == fills.end()) {
            const quint32 argb = catalog ? CatalogColors::colorOf(*catalog, t.projectId) : 0xFF6A6A6Au;
            it = fills.insert(t.projectId, qcolor(CalendarPalette::eventColour(argb)));
        }
        return *it;
    };

    const qsizetype n = m_days.size();
    // Maps a day to its position in `m_days`, which is also its column's index: a task due on the
    // third day goes to index 2. Tasks without a due date or outside the range are dropped below.
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < n; ++i)
        at.insert(m_days[i], i);
    QList<QList<Task>> timed(n), timedCopies(n);
    QList<QList<AllDayStrip::Chip>> chips(n), copyChips(n);
    for (const Task& t : m_tasks) {
        const auto it = t.dueDate ? at.constFind(*t.dueDate) : at.constEnd();
        if (it == at.constEnd())
            continue;
        if (dueMinutes(t))
            timed[*it].append(t);
        else
            chips[*it].append(AllDayStrip::Chip{t, false, fillOf(t)});
    }
    // Copies are placed by their own `day`, not by the due date of the task inside, and the chip's
    // flag marks them as copies.
    for (const RepeatCopy& c : m_copies) {
        const auto it = at.constFind(c.day);
        if (it == at.constEnd())
            continue;
        if (dueMinutes(c.task))
            timedCopies[*it].append(c.task);
        else
            copyChips[*it].append(AllDayStrip::Chip{c.task, true, fillOf(c.task)});
    }
    // Tasks come first in each day's strip cell, then the copies.
    for (qsizetype i = 0; i < n; ++i)
        chips[i].append(copyChips[i]);

    m_head->setContent(today, zoneLabel(m_now), colors);
    m_strip->setColors(colors);
    m_strip->setContent(chips);
    m_area->setLook(colors, use24h);
    for (qsizetype i = 0; i < n; ++i) {
        DayColumn* c = m_columns[i];
        c->setLook(colors, use24h);
        c->setContent(m_days[i] == today, nowMinutes, timed[i], timedCopies[i], fillOf);
    }
    m_layer->setLook(colors, use24h);
    m_layer->refresh();
}

// Searches the tasks, not the repeat copies, and returns a copy. Empty when the task has left the
// list, which can happen during a drag.
std::optional<Task> TimeGrid::task(const QString& id) const {
    for (const Task& t : m_tasks) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

// Turns the height within the column into a start time. Where no quick-add destination is set, the
// tap does nothing.
void TimeGrid::addAt(const QString& day, double y) {
    QuickAddDefaults defaults;
    defaults.defaultDue = day;
    defaults.defaultTime = formatMinutes(slotMinutes(y));
    const Destinations& d = Destinations::of(this);
    if (d.showQuickAdd)
        d.showQuickAdd(this, defaults);
}

void TimeGrid::add(const QString& day) {
    QuickAddDefaults defaults;
    defaults.defaultDue = day;
    const Destinations& d = Destinations::of(this);
    if (d.showQuickAdd)
        d.showQuickAdd(this, defaults);
}

void TimeGrid::open(const Task& task) {
    openTask(this, task.id);
}

void TimeGrid::toggle(const Task& task) {
    toggleTask(this, task);
}

// Starts a drag with the task's present place as its first target: the start for a move, the end
// for a resize. The last field of the target marks an untimed task, whose place is the strip.
void TimeGrid::begin(const Task& task, const QPointF& global, bool resize) {
    const BlockSpan span = spanOf(task);
    const DayColumn* column = task.dueDate ? this->column(*task.dueDate) : nullptr;
    m_grab = 0;
    // Distance from the block's top to the pointer, so that the block does not jump under it. A
    // block whose top is at 504 px, taken at 520 px, gives 16. It stays 0 for resizes, untimed
    // chips and tasks without a visible column.
    if (!resize && column && column->isVisible() && dueMinutes(task))
        m_grab = column->mapFromGlobal(global).y() - yOf(span.start);
    m_dragging = true;
    m_drag.set(Drag{task.id, resize, task.dueDate.value_or(QString()), resize ? span.end : span.start,
                    !resize && !dueMinutes(task)});
    // A copy, because `edgeTick` needs the task between pointer moves and `m_tasks` may be
    // replaced meanwhile.
    m_dragTask = task;
    m_resizing = resize;
    m_pointer = global;
    m_edgeCarry = 0;
    m_edgeTimer.start();
}

// The pointer is stored even when it is over no target, as `edgeTick` scrolls by it. The last
// valid target then stays, and a release there uses it.
void TimeGrid::updateDrag(const Task& task, const QPointF& global, bool resize) {
    m_pointer = global;
    if (const std::optional<Drag> target = targetAt(global, task, resize))
        m_drag.set(target);
}

// Works in global coordinates and measures the boxes afresh at each call, since the columns move
// under the pointer when the area scrolls. Hidden columns and a hidden strip cannot be hit.
std::optional<Drag> TimeGrid::targetAt(const QPointF& global, const Task& task, bool resize) const {
    QList<ColumnBox> boxes;
    for (const DayColumn* c : m_columns) {
        if (c->isVisible())
            boxes.append(ColumnBox{c->day(), QRectF(c->mapToGlobal(QPointF(0, 0)), QSizeF(c->size()))});
    }
    std::optional<QRectF> strip;
    if (m_strip->isVisible())
        strip = QRectF(m_strip->mapToGlobal(QPointF(0, 0)), QSizeF(m_strip->size()));
    return grid::targetAt(global, task.id, resize, spanOf(task).start, m_grab, boxes, strip);
}

void TimeGrid::edgeTick() {
    QWidget* viewport = m_scroll->viewport();
    if (!m_dragTask || !m_drag.value() || !viewport->isVisible() || !m_strip)
        return;
    const double top = viewport->mapToGlobal(QPointF(0, 0)).y();
    const double delta = edgeScrollDelta(m_pointer.y(), top, viewport->height());
    if (delta == 0)
        return;
    // Offsets are whole pixels: the fractions add up over the ticks.
    m_edgeCarry += delta;
    // The cast cuts towards zero, so both directions work alike: two ticks of 0.6 give steps of 0
    // and 1 and leave 0.2; two of -0.6 give 0 and -1 and leave -0.2.
    const int step = int(m_edgeCarry);
    m_edgeCarry -= step;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int next = std::clamp(bar->value() + step, bar->minimum(), bar->maximum());
    if (next == bar->value())
        return;
    bar->setValue(next);
    // The pointer stood still but the hours moved under it, so the target is worked out again.
    updateDrag(*m_dragTask, m_pointer, m_resizing);
}

// The target is read before it is cleared, and the drag state is reset before any return, so a
// drop that writes nothing also leaves the grid idle.
void TimeGrid::end(const Task& task) {
    m_edgeTimer.stop();
    m_dragTask.reset();
    const std::optional<Drag> target = m_drag.value();
    m_drag.set(std::nullopt);
    m_dragging = false;
    if (!target)
        return;
    const std::optional<GridWrite> write = writeOf(task, *target);
    if (!write || !AppScope::find(this))
        return;
    TaskEdit edit;
    // A resize sets only the duration, a move only the date and the time. A move without a time
    // passes an explicit empty value, so the task becomes untimed.
    if (write->kind == GridWrite::Kind::duration) {
        edit.durationMinutes = qint64(write->duration);
    } else {
        edit.dueDate = write->date;
        edit.dueTime = write->time ? Value<QString>(*write->time) : Value<QString>(std::nullopt);
    }
    Repo* repo = &AppScope::repoOf(this);
    // The closure holds its own id and edit, so it depends neither on the caller's `task` nor on
    // the grid.
    const QString id = task.id;
    guarded(this, [repo, id, edit] { return repo->updateTask(id, edit); });
}

// Ends a drag without a write. The grab distance and the edge carry may keep old values, as
// `begin` sets both again.
void TimeGrid::cancel() {
    m_edgeTimer.stop();
    m_dragTask.reset();
    m_drag.set(std::nullopt);
    m_dragging = false;
}

// The content follows the finger: at 200, a downward pan of 12.6 px gives 200 - 13 = 187. During a
// drag the pointer moves the task instead, so pans are ignored.
void TimeGrid::pan(double dy) {
    if (m_dragging)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->value() - int(std::lround(dy)));
}

void TimeGrid::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

// Only a wheel turn during a drag is swallowed; the edge scroll sets the bar directly and still
// works. Pointer events are read and passed on to their widget.
bool TimeGrid::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel:
        // While a drag runs the day area does not scroll by hand.
        return m_dragging;
    case QEvent::Resize:
        if (watched == m_scroll->viewport())
            syncInsets();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        pointerEvent(event);
        return false;
    default:
        return false;
    }
}

void TimeGrid::pointerEvent(QEvent* event) {
    // Sees the events the grid's views get, without taking them: a fast sideways drag ends
    // as a fling unless it ended a task drag.
    struct Sample {
        int id;
        PointerKind kind;
        QPointF global;
        enum { press, move, release, cancel } what;
    };
    QList<Sample> samples;
    const auto* input = static_cast<QInputEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
        event->type() == QEvent::MouseButtonRelease) {
        const auto* m = static_cast<QMouseEvent*>(event);
        // Mouse events made from touches are skipped, as the touch events themselves are tracked
        // here.
        if (m->source() != Qt::MouseEventNotSynthesized)
            return;
        const auto what = event->type() == QEvent::MouseButtonPress ? Sample::press
                          : event->type() == QEvent::MouseMove      ? Sample::move
                                                                    : Sample::release;
        // Only presses and releases are checked for the button: Qt reports no button for a move.
        if (what == Sample::press && m->button() != Qt::LeftButton)
            return;
        if (what == Sample::release && m->button() != Qt::LeftButton)
            return;
        samples.append({-1, PointerKind::mouse, m->globalPosition(), what});
    } else if (event->type() == QEvent::TouchCancel) {
        // The system took the touch away, so the gesture is dropped without a range change.
        m_gesture.active = false;
        return;
    } else {
        const auto* t = static_cast<QTouchEvent*>(event);
        const PointerKind kind =
            t->pointerType() == QPointingDevice::PointerType::Pen ? PointerKind::stylus : PointerKind::touch;
        for (const QEventPoint& p : t->points()) {
            // Points that rest while another finger moves are also taken as moves.
            const auto what = p.state() == QEventPoint::Pressed    ? Sample::press
                              : p.state() == QEventPoint::Released ? Sample::release
                                                                   : Sample::move;
            samples.append({p.id(), kind, p.globalPosition(), what});
        }
    }
    const quint64 ts = input->timestamp();
    for (const Sample& s : samples) {
        Gesture& g = m_gesture;
        if (s.what == Sample::press) {
            // The first pointer down owns the gesture. This skips further fingers, and also the
            // same press arriving again when a child ignored it and Qt passed it to a watched
            // parent.
            if (g.active)
                continue;
            g = Gesture{};
            g.active = true;
            g.kind = s.kind;
            g.id = s.id;
            g.down = s.global;
            g.velocity.add(ts, s.global);
            continue;
        }
        if (!g.active || g.id != s.id || g.kind != s.kind)
            continue;
        g.velocity.add(ts, s.global);
        // The first axis to pass the slop settles the gesture. A finger that has gone down past it
        // is scrolling, and later sideways movement no longer counts. Sideways is tested first, so
        // a sample past both limits is horizontal. A mouse is not settled by vertical movement and
        // can still turn sideways.
        if (!g.decided) {
            const double slop =
                s.kind == PointerKind::mouse ? DragSource::kMouseSlop : DragSource::kTouchSlop;
            const double dx = std::abs(s.global.x() - g.down.x());
            const double dy = std::abs(s.global.y() - g.down.y());
            if (dx > slop) {
                g.decided = true;
                g.horizontal = true;
            } else if (dy > slop && s.kind != PointerKind::mouse) {
                g.decided = true; // a vertical touch drag scrolls
            }
        }
        if (s.what != Sample::release)
            continue;
        // Cleared before the checks below, so that whichever way the release ends, the next press
        // can start a gesture.
        g.active = false;
        // The release reaches this filter before the view that ends a task drag.
        if (!g.horizontal || m_drag.value() || m_dragTask)
            continue;
        // Zero when the release was too slow for a fling.
        const int shift = flingShift(g.velocity.velocity(ts).x());
        if (shift != 0) {
            later(this, [this, shift] {
                // Copied before the call, as for the day pick: a new range may destroy this grid
                // while the callback runs.
                const OnShift onShift = m_onShift;
                if (onShift)
                    onShift(shift);
            });
        }
    }
}

} // namespace kelvarin
