/*
 * Runs a small state machine for one pointer at a time. `press` stores the pointer and its
 * callbacks, then a long enough move or the hold timer turns the press into a drag through
 * `beginDrag`. `release` and `cancel` finish the press, and `forget` returns the source to idle on
 * every path that gives the pointer up. Calls for a pointer other than the tracked one return
 * false and change nothing.
 */
#include "ui/calendar/drag_source.h"

#include <QLineF>
#include <QTimer>

namespace kelvarin::grid {

namespace {

class QtPressTimer : public PressTimer {
public:
    QtPressTimer() { m_timer.setSingleShot(true); }
    void start(int ms, std::function<void()> fire) override {
        // Drops the previous connection, otherwise the earlier callback would fire along with the
        // new one.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(ms);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

double distance(const QPointF& a, const QPointF& b) {
    return QLineF(a, b).length();
}

} // namespace

std::unique_ptr<PressTimer> qtPressTimer() {
    return std::make_unique<QtPressTimer>();
}

DragSource::DragSource(std::unique_ptr<PressTimer> timer)
    : m_timer(std::move(timer)) {}

DragSource::~DragSource() {
    if (m_timer)
        m_timer->stop();
}

bool DragSource::press(const Pointer& p, Mode mode, Callbacks callbacks) {
    if (m_pointer)
        return false;
    if (p.kind == PointerKind::mouse && p.buttons != Qt::LeftButton)
        return false;
    m_pointer = p.id;
    m_down = p.global;
    m_kind = p.kind;
    m_mode = mode;
    m_dragging = false;
    m_callbacks = std::move(callbacks);
    if (p.kind != PointerKind::mouse && mode == Mode::press && m_timer)
        m_timer->start(kHoldMs, [this] {
            if (m_pointer && !m_dragging)
                beginDrag();
        });
    return true;
}

bool DragSource::move(const Pointer& p) {
    if (!m_pointer || *m_pointer != p.id)
        return false;
    if (!m_dragging) {
        const double d = distance(p.global, m_down);
        if (m_kind == PointerKind::mouse) {
            if (d > kMouseSlop)
                beginDrag();
        } else if (d > kTouchSlop) {
            if (m_mode == Mode::handle) {
                beginDrag();
            } else {
                // The source goes idle, so the later release of this pointer returns false and no
                // tap follows.
                forget();
                return true;
            }
        }
    }
    // Also runs for the move that has just begun the drag, so `onBegin` gets the press position
    // and `onUpdate` follows with the current one.
    if (m_dragging && m_callbacks.onUpdate)
        m_callbacks.onUpdate(p.global);
    return true;
}

bool DragSource::release(const Pointer& p) {
    if (!m_pointer || *m_pointer != p.id)
        return false;
    const bool dragging = m_dragging;
    const bool tap = !dragging && distance(p.global, m_down) <= kTapSlop;
    // Taken out first because `forget` empties `m_callbacks`. The source is already idle when the
    // callback runs, so it may start a new press.
    Callbacks callbacks = std::move(m_callbacks);
    forget();
    if (dragging) {
        if (callbacks.onEnd)
            callbacks.onEnd();
    } else if (tap && callbacks.onTap) {
        callbacks.onTap();
    }
    return true;
}

bool DragSource::cancel(int id) {
    if (!m_pointer || *m_pointer != id)
        return false;
    const bool dragging = m_dragging;
    Callbacks callbacks = std::move(m_callbacks);
    forget();
    if (dragging && callbacks.onCancel)
        callbacks.onCancel();
    return true;
}

// Stops only the hold; the pointer stays tracked until its release or cancel.
void DragSource::leave() {
    if (m_timer)
        m_timer->stop();
}

void DragSource::beginDrag() {
    m_dragging = true;
    if (m_timer)
        m_timer->stop();
    if (m_callbacks.onBegin)
        m_callbacks.onBegin(m_down);
}

void DragSource::forget() {
    if (m_timer)
        m_timer->stop();
    m_pointer.reset();
    m_dragging = false;
    m_callbacks = {};
}

} // namespace kelvarin::grid
