// Start-up waits at many steps (the file, the keyring, the first frame, the purge): the
// runtime may go meanwhile, as when an app ends early, and the window may close. Run under
// the address sanitizer, a step that resumes into what went is a failure.
#include "startup_fixture.h"

#include "platform/auto_backup.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::StartUpTest;
using test::waitUntil;

class StartGoneTest : public StartUpTest {};

TEST_F(StartGoneTest, TheRuntimeGoingWhileAStepWaitsEndsTheStartQuietly) {
    // How long the start runs before the runtime goes: each stops it at another wait.
    for (const int ms : {0, 1, 5, 20, 60, 150}) {
        SCOPED_TRACE(ms);
        app = std::make_unique<AppRuntime>();
        QFuture<std::optional<StartFailure>> started = toFuture(startUp(*app, options()));
        if (ms > 0)
            waitUntil([] { return false; }, ms);
        app.reset();
        // What the step waited for comes now (or never): nothing may touch the runtime.
        waitUntil([] { return false; }, 200);
        EXPECT_FALSE(started.isFinished() && started.result().has_value())
            << started.result()->message.toStdString();
    }
}

// Closed while start-up still waits (for the first frame, the keyring): the start finishes
// as one without a window, and a window asked for meanwhile (the tray, another start) comes.
TEST_F(StartGoneTest, AWindowClosedDuringTheStartComesBackWhenAskedForMeanwhile) {
    QFuture<std::optional<StartFailure>> started = toFuture(startUp(*app, options()));
    ASSERT_TRUE(waitUntil([this] { return app->window != nullptr; }));
    ASSERT_FALSE(app->servicesReady) << "the start had finished already";
    app->window->close();
    ASSERT_TRUE(waitUntil([this] { return app->window == nullptr; }));
    app->raiseWindow();
    ASSERT_TRUE(waitUntil([&] { return started.isFinished(); }));
    EXPECT_FALSE(started.result());
    EXPECT_TRUE(app->servicesReady);
    EXPECT_TRUE(app->started);
    EXPECT_TRUE(app->autoBackup->started());
    ASSERT_NE(app->window, nullptr) << "the window asked for did not come";
    EXPECT_TRUE(waitUntil([this] { return app->window->isVisible(); }));
}

} // namespace
} // namespace kelvarin
