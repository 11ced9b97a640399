#include "platform/intents.h"
#include "platform/today_widget.h"

#include "manual_timer.h"
#include "platform_fixture.h"

namespace kelvarin {
namespace {

using test::spinUntil;

TEST(TileAddress, OnlyACompleteAddressWithAnIdCompletesATask) {
    struct Case {
        const char* address;
        std::optional<QString> id;
    };
    const QList<Case> cases = {
        {"kelvarin://complete?id=t1", QStringLiteral("t1")},
        {"kelvarin://complete?id=a%20b&x=1", QStringLiteral("a b")},
        {"kelvarin://complete?id=", std::nullopt},
        {"kelvarin://complete", std::nullopt},
        {"kelvarin://open?id=t1", std::nullopt},
        {"kelvarin:complete?id=t1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(tileCompleteId(QUrl(QString::fromLatin1(c.address))), c.id);
    }
    EXPECT_EQ(tileCompleteId(std::nullopt), std::nullopt);
}

class TodayWidgetTest : public test::PlatformRepoTest {};

TEST_F(TodayWidgetTest, ABurstOfChangesLeadsToOnePushAfterTheLast) {
    ScopedClock clock(test::local(2026, 12, 15, 9, 0));
    auto owned = std::make_unique<test::ManualTimer>();
    test::ManualTimer& timer = *owned;
    TodayWidget widget(*m_repo, nullptr, std::move(owned));
    int pushes = 0;
    QObject::connect(&widget, &TodayWidget::pushed, [&] { ++pushes; });

    widget.resumed();
    EXPECT_EQ(pushes, 1) << "the lifecycle pushes at once";
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-15"));
    // The first delivery of the list starts the wait.
    ASSERT_TRUE(spinUntil([&] { return timer.isActive(); }));
    timer.fire();
    EXPECT_EQ(pushes, 2);

    // Every change starts the wait anew; its end brings one push.
    for (int i = 0; i < 3; ++i) {
        const int starts = timer.starts;
        (void)test::await(m_repo->addTask(QStringLiteral("Task %1").arg(i),
                                          NewTask{.dueDate = QStringLiteral("2026-12-15")}));
        ASSERT_TRUE(spinUntil([&] { return timer.starts > starts; })) << i;
    }
    EXPECT_EQ(pushes, 2) << "no push while changes keep coming";
    timer.fire();
    EXPECT_EQ(pushes, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(TodayWidgetTest, FollowsTheNewDayAfterMidnight) {
    QDateTime now = test::local(2026, 12, 15, 23, 59);
    ScopedClock clock([&] { return now; });
    TodayWidget widget(*m_repo);
    widget.paused();
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-15"));
    now = test::local(2026, 12, 16, 0, 1);
    widget.resumed();
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-16"));
}

} // namespace
} // namespace kelvarin
