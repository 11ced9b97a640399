/*
 * Checks the progress page from its chart arithmetic up to the settings it writes. The chart tests
 * call plain functions with fixed sizes and dates. The ProgressScreenTest cases open the page on a
 * test database with the clock held at kNow, and follow a loop: a stored setting reaches the
 * catalog, the page shows it, a click writes a new value, and that comes back to the page the same
 * way. Because the steps of this loop finish later, the tests wait for the page to show the old
 * state before they click, and for the new one before they compare.
 */
#include "ui/settings/progress_screen.h"

#include "core/clock.h"
#include "data/repository/settings.h"
#include "ui/kit/live.h"
#include "ui/kit/widgets.h"

#include "settings_fixture.h"

#include <QLabel>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::progress_ui;
using namespace kelvarin::test;

namespace {

namespace keys = settings::keys;

// A Wednesday; the last 14 days run from 19 February to 4 March.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 30));

class ProgressScreenTest : public SettingsTest {
protected:
    ProgressScreen* openProgress() {
        // open() takes a function that builds the page and leaves the result in m_page, from where
        // it is cast back to its real type.
        open([](QWidget* parent) { return new ProgressScreen(parent); });
        auto* screen = qobject_cast<ProgressScreen*>(m_page);
        // content() is null until the first figures arrive, and callers use the chart and cards
        // straight away. This is an EXPECT because an ASSERT cannot return from a function that
        // has a result.
        EXPECT_TRUE(waitUntil([&] { return screen->content() != nullptr; }));
        return screen;
    }
    std::optional<QString> waitForSetting(QLatin1StringView key, const std::optional<QString>& expected) {
        // The outcome of the wait is ignored on purpose of the result: the value read afterwards
        // is returned, so a comparison that fails prints what was really stored.
        waitUntil([&] { return setting(key) == expected; });
        return setting(key);
    }

    ScopedClock m_clock{kNow};
};

} // namespace

// The scale's top is the largest of the counts, the goal and 1, so an empty chart without a goal
// never divides by zero. A bar's height is count / top * 162: with counts 2, 10, 5 and goal 5 the
// top is 10 and the bars are 32.4, 162 and 81 high.
TEST(ProgressChart, GeometryForAGivenSize) {
    const QSizeF size(280, 200); // bar area 200 - 22 - 16 = 162
    struct Case {
        const char* name;
        QList<int> counts;
        int goal;
        int scaleTop;
        // Empty when the goal is 0, as no line is drawn then. Otherwise 16 + (1 - goal / top) *
        // 162, measured from the upper edge, so a goal that is itself the top lies at 16.
        std::optional<double> goalY;
        QList<double> barHeights;
        int labelPixels;
    };
    const Case cases[] = {
        {"nothing done, no goal", {0, 0, 0, 0}, 0, 1, std::nullopt, {0, 0, 0, 0}, 11},
        {"nothing done, the goal is the top", {0, 0}, 5, 5, 16.0, {0, 0}, 11},
        {"a goal above every count", {3}, 6, 6, 16.0, {81}, 11},
        {"a count above the goal moves the line down",
         {2, 10, 5},
         5,
         10,
         16 + 0.5 * 162,
         {32.4, 162, 81},
         11},
        {"eight points keep the large labels",
         {1, 1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         std::nullopt,
         {162, 162, 162, 162, 162, 162, 162, 162},
         11},
        {"nine points take the small ones",
         {0, 0, 0, 0, 0, 0, 0, 0, 1},
         0,
         1,
         std::nullopt,
         {0, 0, 0, 0, 0, 0, 0, 0, 162},
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChartGeometry g = chartGeometry(c.counts, c.goal, size);
        EXPECT_EQ(g.scaleTop, c.scaleTop);
        EXPECT_DOUBLE_EQ(g.barArea, 162);
        // Has to stop the test on a mismatch, since the next lines read g.goalY whenever the case
        // has one.
        ASSERT_EQ(g.goalY.has_value(), c.goalY.has_value());
        if (c.goalY) {
            EXPECT_NEAR(*g.goalY, *c.goalY, 1e-9);
        }
        EXPECT_EQ(g.labelPixels, c.labelPixels);
        // The loop uses one index for the columns, the counts and the expected heights, so the
        // sizes must agree first.
        ASSERT_EQ(g.columns.size(), c.counts.size());
        // The columns share the full width with no gaps: four points get 70 each. The space
        // between bars comes from the 15 percent left free on both sides, so such a bar is 49 wide
        // with 10.5 beside it.
        const double width = 280.0 / double(c.counts.size());
        for (qsizetype i = 0; i < g.columns.size(); ++i) {
            SCOPED_TRACE(i);
            const ChartColumn& col = g.columns[i];
            EXPECT_NEAR(col.column.left(), double(i) * width, 1e-9);
            EXPECT_NEAR(col.column.width(), width, 1e-9);
            EXPECT_DOUBLE_EQ(col.column.height(), 200);
            EXPECT_EQ(col.label, QRectF(col.column.left(), 178, width, 22));
            EXPECT_NEAR(col.bar.height(), c.barHeights[i], 1e-9);
            EXPECT_NEAR(col.bar.bottom(), 178, 1e-9) << "bars stand on the label line";
            EXPECT_NEAR(col.bar.left() - col.column.left(), 0.15 * width, 1e-9);
            EXPECT_NEAR(col.column.right() - col.bar.right(), 0.15 * width, 1e-9);
            EXPECT_NEAR(col.count.bottom(), col.bar.top(), 1e-9) << "the count sits on its bar";
            EXPECT_DOUBLE_EQ(col.count.height(), 16);
            // Ties the two formulas together. It applies to the count of 5 with goal 5: the bar's
            // top is 178 - 81 = 97, and the line is at 16 + 81 = 97.
            if (c.goal > 0 && c.counts[i] == c.goal) {
                EXPECT_NEAR(col.bar.top(), *g.goalY, 1e-9) << "a bar at the goal reaches the line";
            }
        }
    }
}

// A dash starts at every multiple of 8 below the length, and the last one is cut at the end: for
// 18 it runs from 16 to 18 instead of to 20. Length 0 gives an empty list.
TEST(ProgressChart, DashesOfFourWithGapsOfFour) {
    using Dashes = QList<QPair<double, double>>;
    EXPECT_EQ(dashes(20), (Dashes{{0, 4}, {8, 12}, {16, 20}}));
    EXPECT_EQ(dashes(18), (Dashes{{0, 4}, {8, 12}, {16, 18}}));
    EXPECT_EQ(dashes(17), (Dashes{{0, 4}, {8, 12}, {16, 17}}));
    EXPECT_EQ(dashes(0), Dashes{});
}

TEST(ProgressChart, LabelsAreUsEnglishWhateverTheDefaultLocale) {
    // A default-constructed QLocale is the current default, kept here to be put back at the end.
    // The default is shared by the whole process, so the checks in between are EXPECTs: they do
    // not return early and skip the restore.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDate day(2026, 3, 4);
    EXPECT_EQ(chartLabel(Range::days, day), QStringLiteral("4"));
    EXPECT_EQ(chartLabel(Range::weeks, day), QStringLiteral("4 Mar"));
    EXPECT_EQ(chartLabel(Range::months, QDate(2025, 12, 1)), QStringLiteral("Dec"));
    EXPECT_EQ(chartLabel(Range::weeks, QDate(2025, 10, 27)), QStringLiteral("27 Oct"));
    QLocale::setDefault(before);
}

TEST_F(ProgressScreenTest, TheBodyWaitsForTheFirstFiguresThenEachRangeShowsItsChart) {
    // Goals and completions are stored before the page opens, so the first figures already contain
    // them. Both tasks are completed on the clock's today and therefore fall into the last bar of
    // all three ranges.
    setSetting(QString(keys::dailyGoal), QStringLiteral("4"));
    setSetting(QString(keys::weeklyGoal), QStringLiteral("20"));
    for (const QString& title : {QStringLiteral("Pay rent"), QStringLiteral("Call Sam")})
        await(m_repo->completeTask(addTask(title)));
    open([](QWidget* parent) {
        auto* screen = new ProgressScreen(parent);
        // Checked inside the function that builds the page, before any waiting could let the
        // figures in.
        EXPECT_EQ(screen->content(), nullptr) << "nothing before the first figures";
        return screen;
    });
    auto* screen = qobject_cast<ProgressScreen*>(m_page);
    ASSERT_TRUE(waitUntil([&] { return screen->content() != nullptr; }));
    EXPECT_EQ(screen->range(), Range::days);
    EXPECT_EQ(screen->rangeChoice()->current(), 0);

    struct Case {
        Range range;
        const char* key;
        qsizetype points;
        int goal;
        const char* first;
        const char* last;
        int lastCount;
    };
    // The spans end with the period that holds 4 March. The last week starts on Monday 2 March,
    // and eleven weeks earlier is 15 December; twelve months back from March start in April.
    // Months have no goal, so their chart has no line.
    const Case cases[] = {
        {Range::days, "chart-days", 14, 4, "19", "4", 2},
        {Range::weeks, "chart-weeks", 12, 20, "15 Dec", "2 Mar", 2},
        {Range::months, "chart-months", 12, 0, "Apr", "Mar", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The choice's buttons stand in the order of the Range values, so the enum value serves as
        // the index.
        screen->rangeChoice()->button(int(c.range))->click();
        EXPECT_EQ(screen->range(), c.range);
        BarChart* chart = screen->chart();
        EXPECT_EQ(chart->key(), QString::fromLatin1(c.key));
        ASSERT_EQ(chart->points().size(), c.points);
        EXPECT_EQ(chart->goal(), c.goal);
        EXPECT_EQ(chart->labels().first(), QString::fromUtf8(c.first));
        EXPECT_EQ(chart->labels().last(), QString::fromUtf8(c.last));
        EXPECT_EQ(chart->points().last().count, c.lastCount);
        const QString name = chart->accessibleName();
        // The space after the label keeps "19" from matching a longer number. The name lists label
        // and count for every point, joined by commas, so 14 points have 13 separators.
        EXPECT_TRUE(name.startsWith(QStringLiteral("Bar chart: ") + QString::fromUtf8(c.first) + u' '))
            << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(", ") + QString::fromUtf8(c.last) + QStringLiteral(" 2")))
            << name.toStdString();
        EXPECT_EQ(name.count(QStringLiteral(", ")), c.points - 1);
        EXPECT_EQ(chart->geometryNow().goalY.has_value(), c.goal > 0);
    }
}

TEST_F(ProgressScreenTest, WithoutCompletionsTheBarsAreEmptyAndTheGoalIsTheTop) {
    ProgressScreen* screen = openProgress();
    // A copy of the figures at this moment, which is why it is taken again after the goal changes.
    ChartGeometry g = screen->chart()->geometryNow();
    EXPECT_EQ(g.scaleTop, 5) << "the default daily goal";
    for (const ChartColumn& c : g.columns)
        EXPECT_DOUBLE_EQ(c.bar.height(), 0);
    setSetting(QString(keys::dailyGoal), QStringLiteral("0"));
    // Turning the goal off takes the top from 5 to 1. Once the chart has the new goal, the cards
    // and the row are read without another wait, so they must be up to date by then as well.
    ASSERT_TRUE(waitUntil([&] { return screen->chart()->goal() == 0; }));
    g = screen->chart()->geometryNow();
    EXPECT_EQ(g.scaleTop, 1);
    EXPECT_FALSE(g.goalY.has_value());
    EXPECT_EQ(screen->dailyStreak()->subtitle(), QStringLiteral("Goal off"));
    // The weekly goal keeps its default; switching off the daily one must not touch it.
    EXPECT_EQ(screen->weeklyStreak()->subtitle(), QStringLiteral("Goal 30 a week"));
    EXPECT_EQ(screen->dailyStreak()->currentText(), QStringLiteral("0"));
    EXPECT_EQ(screen->dailyStreak()->flameColor(), currentScheme().outline);
    EXPECT_EQ(screen->dailyGoalRow()->subtitle(), QStringLiteral("Off"));
    EXPECT_FALSE(screen->dailyGoalRow()->minus()->isEnabled());
    EXPECT_EQ(screen->karmaCard()->nextText(), QStringLiteral("500 more to reach Novice"));
}

TEST_F(ProgressScreenTest, GoalSteppersWriteTheirStepWithinTheirBounds) {
    ProgressScreen* screen = openProgress();
    struct Case {
        QLatin1StringView key;
        const char* stored;
        bool plus;
        const char* written;
        bool minusAfter;
        bool plusAfter;
    };
    // The weekly goal moves by 5 between 0 and 700, the daily one by 1 from 0 upwards. A step past
    // a bound is cut to it: 698 + 5 would be 703 and becomes 700. The button that can go no
    // further is disabled.
    const Case cases[] = {
        {keys::weeklyGoal, "3", false, "0", false, true},    // 3 - 5 stops at 0
        {keys::weeklyGoal, "3", true, "8", true, true},      // by fives
        {keys::weeklyGoal, "698", true, "700", true, false}, // stops at the top, which ends the plus
        {keys::dailyGoal, "0", true, "1", true, true},
        {keys::dailyGoal, "100", false, "99", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key.data()) + " " + c.stored + (c.plus ? " +" : " -"));
        GoalRow* row = c.key == keys::dailyGoal ? screen->dailyGoalRow() : screen->weeklyGoalRow();
        setSetting(QString(c.key), QString::fromLatin1(c.stored));
        // The row must show the stored value before the click. Otherwise the step could start from
        // the value the previous case left, such as 0 + 5 instead of 3 + 5.
        ASSERT_TRUE(waitUntil([&] { return row->value() == QString::fromLatin1(c.stored).toInt(); }));
        (c.plus ? row->plus() : row->minus())->click();
        EXPECT_EQ(waitForSetting(c.key, QString::fromLatin1(c.written)), QString::fromLatin1(c.written));
        // The buttons follow the value in the row, which changes only after the written setting
        // has come back, so the database alone is not enough to wait for.
        ASSERT_TRUE(waitUntil([&] { return row->value() == QString::fromLatin1(c.written).toInt(); }));
        EXPECT_EQ(row->minus()->isEnabled(), c.minusAfter);
        EXPECT_EQ(row->plus()->isEnabled(), c.plusAfter);
    }
    EXPECT_EQ(screen->weeklyGoalRow()->plus()->toolTip(), QStringLiteral("More Weekly goal"));
    EXPECT_EQ(screen->dailyGoalRow()->minus()->toolTip(), QStringLiteral("Fewer Daily goal"));
    // Relies on the last case above, which leaves the daily goal at 99.
    EXPECT_EQ(screen->dailyGoalRow()->subtitle(), QStringLiteral("99 tasks"));
}

TEST_F(ProgressScreenTest, DayChipsWriteTheDaysOffInOrder) {
    ProgressScreen* screen = openProgress();
    ASSERT_EQ(screen->dayChips().size(), 7);
    EXPECT_EQ(screen->dayChips().first()->text(), QStringLiteral("Mon"));
    EXPECT_EQ(screen->dayChips().last()->text(), QStringLiteral("Sun"));
    struct Case {
        // No value means no row in the settings table, which is different from an empty text:
        // removing the last day off writes "" and keeps the row.
        std::optional<QString> stored;
        int weekday;
        const char* written;
    };
    // Weekdays count from 1 for Monday to 7 for Sunday, and a checked chip is a day off. A click
    // adds or removes its day and writes the whole list again in ascending order, so 7 followed by
    // a click on Monday gives "1,7".
    const Case cases[] = {
        {QStringLiteral("1,3"), 1, "3"},
        {QStringLiteral("5"), 5, ""}, // the last day off removed
        {std::nullopt, 7, "7"},
        {QStringLiteral("7"), 1, "1,7"},
        {QStringLiteral("3,x,9"), 2, "2,3"}, // what the Catalog could not read is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(none)")).toStdString() + " day " +
                     std::to_string(c.weekday));
        if (c.stored)
            setSetting(QString(keys::daysOff), *c.stored);
        else
            exec(QStringLiteral("DELETE FROM settings WHERE key = 'daysOff'"), {},
                 {QStringLiteral("settings")});
        // All seven chips are compared, not just the one to be clicked, because the click writes
        // the full set. The chip list starts at index 0, hence d - 1.
        ASSERT_TRUE(waitUntil([&] {
            for (int d = 1; d <= 7; ++d)
                if (screen->dayChips()[d - 1]->isChecked() != m_catalog->daysOff().contains(d))
                    return false;
            return setting(keys::daysOff) == c.stored;
        }));
        settle(30);
        screen->dayChips()[c.weekday - 1]->click();
        EXPECT_EQ(waitForSetting(keys::daysOff, QString::fromLatin1(c.written)),
                  QString::fromLatin1(c.written));
        // The click must also arrive back in the catalog before the next case stores its own
        // value.
        ASSERT_TRUE(waitUntil([&] {
            return screen->dayChips()[c.weekday - 1]->isChecked() ==
                       m_catalog->daysOff().contains(c.weekday) &&
                   m_catalog->daysOff() == catalog_parse::daysOff(QString::fromLatin1(c.written));
        }));
    }
}

TEST_F(ProgressScreenTest, VacationModeOpensAndClosesTodaysRange) {
    ProgressScreen* screen = openProgress();
    const QString today = QStringLiteral("2026-03-04");
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QList<bool> switches;
        QString written;
        bool onAfter;
    };
    // A range is written as start..end, with nothing after the dots while it is open, and commas
    // between ranges. Switching on appends a range that starts today; switching off puts today as
    // the end of the last open one. In the third case the range from 1 February is still open, so
    // the switch stays on after the click.
    const Case cases[] = {
        {"on", std::nullopt, {true}, today + QStringLiteral(".."), true},
        {"on and off the same day", std::nullopt, {true, false}, today + QStringLiteral("..") + today, false},
        {"off closes only the later of two open ranges",
         QStringLiteral("2026-01-05..2026-01-09,2026-02-01..,2026-03-01.."),
         {false},
         QStringLiteral("2026-01-05..2026-01-09,2026-02-01..,2026-03-01..") + today,
         true},
        {"on after a closed range",
         QStringLiteral("2026-01-05..2026-01-09"),
         {true},
         QStringLiteral("2026-01-05..2026-01-09,") + today + QStringLiteral(".."),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            setSetting(QString(keys::vacations), *c.stored);
        else
            exec(QStringLiteral("DELETE FROM settings WHERE key = 'vacations'"), {},
                 {QStringLiteral("settings")});
        // Comparing the parsed text with the catalog makes sure that the page has seen this case's
        // ranges. The row alone would not do: it can have the right position from the case before.
        ASSERT_TRUE(waitUntil([&] {
            return m_catalog->vacations() == Goals::parseVacations(c.stored) &&
                   screen->vacationRow()->isOn() == m_catalog->onVacation();
        }));
        settle(30);
        for (bool on : c.switches) {
            // A click only flips the switch, so it must be in the opposite position first.
            ASSERT_NE(screen->vacationRow()->isOn(), on);
            // The table holds just the final text. For a case with two clicks the first is
            // recognised by the stored value having changed at all.
            const std::optional<QString> before = setting(keys::vacations);
            screen->vacationRow()->toggle()->click();
            ASSERT_TRUE(waitUntil([&] { return setting(keys::vacations) != before; }));
            ASSERT_TRUE(waitUntil([&] {
                return m_catalog->vacations() == Goals::parseVacations(setting(keys::vacations)) &&
                       screen->vacationRow()->isOn() == m_catalog->onVacation();
            }));
            settle(30);
        }
        // A vacation begun and ended today is stored as a range of one day, and yet the switch is
        // off: only an open range counts as being on vacation.
        EXPECT_EQ(setting(keys::vacations), c.written);
        EXPECT_EQ(screen->vacationRow()->isOn(), c.onAfter);
    }
}

TEST_F(ProgressScreenTest, ANewGoalsKeySubscribesAgainAndClosingAVacationDoesNot) {
    ProgressScreen* screen = openProgress();
    // The key's parts are daily goal, weekly goal, days off, vacations and week start. These are
    // the defaults: 5 and 30, no days off, no vacation, and Monday as 1.
    EXPECT_EQ(ProgressScreen::streamKey(*m_catalog), QStringLiteral("5/30//0/1"));
    setSetting(QString(keys::dailyGoal), QStringLiteral("3"));
    // Stored out of order; the key below has them sorted as 67, so the same days give the same key
    // however they were written.
    setSetting(QString(keys::daysOff), QStringLiteral("7,6"));
    setSetting(QString(keys::weekStart), QStringLiteral("7"));
    // The settings are written one after another and may arrive one by one, so the first and the
    // last are waited for before the key is compared.
    ASSERT_TRUE(waitUntil([&] { return screen->progress() && screen->progress()->goals().dailyGoal == 3; }));
    ASSERT_TRUE(waitUntil([&] { return screen->progress()->goals().weekStart == 7; }));
    EXPECT_EQ(screen->live()->streamKey(), QStringLiteral("3/30/67/0/7"));
    EXPECT_EQ(screen->progress()->goals().daysOff, (QSet<int>{6, 7}));

    setSetting(QString(keys::vacations), QStringLiteral("2026-03-01.."));
    ASSERT_TRUE(waitUntil([&] { return screen->progress()->goals().vacations.size() == 1; }));
    // Counted only after the open vacation has been delivered, so that its own delivery is not
    // mistaken for one caused by closing it.
    const int deliveries = screen->live()->deliveries();
    setSetting(QString(keys::vacations), QStringLiteral("2026-03-01..2026-03-04"));
    ASSERT_TRUE(waitUntil([&] { return !m_catalog->onVacation(); }));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
    // unwanted delivery the time to show up.
    settle(80);
    // The fourth part is 1 for the one vacation and holds no dates, so giving that vacation an end
    // leaves the key as it was. The switch goes off all the same, because it follows the catalog.
    EXPECT_EQ(screen->live()->streamKey(), QStringLiteral("3/30/67/1/7"));
    EXPECT_EQ(screen->live()->deliveries(), deliveries) << "the same subscription, nothing new to deliver";
    EXPECT_FALSE(screen->vacationRow()->isOn());
}

TEST_F(ProgressScreenTest, StreaksKarmaAndTheTopLevel) {
    setSetting(QString(keys::dailyGoal), QStringLiteral("1"));
    await(m_repo->completeTask(addTask(QStringLiteral("Water the plants"))));
    ProgressScreen* screen = openProgress();
    EXPECT_EQ(screen->dailyStreak()->currentText(), QStringLiteral("1"));
    EXPECT_EQ(screen->dailyStreak()->longestText(), QStringLiteral("Longest 1"));
    EXPECT_EQ(screen->dailyStreak()->subtitle(), QStringLiteral("Goal 1 a day"));
    EXPECT_EQ(screen->dailyStreak()->flameColor(), QColor::fromRgba(StreakCard::kLitFlame));
    EXPECT_EQ(screen->weeklyStreak()->flameColor(), currentScheme().outline) << "1 of 30 this week";
    EXPECT_EQ(screen->karmaCard()->levelText(), QStringLiteral("Beginner"));
    // Read from the figures instead of written down here, so the texts are checked without fixing
    // how many points a completion earns. Novice begins at 500.
    const int points = screen->progress()->karma().points;
    EXPECT_EQ(screen->karmaCard()->pointsText(), QString::number(points) + QStringLiteral(" Karma"));
    EXPECT_EQ(screen->karmaCard()->nextText(),
              QString::number(500 - points) + QStringLiteral(" more to reach Novice"));

    // 2,100 completions a day apart lift the karma past the top level's 30,000.
    const QString task = addTask(QStringLiteral("Daily habit"));
    QString values;
    // Row i lies i + 1 days before now, so the first is yesterday's and today keeps the completion
    // made above. Together they form an unbroken run of days. Only the first row goes without a
    // leading comma, which makes one valid VALUES list.
    for (int i = 0; i < 2100; ++i)
        values += QStringLiteral("%1('h%2', '%3', %4)")
                      .arg(i ? QStringLiteral(",") : QString())
                      .arg(i)
                      .arg(task)
                      .arg(kNow.toSecsSinceEpoch() - qint64(i + 1) * 86400);
    // Written straight to the table in a single statement, since completeTask() is given no time
    // to complete at and these must lie in the past.
    exec(QStringLiteral("INSERT INTO completions (id, task_id, completed_at) VALUES ") + values, {},
         {QStringLiteral("completions")});
    ASSERT_TRUE(waitUntil([&] { return screen->karmaCard()->levelText() == QLatin1String("Enlightened"); }));
    EXPECT_EQ(screen->karmaCard()->nextText(), QStringLiteral("Top level reached"));
    // There is no next level to measure against, so the bar is full.
    EXPECT_DOUBLE_EQ(screen->karmaCard()->fill(), 1.0);
}

TEST_F(ProgressScreenTest, CelebrateSwitchAndTheKarmaRules) {
    ProgressScreen* screen = openProgress();
    EXPECT_TRUE(screen->celebrateRow()->isOn());
    screen->celebrateRow()->toggle()->click();
    EXPECT_EQ(waitForSetting(keys::karmaCelebrate, QStringLiteral("false")), QStringLiteral("false"));
    // The row has to show the new state before the second click; that click should turn the switch
    // on again, not repeat the first one.
    ASSERT_TRUE(waitUntil([&] { return !screen->celebrateRow()->isOn(); }));
    screen->celebrateRow()->toggle()->click();
    EXPECT_EQ(waitForSetting(keys::karmaCelebrate, QStringLiteral("true")), QStringLiteral("true"));

    UnfoldingRow* help = screen->karmaHelp();
    EXPECT_FALSE(help->content()->isVisible()) << "folded at first";
    help->header()->click();
    // isVisible() also depends on the parents being shown, so this holds only because the page is
    // open on screen.
    EXPECT_TRUE(help->content()->isVisible());
    EXPECT_EQ(help->content()->textFormat(), Qt::PlainText);
    // A blank line separates the three paragraphs and single line breaks separate the bullets in
    // the middle one. The sizes are asserted before the parts are indexed.
    const QStringList paragraphs = help->content()->text().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 3);
    const QStringList bullets = paragraphs[1].split(u'\n');
    ASSERT_EQ(bullets.size(), 5);
    for (const QString& b : bullets)
        EXPECT_TRUE(b.startsWith(QStringLiteral("\u2022 "))) << b.toStdString();
    EXPECT_TRUE(bullets[4].startsWith(QStringLiteral("\u2022 \u22121 point"))) << "a real minus sign";
    EXPECT_TRUE(paragraphs[2].endsWith(QStringLiteral("Enlightened 30,000.")));
    help->header()->click();
    EXPECT_FALSE(help->content()->isVisible());
}
