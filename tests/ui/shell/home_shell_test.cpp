#include "ui/shell/home_shell.h"

#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/task_drop_target.h"
#include "ui/screens/today_screen.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/sidebar.h"
#include "ui/state/app_scope.h"
#include "ui/views/task_tree.h"

#include "ui/state/catalog_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The title a stand-in page carries (its accessible name).
QString titleOf(const QWidget* page) {
    // A missing page gives a text instead of a crash, so a failed comparison says that nothing was
    // shown.
    return page ? page->accessibleName() : QStringLiteral("(none)");
}

// Holds one window at a time over the base fixture's Catalog and repository, so a test can drop
// the window and build another on the same data.
class HomeTest : public CatalogFixture {
protected:
    // The window goes before the other members and the base class: its destinations hold this
    // fixture's address, and it works on the base's Catalog.
    ~HomeTest() override { m_app.reset(); }
    // Destinations whose pages say what they are, and a project editor that answers
    // m_editorAnswer.
    Destinations destinations() {
        Destinations d;
        // Fills the plain destinations through pointers to members, so all of them must have the
        // same type. Each builder keeps its own copy of the title, because it runs long after this
        // loop has ended.
        for (const auto& [page, title] :
             {std::pair{&Destinations::today, "Today"}, {&Destinations::upcoming, "Upcoming"},
              {&Destinations::calendar, "Calendar"}, {&Destinations::search, "Search"},
              {&Destinations::completed, "Completed"}, {&Destinations::trash, "Trash"},
              {&Destinations::browse, "Browse"}, {&Destinations::help, "Help"},
              {&Destinations::settings, "Settings"}})
            d.*page = [t = QString::fromLatin1(title)](QWidget* parent) { return titledPage(parent, t); };
        // The title tells which way a project was opened: the inbox as a tab gives "Inbox tab
        // inbox", any other project "Project " and its id.
        d.project = [](QWidget* parent, const QString& id, bool inboxTab) {
            return titledPage(parent,
                               (inboxTab ? QStringLiteral("Inbox tab ") : QStringLiteral("Project ")) + id);
        };
        d.label = [](QWidget* parent, const QString& id) {
            return titledPage(parent, QStringLiteral("Label ") + id);
        };
        d.filter = [](QWidget* parent, const QString& id) {
            return titledPage(parent, QStringLiteral("Filter ") + id);
        };
        // Both arguments go into the title: a new filter with no query reads "Filter editor new
        // []".
        d.filterEditor = [](QWidget* parent, const std::optional<QString>& id, const QString& query) {
            return titledPage(parent,
                               QStringLiteral("Filter editor %1 [%2]").arg(id.value_or("new"), query));
        };
        if (m_realToday)
            d.today = [](QWidget* parent) { return new TodayScreen(parent); };
        // Answers at once with a finished future. The answer is read when the editor is asked for,
        // so a test can change it between two clicks on the same window.
        d.showProjectEditor = [this](QWidget*, const std::optional<QString>&) {
            ++m_editorOpened;
            return QtFuture::makeReadyFuture(m_editorAnswer);
        };
        return d;
    }
    // Builds and shows a window of the given width. Reset m_app before calling it again: otherwise
    // the new window is built while the old one still exists, and the old one goes only at the
    // assignment.
    KelvarinApp& app(int width = 1000) {
        waitForCatalog();
        m_app = std::make_unique<KelvarinApp>(*m_catalog, *m_repo, destinations());
        m_app->resize(width, 700);
        showActive(m_app.get());
        settle();
        return *m_app;
    }
    HomeShell& shell() { return *m_app->home(); }
    // For the wide layout only: the narrow one has no sidebar, and the null pointer would be
    // dereferenced.
    Sidebar& sidebar() { return *shell().sidebar(); }
    // Null in the narrow layout, where there is no pane; titleOf turns that into "(none)".
    QWidget* paneTop() { return shell().pane() ? shell().pane()->top() : nullptr; }
    // Does not wait for the entry, so for a project, label or filter just created call entry()
    // first.
    void click(const QString& key) {
        auto* entry = qobject_cast<QAbstractButton*>(sidebar().entry(key));
        ASSERT_NE(entry, nullptr) << key.toStdString();
        entry->click();
        settle();
    }
    // Waits until the sidebar shows an entry for the key (after the Catalog delivered).
    QWidget* entry(const QString& key) {
        QWidget* found = nullptr;
        // The condition also stores what it found. After a timeout the result is null, which the
        // caller has to check.
        waitUntil([&] { return (found = sidebar().entry(key)) != nullptr; });
        return found;
    }
    // Gives the visible texts of the sidebar, entries and headings together, in the order Qt walks
    // the child widgets. Buttons that are not entries, such as "New project", are left out because
    // their object name lacks the "entry:" prefix.
    QStringList sidebarTexts() {
        // Carries out a rebuild that is still pending, so the texts are those of the current data.
        sidebar().rebuilder()->flush();
        QStringList out;
        for (QWidget* w : sidebar().findChildren<QWidget*>()) {
            // Asks whether the widget would be visible within the sidebar, so the answer does not
            // depend on the window itself being on screen.
            if (!w->isVisibleTo(&sidebar()))
                continue;
            if (auto* b = qobject_cast<QAbstractButton*>(w);
                b && w->objectName().startsWith(QLatin1String("entry:")))
                out << b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                out << l->text();
        }
        return out;
    }

    std::optional<QString> m_editorAnswer;
    int m_editorOpened = 0;
    bool m_realToday = false;
    std::unique_ptr<KelvarinApp> m_app;
};

} // namespace

// The two widths around the limit pin it exactly: 840 is still wide and 839 is already narrow.
// Both layouts must start on Today, which is tab 1 in the narrow one.
TEST_F(HomeTest, TheLayoutChangesAt840PixelsAndKeepsTabAndSelection) {
    struct Case {
        int width;
        bool wide;
    };
    for (const Case c : {Case{840, true}, Case{839, false}, Case{1200, true}, Case{500, false}}) {
        SCOPED_TRACE(c.width);
        KelvarinApp& a = app(c.width);
        EXPECT_EQ(shell().isWide(), c.wide);
        EXPECT_EQ(shell().sidebar() != nullptr, c.wide);
        if (c.wide) {
            EXPECT_EQ(shell().sidebar()->width(), HomeShell::kSidebarWidth);
            EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Today"));
        } else {
            EXPECT_EQ(shell().tabIndex(), 1);
            EXPECT_EQ(titleOf(shell().tabScreen(1)), QStringLiteral("Today"));
            EXPECT_TRUE(shell().tabScreen(1)->isVisible());
        }
        // Dropped here so that the next width starts with a window of its own and not a resized
        // one.
        m_app.reset();
        (void)a;
    }
}

// After the window goes narrow and wide again, the sidebar marks what the pane shows: the
// selection chosen last, in either layout.
TEST_F(HomeTest, TheSidebarMarksThePaneAfterNarrowAndWide) {
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    // One step and the state expected after it. The steps build on each other, so their order
    // matters.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool wide;
        QString paneTitle; // wide: the page the pane shows; narrow: the root page above the tabs
        QString marked;    // the sidebar's selected key
        int tab;           // the narrow layout's tab
    };
    KelvarinApp& a = app(1000);
    // The first step clicks this entry without waiting, so it has to be there already.
    ASSERT_NE(entry(QStringLiteral("p:") + work), nullptr);
    // A project has no tab, so choosing it leaves the tab at 1, and when narrow it lies above the
    // tabs. Upcoming has one, so choosing it moves the tab to 2 and when narrow nothing lies
    // above. An empty title in a narrow step stands for that second case.
    const QList<Step> steps = {
        {"a project from the sidebar", [this, work] { click(QStringLiteral("p:") + work); }, true,
         QStringLiteral("Project ") + work, QStringLiteral("p:") + work, 1},
        {"narrow keeps the tab and shows the project above it", [&a] { a.resize(700, 700); }, false,
         QStringLiteral("Project ") + work, {}, 1},
        {"wide again shows the project, marked", [&a] { a.resize(1000, 700); }, true,
         QStringLiteral("Project ") + work, QStringLiteral("p:") + work, 1},
        {"upcoming from the sidebar", [this] { click(QStringLiteral("upcoming")); }, true,
         QStringLiteral("Upcoming"), QStringLiteral("upcoming"), 2},
        {"narrow shows the Upcoming tab", [&a] { a.resize(700, 700); }, false, {}, {}, 2},
        {"the Today tab while narrow",
         [&a] { findButton(&a, QStringLiteral("Today"))->click(); },
         false,
         {},
         {},
         1},
        {"wide again shows Today, marked", [&a] { a.resize(1000, 700); }, true, QStringLiteral("Today"),
         QStringLiteral("today"), 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        settle();
        // An ASSERT, because in the wrong layout the sidebar used below would be null.
        ASSERT_EQ(shell().isWide(), s.wide);
        EXPECT_EQ(shell().tabIndex(), s.tab);
        if (s.wide) {
            EXPECT_EQ(titleOf(paneTop()), s.paneTitle);
            EXPECT_EQ(sidebar().selectedKey(), s.marked);
            // The pane, the sidebar's mark and the shell's own key are checked apart, since any
            // one of them could lag behind the others.
            EXPECT_EQ(shell().selectedKey(), s.marked);
        } else if (!s.paneTitle.isEmpty()) {
            EXPECT_EQ(titleOf(a.navigator().top()), s.paneTitle);
        } else {
            EXPECT_TRUE(shell().tabScreen(s.tab)->isVisible());
        }
    }
}

// Crossing the breakpoint keeps the pages the user is on, the same widgets with their state,
// in the stack of the new layout, and a dialog one of them opened stays open and answers it.
TEST_F(HomeTest, CrossingTheBreakpointKeepsTheOpenPagesAndTheirDialog) {
    KelvarinApp& a = app(1000);
    click(QStringLiteral("settings"));
    QWidget* settings = paneTop();
    ASSERT_EQ(titleOf(settings), QStringLiteral("Settings"));
    // Turns null if the page is destroyed, which a plain pointer would not show.
    QPointer<QWidget> alive = settings;
    std::optional<int> answer;
    bool answered = false;
    // The continuation is bound to the page as its context object, so it runs only while that page
    // is alive. A page rebuilt at the breakpoint would never hear the answer.
    pickIndex(settings, QStringLiteral("Week starts on"), {QStringLiteral("Monday"), QStringLiteral("Sunday")})
        .then(settings, [&](std::optional<int> i) {
            answer = i;
            answered = true;
        });
    Overlay* dialog = a.overlays().top();
    ASSERT_NE(dialog, nullptr);

    a.resize(700, 700);
    settle();
    ASSERT_FALSE(shell().isWide());
    EXPECT_EQ(a.navigator().top(), settings) << "the same page, now on the root stack";
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(a.overlays().top(), dialog) << "its dialog still open";

    a.resize(1000, 700);
    settle();
    ASSERT_TRUE(shell().isWide());
    EXPECT_EQ(paneTop(), settings) << "back in the pane";
    // One page in the pane and only the shell on the root stack: the page was moved, not left
    // behind or shown twice.
    EXPECT_EQ(shell().pane()->depth(), 1);
    EXPECT_EQ(a.navigator().depth(), 1);
    EXPECT_EQ(sidebar().selectedKey(), QStringLiteral("settings"));
    EXPECT_EQ(a.overlays().top(), dialog);

    // Crosses a third time, so the dialog is answered while its page is on the root stack although
    // it was opened from the pane.
    a.resize(700, 700);
    settle();
    ASSERT_TRUE(clickButton(dialog, QStringLiteral("Sunday")));
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // "Sunday" is the second of the two choices, so its index is 1.
    EXPECT_EQ(answer, 1) << "the page that asked hears the answer";
    EXPECT_TRUE(alive);
}

TEST_F(HomeTest, CrossingTheBreakpointKeepsATabScreenAndThePagesAboveIt) {
    KelvarinApp& a = app(1000);
    click(QStringLiteral("upcoming"));
    QWidget* upcoming = paneTop();
    // A page above Upcoming that belongs to no tab, so the crossing has to split the pane's stack.
    QWidget* detail =
        shell().pane()->push([](QWidget* parent) { return titledPage(parent, QStringLiteral("Detail")); });

    a.resize(700, 700);
    settle();
    ASSERT_FALSE(shell().isWide());
    EXPECT_EQ(shell().tabIndex(), 2);
    EXPECT_EQ(shell().tabScreen(2), upcoming) << "the pane's Upcoming is the Upcoming tab";
    // When narrow, the bottom page becomes the content of its tab, so the root stack holds the
    // shell and above it only the pushed page.
    EXPECT_EQ(a.navigator().pages(), (QList<QWidget*>{&shell(), detail}));

    a.resize(1000, 700);
    settle();
    ASSERT_TRUE(shell().isWide());
    // Going wide joins them again, in the same order and with the same widgets.
    EXPECT_EQ(shell().pane()->pages(), (QList<QWidget*>{upcoming, detail}));
    EXPECT_EQ(a.navigator().depth(), 1);
    EXPECT_EQ(sidebar().selectedKey(), QStringLiteral("upcoming"));

    // The tab chosen while narrow is what the pane shows after.
    a.resize(700, 700);
    settle();
    // Takes the pushed page off the root stack, so that the tabs are uncovered before another one
    // is chosen.
    ASSERT_TRUE(a.navigator().back());
    // Noted before the crossing, to show that the pane takes over this very widget and does not
    // build a second Browse.
    QWidget* browse = shell().tabScreen(4);
    findButton(&a, QStringLiteral("Browse"))->click();
    a.resize(1000, 700);
    settle();
    EXPECT_EQ(shell().pane()->pages(), QList<QWidget*>{browse});
    EXPECT_EQ(sidebar().selectedKey(), QStringLiteral("browse"));
}

TEST_F(HomeTest, TheNarrowTabsStayAliveWhileSwitching) {
    KelvarinApp& a = app(600);
    // All five screens are noted before any tab is clicked; the comparison at the end shows that
    // switching neither replaced nor rebuilt one.
    QList<QWidget*> screens;
    for (int i = 0; i < 5; ++i)
        screens << shell().tabScreen(i);
    for (const QString& label : HomeShell::tabLabels()) {
        QAbstractButton* tab = findButton(&a, label);
        ASSERT_NE(tab, nullptr) << label.toStdString();
        tab->click();
    }
    // The labels are clicked in tab order, so the last click leaves the fifth tab, index 4, open.
    EXPECT_EQ(shell().tabIndex(), 4);
    EXPECT_TRUE(shell().tabScreen(4)->isVisible());
    EXPECT_FALSE(shell().tabScreen(1)->isVisible());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shell().tabScreen(i), screens.at(i)) << "tab " << i << " kept";
    EXPECT_EQ(titleOf(screens.at(0)), QStringLiteral("Inbox tab inbox"));
    EXPECT_EQ(titleOf(screens.at(4)), QStringLiteral("Browse"));
}

TEST_F(HomeTest, BackOnANarrowTabClearsItsSelectionFirst) {
    // Set before app(), because the destinations are put together there.
    m_realToday = true;
    KelvarinApp& a = app(600);
    auto* today = qobject_cast<TodayScreen*>(shell().tabScreen(1));
    ASSERT_NE(today, nullptr);
    // The selection holds ids only, so no such task has to exist.
    today->selection().toggle(QStringLiteral("some task"));
    settle();
    QTest::keyClick(today, Qt::Key_Escape);
    EXPECT_FALSE(today->selection().active());
    EXPECT_EQ(a.navigator().top(), &shell());
    // Without a selection Back finds nothing to do here.
    EXPECT_FALSE(shell().handleBack());
}

TEST_F(HomeTest, NavigatingReplacesThePaneAndMarksTheEntry) {
    KelvarinApp& a = app();
    // Something is pushed above Today first, so the depth of 1 after the click shows that the
    // whole pane was replaced and not just added to.
    shell().pane()->push([](QWidget* parent) { return titledPage(parent, QStringLiteral("Detail")); });
    click(QStringLiteral("inbox"));
    EXPECT_EQ(shell().pane()->depth(), 1);
    EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Inbox tab inbox"));
    EXPECT_EQ(shell().selectedKey(), QStringLiteral("inbox"));
    EXPECT_EQ(sidebar().entry(QStringLiteral("inbox"))->property("selected"), true);
    EXPECT_EQ(sidebar().entry(QStringLiteral("today"))->property("selected"), false);

    QWidget* before = paneTop();
    shell().pane()->push([](QWidget* parent) { return titledPage(parent, QStringLiteral("Detail")); });
    click(QStringLiteral("inbox"));
    EXPECT_EQ(shell().pane()->depth(), 1) << "the selected entry again drops what was pushed";
    EXPECT_NE(paneTop(), before) << "and builds its screen anew";
    // All of this happened in the pane; the root stack still holds only the shell.
    EXPECT_EQ(a.navigator().depth(), 1);

    struct Case {
        const char* key;
        const char* title;
    };
    for (const Case c : {Case{"upcoming", "Upcoming"}, Case{"calendar", "Calendar"}, Case{"search", "Search"},
                         Case{"completed", "Completed"}, Case{"trash", "Trash"}, Case{"browse", "Browse"},
                         Case{"help", "Help"}, Case{"settings", "Settings"}}) {
        click(QString::fromLatin1(c.key));
        EXPECT_EQ(titleOf(paneTop()), QString::fromLatin1(c.title));
    }
}

// A window built again in the same run (from the tray, by a second start) opens on the page
// the last one showed, in either layout.
TEST_F(HomeTest, AWindowBuiltAgainOpensWhereTheLastOneWas) {
    app();
    click(QStringLiteral("upcoming"));
    // Only the window goes. The Catalog and the repository stay, so the page to open on must be
    // remembered outside the window.
    m_app.reset();
    app();
    EXPECT_EQ(shell().selectedKey(), QStringLiteral("upcoming"));
    EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Upcoming"));
    EXPECT_EQ(sidebar().entry(QStringLiteral("upcoming"))->property("selected"), true);
    m_app.reset();
    // The page was chosen in the wide layout and is taken up by the narrow one as tab 2. The steps
    // below go the other way, from tab 4 to Browse in the pane.
    app(600);
    EXPECT_EQ(shell().tabIndex(), 2) << "the Upcoming tab";
    shell().setTabIndex(4);
    m_app.reset();
    app();
    EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Browse"));
}

// A message is about the pages: it stands centred below them, beside the sidebar in the wide
// layout and across the window in the narrow one.
TEST_F(HomeTest, TheMessageBarCentresOnThePages) {
    for (const int width : {1000, 600}) {
        SCOPED_TRACE(width);
        KelvarinApp& a = app(width);
        OverlayHost& host = a.overlays();
        host.showBar(QStringLiteral("Task added"), 4000);
        settle();
        QWidget* bar = nullptr;
        // The bar is found through its label, whose parent is the box to measure.
        for (auto* label : host.surface()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Task added"))
                bar = label->parentWidget();
        }
        ASSERT_NE(bar, nullptr);
        // The rectangle the bar should be centred on, in the surface's coordinates: the pane
        // beside the sidebar when wide, the whole surface when narrow.
        const QRect pages =
            shell().pane() ? QRect(shell().pane()->mapTo(host.surface(), QPoint()), shell().pane()->size())
                           : host.surface()->rect();
        // One pixel of tolerance, because the centre of an even width falls between two pixels.
        EXPECT_NEAR(bar->mapTo(host.surface(), bar->rect().center()).x(), pages.center().x(), 1);
        m_app.reset();
    }
}

TEST_F(HomeTest, ANavigationRequestIsConsumedInEitherLayout) {
    KelvarinApp& a = app(600);
    // Moves away from Today first, so that the request has something to change.
    findButton(&a, QStringLiteral("Browse"))->click();
    m_catalog->setNavRequest(QStringLiteral("today"));
    // Checked without settling, so the request must be handled and cleared within the call that
    // sets it.
    EXPECT_EQ(shell().tabIndex(), 1);
    EXPECT_FALSE(m_catalog->navRequest().has_value());
    m_catalog->setNavRequest(QStringLiteral("inbox"));
    EXPECT_EQ(shell().tabIndex(), 1);
    EXPECT_FALSE(m_catalog->navRequest().has_value()) << "any other text is consumed without effect";

    a.resize(1000, 700);
    settle();
    // Trash is opened first for the same reason: from Today the request would change nothing
    // visible.
    click(QStringLiteral("trash"));
    m_catalog->setNavRequest(QStringLiteral("today"));
    EXPECT_EQ(shell().selectedKey(), QStringLiteral("today"));
    EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Today"));
    EXPECT_FALSE(m_catalog->navRequest().has_value());
}

TEST_F(HomeTest, SidebarListsEntriesHeadingsAndFavoritesInOrder) {
    // Three projects, each inside the one before, to test order and indentation: 16 px per level
    // gives 0 for Work, 16 for Team and 32 for Deep.
    const QString work = await(m_repo->createProject(QStringLiteral("Work")));
    const QString team =
        await(m_repo->createProject(QStringLiteral("Team"), Repo::kDefaultProjectColor, work));
    const QString deep =
        await(m_repo->createProject(QStringLiteral("Deep"), Repo::kDefaultProjectColor, team));
    await(m_repo->createLabel(QStringLiteral("errand")));
    await(m_repo->createFilter(0xFF246FE0, QStringLiteral("Urgent"), QStringLiteral("p1")));
    await(m_repo->updateProject(QStringLiteral("inbox"), ProjectEdit{.isFavorite = true}));
    app();
    ASSERT_NE(entry(QStringLiteral("p:") + deep), nullptr);
    // The project entry being there does not prove that the filters have arrived, so they are
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return sidebarTexts().contains(QStringLiteral("Urgent")); }));
    EXPECT_EQ(sidebarTexts(), (QStringList{"Inbox", "Today", "Upcoming", "Calendar", "Search", "PROJECTS",
                                           "Work", "Team", "Deep", "FILTERS", "Urgent", "LABELS", "errand",
                                           "Completed", "Trash", "Browse", "Help", "Settings"}))
        << "a favourite Inbox makes no Favorites heading";
    EXPECT_EQ(sidebar().entry(QStringLiteral("p:") + deep)->property("indent"), 32);
    EXPECT_EQ(sidebar().entry(QStringLiteral("p:") + team)->property("indent"), 16);
    EXPECT_NE(findButton(&sidebar(), QStringLiteral("New project")), nullptr);
    EXPECT_NE(findButton(&sidebar(), QStringLiteral("New filter")), nullptr);

    await(m_repo->updateProject(team, ProjectEdit{.isFavorite = true}));
    ASSERT_TRUE(waitUntil([&] { return sidebarTexts().contains(QStringLiteral("FAVORITES")); }));
    const QStringList texts = sidebarTexts();
    // The five fixed entries from Inbox to Search take positions 0 to 4, so the favourites begin
    // at 5. Team stands there as well as in its place among the projects.
    EXPECT_EQ(texts.mid(5, 3), (QStringList{"FAVORITES", "Team", "PROJECTS"}));
}

TEST_F(HomeTest, SidebarShowsTypedNamesAsTheyAreInLabelsAndTooltips) {
    // The name has an ampersand, which Qt buttons treat as a shortcut marker, and tags, which Qt
    // tooltips can render as rich text. Either would change what the user reads.
    const QString name = QStringLiteral("R&D <b>x</b>");
    const QString id = await(m_repo->createProject(name));
    app();
    auto* e = qobject_cast<QAbstractButton*>(entry(QStringLiteral("p:") + id));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), name);
    EXPECT_EQ(e->accessibleName(), name);
    const QString tip = e->toolTip();
    // Works out what a user would see: a tooltip Qt takes for rich text is turned into plain text,
    // any other is used as it is. An escaped name and a plain one can therefore both pass, but not
    // one whose tags are rendered.
    const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    EXPECT_EQ(shown, name);
}

// A settings write is one delivery; it leaves the sidebar's lists as they were, so the
// entries stay the same widgets.
TEST_F(HomeTest, SidebarFollowsASettingsWriteOnceAndKeepsItsEntries) {
    app();
    // Lets the rebuilds of the start finish, so that the count taken below belongs to a sidebar at
    // rest.
    settle(100);
    QWidget* today = sidebar().entry(QStringLiteral("today"));
    ASSERT_NE(today, nullptr);
    const int before = sidebar().rebuilder()->rebuilds();
    setSetting(QStringLiteral("app.foreground.at"), QStringLiteral("1"));
    EXPECT_TRUE(waitUntil([&] { return sidebar().rebuilder()->rebuilds() > before; }));
    // The wait above ends at the first rebuild; this gives a second one time to show before the
    // count is compared.
    settle(100);
    EXPECT_EQ(sidebar().rebuilder()->rebuilds(), before + 1);
    // The same pointer as before, so the rebuild kept the entry where a new list would have
    // replaced it.
    EXPECT_EQ(sidebar().entry(QStringLiteral("today")), today);
}

TEST_F(HomeTest, SidebarKeepsItsScrollAndFocusAcrossARebuild) {
    QStringList ids;
    // Enough projects to make the list longer than the 700 px window, so that there is something
    // to scroll.
    for (int i = 0; i < 30; ++i)
        ids << await(m_repo->createProject(QStringLiteral("Project %1").arg(i)));
    app();
    QWidget* target = entry(QStringLiteral("p:") + ids.at(25));
    ASSERT_NE(target, nullptr);
    sidebar().rebuilder()->flush();
    // The flush may have replaced the entries, so the pointer found before it must not be used any
    // more.
    target = sidebar().entry(QStringLiteral("p:") + ids.at(25));
    target->setFocus(Qt::TabFocusReason);
    auto* area = sidebar().findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    area->ensureWidgetVisible(target);
    const int scrolled = area->verticalScrollBar()->value();
    // With no scroll offset, the comparison at the end would prove nothing.
    ASSERT_GT(scrolled, 0);

    const int before = sidebar().rebuilder()->rebuilds();
    // Renames a project other than the focused one. The lists now differ, so the entries are built
    // anew, unlike after a settings write.
    await(m_repo->updateProject(ids.at(3), ProjectEdit{.name = QStringLiteral("Renamed")}));
    ASSERT_TRUE(waitUntil([&] { return sidebar().rebuilder()->rebuilds() > before; }));
    settle(100);
    EXPECT_NE(sidebar().entry(QStringLiteral("p:") + ids.at(25)), target) << "the entries were built anew";
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The focused widget is a new one, so it is recognised by its object name, which carries the
    // project's key.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("entry:p:") + ids.at(25));
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
}

TEST_F(HomeTest, NewProjectOpensItAndCancellingChangesNothing) {
    app();
    // No answer stands for a cancelled editor: it was opened once, but neither the page nor the
    // mark may move.
    m_editorAnswer = std::nullopt;
    findButton(&sidebar(), QStringLiteral("New project"))->click();
    settle();
    EXPECT_EQ(m_editorOpened, 1);
    EXPECT_EQ(shell().selectedKey(), QStringLiteral("today"));
    EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Today"));

    const QString id = await(m_repo->createProject(QStringLiteral("Fresh")));
    m_editorAnswer = id;
    findButton(&sidebar(), QStringLiteral("New project"))->click();
    settle();
    EXPECT_EQ(shell().selectedKey(), QStringLiteral("p:") + id);
    EXPECT_EQ(titleOf(paneTop()), QStringLiteral("Project ") + id);
    // The project may be selected before its entry exists. Once the entry appears it has to be
    // marked already.
    ASSERT_NE(entry(QStringLiteral("p:") + id), nullptr);
    EXPECT_EQ(sidebar().entry(QStringLiteral("p:") + id)->property("selected"), true);
}

TEST_F(HomeTest, NewFilterCoversTheWindowAndKeepsTheSelection) {
    KelvarinApp& a = app();
    findButton(&sidebar(), QStringLiteral("New filter"))->click();
    settle();
    // The editor lies on the root stack above the shell, so it covers the sidebar too, and the
    // shell's selection stays untouched.
    EXPECT_EQ(a.navigator().depth(), 2);
    EXPECT_EQ(titleOf(a.navigator().top()), QStringLiteral("Filter editor new []"));
    EXPECT_EQ(shell().selectedKey(), QStringLiteral("today"));
}

TEST_F(HomeTest, DroppingOnAProjectMovesTheTaskAndUndoPutsItBack) {
    const QString a = await(m_repo->createProject(QStringLiteral("Alpha")));
    const QString b = await(m_repo->createProject(QStringLiteral("Beta")));
    const QString section = await(m_repo->createSection(a, QStringLiteral("Later")));
    const QString parent = addTask(QStringLiteral("Parent"), NewTask{.projectId = a, .sectionId = section});
    // Created with only a parent. The checks after Undo expect project, section and parent all
    // back, so the child stands in its parent's project and section before the drop.
    const QString child = addTask(QStringLiteral("Child"), NewTask{.parentId = parent});
    KelvarinApp& window = app();
    // Entries are rebuilt with every Catalog change: find the target afresh for each drop.
    auto dropOnBeta = [&](const QString& taskId) {
        TaskDropTarget* target = TaskDropTarget::of(entry(QStringLiteral("p:") + b));
        ASSERT_NE(target, nullptr);
        target->drop(taskId);
    };
    // Dropping the child alone takes it out of its parent and section, since both belong to the
    // project it leaves.
    dropOnBeta(child);
    ASSERT_TRUE(waitUntil([&] { return !window.overlays().barText().isEmpty(); }));
    EXPECT_EQ(window.overlays().barText(), QStringLiteral("Moved to Beta"));
    std::optional<Task> moved = await(m_repo->getTask(child));
    EXPECT_EQ(moved->projectId, b);
    EXPECT_EQ(moved->parentId, std::nullopt);
    EXPECT_EQ(moved->sectionId, std::nullopt);

    // Undo has to restore all three values; putting back only the project would leave the task
    // loose in Alpha.
    window.overlays().barAction()->click();
    ASSERT_TRUE(waitUntil([&] { return await(m_repo->getTask(child))->projectId == a; }));
    const Task back = *await(m_repo->getTask(child));
    EXPECT_EQ(back.parentId, parent);
    EXPECT_EQ(back.sectionId, section);

    // The old message is cleared before each further drop, so that any text found later comes from
    // that drop.
    window.overlays().hideBar();
    dropOnBeta(parent);
    settle(100);
    ASSERT_TRUE(waitUntil([&] { return await(m_repo->getTask(parent))->projectId == b; }));
    window.overlays().hideBar();
    dropOnBeta(parent); // already there
    // Nothing is expected to appear, so there is nothing to wait for; the settle gives a wrong
    // message time to come.
    settle(100);
    EXPECT_EQ(window.overlays().barText(), QString()) << "a drop on its own project shows nothing";

    const QString task = addTask(QStringLiteral("Loose"), NewTask{.projectId = b});
    TaskDropTarget::of(entry(QStringLiteral("inbox")))->drop(task);
    ASSERT_TRUE(waitUntil([&] { return window.overlays().barText() == QStringLiteral("Moved to Inbox"); }));
    EXPECT_EQ(await(m_repo->getTask(task))->projectId, QStringLiteral("inbox"));
}

TEST_F(HomeTest, DroppingOnTodayKeepsTheTimeAndUndoRestoresDateAndTime) {
    // Today is 15 December, one day before the task is due, so the drop has a date to change.
    ScopedClock clock(local(2026, 12, 15, 10, 0));
    const QString task = addTask(QStringLiteral("Call"), NewTask{.dueDate = QStringLiteral("2026-12-16"),
                                                                 .dueTime = QStringLiteral("09:00")});
    KelvarinApp& window = app();
    auto dropOnToday = [&] {
        TaskDropTarget* today = TaskDropTarget::of(entry(QStringLiteral("today")));
        ASSERT_NE(today, nullptr);
        today->drop(task);
    };
    dropOnToday();
    ASSERT_TRUE(
        waitUntil([&] { return window.overlays().barText() == QStringLiteral("Planned for today"); }));
    Task planned = *await(m_repo->getTask(task));
    // Only the date moves, from the 16th to the 15th; the time of 09:00 must survive the drop and,
    // further down, the Undo.
    EXPECT_EQ(planned.dueDate, QStringLiteral("2026-12-15"));
    EXPECT_EQ(planned.dueTime, QStringLiteral("09:00"));

    window.overlays().barAction()->click();
    ASSERT_TRUE(
        waitUntil([&] { return await(m_repo->getTask(task))->dueDate == QStringLiteral("2026-12-16"); }));
    EXPECT_EQ(await(m_repo->getTask(task))->dueTime, QStringLiteral("09:00"));

    window.overlays().hideBar();
    // Makes the task due today without a drop, so the next drop has nothing to change and must
    // stay silent.
    await(m_repo->updateTask(task, TaskEdit{.dueDate = QStringLiteral("2026-12-15")}));
    dropOnToday();
    settle(100);
    EXPECT_EQ(window.overlays().barText(), QString()) << "a task due today shows nothing";
}

TEST_F(HomeTest, OnlyInboxTodayAndProjectsTakeDrops) {
    await(m_repo->createLabel(QStringLiteral("errand")));
    const QString filter =
        await(m_repo->createFilter(0xFF246FE0, QStringLiteral("Urgent"), QStringLiteral("p1")));
    app();
    // Waits for the filter's entry, since the loop below looks entries up directly.
    ASSERT_NE(entry(QStringLiteral("f:") + filter), nullptr);
    for (const QString& key :
         {QStringLiteral("upcoming"), QStringLiteral("calendar"), QStringLiteral("search"),
          QString(QStringLiteral("f:") + filter), QStringLiteral("completed"), QStringLiteral("settings")})
        EXPECT_EQ(TaskDropTarget::of(sidebar().entry(key)), nullptr) << key.toStdString();
    // Label ids are taken from the Catalog, whose labels are the ones the sidebar's "l:" keys are
    // made from.
    for (const Label& l : m_catalog->labels())
        EXPECT_EQ(TaskDropTarget::of(sidebar().entry(QStringLiteral("l:") + l.id)), nullptr);
}

TEST_F(HomeTest, ARefusedMoveShowsTheRepositoryMessageAndKeepsTheTask) {
    const QString shared = await(m_repo->createProject(QStringLiteral("Shared")));
    const QString task = addTask(QStringLiteral("Mine"));
    // The user id matches the one in the member list below, which makes this user a viewer of the
    // shared project.
    setSetting(QStringLiteral("sync.userid"), QStringLiteral("me"));
    share(shared, QStringLiteral("viewer"), QStringLiteral(R"([{"id":"me","name":"Me","role":"viewer"}])"));
    KelvarinApp& window = app();
    // Both the user and the sharing have to be known before the drop, or the move would be judged
    // as one into an ordinary project.
    ASSERT_TRUE(waitUntil([&] { return m_repo->me.has_value() && m_catalog->isShared(shared); }));
    TaskDropTarget::of(entry(QStringLiteral("p:") + shared))->drop(task);
    ASSERT_TRUE(waitUntil([&] { return !window.overlays().barText().isEmpty(); }));
    // The exact wording is left open: it must not claim a move, and without a move there is no
    // action to undo it.
    EXPECT_FALSE(window.overlays().barText().startsWith(QStringLiteral("Moved to")));
    EXPECT_EQ(window.overlays().barAction(), nullptr);
    EXPECT_EQ(await(m_repo->getTask(task))->projectId, QStringLiteral("inbox"));
}

TEST_F(HomeTest, TabWalksTheSidebarBeforeThePaneAlsoAfterARebuild) {
    app();
    QWidget* field = nullptr;
    // The builder hands the field out through the captured reference, because push itself returns
    // only the page.
    shell().pane()->push([&field](QWidget* parent) {
        QWidget* page = titledPage(parent, QStringLiteral("Form"));
        field = new QLineEdit(page);
        field->setAccessibleName(QStringLiteral("Name"));
        page->layout()->addWidget(field);
        return page;
    });
    settle();
    // Made after the pane's field on purpose: Qt's default tab order follows the order in which
    // widgets are created, so entries built now would come after the field unless the sidebar puts
    // them in their place.
    const QString id = await(m_repo->createProject(QStringLiteral("Later")));
    ASSERT_NE(entry(QStringLiteral("p:") + id), nullptr);
    sidebar().rebuilder()->flush();

    QWidget* inbox = sidebar().entry(QStringLiteral("inbox"));
    inbox->setFocus(Qt::TabFocusReason);
    QTest::keyClick(inbox, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sidebar().entry(QStringLiteral("today")));
    // Settings is the last entry, so the next Tab has to leave the sidebar and land in the field
    // of the pane's page.
    QWidget* settings = sidebar().entry(QStringLiteral("settings"));
    settings->setFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field) << "from the sidebar's last entry into the pane, not "
                                                  << QApplication::focusWidget()->metaObject()->className();
    // The way back must be the exact reverse, from the field to the sidebar's last entry.
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), settings);
}
