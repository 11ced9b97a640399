/*
 * Checks the search index, the filter mode of its queries and the list of recent searches. An
 * index is built from tasks, labels, links, projects and sections, and a query is answered either
 * as words or as a filter over those tasks. The longest test feeds one index a chain of changed
 * task lists and compares it after each step with an index built anew. The recent search tests
 * call free functions and need no index.
 */
#include "ui/screens/search_logic.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The default priority is 4, so the p1 queries find only the tasks that are given priority 1.
Task make(const QString& id, const QString& title, const QString& description = {}, int priority = 4,
          const QString& project = QStringLiteral("inbox"), const std::optional<QString>& section = {}) {
    Task t{};
    t.id = id;
    t.title = title;
    t.description = description;
    t.priority = priority;
    t.projectId = project;
    t.sectionId = section;
    t.createdAt = local(2026, 1, 1);
    return t;
}

// Works for Label, Project and Section alike, since it needs only an id and a name; other fields
// keep their value-initialized state.
template <class T> T named(const QString& id, const QString& name) {
    T row{};
    row.id = id;
    row.name = name;
    return row;
}

QStringList idsOf(const TaskList& tasks) {
    QStringList out;
    for (const Task& t : tasks)
        out.append(t.id);
    return out;
}

// Holds four tasks whose texts overlap just enough to tell the sources of a match apart. "Garden"
// reaches t4 only through its label link, and "Office" and "Finance" reach t3 only through its
// project and section.
class SearchLogic : public ::testing::Test {
protected:
    SearchLogic() {
        const TaskList tasks{
            make("t1", "Buy Milk", "from the corner SHOP"),
            make("t2", "Shop opening hours", "", 1),
            make("t3", "Call the bank", "", 1, "work", QStringLiteral("s1")),
            make("t4", "Water plants"),
        };
        TaskLabel link{};
        link.taskId = QStringLiteral("t4");
        link.labelId = QStringLiteral("l1");
        Project inbox = named<Project>("inbox", "Inbox");
        Project work = named<Project>("work", "Office");
        Section s1 = named<Section>("s1", "Finance");
        s1.projectId = QStringLiteral("work");
        m_index = SearchIndex(tasks, {named<Label>("l1", "Garden")}, {link}, {inbox, work}, {s1});
        m_env.now = local(2026, 3, 10, 12, 0);
        // The filter parser takes its names from the environment, not from the index, so the
        // projects and the section are listed here again for queries such as "#Office".
        m_env.projects = {{"inbox", "Inbox", std::nullopt}, {"work", "Office", std::nullopt}};
        m_env.sections = {{"s1", "Finance"}};
    }
    SearchIndex m_index;
    FilterEnv m_env;
};

} // namespace

TEST_F(SearchLogic, WordsAndFilters) {
    struct Case {
        const char* name;
        QString query;
        QSet<QString> comments;
        bool filterMode;
        QStringList matches;
    };
    // In the first row t1 has "Milk" in its title and "SHOP" in its description, while t2 has only
    // "Shop" and stays out, so every word must match. "corner" finds t1 by text and t4 by its
    // comment. "p1 &" does not parse as a filter, and as words it matches no task.
    const Case cases[] = {
        {"two words across title and description, any order and case", "shop milk", {}, false, {"t1"}},
        {"one word in several tasks", "SHOP", {}, false, {"t1", "t2"}},
        {"label, project and section names", "garden", {}, false, {"t4"}},
        {"project name", "office finance", {}, false, {"t3"}},
        {"a comment match adds its task", "corner", {"t4"}, false, {"t1", "t4"}},
        {"no word matches and no comment", "bread", {}, false, {}},
        {"filter query", "p1", {}, true, {"t2", "t3"}},
        {"filter ignores comment matches", "p1", {"t4"}, true, {"t2", "t3"}},
        {"filter with a project", "p1 & #Office", {}, true, {"t3"}},
        {"filter with no match", "p3", {}, true, {}},
        {"bad filter falls back to words", "p1 &", {}, false, {}},
        {"runs of white space split words", "water \t  plants", {}, false, {"t4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchResult r = m_index.search(c.query, m_env, c.comments);
        EXPECT_EQ(r.filterMode, c.filterMode);
        EXPECT_EQ(idsOf(r.matches), c.matches);
    }
}

// An index that follows deliveries answers as one built from scratch over the same list.
TEST_F(SearchLogic, AnUpdatedIndexAnswersAsANewOne) {
    const TaskList first{
        make("t1", "Buy Milk", "from the corner SHOP"),
        make("t2", "Shop opening hours", "", 1),
        make("t3", "Call the bank", "", 1, "work", QStringLiteral("s1")),
        make("t4", "Water plants"),
    };
    TaskLabel link{};
    link.taskId = QStringLiteral("t4");
    link.labelId = QStringLiteral("l1");
    // Labels, links, projects and sections stay fixed through all steps; only the task list is
    // passed to update.
    const QList<Label> labels{named<Label>("l1", "Garden")};
    Project inbox = named<Project>("inbox", "Inbox");
    Project work = named<Project>("work", "Office");
    Section s1 = named<Section>("s1", "Finance");
    s1.projectId = QStringLiteral("work");
    SearchIndex index(first, labels, {link}, {inbox, work}, {s1});

    // Each step keeps the rows it does not change, as a patched delivery does.
    // A step that replaces rows in place names them, and matching only those again gives
    // what matching every row gives.
    struct Step {
        const char* name;
        std::function<TaskList(const TaskList&)> next;
        // Holds the positions whose rows changed in place. An empty list means nothing changed,
        // while nullopt means that old positions no longer fit the list and a full match is
        // needed.
        std::optional<QList<qsizetype>> replaced;
    };
    // The steps build on each other, each taking the list the last one left. After the first, t2
    // matches "milk" and still not "plants"; after the second, t1 has lost both "milk" and "shop"
    // but now matches "p1".
    const Step steps[] = {
        {"a title written",
         [](const TaskList& l) {
             TaskList out = l;
             out.replace(1, make("t2", "Milk bar opening hours", "", 1));
             return out;
         },
         QList<qsizetype>{1}},
        {"a title and a priority written",
         [](const TaskList& l) {
             TaskList out = l;
             out.replace(0, make("t1", "Buy bread", "", 1));
             out.replace(3, make("t4", "Water the milk plants"));
             return out;
         },
         QList<qsizetype>{0, 3}},
        {"the same list again", [](const TaskList& l) { return l; }, QList<qsizetype>{}},
        {"a task added and one removed",
         [](const TaskList& l) {
             // One row goes and one comes, so the size stays four although every position has
             // shifted. Comparing sizes alone would miss this change.
             TaskList out = l;
             out.removeAt(0);
             out.append(make("t5", "shop for plants", "", 2, "work"));
             return out;
         },
         std::nullopt},
        {"rows reordered",
         [](const TaskList& l) {
             // The order t2, t3, t4, t5 becomes t5, t4, t3, t2, which the checks after the loop
             // rely on.
             TaskList out;
             for (qsizetype i = l.size() - 1; i >= 0; --i)
                 out.append(l.row(i));
             return out;
         },
         std::nullopt},
    };
    const QString queries[] = {QStringLiteral("shop"),   QStringLiteral("milk"), QStringLiteral("plants"),
                               QStringLiteral("office"), QStringLiteral("p1"),   QStringLiteral("garden")};
    TaskList tasks = first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Matches must be taken before update, since they stand for results of the old list that
        // rematch then patches.
        QList<SearchMatches> before;
        for (const QString& query : queries)
            before.append(index.match(query, m_env));
        tasks = step.next(tasks);
        const std::optional<QList<qsizetype>> replaced = index.update(tasks);
        EXPECT_EQ(replaced, step.replaced);
        const SearchIndex fresh(tasks, labels, {link}, {inbox, work}, {s1});
        for (qsizetype q = 0; q < qsizetype(std::size(queries)); ++q) {
            const QString& query = queries[q];
            SCOPED_TRACE(query.toStdString());
            if (replaced) {
                // Works on a copy of the old matches and hands over only the replaced positions.
                // For the unchanged list none are handed over, so the old positions must already
                // equal the fresh ones.
                SearchMatches patched = before[q];
                ASSERT_TRUE(index.rematch(patched, query, m_env, *replaced));
                EXPECT_EQ(patched.positions, fresh.match(query, m_env).positions);
            }
            // t3 stays in the list through every step, so the comment can add it to the word
            // queries; for the filter "p1" both indexes must ignore the comment set equally.
            const QSet<QString> comments{QStringLiteral("t3")};
            const SearchResult got = index.search(query, m_env, comments);
            const SearchResult want = fresh.search(query, m_env, comments);
            EXPECT_EQ(got.filterMode, want.filterMode);
            EXPECT_EQ(idsOf(got.matches), idsOf(want.matches));
            // The results share the delivered rows rather than copies of them.
            for (const Shared<Task>& row : got.matches.rows())
                EXPECT_TRUE(std::any_of(tasks.rows().begin(), tasks.rows().end(),
                                        [&](const Shared<Task>& t) { return t.sameRow(row); }));
        }
    }

    // A late comment answer joins the matches in list order.
    const SearchMatches matched = index.match(QStringLiteral("plants"), m_env);
    EXPECT_EQ(idsOf(index.result(matched, {}).matches), (QStringList{"t5", "t4"}));
    // t3 follows t4 because that is its place in the reversed list, not because it came late. The
    // id "gone" belongs to no task and is dropped.
    EXPECT_EQ(idsOf(index.result(matched, {"t3", "gone"}).matches), (QStringList{"t5", "t4", "t3"}));
}

TEST(SearchRecent, RememberMovesToFrontAndKeepsEight) {
    // The entry is trimmed before it is compared, so "  b " moves the existing "b" to the front
    // instead of adding a second one. A blank entry leaves the list as it was.
    EXPECT_EQ(rememberSearch({"a", "b", "c"}, "  b "), QStringList({"b", "a", "c"}));
    EXPECT_EQ(rememberSearch({"a"}, "A"), QStringList({"A", "a"})) << "comparison is case-sensitive";
    EXPECT_EQ(rememberSearch({"a"}, "   "), QStringList({"a"}));
    const QStringList eight{"1", "2", "3", "4", "5", "6", "7", "8"};
    // A ninth entry pushes out the oldest, "8". Remembering "8" itself only moves it, so nothing
    // is lost.
    EXPECT_EQ(rememberSearch(eight, "9"), QStringList({"9", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(rememberSearch(eight, "8"), QStringList({"8", "1", "2", "3", "4", "5", "6", "7"}));
}

TEST(SearchRecent, StoredFormReadsOnlyAListOfStrings) {
    struct Case {
        std::optional<QString> stored;
        QStringList read;
    };
    // One element that is not a string rejects the whole list: ["ok", 3] reads as empty, not as
    // "ok". Missing text, broken JSON and JSON of another shape read as empty too.
    const Case cases[] = {
        {std::nullopt, {}}, {R"(["p1 & today","milk"])", {"p1 & today", "milk"}},
        {"[]", {}},         {"not json", {}},
        {R"({"a":1})", {}}, {R"(["ok", 3])", {}},
        {"\"text\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>").toStdString());
        EXPECT_EQ(parseRecentSearches(c.stored), c.read);
    }
    // Quotes, backslashes and letters outside ASCII must survive writing and reading back.
    const QStringList list{"quote \" and \\ slash", "ünï"};
    EXPECT_EQ(parseRecentSearches(writeRecentSearches(list)), list);
}

TEST(SearchRecent, MatchCountPlural) {
    // Only a count of one takes the singular; zero is plural.
    EXPECT_EQ(filterMatchesText(0), "Showing a filter: 0 matches");
    EXPECT_EQ(filterMatchesText(1), "Showing a filter: 1 match");
    EXPECT_EQ(filterMatchesText(2), "Showing a filter: 2 matches");
}
