#include "platform/app_lifecycle.h"

#include "platform/platform_fixture.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using S = AppLifecycleState;

QList<S> emitted(const QSignalSpy& spy) {
    QList<S> out;
    for (const auto& args : spy)
        out << args.at(0).value<S>();
    return out;
}

TEST(AppLifecycle, StateFollowsWindowAndApplication) {
    struct Case {
        QWindow::Visibility visibility;
        Qt::ApplicationState app;
        S state;
    } cases[] = {
        {QWindow::Windowed, Qt::ApplicationActive, S::resumed},
        {QWindow::Maximized, Qt::ApplicationActive, S::resumed},
        {QWindow::FullScreen, Qt::ApplicationInactive, S::inactive},
        {QWindow::Minimized, Qt::ApplicationActive, S::hidden},
        {QWindow::Hidden, Qt::ApplicationInactive, S::hidden},
        {QWindow::Windowed, Qt::ApplicationSuspended, S::hidden},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lifecycleStateFor(c.visibility, c.app), c.state) << c.visibility << " " << c.app;
}

TEST(AppLifecycle, AChangeWalksThroughEveryStateBetween) {
    AppLifecycle lifecycle;
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    lifecycle.moveTo(S::paused);
    lifecycle.moveTo(S::paused);
    lifecycle.moveTo(S::resumed);
    EXPECT_EQ(emitted(spy),
              (QList<S>{S::inactive, S::hidden, S::paused, S::hidden, S::inactive, S::resumed}));
    spy.clear();
    lifecycle.moveTo(S::detached);
    lifecycle.moveTo(S::resumed);
    EXPECT_EQ(emitted(spy), (QList<S>{S::inactive, S::hidden, S::paused, S::detached}));
    EXPECT_EQ(lifecycle.state(), S::detached);
}

TEST(AppLifecycle, HidingAndShowingTheWindowIsReported) {
    QWindow window;
    window.resize(200, 100);
    window.show();
    AppLifecycle lifecycle;
    lifecycle.watch(&window);
    ASSERT_NE(lifecycle.state(), S::hidden);
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    window.hide();
    EXPECT_TRUE(test::spinUntil([&] { return lifecycle.state() == S::hidden; }));
    window.show();
    // Shown again: resumed or inactive, whichever the platform says about the focus.
    EXPECT_TRUE(test::spinUntil([&] { return lifecycle.state() != S::hidden; }));
    EXPECT_TRUE(emitted(spy).contains(S::hidden));
}

// A desktop may map a restored window, and so let it paint, before it says that the window is
// no longer minimised: being exposed is being shown.
TEST(AppLifecycle, AnExposedWindowCountsAsShownBeforeItsStateSaysSo) {
    QWindow window;
    window.resize(200, 100);
    window.show();
    AppLifecycle lifecycle;
    lifecycle.watch(&window);
    ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
    // Away, as far as the desktop has told so far.
    lifecycle.moveTo(S::hidden);
    window.resize(300, 150); // exposed anew
    EXPECT_TRUE(test::spinUntil([&] { return lifecycle.state() != S::hidden; }, 3000));
}

} // namespace
} // namespace kelvarin
