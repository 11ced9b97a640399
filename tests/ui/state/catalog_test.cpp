/*
 * Checks the Catalog from its text parsers up to the widgets that follow it. The parser tests call
 * plain functions; the others write through the Repo or raw SQL, then run the event loop until the
 * Catalog has heard the change, because a finished write does not mean a finished delivery. Tests
 * that need rows or settings in the first delivery store them before their first call to
 * catalog(). Where a test expects something not to happen, it settles first, so that a late
 * delivery would still be caught.
 */
#include "ui/state/catalog.h"

#include "ui/kit/rebuilder.h"
#include "ui/state/app_scope.h"

#include "ui/state/catalog_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

using Text = std::optional<QString>;
// Stands for a setting with no stored value, which the parsers answer with their default.
const Text none = std::nullopt;

} // namespace

// A number out of range is clamped, while text that is not a whole number gives the default. So a
// daily goal of "150" becomes 100 and "-3" becomes 0, but "7.5" becomes 5, the default, and not 7.
// Week starts stay within 1 to 7.
TEST(CatalogParse, NumbersAreReadWholeWithTheirDefaultsAndClamps) {
    struct Case {
        const char* name;
        int (*parse)(const Text&);
        Text text;
        int expected;
    };
    const Case cases[] = {
        {"dailyGoal", catalog_parse::dailyGoal, QStringLiteral("150"), 100},
        {"dailyGoal", catalog_parse::dailyGoal, QStringLiteral("-3"), 0},
        {"dailyGoal", catalog_parse::dailyGoal, QStringLiteral("abc"), 5},
        {"dailyGoal", catalog_parse::dailyGoal, QStringLiteral("7.5"), 5},
        {"dailyGoal", catalog_parse::dailyGoal, none, 5},
        {"dailyGoal", catalog_parse::dailyGoal, QStringLiteral("8"), 8},
        {"weeklyGoal", catalog_parse::weeklyGoal, QStringLiteral("1000"), 700},
        {"weeklyGoal", catalog_parse::weeklyGoal, none, 30},
        {"weeklyGoal", catalog_parse::weeklyGoal, QStringLiteral("x"), 30},
        {"weekStart", catalog_parse::weekStart, QStringLiteral("0"), 1},
        {"weekStart", catalog_parse::weekStart, QStringLiteral("9"), 7},
        {"weekStart", catalog_parse::weekStart, QStringLiteral("6"), 6},
        {"weekStart", catalog_parse::weekStart, none, 1},
    };
    // The streamed text names the parser and its input, since a failure in a table loop would
    // otherwise show just the two numbers.
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.text), c.expected)
            << c.name << " of " << c.text.value_or(QStringLiteral("(none)")).toStdString();
}

// An empty result means switched off, which differs from a missing setting: autoReminder gives 30
// when nothing is stored, yet nothing at all for "off". "0" is a real value and must not be taken
// for off.
TEST(CatalogParse, OptionalMinutes) {
    struct Case {
        const char* name;
        std::optional<int> (*parse)(const Text&);
        Text text;
        std::optional<int> expected;
    };
    // Digest times become minutes after midnight, so "08:00" is 8 * 60 = 480. An hour of 25 is
    // refused, not wrapped or clamped. "Off" with a capital is not the word "off", so autoReminder
    // falls back to 30.
    const Case cases[] = {
        {"autoReminder", catalog_parse::autoReminder, QStringLiteral("off"), std::nullopt},
        {"autoReminder", catalog_parse::autoReminder, QStringLiteral("0"), 0},
        {"autoReminder", catalog_parse::autoReminder, QStringLiteral("60"), 60},
        {"autoReminder", catalog_parse::autoReminder, none, 30},
        {"autoReminder", catalog_parse::autoReminder, QStringLiteral("Off"), 30},
        {"digestTime", catalog_parse::digestTime, QStringLiteral("25:00"), std::nullopt},
        {"digestTime", catalog_parse::digestTime, QStringLiteral("08:00"), 480},
        {"digestTime", catalog_parse::digestTime, QStringLiteral("off"), std::nullopt},
        {"digestTime", catalog_parse::digestTime, none, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.text), c.expected)
            << c.name << " of " << c.text.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(CatalogParse, ChoicesAndFlags) {
    // Bad entries are dropped one by one without spoiling the rest: x is no number, and 8 and 0
    // lie outside 1 to 7, which leaves 7, 1 and 3.
    EXPECT_EQ(catalog_parse::daysOff(QStringLiteral("7,1,x,8,0,3")), (QSet<int>{7, 1, 3}));
    EXPECT_EQ(catalog_parse::daysOff(none), QSet<int>{});
    EXPECT_EQ(catalog_parse::daysOff(QStringLiteral("")), QSet<int>{});

    // Stored words match by exact case. "Week" is unknown and gives the default of three days,
    // just as a missing value does.
    EXPECT_EQ(catalog_parse::calendarMode(QStringLiteral("Week")), CalendarMode::threeDays);
    EXPECT_EQ(catalog_parse::calendarMode(QStringLiteral("week")), CalendarMode::week);
    EXPECT_EQ(catalog_parse::calendarMode(QStringLiteral("month")), CalendarMode::month);
    EXPECT_EQ(catalog_parse::calendarMode(none), CalendarMode::threeDays);

    EXPECT_EQ(catalog_parse::themeMode(QStringLiteral("dark")), ThemeMode::dark);
    EXPECT_EQ(catalog_parse::themeMode(QStringLiteral("light")), ThemeMode::light);
    EXPECT_EQ(catalog_parse::themeMode(QStringLiteral("Dark")), ThemeMode::system);
    EXPECT_EQ(catalog_parse::themeMode(none), ThemeMode::system);

    // A flag is on unless the text is exactly "false", so "False", "0" and a missing value leave
    // it on.
    EXPECT_TRUE(catalog_parse::flagOn(none));
    EXPECT_TRUE(catalog_parse::flagOn(QStringLiteral("False")));
    EXPECT_TRUE(catalog_parse::flagOn(QStringLiteral("0")));
    EXPECT_FALSE(catalog_parse::flagOn(QStringLiteral("false")));
}

using CatalogTest = CatalogFixture;

// First reads the values a Catalog has before the event loop has delivered anything, then changes
// the settings under it and expects the getters to follow.
TEST_F(CatalogTest, StartsFromTheInitialValuesAndFollowsEverySetting) {
    Catalog& c = catalog();
    EXPECT_EQ(c.dailyGoal(), 5);
    EXPECT_EQ(c.autoReminder(), 30);
    EXPECT_EQ(c.calendarMode(), CalendarMode::threeDays);
    // An empty count means not yet known, which is different from a known count of 0.
    EXPECT_FALSE(c.doneToday().has_value());
    EXPECT_FALSE(c.inbox().has_value()) << "nothing before the first delivery";
    waitForCatalog();

    setSetting(QStringLiteral("themeMode"), QStringLiteral("dark"));
    setSetting(QStringLiteral("dailyGoal"), QStringLiteral("150"));
    setSetting(QStringLiteral("weeklyGoal"), QStringLiteral("40"));
    setSetting(QStringLiteral("daysOff"), QStringLiteral("6,7"));
    setSetting(QStringLiteral("vacations"), QStringLiteral("2026-11-01..2026-11-03,2026-12-01.."));
    setSetting(QStringLiteral("karma.enabled"), QStringLiteral("false"));
    setSetting(QStringLiteral("karma.celebrate"), QStringLiteral("false"));
    setSetting(QStringLiteral("sync.userid"), QStringLiteral("me-1"));
    setSetting(QStringLiteral("use24h"), QStringLiteral("false"));
    setSetting(QStringLiteral("weekStart"), QStringLiteral("7"));
    setSetting(QStringLiteral("calendarMode"), QStringLiteral("month"));
    setSetting(QStringLiteral("autoReminder"), QStringLiteral("off"));
    setSetting(QStringLiteral("digestTime"), QStringLiteral("07:30"));
    // Waits for the setting written last, 7 * 60 + 30 = 450 minutes. The settings written before
    // it are then read with no wait of their own, so a setting added to this test belongs above
    // digestTime.
    ASSERT_TRUE(waitUntil([&] { return c.digestTime() == 450; }));
    EXPECT_EQ(c.themeMode(), ThemeMode::dark);
    EXPECT_EQ(c.dailyGoal(), 100);
    EXPECT_EQ(c.weeklyGoal(), 40);
    EXPECT_EQ(c.daysOff(), (QSet<int>{6, 7}));
    // The second range has no end date and still counts as an entry.
    EXPECT_EQ(c.vacations().size(), 2);
    EXPECT_TRUE(c.onVacation());
    EXPECT_FALSE(c.karmaEnabled());
    EXPECT_FALSE(c.celebrate());
    EXPECT_EQ(c.myUserId(), QStringLiteral("me-1"));
    EXPECT_EQ(m_repo->me, QStringLiteral("me-1")) << "the repository's current user follows the setting";
    EXPECT_FALSE(c.use24h());
    EXPECT_EQ(c.weekStart(), 7);
    EXPECT_EQ(c.calendarMode(), CalendarMode::month);
    EXPECT_EQ(c.autoReminder(), std::nullopt);
    // The goals carry the parsed values and not the stored text, hence 100 for the stored "150".
    const Goals g = c.goals();
    EXPECT_EQ(g.dailyGoal, 100);
    EXPECT_EQ(g.weekStart, 7);
    EXPECT_EQ(g.daysOff, (QSet<int>{6, 7}));

    // The other direction: the setter's future covers the write, so the stored text can be read at
    // once, while the Catalog's own value arrives with a later delivery and has to be waited for.
    await(c.setCalendarMode(CalendarMode::day));
    EXPECT_EQ(await(m_repo->getSetting(QStringLiteral("calendarMode"))), QStringLiteral("day"));
    EXPECT_TRUE(waitUntil([&] { return c.calendarMode() == CalendarMode::day; }));
}

// Two projects that are each other's parent have no root, so a walk from the top would miss them
// both along with whatever hangs below. The tree has to break the loop at one fixed place, the
// smaller id, to show them.
TEST_F(CatalogTest, AParentLoopFromSyncShowsEveryMemberCutAtTheSmallestId) {
    const QString x = await(m_repo->createProject(QStringLiteral("X")));
    const QString y = await(m_repo->createProject(QStringLiteral("Y")));
    const QString z = await(m_repo->createProject(QStringLiteral("Z")));
    const QString below =
        await(m_repo->createProject(QStringLiteral("Below"), Repo::kDefaultProjectColor, z));
    // One device moved X under Y, another Y under X, and Z hangs below X.
    await(m_repo->db.run([=](Connection& c) {
        // Written as plain SQL in a single job before the Catalog opens, so its first delivery
        // already holds the complete loop.
        c.execute(QStringLiteral("UPDATE projects SET parent_id = ? WHERE id = ?"), y, x);
        c.execute(QStringLiteral("UPDATE projects SET parent_id = ? WHERE id = ?"), x, y);
        c.execute(QStringLiteral("UPDATE projects SET parent_id = ? WHERE id = ?"), x, z);
    }));
    Catalog& c = catalog();
    // The looked-up project keeps its stored parent even where the tree cuts it. When y is the
    // smaller id, Y is shown at depth 0 although its parentId is still x.
    ASSERT_TRUE(waitUntil([&] { return c.project(y) && c.project(y)->parentId == x; }));
    QStringList tree;
    for (const auto& [p, depth] : c.projectTree())
        tree << QStringLiteral("%1:%2").arg(p.name).arg(depth);
    // The ids are made at run time, so either may be the smaller. If it is x, X is the root with Y
    // and Z at 1 and Below at 2. If it is y, X moves down to 1, which pushes Z to 2 and Below to
    // 3.
    const QStringList expected =
        x < y ? QStringList{"X:0", "Y:1", "Z:1", "Below:2"} : QStringList{"Y:0", "X:1", "Z:2", "Below:3"};
    EXPECT_EQ(tree, expected);
}

// Builds a small world with an archived project, an archived section and a task with two labels,
// to show which lookups hide archived rows and which still find them.
TEST_F(CatalogTest, ProjectTreeSectionsAndLabelLookups) {
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    const QString team =
        await(m_repo->createProject(QStringLiteral("Team"), Repo::kDefaultProjectColor, work));
    const QString home = await(m_repo->createProject(QStringLiteral("Home"), 0xFF00FF00));
    const QString old = await(m_repo->createProject(QStringLiteral("Old")));
    const QString orphan =
        await(m_repo->createProject(QStringLiteral("Orphan"), Repo::kDefaultProjectColor, old));
    // Orphan itself stays open. It drops out of the tree because its parent is archived, not
    // through any state of its own.
    await(m_repo->updateProject(old, ProjectEdit{.isArchived = true}));
    const QString open = await(m_repo->createSection(work, QStringLiteral("Open")));
    const QString shut = await(m_repo->createSection(work, QStringLiteral("Shut")));
    await(m_repo->updateSection(shut, SectionEdit{.isArchived = true}));
    const QString red = await(m_repo->createLabel(QStringLiteral("Red")));
    const QString blue = await(m_repo->createLabel(QStringLiteral("Blue")));
    const QString task = addTask(QStringLiteral("T"), NewTask{.labelIds = {blue, red}});

    Catalog& c = catalog();
    // Projects, sections and label links are each waited for, as one having arrived says nothing
    // about the others. The section count of 2 includes the archived one.
    ASSERT_TRUE(waitUntil(
        [&] { return c.project(orphan) && c.sections().size() == 2 && c.taskLabels().size() == 2; }));
    EXPECT_EQ(c.inbox()->id, QStringLiteral("inbox"));
    QStringList tree;
    for (const auto& [p, depth] : c.projectTree())
        tree << QStringLiteral("%1:%2").arg(p.name).arg(depth);
    EXPECT_EQ(tree, (QStringList{"Work:0", "Team:1", "Home:0"}))
        << "the Inbox and the archived parent's child left out";
    // The two top-level projects are Work and Home; the Inbox and the archived Old are not
    // counted.
    EXPECT_TRUE(c.childrenOf(std::nullopt).size() == 2);
    EXPECT_EQ(c.childrenOf(work).size(), 1);

    // The list for a project leaves out the archived Shut, so Open is the single entry.
    ASSERT_EQ(c.sectionsOf(work).size(), 1);
    EXPECT_EQ(c.sectionsOf(work).first().id, open);
    EXPECT_EQ(c.section(shut)->name, QStringLiteral("Shut")) << "an archived section is still found by id";
    EXPECT_FALSE(c.section(std::nullopt).has_value());

    QStringList names;
    for (const Label& l : c.labelsFor(task))
        names << l.name;
    EXPECT_EQ(names, (QStringList{"Blue", "Red"})) << "link order";
    // Filter tasks carry label names in lower case and in the same link order.
    EXPECT_EQ(c.filterTask(*await(m_repo->getTask(task))).labels, (QStringList{"blue", "red"}));
    EXPECT_TRUE(c.labelsFor(QStringLiteral("nope")).isEmpty());

    EXPECT_EQ(CatalogColors::colorOf(c, home), 0xFF00FF00u);
    // An unknown project id gets a fallback colour instead of an error.
    EXPECT_EQ(CatalogColors::colorOf(c, QStringLiteral("missing")), 0xFF6A6A6Au);

    await(m_repo->deleteLabel(red));
    ASSERT_TRUE(waitUntil([&] { return c.labels().size() == 1; }));
    // Read as soon as the label itself is gone, with no wait for the link rows, so the task may no
    // longer list Red by then.
    EXPECT_EQ(c.labelsFor(task).size(), 1);
}

// Rows read in place must match exactly as their copies do, for every kind of condition, also
// after the labels they read were renamed or unlinked.
TEST_F(CatalogTest, FilterFieldsMatchAsCopiedTasks) {
    // Holds the time at 10:00 on 5 March, so that words such as today and overdue mean the same on
    // any run. Invoice is due half an hour before that moment and Later half an hour after it.
    ScopedClock clock(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    const QString work = await(m_repo->createProject(QStringLiteral("Work Stuff")));
    const QString team =
        await(m_repo->createProject(QStringLiteral("Team"), Repo::kDefaultProjectColor, work));
    const QString backlog = await(m_repo->createSection(work, QStringLiteral("Backlog")));
    const QString red = await(m_repo->createLabel(QStringLiteral("Red")));
    const QString blue = await(m_repo->createLabel(QStringLiteral("Blue Sky")));
    // The tasks differ in project, section, priority, date, time and labels, giving the queries
    // both hits and misses. Next week is due on 12 March, exactly seven days ahead, at the edge of
    // the "7 days" query. The order matters, as ids[1] and ids[4] are used again below.
    const QList<QString> ids = {
        addTask(QStringLiteral("Plain")),
        addTask(QStringLiteral("Invoice"), NewTask{.projectId = work,
                                                   .sectionId = backlog,
                                                   .priority = 1,
                                                   .dueDate = QStringLiteral("2026-03-05"),
                                                   .dueTime = QStringLiteral("09:30"),
                                                   .labelIds = {blue, red}}),
        addTask(QStringLiteral("Later"), NewTask{.projectId = team,
                                                 .priority = 2,
                                                 .description = QStringLiteral("about the invoice"),
                                                 .dueDate = QStringLiteral("2026-03-05"),
                                                 .dueTime = QStringLiteral("10:30"),
                                                 .recurrence = QStringLiteral("every day"),
                                                 .labelIds = {red}}),
        addTask(QStringLiteral("Old"), NewTask{.projectId = work,
                                               .dueDate = QStringLiteral("2026-03-04"),
                                               .deadline = QStringLiteral("2026-03-10")}),
        addTask(QStringLiteral("Next week"),
                NewTask{.dueDate = QStringLiteral("2026-03-12"), .labelIds = {blue}}),
    };
    addTask(QStringLiteral("Child"), NewTask{.parentId = ids[1]});
    Catalog& c = catalog();
    // The count is of links and not of labelled tasks: two on Invoice, one on Later and one on
    // Next week make 4.
    ASSERT_TRUE(waitUntil([&] { return c.taskLabels().size() == 4 && c.sections().size() == 1; }));
    const QStringList queries = {
        "(today | overdue) & #Work-Stuff",
        "##Work*",
        "/Backlog",
        "/*",
        "%red",
        "@blue*",
        "%b*sky",
        "no labels",
        "!no labels",
        "p1 | p2",
        "no priority",
        "recurring",
        "subtask",
        "no date",
        "no time",
        "no deadline",
        "deadline before: next week",
        "due after: today",
        "7 days",
        "created: today",
        "assigned",
        "search: invoice",
        "search: sky",
        "search: backlog",
        "view all",
        "tomorrow, %red & !overdue",
    };
    // Evaluates each query on each open task in three ways: on a copied task, on fields read in
    // place, and on those fields with facts worked out beforehand. The copy is the reference for
    // the other two. It runs again after each label change, so text kept from before the change
    // would show up as a mismatch.
    const auto compare = [&](const char* when, int expectedLabelMatches) {
        TaskList tasks;
        const Subscription sub = m_repo->watchAllOpen().listen([&](const TaskList& v) { tasks = v; });
        // Six open tasks: the five in ids and the Child.
        ASSERT_TRUE(waitUntil([&] { return tasks.size() == 6; }));
        int labelMatches = 0;
        quint64 stamp = 0;
        // The facts are worked out once for the whole list and looked up by position, so facts[i]
        // belongs to tasks[i] and the list must not change in between.
        const std::vector<FilterFacts> facts = c.filterFactsOf(tasks, &stamp);
        for (const QString& query : queries) {
            const CompiledFilter filter = parseFilter(query, c.filterEnv());
            // The facts and the filter have to carry the same stamp, which ties both to the same
            // state of the projects before they are combined.
            EXPECT_EQ(filter.projectsStamp, stamp);
            for (qsizetype i = 0; i < tasks.size(); ++i) {
                const Task& t = tasks[i];
                const bool copied = filter.matches(c.filterTask(t));
                EXPECT_EQ(filter.matches(c.filterFields(t, filter)), copied)
                    << when << ": " << query.toStdString() << " on " << t.title.toStdString();
                EXPECT_EQ(filter.matches(c.filterFields(t, filter, facts[size_t(i)])), copied)
                    << when << ", by facts: " << query.toStdString() << " on " << t.title.toStdString();
                // Three ways that agree could still all be wrong, so the hits for one label query
                // are also counted against a known number.
                if (query == u"%red")
                    labelMatches += copied ? 1 : 0;
            }
        }
        EXPECT_EQ(labelMatches, expectedLabelMatches) << when;
    };
    // Red is on Invoice and Later, which makes 2.
    compare("as made", 2);
    await(m_repo->updateLabel(red, LabelEdit{.name = QStringLiteral("Crimson")}));
    ASSERT_TRUE(waitUntil([&] { return c.label(red)->name == u"Crimson"; }));
    // Both tasks keep their link, but the label is now called Crimson, so a search for red finds
    // none.
    compare("after a rename", 0);
    await(m_repo->updateLabel(blue, LabelEdit{.name = QStringLiteral("Red")}));
    // A list that is set but empty removes the labels of Next week, taking the links from 4 to 3.
    await(m_repo->updateTask(ids[4], TaskEdit{.labelIds = QList<QString>{}}));
    ASSERT_TRUE(waitUntil([&] { return c.label(blue)->name == u"Red" && c.taskLabels().size() == 3; }));
    // The former Blue Sky is now called Red, and after the unlinking just Invoice still has it,
    // hence 1.
    compare("after renaming another and unlinking it", 1);
}

// Two projects are shared, one as viewer and one as admin, and a third has no share row. The
// member u1 appears in both shared projects under different names, which puts the merging of names
// to the test.
TEST_F(CatalogTest, SharedProjectsRolesAndNames) {
    const QString viewed = await(m_repo->createProject(QStringLiteral("Viewed")));
    const QString admin = await(m_repo->createProject(QStringLiteral("Admin")));
    const QString mine = await(m_repo->createProject(QStringLiteral("Mine")));
    setSetting(QStringLiteral("sync.userid"), QStringLiteral("me"));
    share(viewed, QStringLiteral("viewer"),
          QStringLiteral(
              R"([{"id":"u1","name":"Ann","role":"owner"},{"id":"me","name":"Me Myself","role":"viewer"}])"));
    share(admin, QStringLiteral("admin"), QStringLiteral(R"([{"id":"u1","name":"Annie","role":"owner"}])"));
    Catalog& c = catalog();
    ASSERT_TRUE(waitUntil([&] { return c.sharedProjects().size() == 2 && c.myUserId().has_value(); }));

    // A viewer may not edit and an admin may. A project without a share row has no role at all and
    // can still be edited, so a missing role must not be read as a refusal.
    EXPECT_FALSE(c.canEdit(viewed));
    EXPECT_TRUE(c.canEdit(admin));
    EXPECT_TRUE(c.canEdit(mine));
    EXPECT_EQ(c.roleOf(admin), ShareRole::admin);
    EXPECT_FALSE(c.roleOf(mine).has_value());
    EXPECT_TRUE(c.isShared(viewed));
    EXPECT_EQ(c.memberNames().value(QStringLiteral("u1")), QStringLiteral("Annie"))
        << "a later project's name wins";
    // The user's own id is shown as "You" even though the member list has a name for it. An id
    // found in no list becomes "Someone", and no id at all gives empty text.
    EXPECT_EQ(c.displayName(QStringLiteral("me")), QStringLiteral("You"));
    EXPECT_EQ(c.displayName(QStringLiteral("u1")), QStringLiteral("Annie"));
    EXPECT_EQ(c.displayName(QStringLiteral("u9")), QStringLiteral("Someone"));
    EXPECT_EQ(c.displayName(std::nullopt), QString());
    const FilterEnv env = c.filterEnv();
    // The filter environment lists the shared projects alone, so Mine is not in it.
    EXPECT_EQ(env.sharedProjectIds, (QSet<QString>{viewed, admin}));
    EXPECT_EQ(env.myUserId, QStringLiteral("me"));
}

// The catalog follows the stored user into the repository, but a delivery read before a
// setMe's write must not put the earlier user back: a comment written next would carry it.
TEST_F(CatalogTest, AStaleUserDeliveryDoesNotUndoSetMe) {
    Catalog& c = catalog();
    // Users come back in this order on purpose: with ann and me each set twice, deliveries of
    // earlier values can arrive between the writes while the event loop runs.
    for (const char* who : {"ann", "gone", "me", "ann", "me"}) {
        const QString id = QString::fromLatin1(who);
        await(m_repo->setMe(id));
        EXPECT_EQ(m_repo->me, id) << "right after setting " << who;
    }
    // "me" was also the third user set, so this wait may be met by an older delivery. Settling
    // afterwards lets remaining ones arrive before the repository is checked.
    ASSERT_TRUE(waitUntil([&] { return c.myUserId() == QStringLiteral("me"); }));
    settle(50);
    EXPECT_EQ(m_repo->me, QStringLiteral("me"));
    // This write goes past setMe, so the repository can learn of it just through the Catalog's
    // delivery.
    setSetting(QStringLiteral("sync.userid"), QStringLiteral("other"));
    EXPECT_TRUE(waitUntil([&] { return m_repo->me == QStringLiteral("other"); }))
        << "a write of the setting elsewhere is still followed";
}

// Counts are reached by completing or undoing tasks; each step names the count to reach
// and the celebrations expected once it is there.
TEST_F(CatalogTest, CelebratesOnceWhenTodaysCountFirstReachesTheGoal) {
    struct Step {
        int count;
        int celebrations;
    };
    struct Case {
        const char* name;
        QString goal;
        QString karma;
        QString celebrate;
        int before; // completions before the Catalog opens
        QList<Step> steps;
    };
    // In the first case the count passes 5 once and earns one celebration; dropping to 4 and
    // reaching 5 again adds none. In the second the Catalog opens at 7, already past the goal, so
    // it never sees the crossing. The last two switch off one setting each, showing that either is
    // enough to keep it silent.
    const QList<Case> cases = {
        {"reached, passed, undone and reached again",
         "5",
         "true",
         "true",
         0,
         {{3, 0}, {5, 1}, {6, 1}, {4, 1}, {5, 1}}},
        {"first delivery already past the goal", "5", "true", "true", 7, {{7, 0}, {8, 0}}},
        {"goal of 0", "0", "true", "true", 0, {{1, 0}, {2, 0}}},
        {"karma off", "1", "false", "true", 0, {{1, 0}}},
        {"celebration off", "1", "true", "false", 0, {{1, 0}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // Each case starts on an empty database, because completions left from the case before
        // would add to today's count. The old objects are released from the Catalog down before
        // new ones take their place.
        m_catalog.reset();
        m_repo.reset();
        m_db.reset();
        QTemporaryDir dir;
        m_db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("kelvarin.sqlite")));
        m_repo = std::make_unique<Repo>(*m_db);
        setSetting(QStringLiteral("dailyGoal"), cs.goal);
        setSetting(QStringLiteral("karma.enabled"), cs.karma);
        setSetting(QStringLiteral("karma.celebrate"), cs.celebrate);
        QList<CompletionOutcome> done;
        for (int i = 0; i < cs.before; ++i)
            done << await(m_repo->completeTask(addTask(QStringLiteral("before"))));
        Catalog& c = catalog();
        // An empty count never equals a number, so this also waits for the first delivery. The
        // negation binds before the comparison: the second half holds once celebrate() agrees with
        // the stored text.
        ASSERT_TRUE(waitUntil(
            [&] { return c.doneToday() == cs.before && !c.celebrate() == (cs.celebrate == "false"); }));
        for (const Step& step : cs.steps) {
            // The list of outcomes doubles as the current count, earlier completions included.
            // Going from 6 to 4 undoes the two newest, and going back to 5 completes a new task.
            while (done.size() < step.count)
                done << await(m_repo->completeTask(addTask(QStringLiteral("t"))));
            while (done.size() > step.count)
                await(m_repo->undoCompletion(done.takeLast()));
            ASSERT_TRUE(waitUntil([&] { return c.doneToday() == step.count; })) << "count " << step.count;
            // Gives a surplus celebration the chance to arrive, as the right count alone does not
            // rule one out.
            settle();
            EXPECT_EQ(c.celebrations(), step.celebrations) << "at count " << step.count;
        }
        m_catalog.reset();
    }
}

// Moves the clock over midnight while the Catalog is open. The count belongs to the day it was
// subscribed for until checkDay() is called.
TEST_F(CatalogTest, TodaysCountFollowsTheCalendarDayAndItsFirstCountNeverCelebrates) {
    QDateTime now = local(2026, 12, 15, 23, 58);
    // The clock reads the variable by reference, so assigning to it moves the time for the code
    // under test.
    ScopedClock clock([&] { return now; });
    setSetting(QStringLiteral("dailyGoal"), QStringLiteral("1"));
    Catalog& c = catalog();
    ASSERT_TRUE(waitUntil([&] { return c.doneToday() == 0 && c.dailyGoal() == 1; }));

    now = local(2026, 12, 16, 0, 1);
    await(m_repo->completeTask(addTask(QStringLiteral("after midnight"))));
    settle();
    EXPECT_EQ(c.doneToday(), 0) << "still bound to the day it was opened for";
    c.checkDay();
    // The old day's count is dropped at once and not shown as the new day's until the first
    // delivery for that day.
    EXPECT_FALSE(c.doneToday().has_value());
    ASSERT_TRUE(waitUntil([&] { return c.doneToday() == 1; }));
    settle();
    EXPECT_EQ(c.celebrations(), 0) << "the new day's first count is a first delivery";

    // The count of 1 already meets the goal of 1. Raising the goal to 2 makes the next completion
    // a real crossing, from 1 to 2, on a day whose first count is known.
    setSetting(QStringLiteral("dailyGoal"), QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return c.dailyGoal() == 2; }));
    await(m_repo->completeTask(addTask(QStringLiteral("second"))));
    ASSERT_TRUE(waitUntil([&] { return c.celebrations() == 1; }));
    EXPECT_EQ(c.lastCelebrated(), QStringLiteral("2026-12-16"));

    c.checkDay();
    settle();
    EXPECT_EQ(c.doneToday(), 2) << "the same day keeps its subscription";
}

TEST_F(CatalogTest, NotifiesOnEveryDeliveryAndNothingAfterDispose) {
    waitForCatalog();
    Catalog& c = *m_catalog;
    // Lets the deliveries from opening pass, so the spy counts just what the write below causes.
    settle();
    QSignalSpy spy(&c, &Catalog::changed);
    const quint64 revision = c.revision();
    setSetting(QStringLiteral("app.foreground.at"), QStringLiteral("123"));
    // Waits for at least 13 and then settles before asking for exactly 13, so one signal too many
    // fails as well. The number equals the settings the Catalog follows, so another settings
    // subscription changes it.
    EXPECT_TRUE(waitUntil([&] { return spy.count() >= 13; }));
    settle();
    EXPECT_EQ(spy.count(), 13) << "once per settings subscription, values unchanged";
    // The signal tells that something was delivered, the revision that a value differs.
    EXPECT_EQ(c.revision(), revision) << "views skip a rebuild over the same values";
    setSetting(QStringLiteral("weekStart"), QStringLiteral("7"));
    EXPECT_TRUE(waitUntil([&] { return c.weekStart() == 7; }));
    EXPECT_GT(c.revision(), revision);

    // The Catalog object lives on after this and keeps its last values, which is why the goal
    // below still reads 5 after 9 was stored.
    c.dispose();
    EXPECT_TRUE(c.disposed());
    spy.clear();
    setSetting(QStringLiteral("dailyGoal"), QStringLiteral("9"));
    await(m_repo->createProject(QStringLiteral("Late")));
    settle(100);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(c.dailyGoal(), 5);
}

// One settings write reaches the Catalog as many deliveries, and a page following it must fold
// them into a single rebuild.
TEST_F(CatalogTest, AFollowingWidgetRebuildsOncePerSettingsWrite) {
    waitForCatalog();
    QWidget root;
    AppScope scope(&root, *m_catalog, *m_repo);
    auto* page = new QWidget(&root);
    int built = 0;
    // The page alone is passed in, so the Catalog has to be found through the scope on its
    // ancestor.
    Rebuilder* rebuilder = followCatalog(page, [&] { ++built; });
    root.show();
    // A busy worker can spread one write's deliveries over two frames. Waiting outside the
    // event loop until it is idle queues them all before the loop hears the first.
    const auto untilWorkerIdle = [&] { m_db->run([](Connection&) {}).waitForFinished(); };
    untilWorkerIdle();
    settle();
    ASSERT_TRUE(waitUntil([&] { return !rebuilder->pending(); })) << "the first deliveries' rebuild is done";
    // Builds from opening and showing the page are not part of the measurement.
    built = 0;
    // The future is kept and not awaited yet, since awaiting would run the event loop and let the
    // first deliveries through before the rest are queued.
    const QFuture<void> written =
        m_repo->setSetting(QStringLiteral("app.foreground.at"), QStringLiteral("456"));
    untilWorkerIdle();
    await(written);
    EXPECT_TRUE(waitUntil([&] { return built > 0 && !rebuilder->pending(); }));
    // The wait above ends at the first finished rebuild; a second one would have to turn up during
    // this pause.
    settle(100);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(&AppScope::repoOf(page), m_repo.get());
}
