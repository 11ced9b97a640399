/*
 * Checks the saved view options and the grouping and sorting of tasks that they steer. The first
 * half takes options through decode, encode and copyWith, with an unset group kept distinct from a
 * group of none. The second half runs a fixture whose small task table, lookups and current time
 * are rebuilt for each test; a test may change them and then compares the groups as one line of
 * text. Each such comparison feeds the facts to groupAndSort in two ways and expects the same
 * groups.
 */
#include "core/view_options.h"

#include "core/date_parser.h"
#include "core/reminder.h"

#include "test_support.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

QString text(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

TEST(ViewOptions, DecodeFallsBackFieldByField) {
    const ViewOptions defaults;
    struct Row {
        const char* name;
        std::optional<QString> input;
        ViewOptions expected;
    };
    // Text that is not one whole JSON object gives the defaults throughout; inside an object a bad
    // field falls back alone. Group is the exception: an unknown or mistyped group becomes none,
    // while a missing or null one stays unset. The switches obey only real JSON booleans, so 0 and
    // "false" leave showSubtasks and showDetails on.
    const Row rows[] = {
        {"null", std::nullopt, defaults},
        {"empty", QString(""), defaults},
        {"not JSON", text("{layout:"), defaults},
        {"trailing garbage", text(R"({"layout":"board"}x)"), defaults},
        {"array", text(R"(["board"])"), defaults},
        {"string", text(R"("board")"), defaults},
        {"empty object", text("{}"), defaults},
        {"full",
         text(R"({"layout":"calendar","group":"label","sort":"added","showCompleted":true,)"
              R"("showSubtasks":false,"showDetails":false})"),
         {ViewLayout::calendar, Grouping::label, SortBy::added, true, false, false}},
        {"unknown names", text(R"({"layout":"grid","sort":"random"})"), defaults},
        {"names are case-sensitive", text(R"({"layout":"Board","group":"Date"})"),
         defaults.copyWith({.group = Grouping::none})},
        {"unknown group gives none", text(R"({"group":"colour"})"),
         defaults.copyWith({.group = Grouping::none})},
        {"group of the wrong type gives none", text(R"({"group":3})"),
         defaults.copyWith({.group = Grouping::none})},
        {"null group stays unset", text(R"({"group":null,"sort":"name"})"),
         defaults.copyWith({.sort = SortBy::name})},
        {"layout of the wrong type", text(R"({"layout":1})"), defaults},
        {"switches as text or numbers",
         text(R"({"showCompleted":"true","showSubtasks":0,"showDetails":"false"})"), defaults},
        {"only JSON false hides", text(R"({"showSubtasks":null,"showDetails":false})"),
         defaults.copyWith({.showDetails = false})},
        {"last duplicate wins", text(R"({"sort":"name","sort":"priority"})"),
         defaults.copyWith({.sort = SortBy::priority})},
        {"white space around", text(" \n{ \"layout\" : \"board\" } "),
         defaults.copyWith({.layout = ViewLayout::board})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ViewOptions got = ViewOptions::decode(r.input);
        EXPECT_EQ(got.encode(), r.expected.encode());
        // An unset group leaves the choice to the view, while none asks for no groups, so the two
        // must not be mixed up.
        EXPECT_EQ(got.group.has_value(), r.expected.group.has_value());
    }
}

TEST(ViewOptions, EncodeKeepsKeyOrderAndLeavesOutAnUnsetGroup) {
    // Without a group the key is left out altogether, so that decoding finds it missing and leaves
    // it unset again.
    EXPECT_EQ(
        ViewOptions().encode(),
        text(
            R"({"layout":"list","sort":"manual","showCompleted":false,"showSubtasks":true,"showDetails":true})"));
    const ViewOptions o{ViewLayout::board, Grouping::priority, SortBy::date, true, false, true};
    EXPECT_EQ(o.encode(), text(R"({"layout":"board","group":"priority","sort":"date","showCompleted":true,)"
                               R"("showSubtasks":false,"showDetails":true})"));
}

TEST(ViewOptions, EveryValueOfEveryFieldSurvivesARoundTrip) {
    // The unset group joins the named ones, which makes 3 * 7 * 5 * 8 = 840 combinations.
    QList<std::optional<Grouping>> groups{std::nullopt};
    for (Grouping g : {Grouping::none, Grouping::section, Grouping::date, Grouping::priority, Grouping::label,
                       Grouping::project})
        groups.append(g);
    for (ViewLayout layout : {ViewLayout::list, ViewLayout::board, ViewLayout::calendar})
        for (const auto& group : groups)
            for (SortBy sort : {SortBy::manual, SortBy::name, SortBy::date, SortBy::priority, SortBy::added})
                for (int bits = 0; bits < 8; ++bits) {
                    // The three low bits drive showCompleted, showSubtasks and showDetails in that
                    // order: 5 means on, off, on.
                    const ViewOptions o{layout, group, sort, bool(bits & 1), bool(bits & 2), bool(bits & 4)};
                    const ViewOptions back = ViewOptions::decode(o.encode());
                    // An assertion stops at the first broken combination instead of printing
                    // hundreds.
                    ASSERT_EQ(back, o) << o.encode().toStdString();
                    ASSERT_EQ(qHash(back), qHash(o));
                }
}

TEST(ViewOptions, CopyWithReplacesOnlyWhatIsGiven) {
    const ViewOptions base{ViewLayout::board, std::nullopt, SortBy::name, true, false, true};
    EXPECT_EQ(base.copyWith(), base);
    EXPECT_EQ(base.copyWith({}), base);

    const ViewOptions grouped = base.copyWith({.group = Grouping::date});
    EXPECT_EQ(grouped.group, Grouping::date);
    // The group set one step earlier must survive a copy that names only the layout.
    EXPECT_EQ(grouped.copyWith({.layout = ViewLayout::list}),
              (ViewOptions{ViewLayout::list, Grouping::date, SortBy::name, true, false, true}));
    // There is no way back to the view's default grouping.
    EXPECT_EQ(grouped.copyWith({.group = std::nullopt}).group, Grouping::date);

    // A switch given as false must count as given. Here showCompleted goes from true to false,
    // which a test for a true value would miss.
    const ViewOptions flipped =
        base.copyWith({.showCompleted = false, .showSubtasks = true, .showDetails = false});
    EXPECT_EQ(flipped, (ViewOptions{ViewLayout::board, std::nullopt, SortBy::name, false, true, false}));
}

TEST(GroupKey, OnlyTheOverdueGroupRefusesDrops) {
    // Both parts of the key matter: a label whose id happens to be "overdue" still takes drops,
    // and so does the date group without a value, which holds undated tasks.
    EXPECT_FALSE((GroupKey{Grouping::date, text("overdue")}.acceptsDrops()));
    EXPECT_TRUE((GroupKey{Grouping::date, text("2026-03-05")}.acceptsDrops()));
    EXPECT_TRUE((GroupKey{Grouping::date, std::nullopt}.acceptsDrops()));
    EXPECT_TRUE((GroupKey{Grouping::label, text("overdue")}.acceptsDrops()));

    // A null value and an empty one are separate keys, as are null values of two groupings. If
    // equality or the hash merged any of them, a later insert would overwrite an earlier one and
    // the size would fall below 3.
    QHash<GroupKey, int> keys;
    keys.insert({Grouping::section, std::nullopt}, 1);
    keys.insert({Grouping::section, QString("")}, 2);
    keys.insert({Grouping::label, std::nullopt}, 3);
    EXPECT_EQ(keys.size(), 3);
    EXPECT_EQ(keys.value({Grouping::section, QString("")}), 2);
}

namespace {

// The task type is the caller's: here a plain id, whose facts come from a table, like the
// shell's rows whose labels come from a separate mirror.
class Grouped : public ::testing::Test {
protected:
    // The last two numbers of each task are its creation minute and its manual order. They rank
    // the tasks differently, so manual and added sorting cannot be confused: by manual order t6
    // comes first, by creation t1.
    void SetUp() override {
        add({"t1", "Write report", "work", "s1", 1, "2026-03-05", "09:00", {"l1"}, 1, 3});
        add({"t2", "buy milk", "inbox", std::nullopt, 4, "2026-03-05", std::nullopt, {}, 2, 1});
        add({"t3", "Call Bob", "work", "s2", 2, "2026-03-06", "14:00", {"l1", "l2"}, 3, 2});
        add({"t4", "Archive", "work", "s1", 3, "2026-03-10", std::nullopt, {"l2"}, 4, 5});
        add({"t5", "Zeta", "home", "s3", 4, std::nullopt, std::nullopt, {}, 5, 4});
        // Fits no project, label or priority of the lookups.
        add({"t6", "stray", "ghost", "s9", 0, "garbage", std::nullopt, {"lx"}, 6, 0});

        // The order of these lists is the display order of the groups. Section s4 and label l3
        // have no tasks, so they show up only when empty groups are kept.
        lookups.projects = {{"inbox", "Inbox"}, {"work", "Work"}, {"home", "Home"}};
        lookups.sections = {{"s1", "Doing", "work"},
                            {"s2", "Later", "work"},
                            {"s3", "Garden", "home"},
                            {"s4", "Empty", "work"}};
        lookups.labels = {{"l1", "urgent"}, {"l2", "calls"}, {"l3", "unused"}};
    }

    struct Spec {
        const char* id;
        const char* title;
        const char* project;
        std::optional<const char*> section;
        int priority;
        std::optional<const char*> due;
        std::optional<const char*> time;
        QStringList labels;
        // Minutes after 08:00 on 1 January 2026, so a higher number means a younger task.
        int createdMinute;
        qint64 sortOrder;
    };

    // Stores the facts under the id and appends the id to the task list. The two must stay in
    // step: a second call with the same id would replace the facts but list the task twice.
    void add(const Spec& s) {
        TaskFacts f;
        f.id = text(s.id);
        f.title = text(s.title);
        f.projectId = text(s.project);
        if (s.section)
            f.sectionId = text(*s.section);
        f.priority = s.priority;
        if (s.due)
            f.dueDate = text(*s.due);
        if (s.time)
            f.dueTime = text(*s.time);
        f.labelIds = s.labels;
        f.createdAt = test::local(2026, 1, 1, 8, s.createdMinute);
        f.sortOrder = s.sortOrder;
        table.insert(f.id, f);
        tasks.append(f.id);
    }

    // "title: id id; title: id" for the groups in order. Facts given by value and facts read in
    // place must group alike; a difference fails the case.
    QString run(const QList<QString>& of, Grouping g, bool keepEmpty = false, SortBy sort = SortBy::manual) {
        // Flattens the groups to one line so that a test can compare titles, tasks and both orders
        // at once.
        const auto describe = [g](const QList<TaskGroup<QString>>& groups) {
            QStringList parts;
            for (const TaskGroup<QString>& group : groups) {
                EXPECT_EQ(group.key.grouping, g);
                // The space is added only before tasks, so an empty group reads "Title:" and an
                // untitled one starts with a bare colon.
                parts.append(group.title + QStringLiteral(":") +
                             (group.tasks.isEmpty() ? QString() : QStringLiteral(" ")) +
                             QStringList(group.tasks.toList()).join(QLatin1Char(' ')));
            }
            return parts.join(QStringLiteral("; "));
        };
        // Here each lookup returns its own copy, and an id missing from the table gets default
        // facts.
        const QString byValue = describe(groupAndSort(
            of, [this](const QString& id) { return table.value(id); }, g, lookups, now, keepEmpty, sort));
        // The facts read in place need an object that outlives the call, also for an id the table
        // lacks. Being static, this one does, and it equals the default that the lookup by value
        // returns.
        static const TaskFacts unknown;
        const QString inPlace = describe(groupAndSort(
            of,
            [this](const QString& id) {
                // constFind neither inserts nor detaches, so the facts stay where they are while
                // groupAndSort reads them.
                const auto it = table.constFind(id);
                return refOf(it == table.constEnd() ? unknown : *it);
            },
            g, lookups, now, keepEmpty, sort));
        EXPECT_EQ(inPlace, byValue);
        return byValue;
    }
    QString run(Grouping g, bool keepEmpty = false, SortBy sort = SortBy::manual) {
        return run(tasks, g, keepEmpty, sort);
    }

    QHash<QString, TaskFacts> table;
    QList<QString> tasks;
    GroupLookups lookups;
    // One hour after t1 was due at 09:00, so t1 is overdue while t2, due the same day without a
    // time, is not.
    QDateTime now = test::local(2026, 3, 5, 10, 0);
};

} // namespace

TEST_F(Grouped, EachGroupingMakesItsGroupsInDisplayOrder) {
    struct Row {
        const char* name;
        Grouping grouping;
        bool keepEmpty;
        const char* expected;
    };
    // The stray t6 shows how each grouping treats what it cannot place. Its unknown section counts
    // as no section and its unreadable due date forms a group titled with the raw text, but its
    // unknown label, project and priority leave it out altogether. It does not move to "No label",
    // since it does carry a label. Priority 4 is the one titled "No priority".
    const Row rows[] = {
        {"none", Grouping::none, false, ": t6 t2 t3 t1 t5 t4"},
        {"section, titled by project across projects", Grouping::section, false,
         "No section: t6 t2; Work · Doing: t1 t4; Work · Later: t3; Home · Garden: t5"},
        {"section keeping empty ones", Grouping::section, true,
         "No section: t6 t2; Work · Doing: t1 t4; Work · Later: t3; Home · Garden: t5; Work · Empty:"},
        {"date: overdue first, no date last", Grouping::date, false,
         "Overdue: t1; Today: t2; Tomorrow: t3; 2026-03-10: t4; garbage: t6; No date: t5"},
        {"priority, the stray priority left out", Grouping::priority, false,
         "Priority 1: t1; Priority 2: t3; Priority 3: t4; No priority: t2 t5"},
        {"label, a task under each of its labels", Grouping::label, false,
         "urgent: t3 t1; calls: t3 t4; No label: t2 t5"},
        {"label keeping empty ones", Grouping::label, true,
         "urgent: t3 t1; calls: t3 t4; unused:; No label: t2 t5"},
        {"project, the unknown project left out", Grouping::project, false,
         "Inbox: t2; Work: t3 t1 t4; Home: t5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run(r.grouping, r.keepEmpty), text(r.expected));
    }
}

TEST_F(Grouped, EmptyListsKeepOnlyWhatMustStay) {
    struct Row {
        Grouping grouping;
        const char* withoutKeep;
        const char* withKeep;
    };
    // Priority shows its four groups even when nothing is to be kept. The section titles carry no
    // project here although the sections belong to two, because the tasks on show decide that and
    // there are none.
    const Row rows[] = {
        {Grouping::none, "", ":"},
        {Grouping::section, "", "No section:; Doing:; Later:; Garden:; Empty:"},
        {Grouping::date, "", "No date:"},
        {Grouping::priority, "Priority 1:; Priority 2:; Priority 3:; No priority:",
         "Priority 1:; Priority 2:; Priority 3:; No priority:"},
        {Grouping::label, "", "urgent:; calls:; unused:; No label:"},
        {Grouping::project, "", "Inbox:; Work:; Home:"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(nameOf(r.grouping).toStdString());
        EXPECT_EQ(run({}, r.grouping, false), text(r.withoutKeep));
        EXPECT_EQ(run({}, r.grouping, true), text(r.withKeep));
    }
}

TEST_F(Grouped, SectionTitlesNameTheProjectOnlyAcrossProjects) {
    // Both sections and all three tasks belong to one project, so naming it would add nothing. The
    // ids are passed out of order to show that t1, with order 3, is sorted before t4 with 5.
    EXPECT_EQ(run({"t4", "t3", "t1"}, Grouping::section), text("Doing: t1 t4; Later: t3"));
    // A section whose project the lookups lack gets an empty project name.
    lookups.sections.append(GroupLookups::SectionEntry{"s9", "Odd", "nowhere"});
    // Now that s9 has an entry, t6 leaves "No section" and gets a group of its own, placed after
    // s3 as in the lookups.
    EXPECT_EQ(run({"t6", "t5"}, Grouping::section), text("Home · Garden: t5;  · Odd: t6"));
}

TEST_F(Grouped, DateGroupsFollowTheDueMomentAndTheCalendarDay) {
    // A task without a time is due until the day's end.
    now = test::local(2026, 3, 5, 23, 59, 58);
    EXPECT_EQ(run({"t2"}, Grouping::date), text("Today: t2"));
    // Two seconds later the day is over: t2 becomes overdue, while t3, due at 14:00 on the new
    // day, is listed under today.
    now = test::local(2026, 3, 6, 0, 0);
    EXPECT_EQ(run({"t1", "t2", "t3"}, Grouping::date), text("Overdue: t2 t1; Today: t3"));

    // Tomorrow is the next calendar day, also when the clocks go back overnight.
    test::ScopedTimeZone berlin("Europe/Berlin");
    table["t3"].dueDate = text("2026-10-26");
    table["t3"].dueTime.reset();
    table["t4"].dueDate = text("2026-10-25");
    // This day lasts 25 hours. From 00:30, 24 hours lead only to 23:30 on the same date, so adding
    // hours would take the 25th for tomorrow. The time is built after the zone switch so that it
    // is a Berlin time.
    now = test::local(2026, 10, 25, 0, 30);
    EXPECT_EQ(run({"t3", "t4"}, Grouping::date), text("Today: t4; Tomorrow: t3"));
}

TEST_F(Grouped, SortingOrdersEachGroupByTheAskedKeyThenCreationThenId) {
    struct Row {
        const char* name;
        SortBy sort;
        const char* expected;
    };
    // Comparing names by character code would put "buy milk" and "stray" after "Zeta". By date,
    // the unreadable text comes after real dates but before no date at all. By priority, 0 comes
    // before 1, and t2 precedes t5 at priority 4 because it has a due date.
    const Row rows[] = {
        {"manual", SortBy::manual, "t6 t2 t3 t1 t5 t4"},
        {"name ignores case", SortBy::name, "t4 t2 t3 t6 t1 t5"},
        {"date: timed first on a day, undated last", SortBy::date, "t1 t2 t3 t4 t6 t5"},
        {"priority, ties by due date", SortBy::priority, "t6 t1 t3 t4 t2 t5"},
        {"added", SortBy::added, "t1 t2 t3 t4 t5 t6"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Without grouping there is a single untitled group, hence the leading colon.
        EXPECT_EQ(run(Grouping::none, false, r.sort), text(": ") + text(r.expected));
    }
}

TEST_F(Grouped, ManualOrderReadsOrdersBeyondThirtyTwoBits) {
    // Orders come from other devices and backups as 64-bit integers: cut to 32 bits, the
    // first two would swap places and the third would sort first.
    add({"big", "Big", "inbox", {}, 4, {}, {}, {}, 1, (qint64(1) << 32) + 1});
    // Cut to 32 bits, this order would be 0 and the one before it 1, which reverses the two.
    add({"bigger", "Bigger", "inbox", {}, 4, {}, {}, {}, 2, (qint64(1) << 33)});
    // This is above 2147483647, the largest signed 32-bit value, and would wrap to -1294967296.
    add({"huge", "Huge", "inbox", {}, 4, {}, {}, {}, 3, qint64(3000000000)});
    add({"small", "Small", "inbox", {}, 4, {}, {}, {}, 4, 5});
    EXPECT_EQ(run({QStringLiteral("bigger"), QStringLiteral("huge"), QStringLiteral("big"), QStringLiteral("small")},
                  Grouping::none),
              text(": small huge big bigger"));
}

TEST_F(Grouped, TiesFallBackToCreationTimeThenId) {
    // Same due date and priority: the older task first; same creation time too: by id.
    for (const char* id : {"t1", "t3", "t4"}) {
        table[id].dueDate = text("2026-03-08");
        table[id].dueTime.reset();
        table[id].priority = 2;
    }
    // Now t4 is the oldest and t1 and t3 tie, so only their ids decide between them. The manual
    // orders would give t3, t1, t4, which shows that they play no part in breaking these ties.
    table["t4"].createdAt = table["t1"].createdAt.addSecs(-60);
    table["t3"].createdAt = table["t1"].createdAt;
    EXPECT_EQ(run({"t3", "t1", "t4"}, Grouping::none, false, SortBy::date), text(": t4 t1 t3"));
    EXPECT_EQ(run({"t3", "t1", "t4"}, Grouping::none, false, SortBy::priority), text(": t4 t1 t3"));

    // Date sort on one day: a timed task before an untimed one, times by time of day.
    table["t3"].dueTime = text("08:30");
    table["t1"].dueTime = text("07:45");
    // t4 is the oldest but has no time, so it goes last: creation time counts only once date and
    // time are equal.
    EXPECT_EQ(run({"t4", "t3", "t1"}, Grouping::none, false, SortBy::date), text(": t1 t3 t4"));
}

TEST_F(Grouped, AsksForFactsOncePerTaskAndKeepsTheCallersRows) {
    struct Row {
        int n;
        QString payload;
    };
    const QList<Row> rows{{0, "zero"}, {1, "one"}, {2, "two"}};
    int calls = 0;
    const auto facts = [&](const Row& r) {
        ++calls;
        TaskFacts f;
        f.id = QString::number(r.n);
        f.title = r.payload;
        // Negated orders reverse the rows, so the result can only be right if the sort really
        // moved them.
        f.sortOrder = -r.n;
        return f;
    };
    const auto groups = groupAndSort(rows, facts, Grouping::none, lookups, now, false, SortBy::manual);
    // Facts are fetched once for each row and reused for grouping and sorting. Asking again in
    // each comparison would raise the count above 3.
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups[0].tasks.size(), 3);
    // The result holds the caller's own rows, payload included, not just their ids.
    EXPECT_EQ(groups[0].tasks[0].payload, text("two"));
    EXPECT_EQ(groups[0].key, (GroupKey{Grouping::none, std::nullopt}));

    // A std::function bound to an object, as the shell passes its lookup, works the same.
    const std::function<TaskFacts(const Row&)> bound = facts;
    // These facts set no priority, so all three rows land in the fourth group, "No priority". The
    // index is valid because priority makes its four groups even when some are empty.
    EXPECT_EQ(groupAndSort(rows, bound, Grouping::priority, lookups, now).at(3).tasks.size(), 3);
}

TEST_F(Grouped, DuplicateLookupEntriesDoNotListATaskTwice) {
    // The first entry with an id wins: the titles below stay "urgent", "Work" and "Later", and the
    // repeated entries add no group.
    lookups.labels.append(GroupLookups::LabelEntry{"l1", "urgent again"});
    lookups.projects.append(GroupLookups::ProjectEntry{"work", "Work again"});
    lookups.sections.append(GroupLookups::SectionEntry{"s2", "Later again", "work"});
    // The same label twice on one task must not list it twice in that label's group either.
    table["t3"].labelIds = {"l1", "l1"};
    EXPECT_EQ(run({"t3"}, Grouping::label), text("urgent: t3"));
    EXPECT_EQ(run({"t3"}, Grouping::project), text("Work: t3"));
    EXPECT_EQ(run({"t3"}, Grouping::section), text("Later: t3"));
    // Keeping empty groups must not bring the second s2 entry back as an empty "Later again".
    EXPECT_EQ(run({"t3"}, Grouping::section, true), text("No section:; Doing:; Later: t3; Garden:; Empty:"));
}

TEST_F(Grouped, OverdueGroupAgreesWithTheOverdueTestAroundToday) {
    // Grouping reads most due dates without building their due moment; near today it must
    // still give the same answer as the overdue test, also around the clock changes.
    test::ScopedTimeZone berlin("Europe/Berlin");
    // Berlin skips from 02:00 to 03:00 on 29 March, so the first two moments lie on either side of
    // the gap. On 25 October 02:30 comes twice, and the last two moments are one second apart
    // across midnight.
    const QDateTime moments[] = {test::local(2026, 3, 29, 1, 59), test::local(2026, 3, 29, 3, 10),
                                 test::local(2026, 10, 25, 2, 30), test::local(2026, 10, 25, 23, 59, 59),
                                 test::local(2026, 10, 26, 0, 0)};
    // No time means due until the day's end, and 02:30 does not exist on 29 March, so both need
    // care when a due moment is built.
    const std::optional<QString> times[] = {std::nullopt, text("00:00"), text("02:30"), text("23:59")};
    for (const QDateTime& at : moments) {
        now = at;
        // Three days either way cover the dates near today. With four times and five moments this
        // makes 7 * 4 * 5 = 140 cases.
        for (int offset = -3; offset <= 3; ++offset) {
            for (const auto& time : times) {
                // The reference changes the stored facts in place, so the run below sees the new
                // date and time.
                TaskFacts& f = table["t1"];
                f.dueDate = formatDate(at.date().addDays(offset));
                f.dueTime = time;
                const bool expected = isOverdue(f.dueDate, f.dueTime, now);
                SCOPED_TRACE(f.dueDate->toStdString() + " " + time.value_or("-").toStdString() + " at " +
                             at.toString(Qt::ISODate).toStdString());
                // With a single task there is only one group, so the start of the text tells
                // whether the task was put under "Overdue".
                EXPECT_EQ(run({"t1"}, Grouping::date).startsWith(QStringLiteral("Overdue")), expected);
            }
        }
    }
}
