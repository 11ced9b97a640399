#include "ui/kit/date_picker.h"

#include "ui/support/helpers.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Both bounds count as inside the range: the clamp cases expect kLast to come back as itself.
const QDate kFirst(2025, 1, 1);
const QDate kLast(2036, 1, 1);

// Calling result() on an unfinished future would block the test, so a timeout is recorded as a
// failure and answered with nullopt instead.
std::optional<QDate> answerOf(const QFuture<std::optional<QDate>>& f) {
    EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }));
    return f.isFinished() ? f.result() : std::nullopt;
}

QCalendarWidget* openCalendar(const KitWindow& window) {
    QCalendarWidget* calendar = nullptr;
    // The dialog is built as a child of the window, so the search is repeated until the calendar
    // exists and is visible.
    waitUntil([&] { return (calendar = window.findChild<QCalendarWidget*>()) && calendar->isVisible(); });
    return calendar;
}

} // namespace

TEST(DatePicker, StartIsHeldInsideTheRange) {
    struct Case {
        QDate initial, expected;
    } cases[] = {
        {QDate(2026, 12, 15), QDate(2026, 12, 15)},
        {QDate(2020, 3, 1), kFirst},
        {QDate(2040, 3, 1), kLast},
        {QDate(), kFirst},
        {kLast, kLast},
    };
    // 2020-03-01 rises to 2025-01-01 and 2040-03-01 falls to 2036-01-01, while an invalid date
    // falls back to the first day.
    for (const Case& c : cases)
        EXPECT_EQ(clampDate(c.initial, kFirst, kLast), c.expected)
            << c.initial.toString(Qt::ISODate).toStdString();
}

TEST(DatePicker, AnswersTheChosenDayOrNone) {
    KitWindow window;
    showActive(&window);
    {
        // Each block waits for its answer before the next prompt opens, since openCalendar finds a
        // calendar by type alone.
        auto f = pickDate(&window, QDate(2040, 6, 1), kFirst, kLast, 1, QStringLiteral("Deadline"));
        QCalendarWidget* calendar = openCalendar(window);
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->selectedDate(), kLast); // a start past the end opens on the end
        calendar->setSelectedDate(QDate(2027, 2, 3));
        ASSERT_TRUE(clickButton(&window, QStringLiteral("OK")));
        EXPECT_EQ(answerOf(f), QDate(2027, 2, 3));
    }
    {
        auto f = pickDate(&window, QDate(2026, 12, 15), kFirst, kLast, 1);
        ASSERT_NE(openCalendar(window), nullptr);
        // focusWidget() needs an active window, which is why showActive comes first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(answerOf(f), std::nullopt);
    }
    {
        auto f = pickDate(&window, QDate(2026, 12, 15), kFirst, kLast, 1);
        ASSERT_NE(openCalendar(window), nullptr);
        ASSERT_TRUE(clickButton(&window, QStringLiteral("Cancel")));
        EXPECT_EQ(answerOf(f), std::nullopt);
    }
}

TEST(DatePicker, FakePromptsAnswerItWithinTheRange) {
    KitWindow window;
    showActive(&window);
    FakePrompts prompts;
    // The answers are used up in the order queued: the first is returned, the second lies past
    // kLast and gives nullopt, and the third is a dismissal.
    prompts.date(QDate(2027, 5, 6)).date(QDate(2050, 1, 1)).dismiss();
    EXPECT_EQ(answerOf(pickDate(&window, QDate(2026, 12, 15), kFirst, kLast, 1, QStringLiteral("Deadline"))),
              QDate(2027, 5, 6));
    EXPECT_EQ(answerOf(pickDate(&window, QDate(2026, 12, 15), kFirst, kLast, 1)), std::nullopt);
    EXPECT_EQ(answerOf(pickDate(&window, QDate(2026, 12, 15), kFirst, kLast, 1)), std::nullopt);
    ASSERT_EQ(prompts.asked().size(), 3);
    EXPECT_EQ(prompts.asked()[0].kind, PromptRequest::Kind::date);
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Deadline"));
    EXPECT_EQ(prompts.asked()[0].date, QDate(2026, 12, 15));
    EXPECT_EQ(prompts.asked()[1].title, QStringLiteral("Select date"));
}

// The weeks start on the setting's day, and the month and year header reads in both themes
// (the toolkit's own header put dark text on the dark primary).
TEST(DatePicker, WeeksStartOnTheSettingAndTheHeaderReads) {
    // Days count as in Qt, 1 for Monday to 7 for Sunday; 0 names no day and falls back to Monday.
    struct Case {
        int weekStart;
        Qt::DayOfWeek first;
        ThemeBrightness theme;
    } cases[] = {{1, Qt::Monday, ThemeBrightness::Light},
                 {7, Qt::Sunday, ThemeBrightness::Dark},
                 {6, Qt::Saturday, ThemeBrightness::Dark},
                 {0, Qt::Monday, ThemeBrightness::Light}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weekStart);
        applyTheme(*qApp, c.theme);
        KitWindow window;
        showActive(&window);
        auto f = pickDate(&window, QDate(2026, 12, 15), kFirst, kLast, c.weekStart);
        QCalendarWidget* calendar = openCalendar(window);
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->firstDayOfWeek(), c.first);
        // These object names are set inside Qt's calendar, so both lookups are asserted before
        // use.
        auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_TRUE(bar && month);
        EXPECT_GE(contrastRatio(month->palette().color(month->foregroundRole()),
                                bar->palette().color(bar->backgroundRole())),
                  kTextContrast);
        ASSERT_TRUE(clickButton(&window, QStringLiteral("Cancel")));
        EXPECT_EQ(answerOf(f), std::nullopt);
    }
    // The theme belongs to the whole application, so it is left light for tests that run later.
    applyTheme(*qApp, ThemeBrightness::Light);
}
