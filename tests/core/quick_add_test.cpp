/*
 * Feeds typed lines to the quick-add parser and compares the title, the token positions and the
 * values read from each line. A Row holds a line with what should come out of it, and check()
 * parses that line at a fixed moment and compares field by field. Expected tokens are given by the
 * text they cover; spans() looks up their offsets and turns both lists into strings. Fields a row
 * leaves out are expected to be empty, so a row also fails when the parser reads something extra.
 */
#include "core/quick_add.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

const char* kindName(QuickAddKind k) {
    // Without a default case, compilers can warn when a new kind has no name here. The "?" after
    // the switch serves values outside the enum.
    switch (k) {
    case QuickAddKind::date:
        return "date";
    case QuickAddKind::time:
        return "time";
    case QuickAddKind::repeat:
        return "repeat";
    case QuickAddKind::deadline:
        return "deadline";
    case QuickAddKind::reminder:
        return "reminder";
    case QuickAddKind::priority:
        return "priority";
    case QuickAddKind::label:
        return "label";
    case QuickAddKind::project:
        return "project";
    case QuickAddKind::section:
        return "section";
    case QuickAddKind::assignee:
        return "assignee";
    }
    return "?";
}

// "kind start-end" per token, so that a failing row shows the whole list.
std::string spans(const QList<QuickAddToken>& tokens) {
    std::string out;
    for (const QuickAddToken& t : tokens) {
        out += std::string(out.empty() ? "" : ", ") + kindName(t.kind) + " " + std::to_string(t.start) + "-" +
               std::to_string(t.end);
    }
    return out;
}

// A token given by the exact text it covers; `from` picks a later occurrence.
struct Span {
    QuickAddKind kind;
    const char* text;
    // An offset in UTF-16 units where the search begins, not a count of occurrences: 20 in the
    // labels row finds the "@home" that starts at 22.
    int from = 0;
};

std::string spans(const QString& line, const QList<Span>& expected) {
    QList<QuickAddToken> tokens;
    for (const Span& s : expected) {
        const QString text = q(s.text);
        const int start = int(line.indexOf(text, s.from));
        // The end is one past the last unit. Text that is not in the line gives -1 for both
        // offsets, so a mistyped row shows up as a mismatch instead of passing unnoticed.
        tokens.append({s.kind, start, start < 0 ? -1 : start + int(text.size())});
    }
    return spans(tokens);
}

// The parts of a recurrence that check() compares. timeOfDay is in minutes after midnight, so 8am
// is 480, and weekdays count from 1 for Monday.
struct Rule {
    RecurKind kind;
    int interval = 1;
    std::optional<int> timeOfDay = std::nullopt;
    QSet<int> weekdays = {};
};

// Rows use designated initialisers, which C++ accepts only in the order of declaration, so moving
// a field here breaks the rows that name it. A new field needs a default value, or rows that do
// not mention it may draw warnings. time is in minutes after midnight: 5pm is 17 x 60 = 1020.
struct Row {
    const char* name;
    const char* line;
    const char* title;
    QList<Span> tokens;
    std::optional<QDate> date = std::nullopt;
    std::optional<int> time = std::nullopt;
    std::optional<int> priority = std::nullopt;
    QStringList labels = {};
    std::optional<QString> project = std::nullopt;
    std::optional<QString> section = std::nullopt;
    std::optional<QString> assignee = std::nullopt;
    std::optional<QDate> deadline = std::nullopt;
    QList<ReminderSpec> reminders = {};
    std::optional<Rule> rule = std::nullopt;
    std::optional<QString> ruleError = std::nullopt;
    QStringList members = {};
};

using K = QuickAddKind;

// Wednesday 2026-03-04 10:00, weeks begin on Monday.
QDateTime wednesday() {
    return test::local(2026, 3, 4, 10, 0);
}

void check(const Row& r) {
    SCOPED_TRACE(r.name);
    const QString line = q(r.line);
    const QuickAddResult got = parseQuickAdd(line, wednesday(), 1, r.members);
    EXPECT_EQ(got.title, q(r.title));
    // Compared as text, so the order counts too: tokens are expected by their place in the line,
    // not by kind.
    EXPECT_EQ(spans(got.tokens), spans(line, r.tokens));
    EXPECT_EQ(got.date, r.date);
    EXPECT_EQ(got.time, r.time);
    EXPECT_EQ(got.priority, r.priority);
    EXPECT_EQ(got.labels, r.labels);
    EXPECT_EQ(got.project, r.project);
    EXPECT_EQ(got.section, r.section);
    EXPECT_EQ(got.assignee, r.assignee);
    EXPECT_EQ(got.deadline, r.deadline);
    EXPECT_EQ(got.reminders, r.reminders);
    EXPECT_EQ(got.recurrenceError, r.ruleError);
    // Guards the dereferences below. A failed ASSERT leaves only check(), so the remaining rows of
    // the table still run.
    ASSERT_EQ(got.recurrence.has_value(), r.rule.has_value());
    if (r.rule) {
        EXPECT_EQ(got.recurrence->kind, r.rule->kind);
        EXPECT_EQ(got.recurrence->interval, r.rule->interval);
        EXPECT_EQ(got.recurrence->timeOfDay, r.rule->timeOfDay);
        EXPECT_EQ(got.recurrence->weekdays, r.rule->weekdays);
    }
}

} // namespace

// Some kinds are taken once and others repeatedly. A second project or section stays in the title,
// but later priorities are still tokens and leave it, though the first one sets the value. Labels
// are gathered in lower case without duplicates, so @Home, %home and @home give one "home", while
// projects keep their case. A section counts only if the line has a project, before or after it.
// Seen from Wednesday 4 March, "fri" is the 6th and "next fri" the 13th.
TEST(QuickAdd, RecognisesEachKindOfToken) {
    // What cannot be read stays in the title, such as !25:00 or an offset of twenty nines, too
    // large for a 64-bit integer. Once a deadline is found, later braces are plain text to the
    // date step: "{mon}" gives 9 March and leaves "{}". Reminder offsets are in minutes, so !1d is
    // 1440, and the time in !9am must not become the due time. Removing a token adds no space, so
    // "call{tomorrow}mom" becomes "callmom"; white space left around tokens collapses.
    const Row rows[] = {
        {.name = "a bit of everything",
         .line = "Buy milk tomorrow at 5pm p1 #Home @errand",
         .title = "Buy milk",
         .tokens = {{K::date, "tomorrow"},
                    {K::time, "at 5pm"},
                    {K::priority, "p1"},
                    {K::project, "#Home"},
                    {K::label, "@errand"}},
         .date = QDate(2026, 3, 5),
         .time = 1020,
         .priority = 1,
         .labels = {q("errand")},
         .project = q("Home")},
        {.name = "first priority wins, every one is a token",
         .line = "p1 and p2 P3 p5 xp1 p1x",
         .title = "and p5 xp1 p1x",
         .tokens = {{K::priority, "p1"}, {K::priority, "p2"}, {K::priority, "P3"}},
         .priority = 1},
        {.name = "labels once, lower case, stopping at a non-name character",
         .line = "Call @Home and %home, @home, @ok_2-go.",
         .title = "Call and , , .",
         .tokens =
             {{K::label, "@Home"}, {K::label, "%home"}, {K::label, "@home", 20}, {K::label, "@ok_2-go"}},
         .labels = {q("home"), q("ok_2-go")}},
        {.name = "a mid-word sign is no token",
         .line = "mail a@b.com 50% off",
         .title = "mail a@b.com 50% off",
         .tokens = {}},
        {.name = "project and section",
         .line = "#Plans /Q1 Call Ann",
         .title = "Call Ann",
         .tokens = {{K::project, "#Plans"}, {K::section, "/Q1"}},
         .project = q("Plans"),
         .section = q("Q1")},
        {.name = "quoted project and section keep spaces and case",
         .line = "Draft #\"Big Plans\" /\"Next Step\" notes",
         .title = "Draft notes",
         .tokens = {{K::project, "#\"Big Plans\""}, {K::section, "/\"Next Step\""}},
         .project = q("Big Plans"),
         .section = q("Next Step")},
        {.name = "section before the project in the line",
         .line = "/Later Draft #Plans",
         .title = "Draft",
         .tokens = {{K::section, "/Later"}, {K::project, "#Plans"}},
         .project = q("Plans"),
         .section = q("Later")},
        {.name = "section needs a project", .line = "/Q1 Call Ann", .title = "/Q1 Call Ann", .tokens = {}},
        {.name = "an unclosed quote is no project",
         .line = "#\"Big Plans",
         .title = "#\"Big Plans",
         .tokens = {}},
        {.name = "only the first project",
         .line = "Ship #Work #Home /a /b",
         .title = "Ship #Home /b",
         .tokens = {{K::project, "#Work"}, {K::section, "/a"}},
         .project = q("Work"),
         .section = q("a")},
        {.name = "deadline, unreadable braces stay",
         .line = "Report {next fri} {someday}",
         .title = "Report {someday}",
         .tokens = {{K::deadline, "{next fri}"}},
         .deadline = QDate(2026, 3, 13)},
        {.name = "the date step reads inside later braces",
         .line = "Report {next fri} {mon}",
         .title = "Report {}",
         .tokens = {{K::deadline, "{next fri}"}, {K::date, "mon"}},
         .date = QDate(2026, 3, 9),
         .deadline = QDate(2026, 3, 13)},
        {.name = "title pieces join with nothing between",
         .line = "call{tomorrow}mom",
         .title = "callmom",
         .tokens = {{K::deadline, "{tomorrow}"}},
         .deadline = QDate(2026, 3, 5)},
        {.name = "reminders in order, unreadable ones stay",
         .line = "Pay rent !1d !09:00 !25:00 !2 hours before",
         .title = "Pay rent !25:00",
         .tokens = {{K::reminder, "!1d"}, {K::reminder, "!09:00"}, {K::reminder, "!2 hours before"}},
         .reminders = {ReminderSpec::before(1440), ReminderSpec::at(540), ReminderSpec::before(120)}},
        {.name = "a reminder at a time is not the due time",
         .line = "Call at 5pm !30m !9am",
         .title = "Call",
         .tokens = {{K::time, "at 5pm"}, {K::reminder, "!30m"}, {K::reminder, "!9am"}},
         .time = 1020,
         .reminders = {ReminderSpec::before(30), ReminderSpec::at(540)}},
        {.name = "a huge reminder offset stays in the title",
         .line = "Call !99999999999999999999m",
         .title = "Call !99999999999999999999m",
         .tokens = {}},
        {.name = "nothing but tokens",
         .line = "tomorrow p2 #Home @x !30m {fri} 9am",
         .title = "",
         .tokens = {{K::date, "tomorrow"},
                    {K::priority, "p2"},
                    {K::project, "#Home"},
                    {K::label, "@x"},
                    {K::reminder, "!30m"},
                    {K::deadline, "{fri}"},
                    {K::time, "9am"}},
         .date = QDate(2026, 3, 5),
         .time = 540,
         .priority = 2,
         .labels = {q("x")},
         .project = q("Home"),
         .deadline = QDate(2026, 3, 6),
         .reminders = {ReminderSpec::before(30)}},
        {.name = "empty line", .line = "", .title = "", .tokens = {}},
        {.name = "white space collapses", .line = "  a \t\n b  ", .title = "a b", .tokens = {}},
    };
    for (const Row& r : rows) {
        check(r);
    }
}

// A token inside another still sets its value, but only the outer one is listed, so the listed
// spans do not overlap. In "next p1 fri" the priority becomes 1 and the date is read across it as
// "next fri", 13 March. A quoted project keeps the inner text in its name as well.
TEST(QuickAdd, EnclosingTokensHideTheOnesInside) {
    const Row rows[] = {
        {.name = "priority inside a date phrase",
         .line = "Call Bob next p1 fri",
         .title = "Call Bob",
         .tokens = {{K::date, "next p1 fri"}},
         .date = QDate(2026, 3, 13),
         .priority = 1},
        {.name = "priority and label inside a deadline",
         .line = "Report {next p1 @x fri} now",
         .title = "Report now",
         .tokens = {{K::deadline, "{next p1 @x fri}"}},
         .priority = 1,
         .labels = {q("x")},
         .deadline = QDate(2026, 3, 13)},
        {.name = "priority inside a quoted project name",
         .line = "Fix #\"Big p1 Plans\" now",
         .title = "Fix now",
         .tokens = {{K::project, "#\"Big p1 Plans\""}},
         .priority = 1,
         .project = q("Big p1 Plans")},
    };
    for (const Row& r : rows) {
        check(r);
    }
}

// Letters of any script belong to a name, while an emoji ends it: "@fun🎉" gives the label "fun"
// and leaves the emoji in the title. Between quotes an emoji or an apostrophe is part of the name.
TEST(QuickAdd, TitleAndOffsetsCountUtf16Units) {
    const Row rows[] = {
        {.name = "accents, a surrogate pair and sharp s",
         .line = "Café über 🎉 morgen @Straße #Büro tomorrow",
         .title = "Café über 🎉 morgen",
         .tokens = {{K::label, "@Straße"}, {K::project, "#Büro"}, {K::date, "tomorrow"}},
         .date = QDate(2026, 3, 5),
         .labels = {q("straße")},
         .project = q("Büro")},
        {.name = "letters of any script are name characters",
         .line = "買い物 @食料品 #家 /週末 p3",
         .title = "買い物",
         .tokens = {{K::label, "@食料品"}, {K::project, "#家"}, {K::section, "/週末"}, {K::priority, "p3"}},
         .priority = 3,
         .labels = {q("食料品")},
         .project = q("家"),
         .section = q("週末")},
        {.name = "an emoji ends a label",
         .line = "Party @fun🎉 fri",
         .title = "Party 🎉",
         .tokens = {{K::label, "@fun"}, {K::date, "fri"}},
         .date = QDate(2026, 3, 6),
         .labels = {q("fun")}},
        {.name = "quoted names may hold anything but a quote",
         .line = "🎉 #\"Fête 🎉 d'été\" /\"Zoë's\"",
         .title = "🎉",
         .tokens = {{K::project, "#\"Fête 🎉 d'été\""}, {K::section, "/\"Zoë's\""}},
         .project = q("Fête 🎉 d'été"),
         .section = q("Zoë's")},
    };
    for (const Row& r : rows) {
        check(r);
    }

    // The same spans written out: the emoji is two code units.
    const QuickAddResult got = parseQuickAdd(q("Café über 🎉 morgen @Straße #Büro tomorrow"), wednesday(), 1);
    // Written as numbers because the rows get their offsets from a QString search, which would not
    // show what unit is counted. Up to "@Straße" there are 20 UTF-16 units but only 19 code
    // points, since the emoji takes two.
    const QList<QuickAddToken> expected = {{K::label, 20, 27}, {K::project, 28, 33}, {K::date, 34, 42}};
    EXPECT_EQ(spans(got.tokens), spans(expected));
}

// A name after the plus sign matches members by prefix, whatever its case, and is taken only if
// one member fits. "+an" fits both Anna and Andrew and stays in the title, "+ann" fits just Anna.
// The search goes on after an ambiguous name but stops at the first that fits, so "+anna" after
// "+ANDREW" stays too. Both sides are compared in normalised form, which lets "+mary-jane" find
// "Mary Jane".
TEST(QuickAdd, AssigneeNeedsExactlyOneMember) {
    const QStringList members = {q("Anna"), q("Andrew"), q("Mary Jane"), q("Émile")};
    const Row rows[] = {
        {.name = "two candidates", .line = "Ask +an", .title = "Ask +an", .tokens = {}, .members = members},
        {.name = "prefix of one member",
         .line = "Ask +ann",
         .title = "Ask",
         .tokens = {{K::assignee, "+ann"}},
         .assignee = q("Anna"),
         .members = members},
        {.name = "the next match is tried after an ambiguous one",
         .line = "Ask +an +ANDREW +anna",
         .title = "Ask +an +anna",
         .tokens = {{K::assignee, "+ANDREW"}},
         .assignee = q("Andrew"),
         .members = members},
        {.name = "normalised name",
         .line = "+mary-jane review",
         .title = "review",
         .tokens = {{K::assignee, "+mary-jane"}},
         .assignee = q("Mary Jane"),
         .members = members},
        {.name = "non-ASCII prefix",
         .line = "Ask +émi",
         .title = "Ask",
         .tokens = {{K::assignee, "+émi"}},
         .assignee = q("Émile"),
         .members = members},
        {.name = "nobody of that name",
         .line = "Ask +zed",
         .title = "Ask +zed",
         .tokens = {},
         .members = members},
        {.name = "no members, no assignee", .line = "Ask +ann", .title = "Ask +ann", .tokens = {}},
    };
    for (const Row& r : rows) {
        check(r);
    }
}

// Without a typed date, the rule's first occurrence becomes the date. Only the day matters for
// that: at 10:00 a rule for 8am still starts today. "every mon, fri" seen from Wednesday starts on
// Friday the 6th. A date typed elsewhere wins over the first occurrence.
TEST(QuickAdd, RepeatRules) {
    // A time outside the rule sets the task's time but leaves the rule's own: "at 7pm" gives 1140
    // while the rule keeps 480. If the rule fails, its words stay in the title with an error
    // message, and the "at 9am" after it is still read as a plain time.
    const Row rows[] = {
        {.name = "rule with its time, first occurrence is today",
         .line = "Water plants every other day at 8am",
         .title = "Water plants",
         .tokens = {{K::repeat, "every other day at 8am"}},
         .date = QDate(2026, 3, 4),
         .time = 480,
         .rule = Rule{RecurKind::days, 2, 480}},
        {.name = "a time elsewhere replaces the rule's time",
         .line = "Every day at 8am water plants at 7pm",
         .title = "water plants",
         .tokens = {{K::repeat, "Every day at 8am"}, {K::time, "at 7pm"}},
         .date = QDate(2026, 3, 4),
         .time = 1140,
         .rule = Rule{RecurKind::days, 1, 480}},
        {.name = "a failed rule stays in the title with its message",
         .line = "Standup every 45 at 9am",
         .title = "Standup every 45",
         .tokens = {{K::time, "at 9am"}},
         .time = 540,
         .ruleError = q("Day of month must be 1 to 31.")},
        {.name = "weekday set from today",
         .line = "every mon, fri",
         .title = "",
         .tokens = {{K::repeat, "every mon, fri"}},
         .date = QDate(2026, 3, 6),
         .rule = Rule{RecurKind::weekdaySet, 1, std::nullopt, {1, 5}}},
        {.name = "a typed date beats the first occurrence",
         .line = "Pay every month tomorrow",
         .title = "Pay",
         .tokens = {{K::repeat, "every month"}, {K::date, "tomorrow"}},
         .date = QDate(2026, 3, 5),
         .rule = Rule{RecurKind::months}},
        {.name = "a rule runs across an earlier token",
         .line = "Gym every p1 other day",
         .title = "Gym",
         .tokens = {{K::repeat, "every p1 other day"}},
         .date = QDate(2026, 3, 4),
         .priority = 1,
         .rule = Rule{RecurKind::days, 2}},
        {.name = "after with no rule words is plain text",
         .line = "Dinner after work",
         .title = "Dinner after work",
         .tokens = {}},
    };
    for (const Row& r : rows) {
        check(r);
    }
}

// Names are lower-cased and trimmed, and a run of white space inside becomes a single hyphen, so
// names that differ only in case or spacing compare equal.
TEST(QuickAdd, NormaliseName) {
    EXPECT_EQ(normaliseName(q("My  Big Project")), q("my-big-project"));
    EXPECT_EQ(normaliseName(q("  Work \t ")), q("work"));
    EXPECT_EQ(normaliseName(q("Fête\u00A0d'Été")), q("fête-d'été"));
    EXPECT_EQ(normaliseName(QString()), QString());
}
