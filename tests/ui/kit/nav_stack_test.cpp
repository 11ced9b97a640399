/*
 * Exercises a NavStack through pushes, pops, Back input and destruction, and checks which page
 * ends on top and what was called on the way. Pages come from builder functions that receive their
 * parent widget, and the label text identifies the page. Captured integers count pop handlers and
 * builds. Nested stacks arise when a builder returns a second NavStack as a page of the outer one,
 * which lets the tests follow Back and focus across both.
 */
#include "ui/kit/nav_stack.h"

#include "ui/support/helpers.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Captures the text by value, so the builder stays usable after this call has returned.
NavStack::PageBuilder labelled(const QString& text) {
    return [text](QWidget* parent) {
        auto* page = new QLabel(text, parent);
        // A QLabel has Qt::NoFocus by default; StrongFocus lets the page take part in Tab and
        // click focus like a real control.
        page->setFocusPolicy(Qt::StrongFocus);
        return page;
    };
}

// Uses up one Back: the first handleBack() clears `selected` and returns true, the next finds it
// false and returns false, which leaves the Back to the stack.
class SelectingPage : public QLabel, public BackHandler {
public:
    explicit SelectingPage(QWidget* parent)
        : QLabel(QStringLiteral("selecting"), parent) {
        setFocusPolicy(Qt::StrongFocus);
    }
    bool handleBack() override {
        if (!selected)
            return false;
        selected = false;
        return true;
    }
    bool selected = true;
};

// The top page must be a QLabel, since the cast gives null for other widgets.
QString topText(const NavStack& s) {
    return qobject_cast<QLabel*>(s.top())->text();
}

} // namespace

TEST(NavStack, PushPopAndReplaceAll) {
    KitWindow window;
    NavStack& s = window.stack();
    int popped = 0;
    s.push(labelled(QStringLiteral("home")));
    s.push(labelled(QStringLiteral("detail")), [&] { ++popped; });
    EXPECT_EQ(s.depth(), 2);
    EXPECT_EQ(topText(s), QStringLiteral("detail"));
    EXPECT_TRUE(s.pop());
    EXPECT_EQ(popped, 1);
    EXPECT_FALSE(s.pop()) << "the last page stays";
    s.push(labelled(QStringLiteral("a")));
    // The stack holds "home" and "a" here, so a depth of 1 afterwards shows that both went, not
    // just the top one.
    s.replaceAll(labelled(QStringLiteral("today")));
    EXPECT_EQ(s.depth(), 1);
    EXPECT_EQ(topText(s), QStringLiteral("today"));
    EXPECT_TRUE(s.top()->isVisible());
}

TEST(NavStack, BackAsksTheTopPageFirstFromEscAndTheMouse) {
    KitWindow window;
    NavStack& s = window.stack();
    s.push(labelled(QStringLiteral("home")));
    s.push([](QWidget* parent) { return new SelectingPage(parent); });
    s.top()->setFocus();
    // Esc and the mouse's Back button take the same route: the first is consumed by handleBack()
    // and the depth stays 2, the second is declined and pops to 1.
    QTest::keyClick(s.top(), Qt::Key_Escape);
    EXPECT_EQ(s.depth(), 2) << "the selection cleared instead";
    QTest::mouseClick(s.top(), Qt::BackButton);
    EXPECT_EQ(s.depth(), 1);
    EXPECT_EQ(topText(s), QStringLiteral("home"));
}

TEST(NavStack, AnInnerStackAtItsFirstPageLeavesBackToTheOuterOne) {
    KitWindow window;
    NavStack& outer = window.stack();
    outer.push(labelled(QStringLiteral("shell")));
    // Filled in by the builder, so the lines after the push rely on push() running it before it
    // returns.
    NavStack* inner = nullptr;
    outer.push([&](QWidget* parent) {
        inner = new NavStack(parent);
        return inner;
    });
    inner->push(labelled(QStringLiteral("pane")));
    inner->push(labelled(QStringLiteral("pane detail")));
    EXPECT_EQ(NavStack::nearest(inner->top()), inner);
    inner->top()->setFocus();
    QTest::keyClick(inner->top(), Qt::Key_Escape);
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_EQ(outer.depth(), 2);
    // Sets the focus explicitly, so the second Esc does not depend on where the pop left it. With
    // one inner page left, this Esc takes the outer stack from 2 to 1.
    inner->top()->setFocus();
    QTest::keyClick(inner->top(), Qt::Key_Escape);
    EXPECT_EQ(outer.depth(), 1);
}

TEST(NavStack, DestroyingTheStackRunsEachPopHandlerOnceAndAnnouncesNoTop) {
    auto* s = new NavStack;
    int popped = 0;
    s->push(labelled(QStringLiteral("home")), [&] { ++popped; });
    s->push(labelled(QStringLiteral("detail")), [&] { ++popped; });
    int announced = 0;
    // Connected after the pushes, so only signals sent during destruction are counted.
    QObject::connect(s, &NavStack::topChanged, [&] { ++announced; });
    delete s; // Qt deletes the pages after ~NavStack: their handlers must not reach the stack
    EXPECT_EQ(popped, 2);
    EXPECT_EQ(announced, 0);
}

// Back lands where the user was on the page below (the row opened), or on the page when that
// control is gone.
TEST(NavStack, BackGivesTheFocusBackToWhatHadItOnThePageBelow) {
    KitWindow window;
    showActive(&window);
    NavStack& s = window.stack();
    // A QPointer turns null when the button dies with its page or by the delete below.
    QPointer<QPushButton> second;
    s.push([&](QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new QPushButton(QStringLiteral("First"), page));
        second = new QPushButton(QStringLiteral("Second"), page);
        layout->addWidget(second);
        return page;
    });
    QWidget* home = s.top();
    second->setFocus(Qt::TabFocusReason);
    s.push(labelled(QStringLiteral("detail")));
    ASSERT_FALSE(second->hasFocus());
    ASSERT_TRUE(s.pop());
    EXPECT_TRUE(second->hasFocus());

    second->setFocus(Qt::TabFocusReason);
    s.push(labelled(QStringLiteral("detail")));
    // The button dies while its page is covered, so the pop has only the page itself to focus.
    delete second;
    ASSERT_TRUE(s.pop());
    EXPECT_EQ(QApplication::focusWidget(), home);
}

// One page per key in the whole window: opening the key again shows that page, on its own
// stack moved over the pages that covered it, and the outer stack goes back to the shell
// that holds it. The second opener's pop handler waits for that same page.
TEST(NavStack, PushOnceBringsTheKeysPageForwardAcrossStacks) {
    KitWindow window;
    NavStack& outer = window.stack();
    NavStack* inner = nullptr;
    outer.push([&](QWidget* parent) {
        inner = new NavStack(parent);
        return inner;
    });
    inner->push(labelled(QStringLiteral("pane")));
    int built = 0;
    const auto keyed = [&](const QString& text) {
        return [&built, text](QWidget* parent) {
            ++built;
            return labelled(text)(parent);
        };
    };
    // After these pushes the inner stack is pane, plan, sub and the outer one is inner, search.
    // Reopening "task/plan" from the outer stack must leave pane, sub, plan inside and only inner
    // outside.
    QWidget* plan = inner->pushOnce(QStringLiteral("task/plan"), keyed(QStringLiteral("plan")));
    inner->pushOnce(QStringLiteral("task/sub"), keyed(QStringLiteral("sub")));
    outer.push(labelled(QStringLiteral("search")));
    ASSERT_EQ(built, 2);

    int popped = 0;
    EXPECT_EQ(outer.pushOnce(QStringLiteral("task/plan"), keyed(QStringLiteral("plan")), [&] { ++popped; }),
              plan);
    EXPECT_EQ(built, 2) << "no second page of the key";
    EXPECT_EQ(outer.depth(), 1) << "the page over the shell went back";
    EXPECT_EQ(inner->top(), plan);
    EXPECT_EQ(inner->depth(), 3) << "the page that covered it stays, below it now";
    EXPECT_TRUE(plan->isVisible());
    // Popping the moved page runs the handler given at the second opening and uncovers "sub".
    ASSERT_TRUE(inner->pop());
    EXPECT_EQ(popped, 1);
    EXPECT_EQ(topText(*inner), QStringLiteral("sub"));
    // Gone from every stack, the key builds a new page.
    inner->pushOnce(QStringLiteral("task/plan"), keyed(QStringLiteral("plan")));
    EXPECT_EQ(built, 3);
}
