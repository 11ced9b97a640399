/*
 * Checks how DragSource turns the presses, moves and releases of one pointer into a tap, a drag or
 * nothing. Each test builds a Rig, which joins a source to a hand-driven clock and timer and
 * writes each callback into a text log. The test sends pointer events, moves the time on with
 * wait, and compares the whole log, so an extra or misplaced callback fails as well as a missing
 * one.
 */
#include "ui/calendar/drag_source.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin::grid;

namespace {

// The long-press timer under the test's hand: `advance` fires it once its time is reached.
class FakeTimer : public PressTimer {
public:
    // Borrows the clock, so the int must outlive the timer. In Rig, now is declared before source
    // and is therefore destroyed after it.
    explicit FakeTimer(int* now)
        : m_now(now) {}
    void start(int ms, std::function<void()> fire) override {
        // Kept as a point in time, not a remaining span, so several short waits add up: 319 ms and
        // then 1 ms reach a 320 ms hold.
        m_due = *m_now + ms;
        m_fire = std::move(fire);
    }
    void stop() override { m_fire = {}; }
    void fireIfDue() {
        if (m_fire && *m_now >= m_due) {
            // The callback is moved out and the member cleared before the call. It then fires once
            // only, and it may start or stop this timer while it runs without destroying the
            // function being executed.
            auto fire = std::move(m_fire);
            m_fire = {};
            fire();
        }
    }

private:
    int* m_now;
    int m_due = 0;
    std::function<void()> m_fire;
};

// A source with recording callbacks; the log reads "tap", "begin x,y", "update x,y", "end",
// "cancel".
struct Rig {
    int now = 0;
    // Borrowed: the source owns the timer, and this pointer is kept only so that wait can fire it.
    FakeTimer* timer = nullptr;
    std::unique_ptr<DragSource> source;
    QStringList log;

    Rig() {
        auto t = std::make_unique<FakeTimer>(&now);
        timer = t.get();
        source = std::make_unique<DragSource>(std::move(t));
    }
    DragSource::Callbacks callbacks() {
        const auto at = [](const QPointF& p) -> QString {
            return QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y());
        };
        // The order is that of the Callbacks members: tap, begin, update, end, cancel. The lambdas
        // hold this, so the Rig must stay where it is while its source is in use.
        return {[this] { log << QStringLiteral("tap"); },
                [this, at](const QPointF& p) { log << QStringLiteral("begin ") + at(p); },
                [this, at](const QPointF& p) { log << QStringLiteral("update ") + at(p); },
                [this] { log << QStringLiteral("end"); }, [this] { log << QStringLiteral("cancel"); }};
    }
    // Returns whether the source took the pointer. The left button is the default for touch and
    // stylus too; tests that care pass the buttons themselves.
    bool press(PointerKind kind, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton,
               DragSource::Mode mode = DragSource::Mode::press, int id = 1) {
        return source->press(Pointer{id, kind, at, buttons}, mode, callbacks());
    }
    void move(PointerKind kind, QPointF at, int id = 1) {
        source->move(Pointer{id, kind, at, Qt::LeftButton});
    }
    void release(PointerKind kind, QPointF at, int id = 1) {
        source->release(Pointer{id, kind, at, Qt::NoButton});
    }
    // Jumps the clock in one step and then fires the timer at most once, as if no event had
    // arrived in between.
    void wait(int ms) {
        now += ms;
        timer->fireIfDue();
    }
};

} // namespace

TEST(DragSourceTracks, MouseSlopAndTap) {
    {
        SCOPED_TRACE("4 px and release: a tap");
        Rig r;
        ASSERT_TRUE(r.press(PointerKind::mouse, {100, 100}));
        r.move(PointerKind::mouse, {104, 100});
        r.release(PointerKind::mouse, {104, 100});
        EXPECT_EQ(r.log, QStringList({"tap"}));
    }
    {
        SCOPED_TRACE("5 px: a drag from the press position; its release opens nothing");
        Rig r;
        r.press(PointerKind::mouse, {100, 100});
        // 3 across and 4 down is exactly 5 px from the press. The drag begins at the press
        // position, and the same move is also reported as its first update.
        r.move(PointerKind::mouse, {103, 104});
        r.move(PointerKind::mouse, {100, 130});
        r.release(PointerKind::mouse, {100, 130});
        EXPECT_EQ(r.log, QStringList({"begin 100,100", "update 103,104", "update 100,130", "end"}));
    }
    {
        SCOPED_TRACE("back within 6 px after a drag: still no tap");
        Rig r;
        r.press(PointerKind::mouse, {100, 100});
        r.move(PointerKind::mouse, {110, 100});
        r.release(PointerKind::mouse, {100, 100});
        EXPECT_EQ(r.log, QStringList({"begin 100,100", "update 110,100", "end"}));
    }
    {
        SCOPED_TRACE("no drag, released 7 px away: nothing");
        Rig r;
        r.press(PointerKind::mouse, {100, 100});
        // No move came before this release, so no drag began, and 7 px is too far for a tap.
        r.release(PointerKind::mouse, {107, 100});
        EXPECT_TRUE(r.log.isEmpty());
    }
}

// A refused press must leave nothing behind: the long move would otherwise start a drag, and the
// release on the press position would count as a tap.
TEST(DragSourceTracks, OnlyThePrimaryButtonAlone) {
    for (const Qt::MouseButtons buttons :
         {Qt::MouseButtons(Qt::RightButton), Qt::MouseButtons(Qt::MiddleButton),
          Qt::MouseButtons(Qt::LeftButton | Qt::RightButton)}) {
        SCOPED_TRACE(int(buttons));
        Rig r;
        EXPECT_FALSE(r.press(PointerKind::mouse, {100, 100}, buttons));
        r.move(PointerKind::mouse, {150, 100});
        r.release(PointerKind::mouse, {100, 100});
        EXPECT_TRUE(r.log.isEmpty());
        EXPECT_FALSE(r.source->tracking());
    }
}

// A touch has three outcomes besides a drag: a tap when lifted within 6 px, a hand-over to
// scrolling when it moves too far before 320 ms, and nothing in between, as with 8 px.
TEST(DragSourceTracks, TouchHoldsBeforeItDrags) {
    {
        SCOPED_TRACE("8 px and lifted before 320 ms: neither tap nor drag");
        Rig r;
        r.press(PointerKind::touch, {100, 100});
        r.wait(100);
        r.move(PointerKind::touch, {108, 100});
        r.wait(100);
        r.release(PointerKind::touch, {108, 100});
        // Runs past the 320 ms mark after the lift, to show that the release also stopped the hold
        // timer.
        r.wait(500);
        EXPECT_TRUE(r.log.isEmpty());
    }
    {
        SCOPED_TRACE("a 300 ms hold released within 6 px: a tap");
        Rig r;
        r.press(PointerKind::touch, {100, 100});
        r.wait(300);
        r.move(PointerKind::touch, {104, 103});
        r.release(PointerKind::touch, {104, 103});
        r.wait(500);
        EXPECT_EQ(r.log, QStringList({"tap"}));
    }
    {
        SCOPED_TRACE("a 320 ms hold starts the drag");
        Rig r;
        r.press(PointerKind::touch, {100, 100});
        r.wait(319);
        // Nothing may be reported 1 ms early. The next wait starts the drag from the timer alone,
        // without a move, and the 100 px move after it is then an update and not scrolling.
        EXPECT_TRUE(r.log.isEmpty());
        r.wait(1);
        r.move(PointerKind::touch, {100, 200});
        r.release(PointerKind::touch, {100, 200});
        EXPECT_EQ(r.log, QStringList({"begin 100,100", "update 100,200", "end"}));
    }
    {
        SCOPED_TRACE("11 px before the hold: the touch belongs to scrolling");
        Rig r;
        r.press(PointerKind::touch, {100, 100});
        r.move(PointerKind::touch, {100, 111});
        EXPECT_FALSE(r.source->tracking());
        r.wait(400);
        // Coming back to the press position doesn't revive a touch once it was given up; otherwise
        // the release would be a tap.
        r.move(PointerKind::touch, {100, 100});
        r.release(PointerKind::touch, {100, 100});
        EXPECT_TRUE(r.log.isEmpty());
    }
    {
        SCOPED_TRACE("a stylus holds like a touch");
        Rig r;
        r.press(PointerKind::stylus, {10, 10});
        r.wait(320);
        r.release(PointerKind::stylus, {10, 10});
        EXPECT_EQ(r.log, QStringList({"begin 10,10", "end"}));
    }
    {
        SCOPED_TRACE("leaving the screen stops the hold");
        Rig r;
        r.press(PointerKind::touch, {10, 10});
        r.source->leave();
        r.wait(400);
        EXPECT_TRUE(r.log.isEmpty());
    }
}

// In handle mode distance alone starts the drag. The same 11 px that gives a touch to scrolling in
// press mode begins a drag here, and the long wait before it reports nothing.
TEST(DragSourceTracks, TheResizeEdgeDragsATouchWithoutAHold) {
    Rig r;
    r.press(PointerKind::touch, {100, 100}, Qt::NoButton, DragSource::Mode::handle);
    r.wait(400);
    EXPECT_TRUE(r.log.isEmpty()); // no hold in this mode
    r.move(PointerKind::touch, {100, 111});
    r.release(PointerKind::touch, {100, 111});
    EXPECT_EQ(r.log, QStringList({"begin 100,100", "update 100,111", "end"}));
}

TEST(DragSourceTracks, OnePointerAtATimeAndCancellation) {
    Rig r;
    r.press(PointerKind::touch, {100, 100}, Qt::NoButton, DragSource::Mode::press, 1);
    EXPECT_FALSE(r.press(PointerKind::touch, {300, 300}, Qt::NoButton, DragSource::Mode::press, 2));
    r.move(PointerKind::touch, {300, 400}, 2); // the other finger changes nothing
    r.release(PointerKind::touch, {300, 300}, 2);
    EXPECT_TRUE(r.log.isEmpty());
    // The first finger's hold has run on undisturbed by the second, so its drag begins at its own
    // press position.
    r.wait(320);
    // The drag has begun, so its owner has to hear of the cancellation; the source is then free
    // again.
    EXPECT_TRUE(r.source->cancel(1));
    EXPECT_EQ(r.log, QStringList({"begin 100,100", "cancel"}));
    EXPECT_FALSE(r.source->tracking());

    // A cancellation before the drag started reports nothing.
    Rig s;
    s.press(PointerKind::mouse, {0, 0});
    s.source->cancel(1);
    // The release is on the press position and would be a tap if the cancelled press were still
    // tracked.
    s.release(PointerKind::mouse, {0, 0});
    EXPECT_TRUE(s.log.isEmpty());
}
