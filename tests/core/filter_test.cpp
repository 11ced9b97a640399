/*
 * Compiles query strings with parseFilter against a made-up environment and checks which tasks the
 * result matches, or which error it raises. A table of queries goes to expectMatches, which tries
 * each query over the task's texts, over compact facts one task at a time, and over the facts of a
 * whole list, and wants the same titles from all three. Failing queries go to expectErrors, which
 * checks the message and the span it points at. The expected titles rest on the fixture's fixed
 * moment, on the order of its tasks and on small differences between them, so changing one fixture
 * value can alter rows in several tables.
 */
#include "core/date_parser.h"
#include "core/errors.h"
#include "core/filter.h"
#include "core/filter_exception.h"
#include "core/filter_parser.h"
#include "core/reminder.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <vector>

using namespace kelvarin;

namespace {

// Thursday 5 March 2026, 10:00.
FilterEnv fixtureEnv() {
    // The user "me1" is deliberately absent from memberNames, so queries with "me" are answered
    // from myUserId and not from a name.
    FilterEnv env;
    env.now = test::local(2026, 3, 5, 10, 0);
    env.myUserId = QStringLiteral("me1");
    env.memberNames = {{QStringLiteral("u1"), QStringLiteral("Alice Smith")},
                       {QStringLiteral("u2"), QStringLiteral("Bob")}};
    // Only the top project is shared. Its nested projects "wm" and "wmw" do not inherit that,
    // which is why "shared" matches A but neither C nor D.
    env.sharedProjectIds = {QStringLiteral("w")};
    // The third value is the parent's id, giving the chain w, wm, wmw that "##" has to walk. The
    // list order also matters: factsOf stores a project as its index here. "a.b" and "axb" differ
    // in one character, so a "." taken as a wildcard would match both F and G.
    env.projects = {
        {QStringLiteral("w"), QStringLiteral("Work"), std::nullopt},
        {QStringLiteral("wm"), QStringLiteral("Meetings"), QStringLiteral("w")},
        {QStringLiteral("wmw"), QStringLiteral("Weekly"), QStringLiteral("wm")},
        {QStringLiteral("h"), QStringLiteral("Home"), std::nullopt},
        {QStringLiteral("sp"), QStringLiteral("  Side   Project "), std::nullopt},
        {QStringLiteral("ab"), QStringLiteral("a.b"), std::nullopt},
        {QStringLiteral("axb"), QStringLiteral("axb"), std::nullopt},
        {QStringLiteral("cpp"), QStringLiteral("C++ (core)"), std::nullopt},
    };
    env.sections = {{QStringLiteral("s1"), QStringLiteral("Backlog")},
                    {QStringLiteral("s2"), QStringLiteral("In Progress")}};
    return env;
}

// Fields not set here keep the defaults of FilterTask. A task without a set priority counts as p4,
// as the "p4" row shows with C, E, F, G and H. The creation time falls on the fixture's today, so
// "created: today" finds the tasks that do not replace it.
FilterTask task(const char* title, const char* project) {
    FilterTask t;
    t.title = QString::fromUtf8(title);
    t.projectId = QString::fromUtf8(project);
    t.createdAt = test::local(2026, 3, 5, 9, 0);
    return t;
}

// Each title starts with its own letter, and the expected strings list those letters in this
// order. Adding or moving a task therefore means going through the tables again.
QList<FilterTask> fixtureTasks() {
    QList<FilterTask> tasks;
    FilterTask a = task("A", "w");
    a.dueDate = QStringLiteral("2026-03-05");
    a.priority = 1;
    a.labels = {QStringLiteral("urgent")};
    tasks << a;

    FilterTask b = task("B", "h");
    b.dueDate = QStringLiteral("2026-03-05");
    // One hour before the fixture's now, so B is both "today" and "overdue", while C at 18:00 is
    // only "today".
    b.dueTime = QStringLiteral("09:00");
    b.priority = 2;
    // One minute before midnight. Only about ten hours have passed since then, yet the task must
    // count as created yesterday, because dates are compared and not elapsed hours.
    b.createdAt = test::local(2026, 3, 4, 23, 59);
    tasks << b;

    FilterTask c = task("C", "wm");
    c.dueDate = QStringLiteral("2026-03-05");
    c.dueTime = QStringLiteral("18:00");
    tasks << c;

    FilterTask d = task("D", "wmw");
    d.title = QStringLiteral("D Water plants");
    d.dueDate = QStringLiteral("2026-03-04");
    d.priority = 3;
    d.sectionId = QStringLiteral("s1");
    // "home-office" here and "home" on G separate an exact label from a pattern: "%home" finds G
    // alone, "%home*" finds both.
    d.labels = {QStringLiteral("home-office"), QStringLiteral("errand")};
    d.recurrence = QStringLiteral("every day");
    d.createdAt = test::local(2026, 3, 1, 12, 0);
    tasks << d;

    FilterTask e = task("E", "sp");
    e.dueDate = QStringLiteral("2026-03-06");
    e.deadline = QStringLiteral("2026-03-10");
    e.sectionId = QStringLiteral("s2");
    e.parentId = QStringLiteral("A");
    // E is given to the user by u1, and F is given to u2 by the user. With the roles mirrored,
    // mixing up "to" and "by", or "me" and "others", changes the result.
    e.assigneeId = QStringLiteral("me1");
    e.assignedBy = QStringLiteral("u1");
    e.createdAt = test::local(2026, 3, 3, 8, 0);
    tasks << e;

    FilterTask f = task("F", "ab");
    // The capitals and the line break both matter: "search: invoice*send" must ignore case and let
    // "*" run across the new line.
    f.description = QStringLiteral("Attach the INVOICE\nand send it");
    f.assigneeId = QStringLiteral("u2");
    f.assignedBy = QStringLiteral("me1");
    tasks << f;

    FilterTask g = task("G", "axb");
    // The sixth day after today, the last one that "7 days" includes. H falls on the 12th, the
    // first day outside it.
    g.dueDate = QStringLiteral("2026-03-11");
    g.labels = {QStringLiteral("home")};
    tasks << g;

    FilterTask h = task("H", "cpp");
    h.dueDate = QStringLiteral("2026-03-12");
    // The deadline has passed while the due date is still ahead, so H shows that "overdue" looks
    // at the due date and not at the deadline.
    h.deadline = QStringLiteral("2026-03-01");
    h.createdAt = test::local(2026, 3, 2, 0, 0);
    tasks << h;
    return tasks;
}

// The first word of each matching task's title, in fixture order.
QString matching(const CompiledFilter& filter, const QList<FilterTask>& tasks) {
    QStringList names;
    for (const FilterTask& t : tasks) {
        if (filter.matches(t)) {
            names << t.title.section(u' ', 0, 0);
        }
    }
    return names.join(u' ');
}

// The task's compact facts, made against the environment's projects.
FilterFacts factsOf(const FilterTask& task, const FilterEnv& env) {
    // Stays -1 when the environment does not hold the project, as with the project "gone" in a
    // later test.
    qint32 place = -1;
    // The loop runs to the end, so if two projects had the same id the last one's index would be
    // used.
    for (qsizetype i = 0; i < env.projects.size(); ++i)
        if (env.projects[i].id == task.projectId)
            place = qint32(i);
    // The facts hold a position and not an id, so they are only meaningful beside a filter
    // compiled with the projects in the same order. The projectsStamp checks at the end of the
    // last test cover this.
    return filterFactsOf(place, task.dueDate, task.dueTime, task.priority);
}

// The task as matched over its compact facts, read in place.
bool matchesByFacts(const CompiledFilter& filter, const FilterTask& task, const FilterEnv& env) {
    const FilterFacts facts = factsOf(task, env);
    FilterFields fields = fieldsOf(task);
    // Only a pointer is stored, so the local facts must stay alive until matches has returned.
    fields.facts = &facts;
    return filter.matches(fields);
}

// The verdicts of a whole list at once from its facts, as a screen matches its rows.
std::vector<char> verdictsByFacts(const CompiledFilter& filter, const QList<FilterTask>& tasks,
                                  const FilterEnv& env) {
    // All facts are collected before verdicts is called. The callback below points into this
    // vector, and a push_back after that could move the elements and leave such pointers dangling.
    std::vector<FilterFacts> facts;
    for (const FilterTask& t : tasks)
        facts.push_back(factsOf(t, env));
    // The filter gets the facts as one array and a callback that supplies the fields of row i.
    // Both must describe the same task, so the callback attaches the element at the same index. In
    // the result a character other than zero means a match.
    return filter.verdicts(facts, [&](qsizetype i) {
        FilterFields fields = fieldsOf(tasks[i]);
        fields.facts = &facts[size_t(i)];
        return fields;
    });
}

// The matching titles by facts, read in place (`inList` false) or a whole list at once.
QString matchingByFacts(const CompiledFilter& filter, const QList<FilterTask>& tasks, const FilterEnv& env,
                        bool inList) {
    // Left empty when matching in place. The condition in the loop reads it only when `inList` is
    // true, so the empty vector is never indexed.
    const std::vector<char> verdicts = inList ? verdictsByFacts(filter, tasks, env) : std::vector<char>();
    QStringList names;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (inList ? verdicts[size_t(i)] != 0 : matchesByFacts(filter, tasks[i], env)) {
            names << tasks[i].title.section(u' ', 0, 0);
        }
    }
    return names.join(u' ');
}

struct QueryRow {
    const char* query;
    const char* expected; // titles of the matching tasks
};

// Each row is compiled once, and that one filter is then run in three ways. The plain text result
// comes first: if it is right and a later check fails, the fault lies in the handling of facts and
// not in the parsing.
void expectMatches(const FilterEnv& env, const QList<FilterTask>& tasks,
                   std::initializer_list<QueryRow> rows) {
    for (const QueryRow& row : rows) {
        // Adds the query to the failure messages raised within this turn of the loop, since the
        // line number alone would be the same for each row.
        SCOPED_TRACE(row.query);
        try {
            const CompiledFilter filter = parseFilter(QString::fromUtf8(row.query), env);
            EXPECT_EQ(matching(filter, tasks), QString::fromUtf8(row.expected));
            EXPECT_EQ(matchingByFacts(filter, tasks, env, false), QString::fromUtf8(row.expected))
                << "by facts";
            EXPECT_EQ(matchingByFacts(filter, tasks, env, true), QString::fromUtf8(row.expected))
                << "by the list's facts";
        } catch (const FilterException& e) {
            // A query that should compile but raises FilterException becomes a failure of its own
            // row, and the remaining rows still run.
            ADD_FAILURE() << "raised " << e.what() << " at " << e.start() << ".." << e.end();
        }
    }
}

// The span runs from `start` up to but not including `end`, counted from zero. In "today)" the
// bracket is the sixth character, so its span is 5 to 6.
struct ErrorRow {
    const char* query;
    const char* message;
    int start;
    int end;
};

void expectErrors(const FilterEnv& env, std::initializer_list<ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.query);
        try {
            (void)parseFilter(QString::fromUtf8(row.query), env);
            // Reached only when nothing was thrown. Without it a query that wrongly compiles would
            // pass unnoticed.
            ADD_FAILURE() << "compiled";
        } catch (const FilterException& e) {
            // The whole text is compared, so rewording a message in the parser means changing its
            // rows here too.
            EXPECT_EQ(e.message(), QString::fromUtf8(row.message));
            EXPECT_EQ(e.start(), row.start);
            EXPECT_EQ(e.end(), row.end);
        }
    }
}

} // namespace

// Some rows state a rule that is easy to miss: "today" leaves out D, which was due yesterday; "no
// time" includes F, which has no date at all; and "no priority" means the same as "p4".
TEST(Filter, KeywordsAndPriorities) {
    expectMatches(fixtureEnv(), fixtureTasks(),
                  {
                      {"today", "A B C"},
                      {"TODAY", "A B C"},
                      {"tomorrow", "E"},
                      // 09:00 has passed at 10:00; a day without a time lasts until its end.
                      {"overdue", "B D"},
                      {"no date", "F"},
                      {"no time", "A D E F G H"},
                      {"p1", "A"},
                      {"P2", "B"},
                      {"p4", "C E F G H"},
                      {"no priority", "C E F G H"},
                      {"recurring", "D"},
                      {"no deadline", "A B C D F G"},
                      {"subtask", "E"},
                      {"no labels", "B C E F H"},
                      {"view all", "A B C D E F G H"},
                      {"assigned", "E F"},
                      {"shared", "A"},
                  });
}

TEST(Filter, ProjectsSectionsAndLabels) {
    expectMatches(fixtureEnv(), fixtureTasks(),
                  {
                      {"#Work", "A"},
                      {"#work", "A"},
                      {"##Work", "A C D"},
                      {"##Meetings", "C D"},
                      {"#side-project", "E"},
                      {"#*side   project*", "E"},
                      {"#w*", "A D"},
                      // Names are literal apart from "*": "." is no wildcard, brackets are no group.
                      {"#a.b", "F"},
                      {"#\"C++ (core)\"", "H"},
                      {"#C++ \\(core\\)", "H"},
                      {"#c++*", "H"},
                      {"%urgent", "A"},
                      {"@URGENT", "A"},
                      {"%home", "G"},
                      {"%home*", "D G"},
                      {"%*o*", "D G"},
                      {"%nothing-like-it", ""},
                      {"%home-offic.", ""},
                      {"/*", "A B C F G H"},
                      {"/Backlog", "D"},
                      {"/in-progress", "E"},
                      {"/in*", "E"},
                  });
}

// "*" stands for no characters too, so it also matches an empty or null name.
TEST(Filter, StarMatchesEmptyNames) {
    FilterEnv env = fixtureEnv();
    env.projects.append({QStringLiteral("blank"), QString(), std::nullopt});
    env.memberNames.insert(QStringLiteral("u3"), QString());
    // This one task has an empty name in its project, its assignee and its label, so each row
    // tests a different lookup on the same task.
    FilterTask t = task("T", "blank");
    t.assigneeId = QStringLiteral("u3");
    t.labels = {QString()};
    expectMatches(env, {t}, {{"#*", "T"}, {"##*", "T"}, {"%*", "T"}, {"%**", "T"}, {"assigned to: *", "T"}});
}

// "N days" reaches from anything overdue through day N-1 after today: "1 day" ends today, and "0
// days" leaves only what is overdue. "before" and "after" exclude the day they name. Three days
// ago is 2 March, so "created before: 3 days ago" finds D from the 1st but not H, created at
// midnight on the 2nd. F has no due date and matches neither side.
TEST(Filter, DatesAndDayCounts) {
    expectMatches(fixtureEnv(), fixtureTasks(),
                  {
                      // Overdue or due through the sixth day after today.
                      {"7 days", "A B C D E G"},
                      {"next 7 days", "A B C D E G"},
                      {"1 day", "A B C D"},
                      {"0 days", "B D"},
                      {"due before: tomorrow", "A B C D"},
                      {"due after: today", "E G H"},
                      {"date before: 2026-03-05", "D"},
                      {"due after:2026-03-11", "H"},
                      {"due before: fri", "A B C D"},
                      {"due before: 2 days ago", ""},
                      {"deadline before: today", "H"},
                      {"deadline after: today", "E"},
                      {"created: today", "A C F G"},
                      {"created:yesterday", "B"},
                      {"created before: 3 days ago", "D"},
                      {"created before: -3 days", "D"},
                      {"created after: 2026-03-02", "A B C E F G"},
                      {"created before: 3 days ago | created after: yesterday", "A C D F G"},
                  });
}

// A search covers more than the title: "meet" finds C by its project's name, "backlog" finds D by
// its section and "errand" finds D by a label. D sits in a project below Meetings but is not found
// by "meet", so parent names do not count. "x!(y" compiles because "!" and "(" are plain
// characters in search words, while ")" still closes a bracket opened before the search.
TEST(Filter, AssignmentsAndSearch) {
    expectMatches(fixtureEnv(), fixtureTasks(),
                  {
                      {"assigned to: me", "E"},
                      {"assigned to: others", "F"},
                      {"assigned by: me", "F"},
                      {"assigned by: alice*", "E"},
                      {"assigned by:ALICE SMITH", "E"},
                      {"assigned to: bob", "F"},
                      {"search: invoice", "F"},
                      {"search: water", "D"},
                      {"search: meet", "C"},
                      {"search: backlog", "D"},
                      {"search: ERRAND", "D"},
                      {"search: pl*ts", "D"},
                      {"search: a.b", "F"},
                      {"search: invoice*send", "F"},
                      {"search: x!(y", ""},
                      {"(search: water) & p3", "D"},
                  });
}

// The precedence rows are chosen so that the wrong grouping gives another answer. "p1 | p2 &
// overdue" finds A and B; read as "(p1 | p2) & overdue" it would lose A, which is not overdue. A
// comma separates branches, and matches() accepts a task that any branch accepts: nothing is both
// p1 and overdue, so C comes from the second branch alone.
TEST(Filter, OperatorsBracketsAndBranches) {
    expectMatches(fixtureEnv(), fixtureTasks(),
                  {
                      {"today & p1", "A"},
                      {"today | tomorrow", "A B C E"},
                      // "&" binds tighter than "|".
                      {"p1 | p2 & overdue", "A B"},
                      {"p1 | p3 & overdue", "A D"},
                      {"(p1 | p3) & overdue", "D"},
                      {"(today | overdue) & #Work", "A"},
                      {"!subtask", "A B C D F G H"},
                      {"!!subtask", "E"},
                      {"!(today | overdue)", "E F G H"},
                      {"p1 & overdue, p4 & today", "C"},
                      {"today & (p1 | (p2 & !overdue))", "A"},
                  });
}

TEST(Filter, BranchesKeepTheirTrimmedSource) {
    const FilterEnv env = fixtureEnv();
    const CompiledFilter single = parseFilter(QStringLiteral("  today & p1  "), env);
    // An ASSERT and not an EXPECT, because the lines after it index into the branches and must not
    // run when there are too few.
    ASSERT_EQ(single.branches.size(), 1);
    EXPECT_TRUE(single.isSingle());
    EXPECT_EQ(single.branches[0].source, QStringLiteral("today & p1"));

    const CompiledFilter two = parseFilter(QStringLiteral("p1 & overdue,p4 & today \n"), env);
    ASSERT_EQ(two.branches.size(), 2);
    EXPECT_FALSE(two.isSingle());
    EXPECT_EQ(two.branches[0].source, QStringLiteral("p1 & overdue"));
    EXPECT_EQ(two.branches[1].source, QStringLiteral("p4 & today"));

    const QList<FilterTask> tasks = fixtureTasks();
    // tasks[2] is C, due today with the default priority. It fails the first branch and passes the
    // second, which shows that each branch keeps a predicate of its own.
    EXPECT_FALSE(two.branches[0].predicate(tasks[2]));
    EXPECT_TRUE(two.branches[1].predicate(tasks[2]));
}

// Spans refer to the query as typed, while texts have quotes and escapes resolved. In "#a\&b" the
// text has four characters but the span is 0 to 5, because the backslash still counts. "Search
// :x!" has a space before the colon, so it is no search and its "!" becomes an operator again.
// Empty or blank quotes leave no token, and a backslash at the very end is kept.
TEST(Filter, TokensResolveQuotesEscapesAndSearchWords) {
    struct Row {
        const char* query;
        QStringList texts; // atoms as "text@start-end", operators as their character
    };
    const Row rows[] = {
        {"no date  & p1", {"no date@0-7", "&", "p1@11-13"}},
        {"#a\\&b|x", {"#a&b@0-5", "|", "x@6-7"}},
        {"#\"a & b\" ", {"#a & b@0-8"}},
        {"search: a!(b & p1", {"search: a!(b@0-12", "&", "p1@15-17"}},
        {"search: (a) | p1", {"search: (a@0-10", ")", "|", "p1@14-16"}},
        {"Search :x!", {"Search :x@0-9", "!"}},
        {"  search: \"x & y\", p1", {"search: x & y@2-17", ",", "p1@19-21"}},
        {"today\\", {"today\\@0-6"}},
        {"\"\" & \"  \"", {"&"}},
        {"a\tb", {"a\tb@0-3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        QStringList texts;
        for (const filter_detail::Tok& t : filter_detail::tokenize(QString::fromUtf8(row.query))) {
            texts << (t.kind == filter_detail::T::Atom
                          ? QStringLiteral("%1@%2-%3").arg(t.text).arg(t.start).arg(t.end)
                          : t.text);
        }
        EXPECT_EQ(texts, row.texts);
    }
}

// An empty query points at 0 to 0, and one that ends too soon points at its last token. An open
// quote is marked from the quote to the end of the query. Two conditions side by side are reported
// differently by place: at the top level the second one is marked, but in "p1 & (today (p2))" the
// outer bracket is reported as not closed.
TEST(Filter, GrammarErrorsPointAtTheirToken) {
    expectErrors(fixtureEnv(),
                 {
                     {"", "Type a query, for example \"today & p1\".", 0, 0},
                     {"   \t\n", "Type a query, for example \"today & p1\".", 0, 0},
                     {"\"\"", "Type a query, for example \"today & p1\".", 0, 0},
                     {"today & \"p1", "A quote is not closed.", 8, 11},
                     {"today)", "There is a \")\" without a matching \"(\".", 5, 6},
                     {"today (p1)", "Use & or | between conditions.", 6, 7},
                     {"today!p1", "Use & or | between conditions.", 5, 6},
                     {"today ,", "Add a query after the comma.", 6, 7},
                     {",today", "Expected a condition here.", 0, 1},
                     {"today & | p1", "Expected a condition here.", 8, 9},
                     {"today & !", "\"!\" needs a condition after it.", 8, 9},
                     {"!!", "\"!\" needs a condition after it.", 1, 2},
                     {"today &", "The query ends too soon; add a condition.", 6, 7},
                     {"(", "The query ends too soon; add a condition.", 0, 1},
                     {"() | p1", "Nothing between the brackets.", 1, 2},
                     {"(today | p1", "Missing \")\" to close this bracket.", 0, 1},
                     {"p1 & (today (p2))", "Missing \")\" to close this bracket.", 5, 6},
                     {"(today, p1)", "A comma starts a new list; it cannot go inside brackets.", 6, 7},
                 });
}

// The span covers the whole atom without the spaces around it: "##No*pe" in the second row runs
// from 6 to 13. Project, label and section names are quoted as typed, while unknown words and
// dates are quoted in lower case. Spaces do not split an atom, so "today p1" is one unknown phrase
// and not two conditions. A double space also keeps "No  Date" from being read as "no date".
TEST(Filter, AtomErrorsAndHintsPointAtTheAtom) {
    expectErrors(
        fixtureEnv(),
        {
            {"#Nope", "No project matches \"Nope\".", 0, 5},
            {"p1 &  ##No*pe  | p2", "No project matches \"No*pe\".", 6, 13},
            {"%", "Type a label name after %.", 0, 1},
            {"p1 & @", "Type a label name after @.", 5, 6},
            {"/", "Type a section name after /.", 0, 1},
            {"/Nope", "No section matches \"Nope\".", 0, 5},
            {"p5", "Priorities are p1, p2, p3 and p4.", 0, 2},
            {"P12", "Priorities are p1, p2, p3 and p4.", 0, 3},
            {"No  Date",
             "I do not understand \"no  date\". Try \"today\", \"p1\", \"#Project\", \"%label\" or "
             "\"search: words\".",
             0, 8},
            {"today p1",
             "I do not understand \"today p1\". Try \"today\", \"p1\", \"#Project\", \"%label\" or "
             "\"search: words\".",
             0, 8},
            {"due today", "Add \"before:\" or \"after:\" and a date, for example \"due before: tomorrow\".",
             0, 9},
            {"created", "Add \"before:\" or \"after:\" and a date, for example \"due before: tomorrow\".", 0,
             7},
            {"assigned to:",
             "Try \"assigned to: me\", \"assigned to: others\", \"assigned by: me\", \"assigned\" or "
             "\"!assigned\".",
             0, 12},
            {"assigned to: carol", "Nobody you share a project with matches \"carol\".", 0, 18},
            // After "by", "others" is a name like any other.
            {"assigned by: others", "Nobody you share a project with matches \"others\".", 0, 19},
            {"due before: Blah ", "I could not read the date \"blah\".", 0, 16},
            {"created: next", "I could not read the date \"next\".", 0, 13},
            {"due after: tomorrow at noon", "I could not read the date \"tomorrow at noon\".", 0, 27},
            {"search:", "Type what to search for after \"search:\".", 0, 7},
            {"p1 | search:   ", "Type what to search for after \"search:\".", 5, 12},
        });
}

// No time is measured here. Code that recurses too deeply or backtracks too much would show up as
// a crash or as a test that hardly ends.
TEST(Filter, HostileQueriesFailCleanly) {
    const FilterEnv env = fixtureEnv();
    // Deep brackets are refused before they exhaust the stack.
    const QString deep = QString(5000, u'(') + QStringLiteral("today") + QString(5000, u')');
    try {
        (void)parseFilter(deep, env);
        ADD_FAILURE() << "compiled";
    } catch (const FilterException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Too many brackets inside each other."));
        // Positions count from zero, so the first hundred brackets are accepted and the next one
        // is refused and marked.
        EXPECT_EQ(e.start(), 100);
        EXPECT_EQ(e.end(), 101);
    }
    // Long chains compile and evaluate without deep recursion.
    QStringList atoms;
    for (int i = 0; i < 20000; ++i) {
        atoms << QStringLiteral("p2");
    }
    const QList<FilterTask> tasks = fixtureTasks();
    EXPECT_EQ(matching(parseFilter(atoms.join(QStringLiteral(" | ")), env), tasks), QStringLiteral("B"));
    // An odd number of "!" comes to a single one, so the result is each task except B. An even
    // number would give B and could hide a parser that drops them all.
    EXPECT_EQ(matching(parseFilter(QString(20001, u'!') + QStringLiteral("p2"), env), tasks),
              QStringLiteral("A C D E F G H"));
    // A long atom of white space and no search prefix is scanned once.
    EXPECT_FALSE(looksLikeFilter(QString(200000, QChar(0xA0)) + u'x', env));
    // Backtracking-prone patterns stay quick and exact.
    FilterEnv many = env;
    many.projects.append({QStringLiteral("long"), QString(300, u'a'), std::nullopt});
    // No project name ends in "b" yet, and a project pattern that finds nothing is an error. Once
    // "longer" is added below, the same query compiles.
    EXPECT_THROW((void)parseFilter(QStringLiteral("#*a*a*a*a*a*a*a*a*a*a*a*b"), many), FilterException);
    many.projects.append({QStringLiteral("longer"), QString(300, u'a') + u'b', std::nullopt});
    FilterTask inLonger = task("L", "longer");
    EXPECT_TRUE(parseFilter(QStringLiteral("#*a*a*a*a*a*a*a*a*a*a*a*b"), many).matches(inLonger));
    FilterTask labelled = task("L", "h");
    labelled.labels = {QString(300, u'a')};
    // Labels are not checked against a known list, so this compiles and just fails to match. The
    // next pattern differs only in its last letter and must match the same label.
    EXPECT_FALSE(parseFilter(QStringLiteral("%*a*a*a*a*a*a*a*a*a*a*a*b"), env).matches(labelled));
    EXPECT_TRUE(parseFilter(QStringLiteral("%*a*a*a*a*a*a*a*a*a*a*a*a"), env).matches(labelled));
}

// The answer depends on the environment as well as on the grammar: "#Work" names a project that
// exists, "#Nowhere" does not. Plain words and an empty text are refused without an exception
// reaching the caller.
TEST(Filter, LooksLikeFilter) {
    const FilterEnv env = fixtureEnv();
    EXPECT_TRUE(looksLikeFilter(QStringLiteral("today & p1"), env));
    EXPECT_TRUE(looksLikeFilter(QStringLiteral("#Work"), env));
    EXPECT_FALSE(looksLikeFilter(QStringLiteral("buy milk"), env));
    EXPECT_FALSE(looksLikeFilter(QStringLiteral("#Nowhere"), env));
    EXPECT_FALSE(looksLikeFilter(QString(), env));
}

// With no user id, "me" is still valid but matches nobody, not even tasks without an assignee.
// "others" then means anyone at all, so E joins F.
TEST(Filter, AssignmentsWithoutAUser) {
    FilterEnv env = fixtureEnv();
    env.myUserId.reset();
    expectMatches(env, fixtureTasks(),
                  {
                      {"assigned to: me", ""},
                      {"assigned by: me", ""},
                      {"assigned to: others", "E F"},
                  });
}

// 8 March 2026 is a Sunday. By default the next week begins on Monday the 9th, so the task falls
// before it. With weekStart at 7 the next week begins on that Sunday itself, and "before" excludes
// it. The environment is read when a query is compiled, so the second call takes up the change.
TEST(Filter, WeekStartReachesDateOperands) {
    FilterEnv env = fixtureEnv();
    FilterTask sunday = task("S", "h");
    sunday.dueDate = QStringLiteral("2026-03-08");
    const QList<FilterTask> tasks{sunday};
    expectMatches(env, tasks, {{"due before: next week", "S"}});
    env.weekStart = 7;
    expectMatches(env, tasks, {{"due before: next week", ""}});
}

TEST(Filter, UnreadableDueDatesAreNeverOverdue) {
    const FilterEnv env = fixtureEnv();
    QList<FilterTask> tasks;
    for (const char* due : {"2026-02-30", "2026-3-1", "", "2025-13-01", "2026-03-04x", "0000-01-01",
                            "2020-01-01 ", "２０２０-01-01", "2020/01/01", "2020-01-01"}) {
        // The due text is also the title, so the result names any text wrongly accepted. The one
        // with a trailing space would appear as a second "2020-01-01", because matching keeps only
        // the part before the space.
        FilterTask t = task(due, "h");
        t.dueDate = QString::fromUtf8(due);
        tasks << t;
    }
    EXPECT_EQ(matching(parseFilter(QStringLiteral("overdue"), env), tasks), QStringLiteral("2020-01-01"));
}

// Day words step by calendar days, also across the daylight-saving changes.
TEST(Filter, DayWordsCountCalendarDaysAcrossDaylightSaving) {
    // Set before the fixture is built, so that its local times and the compiled filters use the
    // same zone.
    test::ScopedTimeZone zone("Europe/Berlin");
    FilterEnv env = fixtureEnv();
    auto dueOn = [](const char* date, const char* time = nullptr) {
        FilterTask t = task(date, "h");
        t.dueDate = QString::fromUtf8(date);
        if (time) {
            t.dueTime = QString::fromUtf8(time);
        }
        return t;
    };
    auto createdOn = [](const char* name, QDate date) {
        FilterTask t = task(name, "h");
        // Noon is far enough from midnight that a clock change of one hour cannot move the task to
        // another date.
        t.createdAt = test::local(date.year(), date.month(), date.day(), 12, 0);
        return t;
    };

    // 25 October 2026 has 25 hours: its midnight plus 24 hours is still the 25th.
    env.now = test::local(2026, 10, 25, 10, 0);
    // "7 days" counted from 25 October ends on the 31st, so 1 November is the first day left out.
    expectMatches(env, {dueOn("2026-10-25"), dueOn("2026-10-26"), dueOn("2026-10-31"), dueOn("2026-11-01")},
                  {{"tomorrow", "2026-10-26"}, {"7 days", "2026-10-25 2026-10-26 2026-10-31"}});

    // 29 March 2026 has 23 hours: the midnight after it minus 24 hours is the 28th.
    env.now = test::local(2026, 3, 30, 10, 0);
    expectMatches(
        env,
        {createdOn("28th", QDate(2026, 3, 28)), createdOn("29th", QDate(2026, 3, 29)),
         createdOn("27th", QDate(2026, 3, 27))},
        {{"created: yesterday", "29th"}, {"created: 1 day ago", "29th"}, {"created: -3 days", "27th"}});

    // In the spring gap 02:30 falls due at 03:30, so at 03:10 it is not overdue yet.
    env.now = test::local(2026, 3, 29, 3, 10);
    // Two tasks have the title "2026-03-29", but the expected text holds it once. That one is the
    // task due at 01:59; if the one at 02:30 also matched, the title would appear twice.
    expectMatches(env,
                  {dueOn("2026-03-29", "02:30"), dueOn("2026-03-29", "01:59"), dueOn("2026-03-28", "23:00")},
                  {{"overdue", "2026-03-29 2026-03-28"}});
}

TEST(Filter, CreatedComparesTheLocalCalendarDate) {
    test::ScopedTimeZone zone("Europe/Berlin");
    FilterEnv env = fixtureEnv();
    // 23:30 UTC is 00:30 of the next day in Berlin.
    FilterTask today = task("Today", "h");
    // Berlin is one hour ahead of UTC in March. Compared by its UTC date this task would count as
    // created yesterday, and the second one, created at 00:30 on the 6th in local time, would
    // count as created today.
    today.createdAt = QDateTime(QDate(2026, 3, 4), QTime(23, 30), Qt::UTC);
    FilterTask tomorrow = task("Tomorrow", "h");
    tomorrow.createdAt = QDateTime(QDate(2026, 3, 5), QTime(23, 30), Qt::UTC);
    expectMatches(
        env, {today, tomorrow},
        {{"created: today", "Today"}, {"created: yesterday", ""}, {"created after: today", "Tomorrow"}});
}

// "overdue" works out yesterday and today once per compilation; it must agree with the
// exact due moment for every due time, also on the days the clocks change.
TEST(Filter, OverdueAgreesWithTheDueMomentAtEveryMinute) {
    test::ScopedTimeZone zone("Europe/Berlin");
    // These moments sit where a shortcut could go wrong: midnight, the last second of a day,
    // fractions of a second and the clock changes. On 25 October the local time 02:30 occurs
    // twice, at 00:30 and 01:30 UTC. Both are therefore built from seconds since the epoch, which
    // tell them apart where a local time could not.
    const QDateTime nows[] = {
        test::local(2026, 3, 5, 10, 0),
        test::local(2026, 3, 5, 10, 0, 30).addMSecs(500),
        test::local(2026, 3, 5, 0, 0),
        test::local(2026, 3, 5, 23, 59, 59),
        test::local(2026, 3, 5, 23, 59, 59).addMSecs(500),
        test::local(2026, 3, 29, 3, 10), // after the spring gap
        test::local(2026, 3, 30, 0, 30), // the day after it
        QDateTime::fromSecsSinceEpoch(
            QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toSecsSinceEpoch()),
        QDateTime::fromSecsSinceEpoch(
            QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC).toSecsSinceEpoch()),
        test::local(2026, 10, 26, 1, 0),
        // A moment given in UTC still falls due by the local calendar: 00:30 on the 6th here.
        QDateTime(QDate(2026, 3, 5), QTime(23, 30), Qt::UTC),
        QDateTime(QDate(2026, 3, 6), QTime(0, 30), Qt::UTC),
    };
    for (const QDateTime& now : nows) {
        SCOPED_TRACE(now.toString(Qt::ISODateWithMs).toStdString());
        FilterEnv env;
        env.now = now;
        const CompiledFilter overdue = parseFilter(QStringLiteral("overdue"), env);
        // The conversion matters for the moments given in UTC: 23:30 on 5 March is already the 6th
        // in Berlin, and the days below must be centred on that date.
        const QDate today = now.toLocalTime().date();
        for (const QDate& day : {today.addDays(-2), today.addDays(-1), today, today.addDays(1)}) {
            // No time and two texts that are not in the plain "HH:MM" range come first, then all
            // 1440 minutes of a day. With four days and twelve moments this makes 12 * 4 * 1443 =
            // 69264 combinations.
            QList<std::optional<QString>> times{std::nullopt, QStringLiteral("9:00"),
                                                QStringLiteral("24:00")};
            for (int minute = 0; minute < 1440; ++minute) {
                times << QStringLiteral("%1:%2")
                             .arg(minute / 60, 2, 10, QChar(u'0'))
                             .arg(minute % 60, 2, 10, QChar(u'0'));
            }
            for (const std::optional<QString>& time : times) {
                FilterTask t;
                t.dueDate = formatDate(day);
                t.dueTime = time;
                // isOverdue serves as the reference, and the three ways of matching must each
                // agree with it.
                const bool expected = isOverdue(t.dueDate, t.dueTime, now);
                if (overdue.matches(t) != expected || matchesByFacts(overdue, t, env) != expected ||
                    (verdictsByFacts(overdue, {t}, env)[0] != 0) != expected) {
                    ADD_FAILURE() << "due " << t.dueDate->toStdString() << " "
                                  << time.value_or("-").toStdString() << ": expected " << expected;
                    // Leaves the times of this day after the first mismatch, so that one wrong
                    // boundary does not print hundreds of failures.
                    break;
                }
            }
        }
    }
}

// Over compact facts a filter gives what it gives over the texts, also for texts that are no
// real date or time, for a project the environment does not hold and on the near days.
TEST(Filter, FactsGiveTheVerdictsOfTheTexts) {
    const FilterEnv env = fixtureEnv();
    const QList<std::optional<QString>> days{std::nullopt,
                                             QStringLiteral("2026-03-05"),
                                             QStringLiteral("2026-03-04"),
                                             QStringLiteral("2026-03-06"),
                                             QStringLiteral("2026-03-01"),
                                             QStringLiteral("2026-02-30"),
                                             QStringLiteral("2026-3-5"),
                                             QStringLiteral("2026-03-05x"),
                                             QStringLiteral(""),
                                             QStringLiteral("0999-01-01"),
                                             QStringLiteral("2026-03-0")};
    const QList<std::optional<QString>> times{std::nullopt,
                                              QStringLiteral("09:00"),
                                              QStringLiteral("9:00"),
                                              QStringLiteral("24:00"),
                                              QStringLiteral("18:00"),
                                              QStringLiteral("10:00")};
    QList<FilterTask> tasks;
    // Four projects, eleven days and six times give 264 tasks. "gone" is not in the environment,
    // so its facts carry place -1.
    for (const char* project : {"w", "wm", "h", "gone"})
        for (const auto& day : days)
            for (const auto& time : times) {
                FilterTask t = task("T", project);
                t.dueDate = day;
                t.dueTime = time;
                // Runs through 1, 2, 3, 4 and starts over as the list grows: the first task gets
                // 1, the fourth 4 and the fifth 1 again.
                t.priority = int(tasks.size() % 4) + 1;
                tasks << t;
            }
    // Most of these queries need only what the facts hold: project, due date, time and priority.
    // "search: T" and "recurring" ask for more, so they check that the filter also consults the
    // task's other fields when facts are present.
    for (const char* query :
         {"today", "tomorrow", "overdue", "7 days", "1 day", "due before: 2026-03-06",
          "due after: 2026-03-04", "date before: tomorrow", "#Work", "##Work", "shared", "p1", "no priority",
          "no date", "no time", "(today | overdue) & #Work", "!overdue & ##Work, p2 & 3 days",
          "tomorrow | search: T", "!(recurring | #Work) & today"}) {
        SCOPED_TRACE(query);
        const CompiledFilter filter = parseFilter(QString::fromUtf8(query), env);
        // The list three times over, so that its verdicts come in several runs of facts.
        const QList<FilterTask> list = tasks + tasks + tasks;
        const std::vector<char> verdicts = verdictsByFacts(filter, list, env);
        int agree = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const FilterTask& t = list[i];
            // The verdict over the texts is the reference for both comparisons below. This test
            // checks agreement only; whether the verdicts are right is checked by the tables
            // above.
            const bool byText = filter.matches(t);
            EXPECT_EQ(matchesByFacts(filter, t, env), byText)
                << t.projectId.toStdString() << " " << t.dueDate.value_or("-").toStdString() << " "
                << t.dueTime.value_or("-").toStdString();
            EXPECT_EQ(verdicts[size_t(i)] != 0, byText)
                << "in the list: " << i << " " << t.projectId.toStdString() << " "
                << t.dueDate.value_or("-").toStdString() << " " << t.dueTime.value_or("-").toStdString();
            agree += byText ? 1 : 0;
        }
        // Guards against an empty success: if a query matched nothing, all the verdicts could
        // agree while proving little.
        EXPECT_GT(agree, 0); // each query matches some of them
    }
    // Facts made against the projects in another order are told apart.
    FilterEnv reordered = env;
    // After the swap the project "w" has index 1 and no longer 0, so old facts would point at the
    // wrong project. The stamp must therefore depend on the order, and a compiled filter carries
    // the stamp of the projects it was compiled against.
    std::swap(reordered.projects[0], reordered.projects[1]);
    EXPECT_NE(projectsStamp(reordered.projects), projectsStamp(env.projects));
    EXPECT_EQ(parseFilter(QStringLiteral("#Work"), env).projectsStamp, projectsStamp(env.projects));
}
