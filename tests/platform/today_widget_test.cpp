#include "platform/intents.h"
#include "platform/today_widget.h"

#include "platform_fixture.h"

namespace kelvarin {
namespace {

using test::spinFor;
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
    TodayWidget widget(*m_repo);
    int pushes = 0;
    QObject::connect(&widget, &TodayWidget::pushed, [&] { ++pushes; });

    widget.resumed();
    EXPECT_EQ(pushes, 1) << "the lifecycle pushes at once";
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-15"));
    // The first delivery of the list starts the 700 ms wait.
    ASSERT_TRUE(spinUntil([&] { return pushes == 2; }));

    for (int i = 0; i < 3; ++i) {
        (void)test::await(m_repo->addTask(QStringLiteral("Task %1").arg(i),
                                          NewTask{.dueDate = QStringLiteral("2026-12-15")}));
        spinFor(100);
    }
    EXPECT_EQ(pushes, 2) << "no push while changes keep coming";
    ASSERT_TRUE(spinUntil([&] { return pushes == 3; }));
    spinFor(TodayWidget::pushDelayMs + 200);
    EXPECT_EQ(pushes, 3);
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
