/*
 * Checks the frame around a screen: its app bar, its selection mode and the way Back acts on the
 * window's navigation stack. Each test fills a ScreenFields, puts a Screen on the stack, and then
 * reads widgets by name or by visible text. Selection changes are made directly on the screen's
 * selection object, and the tests settle the event loop before reading the bar.
 */
#include "ui/screens/screen.h"

#include "screen_fixture.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/views/task_tree.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class ScreenFrame : public ScreenTest {
protected:
    // The fields are captured by value, so changing them after the call does not affect a page
    // already pushed. The result is null if the page on the stack is not a Screen.
    Screen* push(ScreenFields fields) {
        QWidget* page =
            m_window->stack().push([fields](QWidget* parent) { return new Screen(parent, fields); });
        auto* screen = qobject_cast<Screen*>(page);
        settle(0);
        return screen;
    }
    bool visible(const QString& name) { return findNamed(m_window.get(), name) != nullptr; }
};

} // namespace

// Search and Add follow the fields; Back shows only where it can act: on a page pushed above
// another, never on a stack's only page (a page the sidebar opened), subpage or not.
TEST_F(ScreenFrame, AppBarButtonsFollowShowAddAndWhetherBackCanAct) {
    struct Case {
        bool showAdd;
        bool subpage;
        bool pushed;
        bool search;
        bool add;
        bool back;
    };
    // Search needs showAdd without subpage, Add follows showAdd alone, and Back follows pushed
    // alone. The second row, with all three inputs true, therefore expects no Search but both Add
    // and Back.
    const Case cases[] = {
        {true, false, true, true, true, true},    {true, true, true, false, true, true},
        {false, false, true, false, false, true}, {false, true, true, false, false, true},
        {true, false, false, true, true, false},  {true, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.showAdd) + "/" + std::to_string(c.subpage) + "/" +
                     std::to_string(c.pushed));
        ScreenFields f;
        f.title = QStringLiteral("Today");
        f.subtitle = QStringLiteral("Tuesday, 10 March");
        f.showAdd = c.showAdd;
        f.subpage = c.subpage;
        if (c.pushed) {
            // A plain page goes underneath, so the pushed Screen has something to go back to.
            // Replacing the whole stack also removes the page of the previous case.
            m_window->stack().replaceAll([](QWidget* p) { return new QWidget(p); });
            push(f);
        } else {
            // Here the Screen itself is the only page, so Back has to be missing even when subpage
            // is set.
            m_window->stack().replaceAll([f](QWidget* parent) { return new Screen(parent, f); });
            settle(0);
        }
        EXPECT_EQ(visible("Search"), c.search);
        EXPECT_EQ(visible("Add task"), c.add);
        EXPECT_EQ(visible("Back"), c.back);
        // The tooltips are the buttons' own texts, whatever key does the same.
        for (const QString& name : {QStringLiteral("Search"), QStringLiteral("Add task")}) {
            // A button that should be hidden is skipped here; the expectations above already cover
            // its absence.
            const QAbstractButton* b = visible(name) ? findButton(m_window.get(), name) : nullptr;
            if (b) {
                EXPECT_EQ(b->toolTip(), name);
            }
        }
        const QStringList texts = visibleTexts(m_window.get());
        EXPECT_TRUE(texts.contains("Today"));
        EXPECT_TRUE(texts.contains("Tuesday, 10 March"));
    }
    // The page below goes: the arrow goes with it; a push above another brings it back.
    m_window->stack().replaceAll([](QWidget* p) { return new QWidget(p); });
    Screen* top = push(ScreenFields{});
    ASSERT_TRUE(visible("Back"));
    clickButton(m_window.get(), "Back");
    settle(0);
    // Only the address of the old page is compared. It must not be dereferenced, as the page may
    // have been deleted once it left the stack.
    EXPECT_NE(m_window->stack().top(), top);
}

TEST_F(ScreenFrame, AddOpensQuickAddWithTheDefaultsAndSearchPushesTheSearchPage) {
    ScreenFields f;
    f.title = QStringLiteral("Today");
    f.defaultDue = QStringLiteral("2026-03-10");
    push(f);
    ASSERT_TRUE(clickButton(m_window.get(), "Add task"));
    ASSERT_EQ(m_quickAdds.size(), 1);
    // No project was set in the fields, so the inbox is the default that reaches quick add.
    EXPECT_EQ(m_quickAdds[0].defaultProjectId, "inbox");
    EXPECT_EQ(m_quickAdds[0].defaultDue, std::optional<QString>("2026-03-10"));
    EXPECT_EQ(m_quickAdds[0].defaultSectionId, std::nullopt);

    // The second screen lies above the first, which still has its own Add button. Getting p1 and
    // no due date shows that the click reached the top page and not the one below.
    f.defaultProjectId = QStringLiteral("p1");
    f.defaultDue.reset();
    push(f);
    ASSERT_TRUE(clickButton(m_window.get(), "Add task"));
    ASSERT_EQ(m_quickAdds.size(), 2);
    EXPECT_EQ(m_quickAdds[1].defaultProjectId, "p1");
    EXPECT_EQ(m_quickAdds[1].defaultDue, std::nullopt);

    const int depth = m_window->stack().depth();
    ASSERT_TRUE(clickButton(m_window.get(), "Search"));
    EXPECT_EQ(m_window->stack().depth(), depth + 1);
    EXPECT_EQ(m_window->stack().top()->accessibleName(), "Search");
}

TEST_F(ScreenFrame, SelectionModeReplacesTheBarAndBackClearsIt) {
    ScreenFields f;
    f.title = QStringLiteral("Today");
    f.selectable = true;
    // Gives the last Back of this test a page to return to.
    m_window->stack().push([](QWidget* p) { return new QWidget(p); });
    Screen* screen = push(f);
    const int depth = m_window->stack().depth();
    // Two different ids make the count in the bar 2; toggling the same id twice would clear it
    // again.
    screen->selection().toggle("a");
    screen->selection().toggle("b");
    settle(0);
    QStringList texts = visibleTexts(m_window.get());
    EXPECT_TRUE(texts.contains("2 selected"));
    EXPECT_FALSE(texts.contains("Today"));
    EXPECT_FALSE(visible("Add task"));
    EXPECT_FALSE(visible("Search"));
    EXPECT_TRUE(visible("Cancel selection"));
    EXPECT_TRUE(visible("Complete"));
    EXPECT_TRUE(visible("Reschedule"));
    EXPECT_TRUE(visible("More"));

    // Back (the stack's, and Esc) clears the selection and keeps the page.
    EXPECT_TRUE(m_window->stack().back());
    // Back was consumed by the selection: it returned true, yet the depth is unchanged and the
    // normal bar is back.
    EXPECT_FALSE(screen->selection().active());
    EXPECT_EQ(m_window->stack().depth(), depth);
    EXPECT_TRUE(visible("Add task"));
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("Today"));

    screen->selection().toggle("a");
    settle(0);
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_FALSE(screen->selection().active());
    EXPECT_EQ(m_window->stack().depth(), depth);

    // Selects again because Escape cleared the selection; the bar's own button is the third way
    // out.
    screen->selection().toggle("a");
    settle(0);
    ASSERT_TRUE(clickButton(m_window.get(), "Cancel selection"));
    EXPECT_FALSE(screen->selection().active());

    // Without a selection Back leaves the page.
    EXPECT_TRUE(m_window->stack().back());
    EXPECT_EQ(m_window->stack().depth(), depth - 1);
}

TEST_F(ScreenFrame, NotSelectableKeepsItsBarAndBack) {
    ScreenFields f;
    f.title = QStringLiteral("Upcoming");
    m_window->stack().push([](QWidget* p) { return new QWidget(p); });
    Screen* screen = push(f);
    // The selection is toggled although selectable was left unset. The title and Add must stay,
    // and one Back must leave the page instead of being spent on clearing the selection.
    screen->selection().toggle("a");
    settle(0);
    EXPECT_TRUE(visibleTexts(m_window.get()).contains("Upcoming"));
    EXPECT_TRUE(visible("Add task"));
    const int depth = m_window->stack().depth();
    EXPECT_TRUE(m_window->stack().back());
    EXPECT_EQ(m_window->stack().depth(), depth - 1);
}

TEST_F(ScreenFrame, RowsReachTheSelectionThroughTheScope) {
    ScreenFields f;
    f.selectable = true;
    Screen* screen = push(f);
    auto* row = new QWidget(screen->bodyParent());
    screen->setBody(row);
    // The row finds the selection of the screen whose body it sits in. The window lies outside
    // that screen, so a lookup from there gives null.
    EXPECT_EQ(SelectionScope::maybeOf(row), &screen->selection());
    EXPECT_EQ(SelectionScope::maybeOf(m_window.get()), nullptr);
}
