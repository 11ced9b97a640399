/*
 * Checks what a quick-add model reports when picked values, tokens typed in the line and preset
 * defaults meet. The helpers build a model with a fixed clock, a small catalog and a line of text;
 * a row may then change it through picks, Clear or added labels and reminders before the getters
 * are compared. In these rows a picked value takes the place of a typed one, and a typed one that
 * of a default, while Clear holds against dates typed later. Further tests cover project colours,
 * picker ranges and the indented project list.
 */
#include "ui/editing/quick_add_model.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// A Monday morning; "tomorrow" is 3 March 2026.
const QDateTime kNow = local(2026, 3, 2, 10, 0);

// The colour is a 64-bit number because an opaque ARGB value such as 0xFF246FE0 does not fit a
// signed 32-bit int.
Project project(const QString& id, const QString& name, qint64 color) {
    Project p;
    p.id = id;
    p.name = name;
    p.color = color;
    return p;
}

Label label(const QString& id, const QString& name) {
    Label l;
    l.id = id;
    l.name = name;
    return l;
}

QuickAddModel model(const QString& text, QuickAddDefaults defaults = {}) {
    QuickAddModel m(std::move(defaults), kNow, 1);
    // The double space in "Home  Projects" matters to the chip rows: #home-projects must find it,
    // and the chip must show the name with both spaces kept.
    m.setCatalog({project(QStringLiteral("inbox"), QStringLiteral("Inbox"), 0xFF246FE0),
                  project(QStringLiteral("work"), QStringLiteral("Work"), 0xFF058527),
                  project(QStringLiteral("p-42"), QStringLiteral("Home  Projects"), 0xFFEB8909)},
                 {label(QStringLiteral("l1"), QStringLiteral("Reading")),
                  label(QStringLiteral("l2"), QStringLiteral("Errand"))});
    m.setText(text);
    return m;
}

// Defaults with both a day and a time, Thursday 5 March 2026 at 14:15, so rows can show when the
// time is dropped while the day is replaced.
QuickAddDefaults slot() {
    QuickAddDefaults d;
    d.defaultDue = QStringLiteral("2026-03-05");
    d.defaultTime = QStringLiteral("14:15");
    return d;
}

using Opt = std::optional<QString>;
Opt s(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

TEST(QuickAddModel, DateTimeAndRepeatFromChipsLineAndDefaults) {
    struct Case {
        const char* name;
        QuickAddDefaults defaults;
        const char* text;
        std::function<void(QuickAddModel&)> choose;
        // An empty optional means the getter must return no value, which is how rows write {}.
        Opt date, time, repeat;
    };
    const auto none = [](QuickAddModel&) {};
    // The default time belongs to the default day: a typed date, a typed repeat or a picked date
    // drops 14:15, while a typed or picked time replaces it. A repeat supplies its own first day,
    // so "every fri" seen from Monday 2 March gives 6 March.
    const Case cases[] = {
        {"time without a default day is today", {}, "Call Ann 4pm", none, s("2026-03-02"), s("16:00"), {}},
        {"nothing typed keeps the defaults' absence", {}, "Call Ann", none, {}, {}, {}},
        {"grid slot", slot(), "Plan", none, s("2026-03-05"), s("14:15"), {}},
        {"grid slot, a typed date drops the default time",
         slot(),
         "Plan tomorrow",
         none,
         s("2026-03-03"),
         {},
         {}},
        {"grid slot, a typed time replaces it", slot(), "Plan 9am", none, s("2026-03-05"), s("09:00"), {}},
        {"grid slot, a typed repeat drops the default time",
         slot(),
         "Plan every fri",
         none,
         s("2026-03-06"),
         {},
         s("every fri")},
        {"grid slot, a picked date drops the default time",
         slot(),
         "Plan",
         [](QuickAddModel& m) { m.pickDate(QDate(2026, 3, 9)); },
         s("2026-03-09"),
         {},
         {}},
        {"grid slot, a picked time wins",
         slot(),
         "Plan tomorrow",
         [](QuickAddModel& m) { m.pickTime(8 * 60 + 5); },
         s("2026-03-03"),
         s("08:05"),
         {}},
        {"a repeat picked on a line without a date starts on its first day",
         {},
         "Gym",
         [](QuickAddModel& m) { m.pickRepeat(QStringLiteral("every fri")); },
         s("2026-03-06"),
         {},
         s("every fri")},
        {"Clear, then a typed date changes nothing",
         slot(),
         "Plan",
         [](QuickAddModel& m) {
             m.clear();
             // The new line names a date, a time and a repeat, yet all three must stay empty
             // because Clear came first.
             m.setText(QStringLiteral("Plan tomorrow 5pm every day"));
         },
         {},
         {},
         {}},
        {"a repeat after Clear shows, but the date stays cleared",
         {},
         "Gym tomorrow",
         [](QuickAddModel& m) {
             m.clear();
             // Without the Clear, a picked repeat would bring its first day along, as in the "Gym"
             // row above; here only the repeat comes back.
             m.pickRepeat(QStringLiteral("every week"));
         },
         {},
         {},
         s("every week")},
        {"removing the repeat keeps the line's date",
         {},
         "Gym tomorrow every day",
         [](QuickAddModel& m) { m.pickRepeat(QString()); },
         s("2026-03-03"),
         {},
         {}},
        {"an unreadable picked repeat leaves the date to the defaults",
         slot(),
         "Plan",
         [](QuickAddModel& m) { m.pickRepeat(QStringLiteral("every blorf")); },
         s("2026-03-05"),
         {},
         s("every blorf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuickAddModel m = model(QString::fromUtf8(c.text), c.defaults);
        // The choice runs after the text is set, so picks act on a line that has already been
        // read.
        c.choose(m);
        EXPECT_EQ(m.effectiveDate(), c.date);
        EXPECT_EQ(m.effectiveTime(), c.time);
        EXPECT_EQ(m.effectiveRepeat(), c.repeat);
        // One value is enough to offer Clear, even a repeat left without a date.
        EXPECT_EQ(m.clearOffered(), c.date || c.time || c.repeat);
        // What is added: no time and no repeat without a date.
        const TaskFields f = m.fields();
        // In the row that picks "every week" after Clear, effectiveRepeat returns the repeat for
        // display, but the fields must carry no recurrence because the date is empty.
        EXPECT_EQ(f.dueDate, c.date);
        EXPECT_EQ(f.dueTime, c.date ? c.time : Opt());
        EXPECT_EQ(f.recurrence, c.date ? c.repeat : Opt());
    }
}

TEST(QuickAddModel, ChipFaces) {
    struct Case {
        const char* name;
        const char* text;
        std::function<void(QuickAddModel&)> choose;
        // Selects which chip's text the row compares, so one table can serve every chip.
        std::function<QString(const QuickAddModel&)> face;
        const char* expected;
    };
    const auto none = [](QuickAddModel&) {};
    const auto date = [](const QuickAddModel& m) { return m.dateLabel(); };
    const auto time12 = [](const QuickAddModel& m) { return m.timeLabel(false); };
    const auto reminders = [](const QuickAddModel& m) { return m.reminderLabel(); };
    const auto priority = [](const QuickAddModel& m) { return m.priorityLabel(); };
    const auto projectFace = [](const QuickAddModel& m) { return m.projectLabel(); };
    const auto labels = [](const QuickAddModel& m) { return m.labelSummary(); };
    const auto deadline = [](const QuickAddModel& m) { return m.deadlineLabel(); };
    // Reminder times count minutes from midnight: 540 / 60 = 9:00.
    const auto addAt9 = [](QuickAddModel& m) { m.addReminder(ReminderSpec::at(540)); };
    // With nothing chosen, a chip shows either its own name, such as "Date" or "Labels", or the
    // value that applies anyway, "P4" and "Inbox". Typed and added reminders are counted together,
    // so !1d plus the one at 9:00 reads "2 reminders".
    const Case cases[] = {
        {"empty date", "", none, date, "Date"},
        {"a time alone reads today", "Call 4pm", none, date, "Today"},
        {"time in the 12-hour form", "Call 4pm", none, time12, "4:00 PM"},
        {"empty time", "Call", none, time12, "Time"},
        {"deadline", "Report {fri}", none, deadline, "Fri 6 Mar"},
        {"no reminder", "Pay", none, reminders, "Reminder"},
        {"one typed reminder", "Pay !1d", none, reminders, "1 reminder"},
        {"a typed and an added reminder", "Pay !1d", addAt9, reminders, "2 reminders"},
        {"no priority", "Pay", none, priority, "P4"},
        {"typed priority", "Pay p2", none, priority, "P2"},
        {"picked priority wins", "Pay p3", [](QuickAddModel& m) { m.pickPriority(1); }, priority, "P1"},
        {"default project", "Pay", none, projectFace, "Inbox"},
        {"project by normalised name", "Pay #home-projects", none, projectFace, "Home  Projects"},
        {"project by id", "Pay #P-42", none, projectFace, "Home  Projects"},
        {"unknown project", "Pay #Garden", none, projectFace, "#Garden (new)"},
        {"a picked project removes the mark", "Pay #Garden", [](QuickAddModel& m) { m.pickProject("work"); },
         projectFace, "Work"},
        {"no labels", "Pay", none, labels, "Labels"},
        {"a label named once", "Read %Reading",
         [](QuickAddModel& m) {
             // "l1" is the label already typed as %Reading and is given twice more, while "gone"
             // is not in the catalog. Repeats collapse into one and the unknown id is left out,
             // giving "%reading".
             m.setExtraLabels({"l1", "l1", "gone"});
         },
         labels, "%reading"},
        {"typed, then picked", "Read @books",
         [](QuickAddModel& m) {
             // Typed labels come first, then the added ones in the order given, here l2 before l1.
             // A typed name shows even though the catalog lacks it, and @ is shown as %.
             m.setExtraLabels({"l2", "l1"});
         },
         labels, "%books %errand %reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuickAddModel m = model(QString::fromUtf8(c.text));
        c.choose(m);
        EXPECT_EQ(c.face(m), QString::fromUtf8(c.expected));
    }
}

TEST(QuickAddModel, ProjectColourAndTarget) {
    QuickAddModel unknown = model(QStringLiteral("Pay #Garden"), [] {
        QuickAddDefaults d;
        d.defaultProjectId = QStringLiteral("work");
        return d;
    }());
    EXPECT_TRUE(unknown.newProjectMark());
    // An unknown name gives no id to file under, so the default project still applies, while the
    // colour is a neutral grey instead of Work's own.
    EXPECT_EQ(unknown.effectiveProjectId(), QStringLiteral("work"));
    EXPECT_EQ(unknown.projectColor(), QColor::fromRgba(0xFF6A6A6A));
    // A picked project overrides the typed name, so the new-project mark goes away although
    // "#Garden" was in the line.
    unknown.pickProject(QStringLiteral("p-42"));
    EXPECT_FALSE(unknown.newProjectMark());
    EXPECT_EQ(unknown.projectColor(), QColor::fromRgba(0xFFEB8909));

    // A default project that is not in the Catalog.
    QuickAddDefaults gone;
    // The label falls back to Inbox, but the colour falls back to the same grey and not to the
    // inbox project's 0xFF246FE0.
    gone.defaultProjectId = QStringLiteral("gone");
    EXPECT_EQ(model(QStringLiteral("Pay"), gone).projectLabel(), QStringLiteral("Inbox"));
    EXPECT_EQ(model(QStringLiteral("Pay"), gone).projectColor(), QColor::fromRgba(0xFF6A6A6A));
}

TEST(QuickAddModel, NowIsFixedAndPickersStartInsideTheYearRange) {
    QuickAddModel m = model(QStringLiteral("Call tomorrow"));
    EXPECT_EQ(m.now(), kNow);
    // The date picker opens on the typed day, 3 March; the line has no deadline, so that picker
    // opens on today.
    EXPECT_EQ(m.datePickerStart(), QDate(2026, 3, 3));
    EXPECT_EQ(m.deadlinePickerStart(), QDate(2026, 3, 2));
    // With the clock in 2026, the range runs from the first day of the year before to the first
    // day ten years on.
    EXPECT_EQ(m.pickerFirst(), QDate(2025, 1, 1));
    EXPECT_EQ(m.pickerLast(), QDate(2036, 1, 1));
    m.removeReminder(3); // out of range: nothing happens
    m.addReminder(ReminderSpec::before(10));
    m.addReminder(ReminderSpec::at(600));
    // The line has no typed reminder, and index 0 is the first one added, before(10), so at(600)
    // must remain.
    m.removeReminder(0);
    EXPECT_EQ(m.extraReminders(), QList<ReminderSpec>{ReminderSpec::at(600)});
}

TEST(QuickAddModel, ProjectOptionsIndentByDepth) {
    // The number beside each project is its depth. Inbox is not in the input but must come first
    // in the result, and each level adds four spaces, so "Calls" at depth 2 gets eight.
    const QList<QPair<Project, int>> tree{
        {project("a", "Work", 0), 0}, {project("b", "Q1", 0), 1}, {project("c", "Calls", 0), 2}};
    const QList<QPair<QString, QString>> expected{
        {"inbox", "Inbox"}, {"a", "Work"}, {"b", "    Q1"}, {"c", "        Calls"}};
    EXPECT_EQ(projectOptions(tree), expected);
}
