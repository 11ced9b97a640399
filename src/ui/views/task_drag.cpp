/*
 * Carries one task drag from its start to a drop or a cancel inside a single window. `start`
 * registers the drag as the current one, collects the edge scrollers around the source, shows the
 * card and installs an application-wide event filter; from then on the filter turns pointer, touch
 * and Escape events into `moveTo`, `finish` or `cancel`. Each move places the card, hovers the
 * target and feeds the scrollers, whose own timers go on scrolling while the pointer rests. All
 * ways out meet in `end`, which undoes the shared state: the filter, the current-drag pointer and
 * the active flag.
 */
#include "ui/views/task_drag.h"

#include "ui/kit/task_drop_target.h"
#include "ui/theme.h"
#include "ui/views/drag_edge.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvarin {

TaskDrag& TaskDrag::instance() {
    static TaskDrag* flag = new TaskDrag; // kept for the whole run
    return *flag;
}

void TaskDrag::setActive(bool active) {
    TaskDrag& flag = instance();
    if (flag.m_active == active)
        return;
    // Written before the signal goes out, so a listener that asks `active()` already gets the new
    // value.
    flag.m_active = active;
    Q_EMIT flag.activeChanged(active);
}

// ---- DragEdgeScroll

DragEdgeScroll::DragEdgeScroll(QAbstractScrollArea* area, Qt::Orientation axis, double edge, double speed)
    : QObject(area)
    , m_area(area)
    , m_axis(axis)
    , m_edge(edge)
    , m_speed(speed) {
    m_timer.setInterval(kDragEdgeTickMs);
    connect(&m_timer, &QTimer::timeout, this, &DragEdgeScroll::tick);
    // Stops this scroller when the flag falls, whether or not the running drag had collected it at
    // its start.
    connect(&TaskDrag::instance(), &TaskDrag::activeChanged, this, [this](bool active) {
        if (!active)
            stop();
    });
}

void DragEdgeScroll::pointerMoved(const QPoint& globalPos) {
    if (!TaskDrag::active() || !m_area) {
        stop();
        return;
    }
    QWidget* box = m_area->viewport();
    if (box->width() <= 0 || box->height() <= 0)
        return;
    const QPoint local = box->mapFromGlobal(globalPos);
    const bool horizontal = m_axis == Qt::Horizontal;
    const double along = horizontal ? local.x() : local.y();
    const double extent = horizontal ? box->width() : box->height();
    // Only the velocity is set here; `tick` does the scrolling, so the area keeps moving while the
    // pointer is held still in an edge zone and no further move events arrive.
    m_velocity = dragEdgeVelocity(along, extent, m_edge, m_speed);
    if (m_velocity == 0)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void DragEdgeScroll::stop() {
    m_velocity = 0;
    m_carry = 0;
    m_timer.stop();
}

void DragEdgeScroll::tick() {
    QScrollBar* bar = !m_area                    ? nullptr
                      : m_axis == Qt::Horizontal ? m_area->horizontalScrollBar()
                                                 : m_area->verticalScrollBar();
    if (!bar || m_velocity == 0 || !TaskDrag::active()) {
        stop();
        return;
    }
    // Scroll bars count whole pixels: keep the fraction so that 1.8 px per tick adds up.
    m_carry += m_velocity;
    // Truncation rounds towards zero, so both directions carry alike. At 1.8 px per tick the first
    // tick moves 1 and keeps 0.8, the second has 2.6, moves 2 and keeps 0.6.
    const int step = int(std::trunc(m_carry));
    m_carry -= step;
    const int next = std::clamp(bar->value() + step, bar->minimum(), bar->maximum());
    if (next != bar->value())
        bar->setValue(next);
}

// Looks only at direct children on each level, so scrollers of sibling areas or of areas nested
// deeper are left out and none is listed twice.
QList<DragEdgeScroll*> DragEdgeScroll::around(const QWidget* widget) {
    QList<DragEdgeScroll*> found;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        for (DragEdgeScroll* s : w->findChildren<DragEdgeScroll*>(QString(), Qt::FindDirectChildrenOnly))
            found.append(s);
    }
    return found;
}

// ---- TaskDragController

namespace {

// A `QPointer`, so it turns null by itself when the drag object is destroyed.
QPointer<TaskDragController>& currentDrag() {
    static QPointer<TaskDragController> drag;
    return drag;
}

// The title in at most two lines, the second one elided.
QString twoLines(const QString& title, const QFont& font, int width) {
    QTextLayout layout(title, font);
    layout.beginLayout();
    QString out;
    for (int line = 0; line < 2; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        const QString part = title.mid(l.textStart(), l.textLength());
        // If text remains after the second line, everything from that line's start is elided to
        // the width. A title that fits passes through unchanged, since the loop ends at the first
        // invalid line.
        if (line == 1 && l.textStart() + l.textLength() < title.size())
            out += QFontMetrics(font).elidedText(title.mid(l.textStart()), Qt::ElideRight, width);
        else
            out += part;
    }
    layout.endLayout();
    return out;
}

QWidget* feedbackCard(QWidget* window, const QString& title) {
    auto* card = new QFrame(window);
    card->setObjectName(QStringLiteral("dragFeedback"));
    // The card floats at the pointer, so mouse events have to pass through it to the widgets
    // beneath.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->setProperty("kind", QStringLiteral("card"));
    const ColorScheme& scheme = currentScheme();
    card->setStyleSheet(QStringLiteral("QFrame#dragFeedback { background: %1; border-radius: 8px; }")
                            .arg(scheme.surfaceContainerHigh.name()));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(withAlpha(scheme.shadow, 0.35));
    card->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    auto* label = new QLabel(card);
    label->setTextFormat(Qt::PlainText);
    // Has to come before the text is set, because `twoLines` measures with the label's font.
    setTextStyle(label, TextStyle::bodyLarge);
    // The card's greatest width less its left and right margins of 12 each: 276 px for the text.
    label->setText(twoLines(title, label->font(), 300 - 24));
    label->setWordWrap(true);
    label->setMaximumWidth(300 - 24);
    layout->addWidget(label);
    card->setMaximumWidth(300);
    card->adjustSize();
    card->raise();
    card->show();
    return card;
}

} // namespace

TaskDragController::TaskDragController(QWidget* source, const Task& task, const QPoint& grab,
                                       bool fromLongPress)
    : m_source(source)
    , m_window(source ? source->window() : nullptr)
    , m_task(task)
    , m_grab(grab)
    , m_longPress(fromLongPress) {}

// Covers a drag deleted without `finish` or `cancel`, so that the filter, the card and the active
// flag do not outlast it.
TaskDragController::~TaskDragController() {
    if (!m_ended)
        end();
}

TaskDragController* TaskDragController::start(QWidget* source, const Task& task, const QPoint& globalPos,
                                              const QPoint& grab, bool fromLongPress) {
    // Done before the check of the source, so even a call with a null source ends the running
    // drag.
    if (TaskDragController* running = current())
        running->cancel();
    if (!source)
        return nullptr;
    auto* drag = new TaskDragController(source, task, grab, fromLongPress);
    currentDrag() = drag;
    for (DragEdgeScroll* s : DragEdgeScroll::around(source))
        drag->m_scrollers.append(s);
    drag->m_card = feedbackCard(drag->m_window, task.title);
    qApp->installEventFilter(drag);
    // Must precede the first `moveTo`: a scroller told of a position while the flag is down stops
    // itself, and a drag begun in an edge zone would wait for the next move.
    TaskDrag::setActive(true);
    drag->moveTo(globalPos);
    return drag;
}

TaskDragController* TaskDragController::current() {
    return currentDrag();
}

void TaskDragController::moveTo(const QPoint& globalPos) {
    if (m_ended)
        return;
    m_pos = globalPos;
    if (m_card && m_window)
        m_card->move(m_window->mapFromGlobal(globalPos) - m_grab);
    TaskDropTarget* next = TaskDropTarget::at(m_window, globalPos);
    // The old target is left before the new one is entered, so two targets are not hovered at
    // once.
    if (next != m_target && m_target)
        m_target->leave();
    m_target = next;
    // Entered again on every move: a list's target follows the row under the pointer.
    if (m_target)
        m_target->enter(m_task.id);
    for (const QPointer<DragEdgeScroll>& s : std::as_const(m_scrollers))
        if (s)
            s->pointerMoved(globalPos);
    Q_EMIT moved(globalPos);
}

bool TaskDragController::finish(const QPoint& globalPos) {
    if (m_ended)
        return false;
    // Brings the target up to date with the release point, which may differ from the last move's.
    moveTo(globalPos);
    // Dropped while the drag is still current, so that a list can read where it landed.
    QPointer<TaskDropTarget> target = m_target;
    const bool taken = target && target->drop(m_task.id);
    end();
    // Deferred because this call usually comes from the object's own `eventFilter`, which still
    // has to return.
    deleteLater();
    return taken;
}

void TaskDragController::cancel() {
    if (m_ended)
        return;
    if (m_target)
        m_target->leave();
    end();
    deleteLater();
}

void TaskDragController::end() {
    // Set first, so that a slot calling `moveTo`, `finish` or `cancel` during the teardown returns
    // at once.
    m_ended = true;
    qApp->removeEventFilter(this);
    for (const QPointer<DragEdgeScroll>& s : std::as_const(m_scrollers))
        if (s)
            s->stop();
    if (m_card) {
        // Hidden while its shadow is still set, so that the area it covered is painted again.
        m_card->hide();
        m_card->deleteLater();
    }
    // Cleared before the two signals below, so their listeners find no current drag. The
    // comparison keeps the end of one drag from clearing another's entry.
    if (currentDrag() == this)
        currentDrag() = nullptr;
    TaskDrag::setActive(false);
    Q_EMIT ended();
}

// Sees the events of the whole application, hence the global positions. Returning true swallows an
// event, so the widgets under the pointer do not react to presses or moves during the drag; other
// events, including keys except Escape, pass on.
bool TaskDragController::eventFilter(QObject* watched, QEvent* event) {
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::MouseMove:
        moveTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        finish(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        // The first touch point alone steers the drag.
        const QPoint pos = touch->points().first().globalPosition().toPoint();
        if (event->type() == QEvent::TouchEnd)
            finish(pos);
        else
            moveTo(pos);
        return true;
    }
    case QEvent::TouchCancel:
        cancel();
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace kelvarin
