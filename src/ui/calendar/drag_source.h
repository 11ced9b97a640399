// `grid::DragSource`: turns one pointer's press, moves and release on a draggable calendar
// item into exactly one of a tap, a drag (begin, updates, end or cancel) or nothing. It knows
// no widget: the item's view feeds it the pointer in global coordinates, and the long-press
// timer is injected so that tests drive the clock.
//
// - A mouse press counts only with exactly the primary button down; it drags once the
//   pointer is more than 4 px from the press.
// - A touch or stylus press drags after a 320 ms hold; moving more than 10 px before that
//   gives the pointer up (it belongs to scrolling then). In the handle mode (a block's
//   resize edge) such a move starts the drag instead, and there is no hold.
// - A release within 6 px of the press without a drag is a tap.
// - Begin reports the press position, updates the pointer's position (the move that starts
//   a mouse drag included).
#pragma once

#include <QPointF>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace kelvarin::grid {

enum class PointerKind { mouse, touch, stylus };

struct Pointer {
    int id = 0;
    PointerKind kind = PointerKind::mouse;
    QPointF global;
    Qt::MouseButtons buttons = Qt::NoButton; // for a mouse: the buttons down after the event
};

// A one-shot timer; `start` replaces a running one.
class PressTimer {
public:
    virtual ~PressTimer() = default;
    virtual void start(int ms, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};
// The real timer, on the event loop.
[[nodiscard]] std::unique_ptr<PressTimer> qtPressTimer();

class DragSource {
public:
    static constexpr double kMouseSlop = 4;
    static constexpr double kTouchSlop = 10;
    static constexpr double kTapSlop = 6;
    static constexpr int kHoldMs = 320;

    enum class Mode { press, handle };
    struct Callbacks {
        std::function<void()> onTap;
        std::function<void(const QPointF& global)> onBegin;
        std::function<void(const QPointF& global)> onUpdate;
        std::function<void()> onEnd;
        std::function<void()> onCancel;
    };

    explicit DragSource(std::unique_ptr<PressTimer> timer = qtPressTimer());
    ~DragSource();
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // Tracks the pointer with these callbacks; false (and nothing changes) while another
    // pointer is tracked or for a mouse without exactly the primary button.
    bool press(const Pointer& p, Mode mode, Callbacks callbacks);
    // False when `p` is not the tracked pointer.
    bool move(const Pointer& p);
    bool release(const Pointer& p);
    // The platform cancelled the pointer: a drag in progress is cancelled.
    bool cancel(int id);
    // The item left the screen: the hold no longer starts a drag.
    void leave();

    [[nodiscard]] bool tracking() const { return m_pointer.has_value(); }
    [[nodiscard]] const std::optional<int>& pointer() const { return m_pointer; }
    [[nodiscard]] bool dragging() const { return m_dragging; }
    [[nodiscard]] const QPointF& down() const { return m_down; }

private:
    void beginDrag();
    void forget();

    std::unique_ptr<PressTimer> m_timer;
    std::optional<int> m_pointer;
    QPointF m_down;
    PointerKind m_kind = PointerKind::mouse;
    Mode m_mode = Mode::press;
    bool m_dragging = false;
    Callbacks m_callbacks;
};

} // namespace kelvarin::grid
