/*
 * Checks the celebration shown when a completed task meets the daily goal, in two layers. The
 * Confetti tests call the drawing functions with plain numbers and open no window. CelebrationTest
 * runs the whole app on a clock it controls, with a daily goal of 1: a completed task raises the
 * catalog's count, the host starts its animation, and the recording feedback notes an impulse and
 * a click. Order matters there: a day's first count has to arrive before a task is completed,
 * since the host celebrates a later rise and not the first count.
 */
#include "ui/settings/celebration_host.h"

#include "core/clock.h"
#include "data/repository/settings.h"
#include "ui/kit/device_feedback.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"

#include "ui/state/catalog_fixture.h"

#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

TEST(Confetti, EachPieceKeepsItsColourAndPathFromFrameToFrame) {
    const QSizeF area(1000, 700);
    const QList<confetti::Piece> start = confetti::pieces(0, area);
    ASSERT_EQ(start.size(), confetti::kPieces);
    const quint32 palette[] = {0xFFE53935, 0xFFFDD835, 0xFF43A047, 0xFF1E88E5, 0xFF8E24AA, 0xFFFB8C00};
    // Both start at the opposite edge, so the first piece already replaces them.
    double left = area.width();
    double right = 0;
    for (int i = 0; i < confetti::kPieces; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(start[i].color.rgb(), QColor::fromRgba(palette[i % 6]).rgb())
            << "piece 6 has piece 0's colour";
        EXPECT_DOUBLE_EQ(start[i].at.y(), -20) << "every piece starts 20 pixels above the top";
        // x = rx * W + sway, with rx in [0, 1) and a sway of at most 20.
        EXPECT_GE(start[i].at.x(), -20);
        EXPECT_LT(start[i].at.x(), area.width() + 20);
        // Piece i starts at angle i and, as checked at the end, finishes at i + 10: each turns by
        // the same amount over the animation.
        EXPECT_DOUBLE_EQ(start[i].angle, i);
        left = std::min(left, start[i].at.x());
        right = std::max(right, start[i].at.x());
    }
    EXPECT_LT(left, 0.15 * area.width()) << "the pieces spread over the whole width";
    EXPECT_GT(right, 0.85 * area.width());

    // The generator is seeded anew at every frame: the same value draws the same pieces,
    // and a small step moves each piece only a little.
    const QList<confetti::Piece> frame = confetti::pieces(0.5, area);
    const QList<confetti::Piece> again = confetti::pieces(0.5, area);
    const QList<confetti::Piece> next = confetti::pieces(0.51, area);
    const QList<confetti::Piece> end = confetti::pieces(1, area);
    for (int i = 0; i < confetti::kPieces; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frame[i].at, again[i].at);
        // The fastest piece falls 1.4 * 740 = 1036 pixels in all, so about 10.4 in this step of
        // 0.01. The limit of 20 leaves room for the sway, while a piece that drew new random
        // numbers would usually jump much further.
        EXPECT_LT(std::hypot(next[i].at.x() - frame[i].at.x(), next[i].at.y() - frame[i].at.y()), 20);
        EXPECT_EQ(next[i].color.rgb(), start[i].color.rgb());
        // Falls 0.6 to 1.4 times the height plus 40 over the whole animation.
        EXPECT_GE(end[i].at.y(), 0.6 * 740 - 20);
        EXPECT_LT(end[i].at.y(), 1.4 * 740 - 20);
        EXPECT_NEAR(end[i].angle, i + 10, 1e-12);
    }
}

TEST(Confetti, OpacityCurvesOfPiecesAndText) {
    struct Case {
        double t;
        double pieces;
        double text;
    };
    // The pieces fade evenly as 1 - 0.7 * t, so 0.6 gives 0.58. The text stays solid up to 0.6 and
    // then fades to nothing at 1, which puts 0.8 halfway, at 0.5.
    const Case cases[] = {{0, 1, 1}, {0.3, 0.79, 1}, {0.6, 0.58, 1}, {0.8, 0.44, 0.5}, {1, 0.3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(confetti::pieceOpacity(c.t), c.pieces, 1e-12);
        EXPECT_NEAR(confetti::textOpacity(c.t), c.text, 1e-12);
        // A colour stores its alpha in whole steps, so the value may be off by up to one step of
        // 255.
        EXPECT_NEAR(confetti::pieces(c.t, QSizeF(100, 100)).at(3).color.alphaF(), c.pieces, 1.0 / 255);
    }
    // Across: (1000 - 300) / 2 = 350. Down: 0.4 * (700 - 40) = 264.
    EXPECT_EQ(CelebrationHost::textBox(QSizeF(1000, 700), QSizeF(300, 40)), QRectF(350, 264, 300, 40))
        << "centred, 40 % of the free height from the top";
}

// Counts the impulses and clicks instead of making them.
class RecordingFeedback : public DeviceFeedback {
public:
    // Installs itself as the current feedback for as long as it lives, so just one may exist at a
    // time.
    RecordingFeedback() { DeviceFeedback::setCurrent(this); }
    ~RecordingFeedback() override { DeviceFeedback::setCurrent(nullptr); }
    void impulse(Haptic strength) override { impulses.append(strength); }
    void clickSound() override { ++clicks; }
    QList<Haptic> impulses;
    int clicks = 0;
};

class CelebrationTest : public CatalogFixture {
protected:
    CelebrationTest() {
        setSetting(QString(settings::keys::dailyGoal), QStringLiteral("1"));
        waitForCatalog();
        Destinations d;
        d.celebration = [](QWidget* parent, Catalog& catalog) {
            return new CelebrationHost(catalog, parent);
        };
        m_app = std::make_unique<KelvarinApp>(*m_catalog, *m_repo, std::move(d));
        m_app->resize(900, 600);
        showActive(m_app.get());
        m_host = m_app->celebrationLayer()->findChild<CelebrationHost*>();
        // Today's first count, which never celebrates.
        waitUntil([&] { return m_catalog->doneToday().has_value(); });
        settle();
    }
    // The app goes first, while the catalog, the repo, the clock and the feedback it works with
    // still exist.
    ~CelebrationTest() override { m_app.reset(); }

    // A task completed now.
    void complete(const QString& title) { await(m_repo->completeTask(addTask(title))); }
    // Moves the clock to the next day and waits for that day's first count.
    void nextDay() {
        m_now = m_now.addDays(1);
        m_catalog->checkDay();
        // Waiting for 0 makes sure that the new day's first count has arrived, so that a task
        // completed afterwards is a rise from 0 to 1.
        ASSERT_TRUE(waitUntil([&] { return m_catalog->doneToday() == 0; }));
    }

    QDateTime m_now{QDate(2026, 3, 4), QTime(10, 0)};
    // Reads m_now at each call, so assigning m_now is enough to move the time. It is declared
    // after m_now, which it uses, and is in force before the constructor's body runs.
    ScopedClock m_clock{[this] { return m_now; }};
    RecordingFeedback m_feedback;
    std::unique_ptr<KelvarinApp> m_app;
    CelebrationHost* m_host = nullptr;
};

} // namespace

TEST_F(CelebrationTest, ANewCountRestartsTheAnimationWhileClicksReachThePageBelow) {
    ASSERT_NE(m_host, nullptr);
    EXPECT_EQ(m_host->geometry(), m_app->rect());
    auto* below = new QPushButton(QStringLiteral("Below"), m_app->home());
    below->setGeometry(380, 280, 140, 40); // under the text and the falling pieces
    below->show();
    below->raise();
    int presses = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++presses; });

    // Other notifications change nothing.
    setSetting(QString(settings::keys::weeklyGoal), QStringLiteral("12"));
    settle(60);
    EXPECT_FALSE(m_host->running());
    EXPECT_TRUE(m_feedback.impulses.isEmpty());

    complete(QStringLiteral("Stretch"));
    ASSERT_TRUE(waitUntil([&] { return m_host->running(); }));
    EXPECT_EQ(m_feedback.impulses, QList<Haptic>{Haptic::medium});
    EXPECT_EQ(m_feedback.clicks, 1);
    const QPoint at = below->mapTo(m_app.get(), QPoint(70, 20));
    // Sent to the window and not to the button, so Qt picks the widget under the point as it does
    // for a real mouse. A click sent straight to the button would pass even if the animation
    // blocked it.
    QTest::mouseClick(m_app->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(presses, 1) << "the click went through the animation";
    // The animation has to be some way in, or the lower value after the restart would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return m_host->value() > 0.1; }));
    const double before = m_host->value();

    nextDay();
    EXPECT_TRUE(m_host->running()) << "a new day's first count celebrates nothing";
    EXPECT_EQ(m_feedback.clicks, 1);
    complete(QStringLiteral("Walk"));
    ASSERT_TRUE(waitUntil([&] { return m_feedback.clicks == 2; }));
    EXPECT_TRUE(m_host->running());
    EXPECT_LT(m_host->value(), before) << "restarted from the beginning";
    QTest::mouseClick(m_app->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(presses, 2);

    // The pass ends after its 2600 ms: idle again.
    m_host->animation()->setCurrentTime(CelebrationHost::kDurationMs);
    EXPECT_FALSE(m_host->running());
    EXPECT_EQ(m_host->value(), 0);
    // Two celebrations on two days, though neither day's own count went above 1.
    EXPECT_EQ(m_host->seenCount(), 2);

    // A host made after the count rose does not celebrate it.
    CelebrationHost late(*m_catalog, nullptr);
    settle(30);
    EXPECT_FALSE(late.running());
}
