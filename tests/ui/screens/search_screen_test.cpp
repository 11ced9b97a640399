/*
 * Drives a SearchScreen on a test window's navigation stack with typed text, clicks and repository
 * writes, then checks the listed titles, messages and recent searches. Tasks and settings are
 * written first, the screen is pushed next, and the checks mostly poll, because results, comment
 * matches and stored settings arrive some time after the input that caused them. Two of the tests
 * open a second screen with the same query on top of the first and take its list as the expected
 * one, so they hold no titles of their own.
 */
#include "ui/screens/search_screen.h"

#include "screen_fixture.h"
#include "ui/kit/nav_stack.h"
#include "ui/views/entry_list.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class SearchScreenTest : public ScreenTest {
protected:
    SearchScreen* open() {
        auto* s = qobject_cast<SearchScreen*>(
            m_window->stack().push([](QWidget* parent) { return new SearchScreen(parent); }));
        settle(50);
        return s;
    }
    // Entries that are not tasks are passed over, so the line shown above a filter's results does
    // not appear here. Tests that care about that line compare entryCount() as well.
    QStringList titles(SearchScreen* s) {
        QStringList out;
        for (int i = 0; i < s->results()->entryCount(); ++i) {
            if (const auto* t = std::get_if<TaskEntry>(&s->results()->entry(i)))
                out.append(t->row.task->title);
        }
        return out;
    }
    // Sends a key event per character after clearing, so the screen passes through an empty query
    // and each prefix on the way to the full text. Tests that want a single change call setText()
    // instead.
    void type(SearchScreen* s, const QString& text) {
        s->field()->clear();
        QTest::keyClicks(s->field(), text);
    }
    // A missing setting reads as an empty string, which a polling caller can compare like any
    // other value.
    QString storedRecent() { return awaitUi(m_repo->getSetting("recentSearches")).value_or(""); }
};

} // namespace

TEST_F(SearchScreenTest, WordsFiltersAndCompletedTasks) {
    ScopedClock clock(local(2026, 3, 10, 12, 0));
    // The word "milk" is spread on purpose: in a description here, in the title of a completed
    // task, and in a comment on "Groceries". A match on one task therefore shows which source was
    // searched.
    NewTask urgent;
    urgent.priority = 1;
    urgent.description = "Ask about the Milk delivery";
    addTask("Call the dairy", urgent);
    const QString done = addTask("Buy milk");
    awaitUi(m_repo->completeTask(done));
    const QString commented = addTask("Groceries");
    awaitUi(m_repo->addComment(commented, "don't forget the oat milk"));

    SearchScreen* s = open();
    EXPECT_EQ(QApplication::focusWidget(), s->field());
    EXPECT_NE(findNamed(m_window.get(),
                        "Search titles, descriptions, comments, projects, sections and labels. "
                        "Filters work here too: p1, #Work, %label, overdue, no date, search: words."),
              nullptr);

    // Both words must match, but they may sit in different fields and case is ignored: "dairy" is
    // in the title and "Milk" in the description.
    type(s, "milk dairy");
    ASSERT_TRUE(waitUntil([&] { return titles(s) == QStringList({"Call the dairy"}); }));
    type(s, "oat milk");
    ASSERT_TRUE(waitUntil([&] { return titles(s) == QStringList({"Groceries"}); }));
    // "forget" occurs in a comment on one task and "dairy" in the title of another. No task has
    // both, so a comment holding just one of the words must not bring its task in.
    type(s, "forget dairy");
    ASSERT_TRUE(waitUntil([&] { return s->commentMatches().isEmpty() && titles(s).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return findNamed(m_window.get(), "No matches") != nullptr; }));

    type(s, "milk");
    ASSERT_TRUE(waitUntil([&] { return titles(s) == QStringList({"Call the dairy", "Groceries"}); }));
    // The button renames itself when clicked, so the way back is found under "Hide completed
    // tasks".
    ASSERT_TRUE(clickButton(m_window.get(), "Include completed tasks"));
    ASSERT_TRUE(waitUntil([&] { return titles(s).contains("Buy milk"); }));
    EXPECT_NE(findNamed(m_window.get(), "Hide completed tasks"), nullptr);
    ASSERT_TRUE(clickButton(m_window.get(), "Hide completed tasks"));
    ASSERT_TRUE(waitUntil([&] { return !titles(s).contains("Buy milk"); }));

    // This text is read as a filter, not as a word, and finds the one task of priority 1. The
    // count line uses the singular for 1 and the plural for 0, as the "p2" step shows.
    type(s, "p1");
    ASSERT_TRUE(waitUntil([&] { return findNamed(m_window.get(), "Showing a filter: 1 match") != nullptr; }));
    EXPECT_EQ(titles(s), QStringList({"Call the dairy"}));
    type(s, "p2");
    ASSERT_TRUE(
        waitUntil([&] { return findNamed(m_window.get(), "Showing a filter: 0 matches") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return findNamed(m_window.get(), "No matches") != nullptr; }));

    // Spaces alone are no query: the recent searches and the hint again.
    type(s, "   ");
    // Checked without waiting: the query is trimmed to nothing and the hint is back as soon as the
    // keys are handled.
    EXPECT_EQ(s->query(), "");
    EXPECT_NE(findNamed(m_window.get(),
                        "Search titles, descriptions, comments, projects, sections and labels. "
                        "Filters work here too: p1, #Work, %label, overdue, no date, search: words."),
              nullptr);
}

TEST_F(SearchScreenTest, RecentSearches) {
    // The setting holds a JSON array of strings, newest first. It has to be written before the
    // screen opens, and the screen's list is then polled because it is filled in later.
    awaitUi(m_repo->setSetting("recentSearches", R"(["one","two","p1 & today"])"));
    SearchScreen* s = open();
    ASSERT_TRUE(waitUntil([&] { return s->recent() == QStringList({"one", "two", "p1 & today"}); }));
    EXPECT_NE(findNamed(m_window.get(), "Recent searches"), nullptr);
    // Shown as typed: no "&" taken as a mnemonic.
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("p1 & today"));

    // The text is trimmed before it is stored, and one already in the list moves to the front
    // instead of appearing twice: one, two, p1 & today becomes two, one, p1 & today.
    type(s, " two ");
    QTest::keyClick(s->field(), Qt::Key_Return);
    EXPECT_EQ(s->recent(), QStringList({"two", "one", "p1 & today"}));
    ASSERT_TRUE(waitUntil([&] { return storedRecent() == R"(["two","one","p1 & today"])"; }));

    // A tap fills the field without reordering.
    s->field()->clear();
    ASSERT_TRUE(clickButton(m_window.get(), "one"));
    EXPECT_EQ(s->field()->text(), "one");
    EXPECT_EQ(s->query(), "one");
    EXPECT_EQ(s->recent(), QStringList({"two", "one", "p1 & today"}));

    // Seven more searches on top of three would make ten, but the list keeps eight, so "one" and
    // "p1 & today" drop off the end and "two" is the oldest left.
    for (int i = 3; i <= 9; ++i) {
        type(s, QString::number(i));
        QTest::keyClick(s->field(), Qt::Key_Return);
    }
    EXPECT_EQ(s->recent(), QStringList({"9", "8", "7", "6", "5", "4", "3", "two"}));
    ASSERT_TRUE(waitUntil([&] { return parseRecentSearches(storedRecent()) == s->recent(); }));
}

TEST_F(SearchScreenTest, UnreadableRecentSearchesAreIgnored) {
    awaitUi(m_repo->setSetting("recentSearches", "not a list"));
    SearchScreen* s = open();
    // There is no event to wait for when the stored text is rejected, so the load gets a fixed
    // time. Checking at once would pass simply because nothing had been read yet.
    settle(100);
    EXPECT_TRUE(s->recent().isEmpty());
    EXPECT_EQ(findNamed(m_window.get(), "Recent searches"), nullptr);
}

TEST_F(SearchScreenTest, ANewerCommentSearchOvertakesASlowOne) {
    const QString alpha = addTask("First");
    const QString beta = addTask("Second");
    awaitUi(m_repo->addComment(alpha, "alpha note"));
    awaitUi(m_repo->addComment(beta, "beta note"));
    SearchScreen* s = open();
    s->field()->setText("beta");
    // Starts from a known, non-empty match, so that a kept result can be told from an empty or a
    // newer one further down.
    ASSERT_TRUE(waitUntil([&] { return s->commentMatches() == QSet<QString>{beta}; }));

    // The worker is busy, so both searches below wait; the older one finishes first.
    QFuture<void> busy = m_db->run([](Connection&) { QThread::msleep(300); });
    s->field()->setText("alpha");
    s->field()->setText("alpha note");
    s->field()->setText("note zzz");
    // Until the current search finishes, the last result taken stays in use.
    settle(50);
    EXPECT_EQ(s->commentMatches(), QSet<QString>{beta});
    // "note zzz" matches no comment and this text matches the one on "First", so the final set
    // shows which of the waiting searches was taken.
    s->field()->setText("alpha no");
    awaitUi(busy);
    ASSERT_TRUE(waitUntil([&] { return s->commentMatches() == QSet<QString>{alpha}; }));
    // Leaves time for an overtaken search to deliver its answer, which must not replace the
    // current one.
    settle(200);
    EXPECT_EQ(s->commentMatches(), QSet<QString>{alpha});
    EXPECT_EQ(titles(s), QStringList({"First"}));
}

// A write while results show reaches them as a fresh search would show it; the row with the
// keyboard's focus keeps it.
TEST_F(SearchScreenTest, WritesShowAsInAFreshSearch) {
    const QString run = addTask("Milk run");
    const QString buy = addTask("Buy milk");
    const QString call = addTask("Call mum");
    SearchScreen* s = open();
    struct Case {
        const char* name;
        QString query;
        QString id;
        TaskEdit edit;
    };
    // The cases share one screen and the same tasks, so their order matters. "Milk run" has become
    // "Bread run" by the time "bread" is searched, and the last case needs the priority set by the
    // one before it.
    const Case cases[] = {
        {"a title written, still matching", "milk", run, TaskEdit{.title = "Milk run today"}},
        {"a title written, no longer matching", "milk", run, TaskEdit{.title = "Bread run"}},
        {"a title written, now matching", "milk", call, TaskEdit{.title = "Call mum about milk"}},
        {"a description written, now matching", "bread", buy, TaskEdit{.description = "and bread"}},
        {"a filter's verdict changes", "p1", buy, TaskEdit{.priority = 1}},
        {"a filter's row written, still matching", "p1", buy, TaskEdit{.title = "Buy oat milk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (s->query() != c.query)
            type(s, c.query);
        // For the first "p1" case no task matches yet; the filter line alone makes the count
        // positive.
        ASSERT_TRUE(waitUntil([&] { return s->results()->entryCount() > 0; }));
        EntryList* list = s->results();
        // Negative when the task is not listed, as before the "bread" write and the first "p1"
        // write. There is then no focus to preserve and the check below is skipped.
        const int focused = list->indexOfTask(buy);
        if (focused >= 0)
            list->setFocusedRow(focused);
        awaitUi(m_repo->updateTask(c.id, c.edit));

        auto* fresh = qobject_cast<SearchScreen*>(
            m_window->stack().push([](QWidget* parent) { return new SearchScreen(parent); }));
        fresh->field()->setText(c.query);
        settle(50);
        ASSERT_TRUE(waitUntil([&] { return titles(s) == titles(fresh); }));
        EXPECT_EQ(list->entryCount(), fresh->results()->entryCount()); // the filter line too
        if (focused >= 0 && list->indexOfTask(buy) >= 0) {
            EXPECT_EQ(list->focusedTaskId(), buy);
        }
        // Puts the long-lived screen back on top, so that the next case types into it.
        m_window->stack().pop();
        settle(20);
    }
}

// A letter typed and erased again shows what the text matches then, not what it matched before
// the letter, when the tasks, the Catalog or the minute changed in between.
TEST_F(SearchScreenTest, AnErasedLetterMatchesAsAFreshSearch) {
    QDateTime now = local(2026, 3, 10, 11, 59);
    // The source reads the captured variable at each call, so a case moves the time just by
    // changing it.
    ScopedClock clock([&] { return now; });
    addTask("Fix #Home wiring");
    NewTask noon;
    noon.dueDate = "2026-03-10";
    // Due one minute after the starting time of 11:59. The last case adds 120 seconds, giving
    // 12:01, and the task becomes overdue without being written.
    noon.dueTime = "12:00";
    const QString milk = addTask("Buy milk", noon);
    const QString call = addTask("Call mum");
    SearchScreen* s = open();
    struct Case {
        const char* name;
        QString query;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"nothing changed", "milk", [] {}},
        {"a task now matching", "milk",
         [&] { awaitUi(m_repo->updateTask(call, TaskEdit{.title = "Call mum about milk"})); }},
        {"a task no longer matching", "milk",
         [&] { awaitUi(m_repo->updateTask(milk, TaskEdit{.title = "Buy bread"})); }},
        {"the text now reads as a filter", "#home", [&] { awaitUi(m_repo->createProject("Home")); }},
        {"the minute passed", "overdue", [&] { now = now.addSecs(120); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(s, c.query);
        settle(20);
        QTest::keyClick(s->field(), Qt::Key_X);
        settle(20);
        c.between();
        settle(50);
        // As the key leaves it, before any late answer matches again.
        QTest::keyClick(s->field(), Qt::Key_Backspace);
        ASSERT_EQ(s->query(), c.query);
        // Both values are copied before the fresh screen opens, because the wait that follows
        // would give the old screen time to catch up and hide a stale list.
        const QStringList shown = titles(s);
        const int entries = s->results()->entryCount();

        auto* fresh = qobject_cast<SearchScreen*>(
            m_window->stack().push([](QWidget* parent) { return new SearchScreen(parent); }));
        fresh->field()->setText(c.query);
        settle(50);
        EXPECT_EQ(shown, titles(fresh));
        EXPECT_EQ(entries, fresh->results()->entryCount()); // the filter line too
        m_window->stack().pop();
        settle(20);
    }
}
