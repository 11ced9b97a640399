/*
 * Completes, reopens and opens tasks through the functions the views call, then checks the stored
 * task, the questions asked and the message bar. Answers are queued in a FakePrompts before the
 * toggle, because toggle waits for the whole action, including any question it raises. Undo is
 * tested by clicking the bar's action, whose effect arrives later and is therefore polled for.
 */
#include "ui/views/task_actions.h"
#include "ui/views/task_tile.h"

#include "ui/kit/overlay_host.h"
#include "views_fixture.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

class ToggleTasks : public ViewsTest {
protected:
    // The task is looked up by id at each call, so a second toggle acts on the state the first one
    // left.
    void toggle(const QString& id) { await(toggleTask(&window(), task(id))); }
    // The open children come first: parentWith(1, 2) leaves Child 0 open and completes Child 1 and
    // Child 2. Ids are appended to m_children, so a test that calls this in a loop has to clear
    // the list before each call.
    QString parentWith(int openChildren, int doneChildren = 0, const QString& title = QStringLiteral("Parent")) {
        const QString parent = addTask(title);
        for (int i = 0; i < openChildren + doneChildren; ++i) {
            const QString child = addTask(QStringLiteral("Child %1").arg(i), NewTask{.parentId = parent});
            m_children.append(child);
            if (i >= openChildren)
                await(m_repo->completeTask(child));
        }
        return parent;
    }
    QStringList m_children;
};

// pick takes the position in the options list: 0 is Cancel, 1 completes the parent alone and 2
// completes the children with it. Dismissing the question has to change as little as Cancel does.
TEST_F(ToggleTasks, TheSubTaskQuestionDecidesWhatIsCompleted) {
    struct Case {
        const char* name;
        std::function<void(FakePrompts&)> answer;
        bool parentDone, childrenDone;
        QString message;
    };
    const Case cases[] = {
        {"Cancel", [](FakePrompts& p) { p.pick(0); }, false, false, QString()},
        {"dismissed", [](FakePrompts& p) { p.dismiss(); }, false, false, QString()},
        {"Only this task", [](FakePrompts& p) { p.pick(1); }, true, false, QStringLiteral("Task completed")},
        {"Complete all", [](FakePrompts& p) { p.pick(2); }, true, true, QStringLiteral("Task completed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, m_children[0] and [1] would still be the children of the first case.
        m_children.clear();
        // A message left by an earlier case would hide a wrong result in the cases that expect an
        // empty bar.
        window().host().hideBar();
        const QString parent = parentWith(2);
        FakePrompts prompts;
        c.answer(prompts);
        toggle(parent);
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("Complete sub-tasks too?"));
        EXPECT_EQ(prompts.asked()[0].message, QStringLiteral("\"Parent\" has 2 open sub-tasks."));
        EXPECT_EQ(prompts.asked()[0].options, QStringList({"Cancel", "Only this task", "Complete all"}));
        EXPECT_EQ(done(parent), c.parentDone);
        EXPECT_EQ(done(m_children[0]), c.childrenDone);
        EXPECT_EQ(done(m_children[1]), c.childrenDone);
        EXPECT_EQ(bar(), c.message);
    }
}

// Of the three children only one is open, so the message must count open sub-tasks and not all of
// them.
TEST_F(ToggleTasks, OneOpenSubTaskIsSingular) {
    const QString parent = parentWith(1, 2);
    FakePrompts prompts;
    prompts.pick(1);
    toggle(parent);
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].message, QStringLiteral("\"Parent\" has 1 open sub-task."));
}

// Filling the text with one arg() call after another would treat the title's own markers as places
// to fill: the count 2 would turn "Cut 20%1" into "Cut 202" and leave the real place for the count
// empty.
TEST_F(ToggleTasks, TheQuestionQuotesATitleWithPercentSignsAsTyped) {
    const QString parent = parentWith(2, 0, QStringLiteral("Cut 20%1 off %2"));
    FakePrompts prompts;
    prompts.pick(0);
    toggle(parent);
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].message, QStringLiteral("\"Cut 20%1 off %2\" has 2 open sub-tasks."));
}

// Toggling moves the due date on by one day and leaves the task open. Its open sub-task must not
// raise the question, which is why no answer is queued.
TEST_F(ToggleTasks, ARepeatingTaskMovesOnWithoutTheQuestion) {
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString t = addTask(QStringLiteral("Stretch"),
                              NewTask{.dueDate = today, .recurrence = QStringLiteral("every day")});
    addTask(QStringLiteral("Sub"), NewTask{.parentId = t});
    FakePrompts prompts;
    toggle(t);
    EXPECT_TRUE(prompts.asked().isEmpty());
    EXPECT_FALSE(done(t));
    EXPECT_EQ(task(t).dueDate, std::optional<QString>(QDate::currentDate().addDays(1).toString(Qt::ISODate)));
    EXPECT_EQ(bar(), QStringLiteral("Done. Next: Tomorrow"));
    // Stops the test here if the bar offers no action, since the next line dereferences it.
    ASSERT_NE(window().host().barAction(), nullptr);
    window().host().barAction()->click();
    EXPECT_TRUE(waitUntil([&] { return task(t).dueDate == std::optional<QString>(today); }));
}

// The parent is offered once no sibling is left open. The third case queues a yes as well, so a
// question asked by mistake would complete the parent and fail the check.
TEST_F(ToggleTasks, TheLastOpenSubTaskOffersItsParent) {
    struct Case {
        const char* name;
        int siblingsOpen;
        bool yes;
        bool asked, parentDone;
    };
    const Case cases[] = {
        {"last one, yes", 0, true, true, true},
        {"last one, no", 0, false, true, false},
        {"a sibling still open", 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_children.clear();
        const QString parent = parentWith(1 + c.siblingsOpen);
        FakePrompts prompts;
        c.yes ? prompts.yes() : prompts.no();
        toggle(m_children[0]);
        EXPECT_TRUE(done(m_children[0]));
        EXPECT_EQ(prompts.asked().size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("All sub-tasks are done"));
            EXPECT_EQ(prompts.asked()[0].message, QStringLiteral("Complete \"Parent\" too?"));
            EXPECT_EQ(prompts.asked()[0].action, QStringLiteral("Complete"));
        }
        // Completion of the parent may come after the toggle has returned, so it gets a long
        // limit. Where it must not happen, the wait can only run out, and a short limit keeps that
        // case quick.
        EXPECT_EQ(waitUntil([&] { return done(parent); }, c.parentDone ? 5000 : 100), c.parentDone);
    }
}

TEST_F(ToggleTasks, ReopenAndUndoBothWays) {
    const QString t = addTask(QStringLiteral("Call"));
    toggle(t);
    EXPECT_TRUE(done(t));
    EXPECT_EQ(bar(), QStringLiteral("Task completed"));
    window().host().barAction()->click();
    EXPECT_TRUE(waitUntil([&] { return !done(t); }));

    // Completed directly through the repo, so that the toggle below meets a task that is already
    // done and has to reopen it.
    await(m_repo->completeTask(t));
    toggle(t);
    EXPECT_FALSE(done(t));
    EXPECT_EQ(bar(), QStringLiteral("Task reopened"));
    window().host().barAction()->click();
    EXPECT_TRUE(waitUntil([&] { return done(t); }));
}

// The task must stay open and the bar must give a specific message: an empty bar and the general
// "Something went wrong" text both fail.
TEST_F(ToggleTasks, ARefusalShowsItsMessageInsteadOfEscaping) {
    // A viewer of a shared project may not complete its tasks.
    exec(QStringLiteral(
        "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'sp', 'Shared', 1)"));
    const QString t = addTask(QStringLiteral("Theirs"), NewTask{.projectId = QStringLiteral("sp")});
    share(QStringLiteral("sp"), QStringLiteral("viewer"), QStringLiteral("[]"));
    window();
    toggle(t);
    EXPECT_FALSE(done(t));
    EXPECT_FALSE(bar().isEmpty());
    EXPECT_FALSE(bar().startsWith(QStringLiteral("Something went wrong")));
}

// The stack is found from the page widget passed in. The pushed page counts as 1 and the detail
// page as 2, and the id must arrive unchanged.
TEST_F(ToggleTasks, OpenTaskPushesTheDetailPage) {
    KitWindow& w = window();
    QWidget* page = w.stack().push([](QWidget* parent) { return new QWidget(parent); });
    openTask(page, QStringLiteral("t42"));
    EXPECT_EQ(w.stack().depth(), 2);
    EXPECT_EQ(m_openedTasks, QStringList({"t42"}));
}
