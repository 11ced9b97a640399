/*
 * Shows six weeks of tasks in 42 reused cells and turns presses on them into opening, adding,
 * picking, moving and paging. setInput copies the input, groups its tasks by day and hands each
 * cell its share; a cell then derives its chips, dots and hit areas from its present size, so
 * painting and hit testing agree. Mouse and touch both run through a cell's press, move and
 * release, which feed the one FlingTracker of the grid and call back into the grid for the action.
 */
#include "ui/calendar/month_grid.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/task_drop_target.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/task_actions.h"
#include "ui/views/task_drag.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvarin {

namespace {

constexpr int kWideCell = 96;
constexpr int kChipTop = 32;
constexpr int kChipHeight = 22;
constexpr int kChipStep = 23;
constexpr int kTapSlop = 8;
constexpr quint64 kFlingWindowMs = 100;

const std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char*, 7> kWeekdays = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

QFont sized(QFont f, int px, QFont::Weight weight) {
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

// ---- pure parts

namespace {

// Entries are made from the addresses of the passed tasks and copies, so both lists have to
// outlive the result. An empty `days` keeps everything; otherwise only its first and last text are
// looked at, so it has to be in ascending order.
template <class List>
QHash<QString, QList<MonthEntry>> entriesOf(const List& tasks, const QList<RepeatCopy>& copies,
                                            const QStringList& days) {
    QHash<QString, QList<MonthEntry>> out;
    // The shown days are consecutive: ISO texts compare as the dates do.
    const QString first = days.isEmpty() ? QString() : days.first();
    const QString last = days.isEmpty() ? QString() : days.last();
    const auto keep = [&](const QString& day) { return days.isEmpty() || (first <= day && day <= last); };
    for (const Task& t : tasks)
        if (t.dueDate && keep(*t.dueDate))
            out[*t.dueDate].append(MonthEntry{&t, false});
    for (const RepeatCopy& c : copies)
        if (keep(c.day))
            out[c.day].append(MonthEntry{&c.task, true});
    // Entries without a time come first, then the order is by time as text, then by the lower
    // priority value. The sort is stable, so where both are equal, tasks stay ahead of the copies
    // appended after them.
    for (QList<MonthEntry>& items : out)
        std::stable_sort(items.begin(), items.end(), [](const MonthEntry& a, const MonthEntry& b) {
            static const QString untimed;
            const QString& ta = a.task().dueTime ? *a.task().dueTime : untimed;
            const QString& tb = b.task().dueTime ? *b.task().dueTime : untimed;
            if (ta != tb)
                return ta < tb;
            return a.task().priority < b.task().priority;
        });
    return out;
}

} // namespace

QHash<QString, QList<MonthEntry>> monthEntries(const QList<Task>& tasks, const QList<RepeatCopy>& copies,
                                               const QStringList& days) {
    return entriesOf(tasks, copies, days);
}

QHash<QString, QList<MonthEntry>> monthEntries(const TaskList& tasks, const QList<RepeatCopy>& copies,
                                               const QStringList& days) {
    return entriesOf(tasks, copies, days);
}

// When not all entries fit, the last chip row is given up for the "more" line. A wide cell 124 px
// high has room for (124 - 32) / 23 = 4 rows if kMonthCellMostChips allows it: 4 entries all
// become chips, while 6 become 3 chips and an overflow of 3. A narrow cell has up to 4 dots and
// sets `plus` from the fifth entry on.
CellPlan planCell(const QSize& size, int count) {
    CellPlan p;
    p.wide = size.width() >= kWideCell;
    p.cap = std::clamp((size.height() - kChipTop) / kChipStep, 0, kMonthCellMostChips);
    if (size.height() < kChipTop)
        p.cap = 0; // integer division rounds toward zero: -1/23 is 0
    if (p.wide) {
        p.chips = count <= p.cap ? count : std::clamp(p.cap - 1, 0, kMonthCellMostChips);
        p.overflow = count - p.chips;
    } else {
        p.dots = std::min(count, 4);
        p.plus = count > 4;
    }
    return p;
}

QString badgeText(const QDate& day) {
    if (day.day() == 1)
        return QStringLiteral("1 ") + QString::fromLatin1(kShortMonths[day.month() - 1]);
    return QString::number(day.day());
}

// ---- FlingTracker

void FlingTracker::press(const QPoint& globalPos, quint64 timestamp) {
    m_samples = {{globalPos, timestamp}};
    m_start = globalPos;
}

// Does nothing without a press. Old samples are dropped, but two stay so that a speed can be
// worked out: after a long hold the remaining pair spans the pause, which makes the speed low.
void FlingTracker::move(const QPoint& globalPos, quint64 timestamp) {
    if (m_samples.isEmpty())
        return;
    m_samples.append({globalPos, timestamp});
    // Only the recent samples decide the release speed.
    while (m_samples.size() > 2 && timestamp - m_samples.first().time > kFlingWindowMs)
        m_samples.removeFirst();
}

// Pixels per second between the oldest and newest sample kept, negative to the left: 60 px in 80
// ms gives 60 * 1000 / 80 = 750. Fewer than two samples, or times that do not advance, give 0.
double FlingTracker::velocityX() const {
    if (m_samples.size() < 2)
        return 0;
    const Sample& a = m_samples.first();
    const Sample& b = m_samples.last();
    const quint64 dt = b.time > a.time ? b.time - a.time : 0;
    if (dt == 0)
        return 0;
    return double(b.pos.x() - a.pos.x()) * 1000.0 / double(dt);
}

// The paging step: -1 for a fling to the right, 1 to the left, 0 for none. A travel of (-120, 30)
// gives 1 if it was faster than kFlingSpeed; (40, 60) is more vertical than horizontal and gives
// 0. The samples are cleared only after the speed has been taken from them.
int FlingTracker::release(const QPoint& globalPos, quint64 timestamp) {
    if (m_samples.isEmpty())
        return 0;
    move(globalPos, timestamp);
    const QPoint total = globalPos - m_start;
    const double v = velocityX();
    m_samples.clear();
    if (std::abs(total.x()) <= kTapSlop || std::abs(total.x()) < std::abs(total.y()))
        return 0;
    if (std::abs(v) <= kFlingSpeed)
        return 0;
    return v > 0 ? -1 : 1;
}

// ---- MonthCell

MonthCell::MonthCell(MonthGrid* grid, QWidget* parent)
    : QWidget(parent)
    , m_grid(grid) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kChipLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] { startDrag(); });
    // The day is read when the drop happens, not when the cell is built, because setData gives the
    // same cell other days.
    auto* target = new TaskDropTarget(this, [this](const QString& taskId) {
        if (m_grid)
            m_grid->dropOn(this, m_data.day, taskId);
    });
    connect(target, &TaskDropTarget::hoverChanged, this, [this] { update(); });
}

void MonthCell::setData(Data data) {
    const bool sameDay = data.day == m_data.day;
    m_data = std::move(data);
    setObjectName(m_data.day);
    setAccessibleName(m_data.day);
    // A refresh for the same day keeps a running press alive, so the pressed entry may have moved
    // or gone by the time the press ends; release and startDrag therefore check the task id again.
    if (!sameDay)
        cancelPress();
    update();
}

// Unread entries take part in the count but have nothing to draw. With room for 4 rows, 2 held and
// 5 unread, planCell gives 3 chips and 4 more; one chip is then moved over, leaving 2 chips and 5
// more, still 7 in all.
CellPlan MonthCell::plan() const {
    const int held = int(m_data.items.size());
    CellPlan p = planCell(size(), held + m_data.unread);
    // Only held entries can be chips or dots; the rest count as more.
    if (p.chips > held) {
        p.overflow += p.chips - held;
        p.chips = held;
    }
    p.dots = std::min(p.dots, held);
    return p;
}

QRect MonthCell::badgeRect() const {
    const QFont f = sized(font(), 12, QFont::Medium);
    const int textW = QFontMetrics(f).horizontalAdvance(badgeText(*parseIsoDate(m_data.day)));
    // At least as wide as it is high, so that with the radius of 14 a short day number sits in a
    // circle; a text of 30 px widens the badge to 42.
    const int w = std::max(28, textW + 12);
    return QRect((width() - w) / 2, 2, w, 28);
}

// Empty for an index without a chip. Chip 2 starts at 32 + 2 * 23 = 78; the width leaves 4 px on
// the left and 5 on the right, the last of which is the grid line.
QRect MonthCell::chipRect(int index) const {
    const CellPlan p = plan();
    if (!p.wide || index < 0 || index >= p.chips)
        return {};
    return QRect(4, kChipTop + index * kChipStep, width() - 9, kChipHeight);
}

QRect MonthCell::overflowRect() const {
    const CellPlan p = plan();
    if (!p.wide || p.overflow <= 0)
        return {};
    return QRect(6, kChipTop + p.chips * kChipStep + 1, width() - 12, 16);
}

QRect MonthCell::dotRect(int index) const {
    const CellPlan p = plan();
    if (p.wide || index < 0 || index >= p.dots)
        return {};
    // A centred row of 6 px dots 3 px apart, wrapping when the cell is very narrow.
    const int perRow = std::max(1, (width() - 4 + 3) / 9);
    // A row of n dots takes n * 9 - 3 px and has width - 4 to fit in: a cell 50 px wide has 49 / 9
    // = 5 slots. The plus sign counts as a slot for the centring, so 4 dots and a plus make a row
    // of 42 px starting at x = 4.
    const int inRow = std::min(perRow, p.dots + (p.plus ? 1 : 0));
    const int row = index / perRow;
    const int col = index % perRow;
    const int rowW = inRow * 9 - 3;
    return QRect((width() - rowW) / 2 + col * 9, kChipTop + 4 + row * 9, 6, 6);
}

void MonthCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CalendarPalette& pal = CalendarPalette::of(this);
    const TaskDropTarget* target = TaskDropTarget::of(this);
    if (target && target->isHovered())
        p.fillRect(rect(), qcolor(pal.accentSoft));
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(pal.gridLine));
    p.drawRect(QRect(width() - 1, 0, 1, height()));
    p.drawRect(QRect(0, height() - 1, width(), 1));

    // Without a valid day the cell stops at its hover tint and grid lines, since the badge needs a
    // date.
    const std::optional<QDate> date = parseIsoDate(m_data.day);
    if (!date)
        return;
    const QRect badge = badgeRect();
    if (m_data.isToday) {
        p.setBrush(qcolor(pal.accent));
        p.drawRoundedRect(badge, 14, 14);
    }
    p.setFont(sized(font(), 12, QFont::Medium));
    p.setPen(qcolor(m_data.isToday ? pal.onAccent : m_data.inMonth ? pal.text : pal.mutedText));
    p.drawText(badge, Qt::AlignCenter, badgeText(*date));

    const CellPlan plan = this->plan();
    const TaskDragController* drag = TaskDragController::current();
    // Filled only for a long-press drag whose source is this cell; the matching chip is then
    // painted at 0.35.
    const QString dragged =
        drag && drag->fromLongPress() && drag->source() == this ? drag->taskId() : QString();
    const QFont titleFont = sized(font(), 12, QFont::Medium);
    const QFont timeFont = sized(font(), 12, QFont::Normal);
    for (int i = 0; i < plan.chips; ++i) {
        const MonthEntry& e = m_data.items[i];
        const QRect r = chipRect(i);
        const QColor colour = qcolor(m_data.colours.value(i, 0xFF616161));
        p.setOpacity(e.repeatCopy ? 0.55 : (!dragged.isEmpty() && e.task().id == dragged ? 0.35 : 1.0));
        const std::optional<int> minutes = minutesOf(e.task().dueTime);
        if (!minutes) {
            QColor fill = colour;
            QColor content = qcolor(CalendarPalette::onColour(colour.rgba()));
            if (e.repeatCopy) {
                // Faded by its fill alone, so that its title stays readable.
                const CalendarPalette::CopyLook look =
                    CalendarPalette::copyLook(colour.rgba(), pal.background);
                p.setOpacity(1.0);
                fill = qcolor(look.fill);
                content = qcolor(look.content);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 4, 4);
            p.setFont(titleFont);
            p.setPen(content);
            const QRect text = r.adjusted(6, 0, -4, 0);
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(titleFont).elidedText(e.task().title, Qt::ElideRight, text.width()));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(r.left() + 2, r.center().y() - 3.5, 8, 8));
            // A 2 px inset, the 8 px dot and a 4 px gap: the time starts 14 px into the chip. The
            // title follows at the measured width of the time, which includes its trailing blank.
            int x = r.left() + 2 + 8 + 4;
            const QString time = formatTime(*minutes, m_data.use24h) + QLatin1Char(' ');
            p.setFont(timeFont);
            p.setPen(qcolor(pal.text));
            const int timeW = QFontMetrics(timeFont).horizontalAdvance(time);
            p.drawText(QRect(x, r.top(), std::max(0, r.right() - x), r.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, time);
            x += timeW;
            p.setFont(titleFont);
            const QRect text(x, r.top(), std::max(0, r.right() - x), r.height());
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(titleFont).elidedText(e.task().title, Qt::ElideRight, text.width()));
        }
    }
    // The painter keeps the last chip's opacity, which would otherwise fade the text and dots
    // drawn next.
    p.setOpacity(1.0);
    if (plan.overflow > 0) {
        p.setFont(sized(font(), 12, QFont::Medium));
        p.setPen(qcolor(pal.mutedText));
        p.drawText(overflowRect(), Qt::AlignLeft | Qt::AlignTop,
                   QString::number(plan.overflow) + QStringLiteral(" more"));
    }
    for (int i = 0; i < plan.dots; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(m_data.colours.value(i, 0xFF616161)));
        p.drawEllipse(dotRect(i));
    }
    if (plan.plus) {
        // There can be a plus without dots, when all entries are unread; the sign then starts from
        // an empty rectangle at the middle.
        const QRect last = plan.dots > 0 ? dotRect(plan.dots - 1) : QRect(width() / 2, kChipTop + 4, 0, 6);
        QFont f = font();
        f.setPixelSize(8);
        p.setFont(f);
        p.setPen(qcolor(pal.mutedText));
        p.drawText(QRect(last.right() + 2, last.top() - 2, 10, 10), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("+"));
    }
}

// Sets `chip` to -1 unless a chip is hit. Rectangles of absent chips are empty and contain no
// point, so a narrow cell yields only badge or none; a tap on its dots counts as none and leads to
// quick add.
MonthCell::Zone MonthCell::zoneAt(const QPoint& pos, int* chip) const {
    *chip = -1;
    if (badgeRect().contains(pos))
        return Zone::badge;
    const CellPlan plan = this->plan();
    for (int i = 0; i < plan.chips; ++i)
        if (chipRect(i).contains(pos)) {
            *chip = i;
            return Zone::chip;
        }
    if (overflowRect().contains(pos))
        return Zone::overflow;
    return Zone::none;
}

// The zone, chip index and task id are kept because the action waits for the release. Repeat
// copies do not start the long-press timer, so they can be tapped open but not dragged.
void MonthCell::press(const QPoint& pos, const QPoint& globalPos, quint64 timestamp) {
    m_pressed = true;
    m_pressMoved = false;
    m_pressPos = pos;
    m_pressGlobal = globalPos;
    m_pressZone = zoneAt(pos, &m_pressChip);
    m_pressTaskId.clear();
    if (m_pressZone == Zone::chip) {
        const MonthEntry& e = m_data.items[m_pressChip];
        m_pressTaskId = e.task().id;
        if (!e.repeatCopy)
            m_longPress.start();
    }
    if (m_grid)
        m_grid->fling().press(globalPos, timestamp);
}

void MonthCell::move(const QPoint& pos, const QPoint& globalPos, quint64 timestamp) {
    if (!m_pressed)
        return;
    // The flag stays set until the next press, even when the pointer comes back, so the release
    // can no longer count as a tap.
    if ((pos - m_pressPos).manhattanLength() > kTapSlop) {
        m_pressMoved = true;
        m_longPress.stop();
    }
    if (m_grid)
        m_grid->fling().move(globalPos, timestamp);
}

void MonthCell::release(const QPoint& pos, const QPoint& globalPos, quint64 timestamp) {
    if (!m_pressed)
        return;
    m_pressed = false;
    m_longPress.stop();
    const int step = m_grid ? m_grid->fling().release(globalPos, timestamp) : 0;
    if (m_pressMoved) {
        if (step != 0 && m_grid)
            m_grid->flingEnded(step);
        return;
    }
    int chip = -1;
    const Zone zone = zoneAt(pos, &chip);
    if (zone != m_pressZone || !m_grid)
        return;
    // A copy, because the calls below take the day by reference and a handler such as onPick may
    // bring new input, which replaces m_data.
    const QString day = m_data.day;
    switch (zone) {
    case Zone::chip:
        if (chip == m_pressChip && m_data.items[chip].task().id == m_pressTaskId)
            m_grid->openTaskOf(this, m_pressTaskId);
        break;
    case Zone::badge:
    case Zone::overflow:
        m_grid->pickDay(day);
        break;
    case Zone::none:
        m_grid->addOn(this, day);
        break;
    }
}

void MonthCell::cancelPress() {
    m_pressed = false;
    m_longPress.stop();
    if (m_grid)
        m_grid->fling().cancel();
}

void MonthCell::startDrag() {
    if (!m_pressed || m_pressZone != Zone::chip)
        return;
    // Looked up by id since a refresh may have replaced the items during the press; a task that
    // has gone or is now only a repeat copy ends the attempt.
    const auto found = std::find_if(m_data.items.cbegin(), m_data.items.cend(), [this](const MonthEntry& e) {
        return !e.repeatCopy && e.task().id == m_pressTaskId;
    });
    if (found == m_data.items.cend())
        return;
    m_pressed = false; // the controller follows the pointer from here on
    if (m_grid)
        m_grid->fling().cancel();
    // Where in the chip the pointer took hold: a press 40 px right of and 10 px below the chip's
    // corner gives (40, 10).
    const QPoint grab = m_pressPos - chipRect(m_pressChip).topLeft();
    TaskDragController* drag = TaskDragController::start(this, found->task(), m_pressGlobal, grab, true);
    if (drag)
        connect(drag, &TaskDragController::ended, this, [this] { update(); });
    update();
}

void MonthCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    press(event->position().toPoint(), event->globalPosition().toPoint(), event->timestamp());
}

void MonthCell::mouseMoveEvent(QMouseEvent* event) {
    move(event->position().toPoint(), event->globalPosition().toPoint(), event->timestamp());
}

void MonthCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    release(event->position().toPoint(), event->globalPosition().toPoint(), event->timestamp());
}

bool MonthCell::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        const QEventPoint& point = touch->points().first();
        const QPoint pos = point.position().toPoint();
        const QPoint global = point.globalPosition().toPoint();
        if (event->type() == QEvent::TouchBegin)
            press(pos, global, touch->timestamp());
        else if (event->type() == QEvent::TouchEnd)
            release(pos, global, touch->timestamp());
        else
            move(pos, global, touch->timestamp());
        // Accepting the touch keeps Qt from also sending mouse events made from it, which would
        // run press and release a second time. Only the first touch point is followed.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        cancelPress();
        return true;
    default:
        return QWidget::event(event);
    }
}

// ---- MonthGrid

MonthGrid::MonthGrid(QWidget* parent)
    : CalendarGrid(parent) {
    setObjectName(QStringLiteral("monthGrid"));
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < 42; ++i)
        m_cells.append(new MonthCell(this, this));
}

MonthCell* MonthGrid::cell(const QString& day) const {
    for (MonthCell* c : m_cells)
        if (c->data().day == day)
            return c;
    return nullptr;
}

void MonthGrid::setInput(const CalendarGridInput& input) {
    // The entries are built from this copy and not from `input`, whose lists may end with the
    // caller. Until the loop below is done, cells still hold entries of the previous input, so
    // nothing may paint or handle events in between.
    m_input = input;
    const QString today = Clock::now().date().toString(Qt::ISODate);
    const QHash<QString, QList<MonthEntry>> byDay = monthEntries(m_input.tasks, m_input.copies, m_input.days);
    const AppScope* scope = AppScope::find(this);
    const bool use24h = scope ? scope->catalog().use24h() : true;
    QHash<QString, quint32> colourOf; // project id -> event colour, looked up once per project
    for (int i = 0; i < m_cells.size(); ++i) {
        MonthCell::Data d;
        d.day = input.days.value(i);
        const std::optional<QDate> date = parseIsoDate(d.day);
        d.inMonth = date && date->month() == input.month;
        d.isToday = d.day == today;
        d.items = byDay.value(d.day);
        d.unread = std::max(0, m_input.unread.value(d.day));
        d.use24h = use24h;
        // Colours are appended in the order of the items, because the cell pairs the two lists by
        // index.
        for (const MonthEntry& e : std::as_const(d.items)) {
            auto it = colourOf.constFind(e.task().projectId);
            if (it == colourOf.constEnd()) {
                const quint32 project =
                    scope ? CatalogColors::colorOf(scope->catalog(), e.task().projectId) : 0xFF6A6A6A;
                it = colourOf.insert(e.task().projectId, CalendarPalette::eventColour(project));
            }
            d.colours.append(*it);
        }
        m_cells[i]->setData(std::move(d));
    }
    update();
}

void MonthGrid::placeCells() {
    const int top = kMonthHeadHeight + 1;
    const int h = std::max(0, height() - top);
    for (int i = 0; i < m_cells.size(); ++i) {
        const int row = i / 7;
        const int col = i % 7;
        // Edges are computed from the full width, so neighbours meet without gaps and the rounding
        // is spread: a width of 100 puts them at 0, 14, 28, 42, 57, 71, 85 and 100. paintEvent
        // uses the same formula to keep the weekday names over their columns.
        const int x0 = col * width() / 7;
        const int x1 = (col + 1) * width() / 7;
        const int y0 = top + row * h / 6;
        const int y1 = top + (row + 1) * h / 6;
        m_cells[i]->setGeometry(x0, y0, x1 - x0, y1 - y0);
    }
}

void MonthGrid::resizeEvent(QResizeEvent* event) {
    CalendarGrid::resizeEvent(event);
    placeCells();
}

void MonthGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CalendarPalette& pal = CalendarPalette::of(this);
    p.fillRect(rect(), qcolor(pal.background));
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(f);
    p.setPen(qcolor(pal.mutedText));
    // The names come from the dates of the first row, so the columns follow whichever weekday the
    // input begins with. A day missing from the input leaves its column without a name.
    for (int col = 0; col < 7; ++col) {
        const std::optional<QDate> d = parseIsoDate(m_input.days.value(col));
        if (!d)
            continue;
        const int x0 = col * width() / 7;
        const int x1 = (col + 1) * width() / 7;
        p.drawText(QRect(x0, 0, x1 - x0, kMonthHeadHeight), Qt::AlignCenter,
                   QString::fromLatin1(kWeekdays[d->dayOfWeek() - 1]));
    }
    p.fillRect(QRect(0, kMonthHeadHeight, width(), 1), qcolor(pal.gridLine));
}

void MonthGrid::openTaskOf(MonthCell* cell, const QString& taskId) {
    openTask(cell, taskId);
}

void MonthGrid::pickDay(const QString& day) {
    if (m_input.onPick)
        m_input.onPick(day);
}

void MonthGrid::addOn(MonthCell* cell, const QString& day) {
    // The tap has no effect when the destinations offer no quick add.
    const Destinations& d = Destinations::of(cell);
    if (!d.showQuickAdd)
        return;
    QuickAddDefaults defaults;
    defaults.defaultDue = day;
    (void)d.showQuickAdd(cell, defaults);
}

void MonthGrid::dropOn(MonthCell*, const QString& day, const QString& taskId) {
    if (!AppScope::find(this))
        return;
    Repo* repo = &AppScope::repoOf(this);
    // Written also when the day is unchanged; the time and the rest stay.
    (void)guarded(this, [repo, taskId, day] {
        // Only the due date is set in the edit. The lambda holds its own copies of both texts, so
        // it does not depend on the cell's data, which a refresh can replace.
        TaskEdit edit;
        edit.dueDate = day;
        return repo->updateTask(taskId, edit);
    });
}

void MonthGrid::flingEnded(int step) {
    if (step != 0 && m_input.onShift)
        m_input.onShift(step);
}

} // namespace kelvarin
