/*
 * Exercises the dialogs that set a repeat rule, a duration, a reminder or a time of day, together
 * with the helper functions that read and word those values. The helper functions are checked
 * directly against tables of inputs and a fixed time. The dialogs are opened on a KitWindow and
 * return a future. A test then works the widgets of the topmost card, or queues answers in
 * FakePrompts before opening, and reads the result through answerOf(). An empty optional means
 * that nothing was decided, while removing a value gives an answer of its own: an empty string for
 * a repeat rule, 0 for a duration.
 */
#include "ui/editing/when_dialogs.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/time_picker.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog_fixture.h"
#include "ui/support/helpers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace kelvarin::when_detail;

namespace {

// A Monday morning.
const QDateTime kNow = local(2026, 3, 2, 10, 0);

// Waits for the dialog to finish before reading the future, because result() on an unfinished
// future would block the test. On a timeout it returns nullopt, which looks like a cancelled
// dialog, but the failed EXPECT still marks the test. ASSERT cannot be used here, as it needs a
// function that returns void.
template <class T> std::optional<T> answerOf(const QFuture<std::optional<T>>& f) {
    EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }));
    return f.isFinished() ? f.result() : std::nullopt;
}

// Looks up the top overlay afresh at each call, so after one dialog opens another the same call
// reaches the new card. Gives null when no overlay is open.
QWidget* topCard(KitWindow& w) {
    return w.host().top() ? w.host().top()->content() : nullptr;
}

// The result is null both when the name is not found and when the widget is of another class than
// W, so check it before use wherever the card may not be ready.
template <class W> W* child(KitWindow& w, const QString& name) {
    return qobject_cast<W*>(findNamed(topCard(w), name));
}

} // namespace

TEST(RepeatPreview, DatesAndSummaryLine) {
    struct Case {
        const char* rule;
        QList<QDate> dates;
        const char* summary;
    };
    // Dates count from kNow, Monday 2 March 2026, and today is included when the rule matches it.
    // In the expected line the weekday stands only where it changes nothing to leave it out later:
    // "Fri 6 Mar, 13 Mar, 20 Mar". Hourly rules yield no dates, so their line words the rule
    // instead.
    const Case cases[] = {
        {"every day",
         {QDate(2026, 3, 2), QDate(2026, 3, 3), QDate(2026, 3, 4)},
         "Next: Today, Tomorrow, Wed 4 Mar"},
        {"every fri",
         {QDate(2026, 3, 6), QDate(2026, 3, 13), QDate(2026, 3, 20)},
         "Next: Fri 6 Mar, 13 Mar, 20 Mar"},
        // The rule ends before a third date.
        {"every day until mar 3", {QDate(2026, 3, 2), QDate(2026, 3, 3)}, "Next: Today, Tomorrow"},
        {"every hour", {}, "Repeats every 1 hour"},
        {"every 3 hours", {}, "Repeats every 3 hours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const Recurrence rule = parseRecurrence(QString::fromUtf8(c.rule), kNow);
        // Comparing whole lists checks count and order too: the rule that ends on 3 March must
        // give exactly two dates.
        EXPECT_EQ(previewDates(rule, kNow), c.dates);
        EXPECT_EQ(repeatSummary(rule, kNow), QString::fromUtf8(c.summary));
    }
}

TEST(RepeatPreview, CheckKeepsRuleAndErrorApart) {
    // Blank input is a third state, neither a rule nor an error, so an untouched field need not
    // show a complaint.
    const RepeatCheck empty = checkRepeat(QStringLiteral("   "), kNow);
    EXPECT_FALSE(empty.rule || empty.error);
    const RepeatCheck bad = checkRepeat(QStringLiteral("every blorf"), kNow);
    EXPECT_FALSE(bad.rule);
    // ASSERT rather than EXPECT, because the next line dereferences the error.
    ASSERT_TRUE(bad.error);
    EXPECT_FALSE(bad.error->isEmpty());
    // Capitals and outer spaces must not stop a rule from being read.
    const RepeatCheck good = checkRepeat(QStringLiteral("  Every Other Week "), kNow);
    ASSERT_TRUE(good.rule);
    EXPECT_FALSE(good.error);
}

TEST(DurationInputs, MinutesFromNumberAndUnit) {
    struct Case {
        const char* number;
        const char* unit;
        std::optional<int> minutes;
    };
    // The accepted range is 1 to 14400 minutes, which is 10 days: 10 * 1440 and 240 * 60 both
    // reach it exactly, while 11 days make 15840 and fail. The limit applies to the product, not
    // to the number typed, so 100 passes as hours (6000) but not as days (144000). Outer spaces
    // and a plus sign are accepted; fractions and exponents are not.
    const Case cases[] = {
        {"10", "days", 14400},
        {"240", "hours", 14400},
        {"14400", "minutes", 14400},
        {"11", "days", std::nullopt},
        {"241", "hours", std::nullopt},
        {"14401", "minutes", std::nullopt},
        {"100", "hours", 6000},
        {"100", "days", std::nullopt},
        {"10", "minutes", 10},
        {"1", "minutes", 1},
        {" 15 ", "minutes", 15},
        {"+15", "minutes", 15},
        {"0", "minutes", std::nullopt},
        {"-5", "minutes", std::nullopt},
        {"1.5", "hours", std::nullopt},
        {"1e3", "minutes", std::nullopt},
        {"ten", "minutes", std::nullopt},
        {"", "minutes", std::nullopt},
        {"-", "minutes", std::nullopt},
        // Too large to multiply, or even to read: simply invalid.
        {"9223372036854775807", "days", std::nullopt},
        {"99999999999999999999999", "minutes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + c.unit);
        EXPECT_EQ(durationMinutes(QString::fromUtf8(c.number), QString::fromUtf8(c.unit)), c.minutes);
    }
}

TEST(DurationInputs, StartValues) {
    struct Case {
        std::optional<int> minutes;
        DurationInput start;
    };
    // The start value uses the largest unit that divides the minutes evenly, so nothing is lost to
    // rounding. 1500 is no multiple of 1440 but is 25 * 60, hence 25 hours; 90 is no multiple of
    // 60 and stays in minutes. With no value the dialog starts at 30 minutes.
    const Case cases[] = {
        {std::nullopt, {QStringLiteral("30"), QStringLiteral("minutes")}},
        {90, {QStringLiteral("90"), QStringLiteral("minutes")}},
        {45, {QStringLiteral("45"), QStringLiteral("minutes")}},
        {120, {QStringLiteral("2"), QStringLiteral("hours")}},
        {1440, {QStringLiteral("1"), QStringLiteral("days")}},
        {2880, {QStringLiteral("2"), QStringLiteral("days")}},
        {1500, {QStringLiteral("25"), QStringLiteral("hours")}},
    };
    for (const Case& c : cases) {
        // The trace prints -1 for the case without a value.
        SCOPED_TRACE(c.minutes.value_or(-1));
        EXPECT_EQ(durationStart(c.minutes), c.start);
    }
}

TEST(RepeatDialog, OpensEmptyRefusesUnreadableTextAndSavesTrimmedAsTyped) {
    KitWindow window;
    // No current rule is passed, so there is nothing to remove and the Remove button must be
    // absent.
    QFuture<std::optional<QString>> answer = showRepeatDialog(&window, std::nullopt);
    // This name identifies the field whatever it contains; the tests below use it on fields that
    // already hold a rule.
    auto* field = child<QLineEdit>(window, QStringLiteral("every other week"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(findButton(topCard(window), QStringLiteral("Remove")), nullptr);
    QAbstractButton* save = findButton(topCard(window), QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());

    QTest::keyClicks(field, QStringLiteral("every blorf"));
    EXPECT_FALSE(save->isEnabled());
    auto* error = child<QLabel>(window, QStringLiteral("Repeat error"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text().isEmpty());
    // Return must obey the same check as the Save button, or unreadable text could get through by
    // keyboard.
    QTest::keyClick(field, Qt::Key_Return);
    // There is no event to wait for when nothing should happen, so pending work gets a chance to
    // run before the future is checked.
    settle();
    EXPECT_FALSE(answer.isFinished());

    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Every! 2 Days "));
    EXPECT_TRUE(save->isEnabled());
    // The label found earlier is used again here, so the dialog has to hide it rather than delete
    // it.
    EXPECT_FALSE(error->isVisible());
    const QStringList texts = visibleTexts(topCard(window));
    // This line belongs to the "!" in the rule, which counts from completion.
    EXPECT_TRUE(texts.contains(QStringLiteral("Counted from the day you finish it.")));
    EXPECT_TRUE(
        std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Next: "); }));
    QTest::keyClick(field, Qt::Key_Return);
    // Only the outer spaces go. Capitals and the "!" come back as typed, not in a normalised form.
    EXPECT_EQ(answerOf(answer), QStringLiteral("Every! 2 Days"));
}

TEST(RepeatDialog, PreviewsFromTheAppClockNotTheWallClock) {
    // The clock is set before the dialog opens, so the first preview already uses it. From
    // Wednesday 7 May 2031 the next Monday is 12 May; the real date would give other days.
    ScopedClock clock(local(2031, 5, 7, 10, 0)); // a Wednesday
    KitWindow window;
    QFuture<std::optional<QString>> answer = showRepeatDialog(&window, QStringLiteral("every monday"));
    EXPECT_TRUE(visibleTexts(topCard(window)).contains(QStringLiteral("Next: Mon 12 May, 19 May, 26 May")));
    EXPECT_TRUE(clickButton(topCard(window), QStringLiteral("Cancel")));
    EXPECT_EQ(answerOf(answer), std::nullopt);
}

TEST(RepeatDialog, ExistingRuleOffersRemoveEvenWhenCleared) {
    struct Case {
        const char* button;
        std::optional<QString> answer;
    };
    // Remove answers with an empty string and Cancel with no value at all. A caller must keep the
    // two apart, since one deletes the rule and the other leaves it alone. QString compares null
    // and empty as equal, so QString() matches either.
    const Case cases[] = {{"Remove", QString()}, {"Cancel", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        KitWindow window;
        QFuture<std::optional<QString>> answer = showRepeatDialog(&window, QStringLiteral("every 2 hours"));
        EXPECT_TRUE(visibleTexts(topCard(window)).contains(QStringLiteral("Repeats every 2 hours")));
        auto* field = child<QLineEdit>(window, QStringLiteral("every other week"));
        ASSERT_NE(field, nullptr);
        field->clear();
        // Emptying the field is not a way to delete the rule: Save goes off, and Remove remains
        // for that.
        EXPECT_FALSE(findButton(topCard(window), QStringLiteral("Save"))->isEnabled());
        // The preview must follow the field, so the old rule's line may not linger once the text
        // is gone.
        EXPECT_FALSE(visibleTexts(topCard(window)).contains(QStringLiteral("Repeats every 2 hours")));
        ASSERT_TRUE(clickButton(topCard(window), QString::fromUtf8(c.button)));
        EXPECT_EQ(answerOf(answer), c.answer);
    }
}

TEST(RepeatDialog, PresetReplacesTheText) {
    KitWindow window;
    // Starting from unreadable text shows that a preset overwrites the field instead of adding to
    // it.
    QFuture<std::optional<QString>> answer = showRepeatDialog(&window, QStringLiteral("every blorf"));
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("every weekday")));
    EXPECT_EQ(child<QLineEdit>(window, QStringLiteral("every other week"))->text(),
              QStringLiteral("every weekday"));
    // The preset only fills the field. The dialog stays open until Save gives the answer.
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("Save")));
    EXPECT_EQ(answerOf(answer), QStringLiteral("every weekday"));
}

TEST(DurationDialog, StartsAtThirtyMinutesAndAnswersChipsSaveAndRemove) {
    {
        KitWindow window;
        QFuture<std::optional<int>> answer = showDurationDialog(&window, std::nullopt);
        EXPECT_EQ(child<QLineEdit>(window, QStringLiteral("Number"))->text(), QStringLiteral("30"));
        EXPECT_EQ(child<DropDownField>(window, QStringLiteral("Unit"))->currentText(),
                  QStringLiteral("minutes"));
        EXPECT_TRUE(findButton(topCard(window), QStringLiteral("Save"))->isEnabled());
        EXPECT_EQ(findButton(topCard(window), QStringLiteral("Remove")), nullptr);
        // A chip answers at once with its own length, here 60 minutes, without Save and regardless
        // of the 30 in the number field.
        ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("1h")));
        EXPECT_EQ(answerOf(answer), 60);
    }
    {
        KitWindow window;
        QFuture<std::optional<int>> answer = showDurationDialog(&window, 120);
        auto* number = child<QLineEdit>(window, QStringLiteral("Number"));
        auto* unit = child<DropDownField>(window, QStringLiteral("Unit"));
        // Selects a unit and emits activated by hand, so that code listening for a user's choice
        // hears of it. The text must match an item exactly, as indexOf gives -1 otherwise.
        const auto choose = [unit](const QString& text) {
            const int at = int(unit->items().indexOf(text));
            unit->setCurrent(at);
            Q_EMIT unit->activated(at);
        };
        EXPECT_EQ(number->text(), QStringLiteral("2"));
        EXPECT_EQ(unit->currentText(), QStringLiteral("hours"));
        number->setText(QStringLiteral("100"));
        // 100 days are 144000 minutes, over the limit of 14400. Going back to hours makes the same
        // number valid again (6000), so the check has to run on a change of unit as well as of
        // number.
        choose(QStringLiteral("days"));
        EXPECT_FALSE(findButton(topCard(window), QStringLiteral("Save"))->isEnabled());
        EXPECT_TRUE(visibleTexts(topCard(window)).contains(QStringLiteral("Enter 1 minute to 10 days.")));
        choose(QStringLiteral("hours"));
        EXPECT_FALSE(visibleTexts(topCard(window)).contains(QStringLiteral("Enter 1 minute to 10 days.")));
        QTest::keyClick(number, Qt::Key_Return);
        EXPECT_EQ(answerOf(answer), 6000);
    }
    {
        KitWindow window;
        QFuture<std::optional<int>> answer = showDurationDialog(&window, 45);
        ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("Remove")));
        // Removal is answered with 0. That cannot be mistaken for a typed duration, because
        // durationMinutes() rejects 0.
        EXPECT_EQ(answerOf(answer), 0);
    }
}

TEST(ReminderDialog, WithoutTimeTheNoteLeadsAndRelativeRowsAreOff) {
    KitWindow window;
    QFuture<std::optional<ReminderSpec>> answer = showReminderDialog(&window, false);
    const QStringList texts = visibleTexts(topCard(window));
    // Guards the index below. The note must come second among the visible texts, ahead of the rows
    // it explains.
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[1], QStringLiteral("Add a time to the task to use \"before\" reminders."));
    QAbstractButton* due = findButton(topCard(window), QStringLiteral("At due time"));
    ASSERT_NE(due, nullptr);
    EXPECT_FALSE(due->isEnabled());
    // A real mouse event on the disabled row must neither answer nor close the dialog.
    QTest::mouseClick(due, Qt::LeftButton);
    settle();
    EXPECT_FALSE(answer.isFinished());

    // "At a time of day…" opens the time picker at 9:00; accepting at once gives 9:00.
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("At a time of day\u2026")));
    // The picker may appear a little after the click. child() searches the top card each time, so
    // the wait ends once the picker is on top.
    ASSERT_TRUE(waitUntil([&] { return child<QSpinBox>(window, QStringLiteral("Hour")) != nullptr; }));
    EXPECT_EQ(child<QSpinBox>(window, QStringLiteral("Hour"))->value(), 9);
    EXPECT_EQ(child<QSpinBox>(window, QStringLiteral("Minute"))->value(), 0);
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("OK")));
    // Times of day are minutes since midnight: 9 * 60 = 540.
    EXPECT_EQ(answerOf(answer), ReminderSpec::at(540));
}

TEST(ReminderDialog, AnswersThroughThePromptHook) {
    struct Case {
        const char* name;
        bool hasTime;
        std::function<void(FakePrompts&)> answers;
        std::optional<ReminderSpec> spec;
        QString message;
    };
    // pick() takes a row index from 0, so 5 and 6 are the last two of the seven rows: time of day
    // and custom. Those ask a second question, answered by the chained text() or dismiss(). A
    // relative row needs a task with a time, yet the custom row takes "45 min before" without one.
    // 14:30 becomes 14 * 60 + 30 = 870 and 2pm becomes 840.
    const Case cases[] = {
        {"relative row", true, [](FakePrompts& p) { p.pick(2); }, ReminderSpec::before(30), {}},
        {"relative row without a time", false, [](FakePrompts& p) { p.pick(0); }, std::nullopt, {}},
        {"time of day",
         false,
         [](FakePrompts& p) { p.pick(5).text(QStringLiteral("14:30")); },
         ReminderSpec::at(870),
         {}},
        {"time picker cancelled", true, [](FakePrompts& p) { p.pick(5).dismiss(); }, std::nullopt, {}},
        {"custom relative",
         false,
         [](FakePrompts& p) { p.pick(6).text(QStringLiteral("45 min before")); },
         ReminderSpec::before(45),
         {}},
        {"custom time",
         true,
         [](FakePrompts& p) { p.pick(6).text(QStringLiteral("2pm")); },
         ReminderSpec::at(840),
         {}},
        {"custom unreadable", true, [](FakePrompts& p) { p.pick(6).text(QStringLiteral("whenever")); },
         std::nullopt, QStringLiteral("I could not read that. Try \"30 min before\" or \"14:00\".")},
        {"custom cancelled", true, [](FakePrompts& p) { p.pick(6).dismiss(); }, std::nullopt, {}},
        {"dismissed", true, [](FakePrompts& p) { p.dismiss(); }, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow window;
        FakePrompts prompts;
        // Answers are queued before the dialog opens, so they are ready when it asks.
        c.answers(prompts);
        EXPECT_EQ(answerOf(showReminderDialog(&window, c.hasTime)), c.spec);
        // Cases with an empty message check that the bar stays silent: cancelling is no error,
        // only unreadable text is reported.
        EXPECT_EQ(window.host().barText(), c.message);
        // first() must not be called on an empty list, so the test stops here if nothing was
        // asked.
        ASSERT_FALSE(prompts.asked().isEmpty());
        EXPECT_EQ(prompts.asked().first().title, QStringLiteral("Add a reminder"));
        EXPECT_EQ(prompts.asked().first().options.size(), 7);
    }
}

// The hook's answer goes into the dialog's own inputs and presses its own buttons; an answer
// the inputs cannot take closes the dialog unanswered instead of leaving it open.
TEST(WhenDialogs, ThePromptHookFillsTheInputsAndPressesTheButtons) {
    // Turns text and minute answers alike into a string, so one table can hold both. "none" marks
    // a missing answer and stays distinct from the empty string of a removed rule.
    const auto shown = [](const auto& value) {
        return value ? QVariant(*value).toString() : QStringLiteral("none");
    };
    struct Case {
        const char* name;
        std::function<void(FakePrompts&)> answer;
        std::function<QString(QWidget*)> open;
        const char* result;
    };
    // The returned functions run after this one has ended, so they capture their values by copy.
    const auto repeat = [shown](std::optional<QString> current) {
        return [shown, current](QWidget* w) { return shown(answerOf(showRepeatDialog(w, current))); };
    };
    const auto duration = [shown](std::optional<int> current) {
        return [shown, current](QWidget* w) { return shown(answerOf(showDurationDialog(w, current))); };
    };
    // The picker opens at 9:00, which is 540 minutes, so a result equal to that would show that
    // the answer never reached the inputs.
    const auto clock12 = [shown](QWidget* w) { return shown(answerOf(pickTimeOfDay(w, 9 * 60, false))); };
    const auto text = [](const char* typed) {
        return [typed](FakePrompts& p) { p.text(QString::fromUtf8(typed)); };
    };
    // Clearing the text gives "none" while Remove gives an empty string, and a typed 0 gives
    // "none" while removing a duration gives "0". pick(1) reaches Remove in the cases that start
    // with a value. Over "2 hours", 90 must stay 90 minutes rather than become 90 hours, or 5400.
    // Clock answers are typed in 24-hour form even for the 12-hour picker: 14:30 gives 870.
    const Case cases[] = {
        {"repeat typed", text("  every day "), repeat(std::nullopt), "every day"},
        {"repeat unreadable", text("every blorf"), repeat(std::nullopt), "none"},
        {"repeat cleared", text(""), repeat(QStringLiteral("every monday")), "none"},
        {"repeat removed", [](FakePrompts& p) { p.pick(1); }, repeat(QStringLiteral("every monday")), ""},
        {"duration typed", text("45"), duration(std::nullopt), "45"},
        // Opened on "2 hours": the answer counts in minutes.
        {"duration over hours", text("90"), duration(120), "90"},
        {"duration zero", text("0"), duration(std::nullopt), "none"},
        {"duration removed", [](FakePrompts& p) { p.pick(1); }, duration(45), "0"},
        {"duration chip", [](FakePrompts& p) { p.pick(4); }, duration(std::nullopt), "60"}, // "1h"
        {"afternoon on the 12-hour clock", text("14:30"), clock12, "870"},
        {"midnight on the 12-hour clock", text("00:05"), clock12, "5"},
        {"unreadable time", text("teatime"), clock12, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow window;
        FakePrompts prompts;
        c.answer(prompts);
        EXPECT_EQ(c.open(&window), QString::fromUtf8(c.result));
        EXPECT_EQ(prompts.asked().size(), 1);
        // The card may go away slightly later than the answer arrives, hence the wait. Unreadable
        // answers are held to the same rule.
        EXPECT_TRUE(waitUntil([&] { return window.host().top() == nullptr; }));
    }
}

// Uses the catalog fixture because the clock setting is read from the catalog.
class TimePicker : public CatalogFixture {};

TEST_F(TimePicker, FollowsTheClockSettingNotThePlatform) {
    setSetting(QStringLiteral("use24h"), QStringLiteral("false"));
    Catalog& c = catalog();
    waitForCatalog();
    // The setting reaches the catalog with a delay. Without this wait the picker could open on the
    // 24-hour clock and the checks below would fail at random.
    ASSERT_TRUE(waitUntil([&] { return !c.use24h(); }));
    KitWindow window;
    // Ties the catalog to the window, which is all that timeText() and pickTimeMinutes() are
    // given. Declared after the window, the scope is destroyed before it.
    AppScope scope(&window, c, *m_repo);
    EXPECT_EQ(timeText(&window, QStringLiteral("14:00")), QStringLiteral("2:00 PM"));
    // Text that is not a time comes back unchanged instead of being dropped.
    EXPECT_EQ(timeText(&window, QStringLiteral("soon")), QStringLiteral("soon"));

    QFuture<std::optional<int>> answer = pickTimeMinutes(&window, 0);
    auto* hour = child<QSpinBox>(window, QStringLiteral("Hour"));
    ASSERT_NE(hour, nullptr);
    EXPECT_EQ(hour->value(), 12); // midnight on the 12-hour clock
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("PM")));
    child<QSpinBox>(window, QStringLiteral("Minute"))->setValue(5);
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("OK")));
    // On this clock 12 with PM is noon, not 24:00, so the expected answer is 725 minutes.
    EXPECT_EQ(answerOf(answer), 12 * 60 + 5);
}

// With no AppScope on the window the 24-hour clock applies, so 825 minutes show as 13 and 45 and
// there is no PM button.
TEST(TimePickerPlain, OpensOn24HourClockAndCancels) {
    KitWindow window;
    EXPECT_EQ(timeText(&window, QStringLiteral("14:00")), QStringLiteral("14:00"));
    QFuture<std::optional<int>> answer = pickTimeMinutes(&window, 13 * 60 + 45);
    EXPECT_EQ(child<QSpinBox>(window, QStringLiteral("Hour"))->value(), 13);
    EXPECT_EQ(child<QSpinBox>(window, QStringLiteral("Minute"))->value(), 45);
    EXPECT_EQ(findButton(topCard(window), QStringLiteral("PM")), nullptr);
    ASSERT_TRUE(clickButton(topCard(window), QStringLiteral("Cancel")));
    EXPECT_EQ(answerOf(answer), std::nullopt);
}

// A card that fits its window shows all of itself: no scroll bar, and every button inside the
// visible part of the card (a wrapped row of chips once pushed the duration buttons out of it).
TEST(WhenDialogs, ACardThatFitsTheWindowShowsEveryButton) {
    using Open = std::function<void(QWidget*)>;
    // The futures are dropped because only the layout matters here; no dialog is answered.
    const std::vector<std::pair<const char*, Open>> dialogs{
        {"duration", [](QWidget* w) { (void)showDurationDialog(w, 45); }},
        {"duration, new", [](QWidget* w) { (void)showDurationDialog(w, std::nullopt); }},
        {"repeat", [](QWidget* w) { (void)showRepeatDialog(w, QStringLiteral("every monday")); }},
        {"reminder", [](QWidget* w) { (void)showReminderDialog(w, true); }},
        {"time", [](QWidget* w) { (void)pickTimeMinutes(w, 14 * 60 + 30); }},
    };
    // Both sizes have the same height, so the narrow one tests what happens when rows have less
    // width and may wrap into more lines.
    for (const QSize size : {QSize(1280, 800), QSize(400, 800)}) {
        for (const auto& [name, open] : dialogs) {
            SCOPED_TRACE(testing::Message() << name << " in " << size.width() << " px");
            KitWindow window;
            // The size is set before the dialog opens, so the card is laid out for the width under
            // test. The window must also be shown, as isVisible() is false for widgets in a hidden
            // one.
            window.resize(size);
            window.show();
            open(&window);
            QWidget* card = topCard(window);
            ASSERT_NE(card, nullptr);
            // A scroll area keeps its widget inside a viewport, so the area is the card's
            // grandparent. Another layer between them would make this cast fail.
            auto* scroll = qobject_cast<QAbstractScrollArea*>(card->parentWidget()->parentWidget());
            ASSERT_NE(scroll, nullptr);
            QTest::qWait(50); // the overlay places the card again once its content is polished
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            const QRect visible = scroll->viewport()->rect();
            // The search goes through nested layouts too, and hidden buttons are skipped because
            // they take no part in the layout.
            for (QPushButton* b : card->findChildren<QPushButton*>()) {
                if (!b->isVisible())
                    continue;
                // The button's place is converted to viewport coordinates, where the visible part
                // starts at 0, 0. contains() needs the whole rectangle inside, so a button cut off
                // at an edge fails as well.
                const QRect at(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
                EXPECT_TRUE(visible.contains(at)) << b->text().toStdString();
            }
        }
    }
}
