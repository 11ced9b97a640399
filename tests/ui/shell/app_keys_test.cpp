/*
 * Drives the whole app window with real key presses and mouse clicks, then reads the result back
 * from the repository, the navigation stack, the selection or the overlays. The fixture builds the
 * window over a pinned clock, a fresh session and a lock of its own, and fills Today with three
 * tasks whose ids the checks use. Most behaviour is listed as tables of cases: one step prepares
 * focus and state, a key is pressed, another step checks. Each case gets a new window but shares
 * the repository, so ids and prompts are renewed between cases. Repository changes arrive later
 * than the key, which is why many checks wait for them.
 */
#include "ui/shell/app_keys.h"

#include "platform/secure_store.h"
#include "security/app_lock.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"
#include "ui/calendar/calendar_view.h"
#include "ui/editing/quick_add_sheet.h"
#include "ui/editing/task_detail.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/screen.h"
#include "ui/screens/search_screen.h"
#include "ui/screens/today_screen.h"
#include "ui/screens/upcoming_screen.h"
#include "ui/shell/app_destinations.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/sidebar.h"
#include "ui/views/board_layout.h"
#include "ui/views/entry_list.h"
#include "ui/views/task_actions.h"
#include "ui/views/task_tree.h"

#include "ui/state/catalog_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The real app at 1000 px on Today, three tasks due today in the list.
class AppKeysTest : public CatalogFixture {
public:
    // The window goes first because it works on the Catalog. The lock pointer is cleared next:
    // m_lock is a member here and dies before the base class, so the Catalog would otherwise be
    // left pointing at a destroyed lock.
    ~AppKeysTest() override {
        m_app.reset();
        catalog().lock = nullptr;
    }

    // Builds a new window on Today and may run several times in one test. It appends to m_ids, so
    // a caller that opens again clears the list first, or m_ids[0] would still name a task of the
    // earlier window.
    void open() {
        // The clock a case before pinned goes first: clocks unwind in the order they were made.
        m_clock.reset();
        // Pins "today" to 10 March 2026, the due date given to the tasks below; on any other day
        // they would not be due today.
        m_clock = std::make_unique<ScopedClock>(local(2026, 3, 10, 9, 0));
        waitForCatalog();
        catalog().session() = SessionMemory{}; // on Today, with no line left from a case before
        // The Catalog only borrows the lock, and it is set and initialised before the window is
        // built on that Catalog.
        catalog().lock = &m_lock;
        await(m_lock.init());
        // Tasks of earlier cases are not removed here, so the checks find rows by id and never by
        // a fixed row number.
        for (const char* title : {"Alpha", "Beta", "Gamma"}) {
            NewTask t;
            t.dueDate = QStringLiteral("2026-03-10");
            m_ids.append(addTask(QString::fromLatin1(title), t));
        }
        m_app = std::make_unique<KelvarinApp>(*m_catalog, *m_repo, appDestinations());
        m_app->resize(1000, 700);
        showActive(m_app.get());
        // Waits for the row of the task added last. The order of the conditions matters: list()
        // dereferences today(), which is null until a TodayScreen is on top of the pane.
        ASSERT_TRUE(waitUntil([&] { return today() && list() && list()->indexOfTask(m_ids[2]) >= 0; }));
    }
    // Null when another page lies on top of the pane. It goes through the pane, so it needs the
    // wide layout that the 1000 px window gives.
    TodayScreen* today() const { return qobject_cast<TodayScreen*>(m_app->home()->pane()->top()); }
    QWidget* entry(const char* key) const { return m_app->home()->sidebar()->entry(QString::fromLatin1(key)); }
    // Looks only inside the shown page, so it gives null when that page holds no calendar.
    CalendarView* calendar() const {
        QWidget* page = shown();
        return page ? page->findChild<CalendarView*>() : nullptr;
    }
    // Needs Today on top of the pane: today() is dereferenced without a check.
    EntryList* list() const { return today()->list(); }
    QWidget* shown() const { return AppKeys::shownPage(*m_app); }
    // The list has the keyboard's focus on the first task.
    void focusFirstRow() {
        // Focus comes first, as by Tab, and then the row is set by id, since Alpha need not be row
        // 0.
        list()->setFocus(Qt::TabFocusReason);
        list()->setFocusedRow(list()->indexOfTask(m_ids[0]));
        ASSERT_EQ(list()->focusedTaskId(), m_ids[0]);
    }
    // Sends the key to the widget that has the focus, as a keyboard would, and to the window when
    // nothing has it. It settles before returning, so a caller can look at direct effects at once;
    // repository writes still need waitUntil.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_app.get();
        QTest::keyClick(target, Qt::Key(key), mods);
        settle();
    }
    Repo& repo() { return *m_repo; }
    // A task that is gone and one that only carries a deletion time both count as deleted.
    bool deleted(const QString& id) {
        const std::optional<Task> t = await(m_repo->getTask(id));
        return !t || t->deletedAt.has_value();
    }
    // The task must exist: the result of getTask is dereferenced unchecked.
    bool completed(const QString& id) { return await(m_repo->getTask(id))->completedAt.has_value(); }
    // Looks at the topmost overlay only, so a sheet with a dialog above it counts as not open.
    QuickAddSheet* quickAdd() const {
        Overlay* top = m_app->overlays().top();
        return top ? qobject_cast<QuickAddSheet*>(top->content()) : nullptr;
    }
    bool quickAddOpen() const { return quickAdd() != nullptr; }

    std::unique_ptr<ScopedClock> m_clock;
    // The store, the secrets, the biometric and the lock are each handed to a later one by
    // reference. Members are built in the order declared and destroyed in reverse, so this order
    // has to stay.
    MemorySecureStore m_store;
    SecureSecretStore m_secrets{m_store};
    UnavailableBiometric m_biometric;
    AppLock m_lock{m_secrets, m_biometric};
    std::unique_ptr<KelvarinApp> m_app;
    // Holds the answers given to confirmation prompts and records what was asked. The case loop
    // replaces it, so asked() counts the prompts of one case.
    std::unique_ptr<FakePrompts> m_prompts = std::make_unique<FakePrompts>();
    QStringList m_ids;
    // The calendar's position before the key. The case functions capture nothing, so what one
    // notes for the other has to live in the fixture.
    QString m_anchor;
};

} // namespace

// Each key on Today, with the focus where the user has it, and what it did, read back from
// the repository, the navigation stack or the overlays.
TEST_F(AppKeysTest, KeysActOnTheShownScreen) {
    // One row of the key table. Both functions take the fixture as an argument because the table
    // is built before any window exists.
    struct Case {
        const char* name;
        std::function<void(AppKeysTest&)> before; // focus and state before the key
        int key;
        Qt::KeyboardModifiers mods;
        std::function<void(AppKeysTest&)> after; // the expected result
    };
    const Case cases[] = {
        {"Ctrl+N opens quick add", [](AppKeysTest& t) { t.focusFirstRow(); }, Qt::Key_N, Qt::ControlModifier,
         [](AppKeysTest& t) { EXPECT_TRUE(t.quickAddOpen()); }},
        {"Q opens quick add outside a text field", [](AppKeysTest& t) { t.focusFirstRow(); }, Qt::Key_Q,
         Qt::NoModifier, [](AppKeysTest& t) { EXPECT_TRUE(t.quickAddOpen()); }},
        {"Q in a text field is a letter",
         [](AppKeysTest& t) {
             // Search is reached through its own shortcut, then its field is given the focus
             // explicitly, so the Q that follows is surely typed into a text field.
             t.press(Qt::Key_F, Qt::ControlModifier);
             ASSERT_NE(qobject_cast<SearchScreen*>(t.shown()), nullptr);
             qobject_cast<SearchScreen*>(t.shown())->field()->setFocus();
         },
         Qt::Key_Q, Qt::NoModifier,
         [](AppKeysTest& t) {
             EXPECT_FALSE(t.quickAddOpen());
             // The key is sent without Shift, so the letter that arrives is a small q.
             EXPECT_EQ(qobject_cast<SearchScreen*>(t.shown())->field()->text(), QStringLiteral("q"));
         }},
        {"Ctrl+F opens search above Today", [](AppKeysTest& t) { t.focusFirstRow(); }, Qt::Key_F,
         Qt::ControlModifier,
         [](AppKeysTest& t) {
             EXPECT_NE(qobject_cast<SearchScreen*>(t.shown()), nullptr);
             // Two pages: Today at the bottom and the search above it, so Back still leads to
             // Today.
             EXPECT_EQ(t.m_app->home()->pane()->depth(), 2);
         }},
        {"Ctrl+Z presses the message bar's Undo",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             // The task is completed through the same action the screen uses, with Today as its
             // context, because that is what raises the bar with Undo. The key is pressed only
             // once the bar and the completion are both there; without the completion the check
             // afterwards would pass with nothing undone.
             const std::optional<Task> task = await(t.repo().getTask(t.m_ids[0]));
             await(toggleTask(t.today(), *task));
             ASSERT_TRUE(waitUntil([&] { return t.m_app->overlays().barAction() != nullptr; }));
             ASSERT_TRUE(t.completed(t.m_ids[0]));
         },
         Qt::Key_Z, Qt::ControlModifier,
         [](AppKeysTest& t) { EXPECT_TRUE(waitUntil([&] { return !t.completed(t.m_ids[0]); })); }},
        {"Delete asks, then deletes the focused row's task",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             // The answer is prepared before the key, because the question comes up while the key
             // is being handled.
             t.m_prompts->yes();
         },
         Qt::Key_Delete, Qt::NoModifier,
         [](AppKeysTest& t) {
             // An ASSERT, since the next line reads element 0.
             ASSERT_EQ(t.m_prompts->asked().size(), 1);
             EXPECT_EQ(t.m_prompts->asked()[0].title, QStringLiteral("Delete task?"));
             EXPECT_TRUE(waitUntil([&] { return t.deleted(t.m_ids[0]); }));
             EXPECT_FALSE(t.deleted(t.m_ids[1]));
         }},
        {"Delete takes the selection when there is one",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             // The focus stays on the first task while the other two are selected, so the result
             // tells which of the two Delete follows: the title must count 2 and the focused task
             // must survive.
             t.today()->selection().toggle(t.m_ids[1]);
             t.today()->selection().toggle(t.m_ids[2]);
             t.m_prompts->yes();
         },
         Qt::Key_Delete, Qt::NoModifier,
         [](AppKeysTest& t) {
             ASSERT_EQ(t.m_prompts->asked().size(), 1);
             EXPECT_EQ(t.m_prompts->asked()[0].title, QStringLiteral("Delete 2 tasks?"));
             EXPECT_TRUE(waitUntil([&] { return t.deleted(t.m_ids[1]) && t.deleted(t.m_ids[2]); }));
             EXPECT_FALSE(t.deleted(t.m_ids[0]));
             EXPECT_TRUE(waitUntil([&] { return !t.today()->selection().active(); }));
         }},
        {"Delete answered no deletes nothing",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             t.m_prompts->no();
         },
         Qt::Key_Delete, Qt::NoModifier,
         [](AppKeysTest& t) {
             // There is no event to wait for when nothing should happen, so a longer settle gives
             // a wrong deletion the time to show.
             settle(100);
             EXPECT_EQ(t.m_prompts->asked().size(), 1);
             EXPECT_FALSE(t.deleted(t.m_ids[0]));
         }},
        {"Delete leaves the focus on the next row",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             t.m_prompts->yes();
         },
         Qt::Key_Delete, Qt::NoModifier,
         [](AppKeysTest& t) {
             // The row leaves the list only after the deletion has come back through the Catalog,
             // and the focus is checked after that.
             EXPECT_TRUE(waitUntil([&] { return t.list()->indexOfTask(t.m_ids[0]) < 0; }));
             EXPECT_EQ(t.list()->focusedTaskId(), t.m_ids[1]);
             EXPECT_TRUE(t.list()->hasFocus());
             t.press(Qt::Key_Down);
             EXPECT_EQ(t.list()->focusedTaskId(), t.m_ids[2]) << "the keys go on from there";
         }},
        {"Delete on the last row leaves the focus on the one above",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             // Two steps from the first row: Alpha to Beta, Beta to Gamma, which is the last row.
             // With no row below, the focus must go up to Beta.
             t.press(Qt::Key_Down);
             t.press(Qt::Key_Down);
             ASSERT_EQ(t.list()->focusedTaskId(), t.m_ids[2]);
             t.m_prompts->yes();
         },
         Qt::Key_Delete, Qt::NoModifier,
         [](AppKeysTest& t) {
             EXPECT_TRUE(waitUntil([&] { return t.list()->indexOfTask(t.m_ids[2]) < 0; }));
             EXPECT_EQ(t.list()->focusedTaskId(), t.m_ids[1]);
         }},
        {"Enter opens the focused sidebar entry, as Space does",
         [](AppKeysTest& t) { t.entry("upcoming")->setFocus(Qt::TabFocusReason); }, Qt::Key_Return,
         Qt::NoModifier,
         [](AppKeysTest& t) {
             EXPECT_NE(qobject_cast<UpcomingScreen*>(t.shown()), nullptr);
             EXPECT_EQ(t.m_app->home()->sidebar()->selectedKey(), QStringLiteral("upcoming"));
         }},
        {"Enter on a focused button presses it",
         [](AppKeysTest& t) {
             // The button is found by its object name. The key used is the keypad's Enter, which
             // Qt reports as a key of its own, distinct from Return.
             auto* add = t.today()->findChild<QAbstractButton*>(QStringLiteral("addTask"));
             ASSERT_NE(add, nullptr);
             add->setFocus(Qt::TabFocusReason);
         },
         Qt::Key_Enter, Qt::KeypadModifier, [](AppKeysTest& t) { EXPECT_TRUE(t.quickAddOpen()); }},
        {"Right steps the calendar a period on, Left back, wherever the focus is",
         [](AppKeysTest& t) {
             // The calendar is opened from the sidebar by keyboard and nothing inside it is given
             // the focus, so the arrow has to work from outside the view.
             t.entry("calendar")->setFocus(Qt::TabFocusReason);
             t.press(Qt::Key_Space);
             ASSERT_NE(t.calendar(), nullptr);
             t.m_anchor = t.calendar()->anchor();
         },
         Qt::Key_Right, Qt::NoModifier,
         [](AppKeysTest& t) {
             CalendarView* view = t.calendar();
             const QString on = view->anchor();
             // Anchors are compared as strings, so a later period must also sort later as text.
             EXPECT_GT(on, t.m_anchor);
             t.press(Qt::Key_Left);
             EXPECT_EQ(view->anchor(), t.m_anchor);
             // The second round starts from a button in the calendar's header. From the same
             // anchor, Right must land on the same period as before, so the button must not
             // swallow the arrow.
             view->header()->findChild<QAbstractButton*>()->setFocus(Qt::TabFocusReason);
             t.press(Qt::Key_Right);
             EXPECT_EQ(view->anchor(), on) << "also from the calendar's own buttons";
         }},
        {"Left in a text field moves its cursor and leaves the calendar",
         [](AppKeysTest& t) {
             t.entry("calendar")->setFocus(Qt::TabFocusReason);
             t.press(Qt::Key_Space);
             ASSERT_NE(t.calendar(), nullptr);
             t.m_anchor = t.calendar()->anchor();
             // Quick add is opened over the calendar, so Left could reach either the field or the
             // calendar behind it.
             t.press(Qt::Key_Q);
             ASSERT_TRUE(t.quickAddOpen());
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
         },
         Qt::Key_Left, Qt::NoModifier,
         [](AppKeysTest& t) {
             EXPECT_EQ(t.calendar()->anchor(), t.m_anchor);
             auto* field = QApplication::focusWidget();
             ASSERT_NE(field, nullptr);
             // Typing shows where the cursor is: after "ab" it stood at 2, Left took it to 1, so X
             // lands between the letters and gives "aXb".
             QTest::keyClicks(field, QStringLiteral("X"));
             // Qt's multi-line editors expose their content as plainText and QLineEdit as text;
             // asking for the property keeps the check independent of which one the sheet uses.
             const QVariant text = field->property("plainText").isValid() ? field->property("plainText")
                                                                          : field->property("text");
             EXPECT_EQ(text.toString(), QStringLiteral("aXb"));
         }},
        {"Enter opens the focused row", [](AppKeysTest& t) { t.focusFirstRow(); }, Qt::Key_Return,
         Qt::NoModifier,
         [](AppKeysTest& t) {
             auto* page = qobject_cast<TaskDetailPage*>(t.shown());
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page->taskId(), t.m_ids[0]);
         }},
        {"Space toggles the focused row's selection", [](AppKeysTest& t) { t.focusFirstRow(); },
         Qt::Key_Space, Qt::NoModifier,
         [](AppKeysTest& t) {
             // The second Space has to take the row out again, which leaves the selection empty
             // and therefore inactive.
             EXPECT_EQ(t.today()->selection().ids(), QStringList{t.m_ids[0]});
             t.press(Qt::Key_Space);
             EXPECT_FALSE(t.today()->selection().active());
         }},
        {"Down moves to the next row, Up back", [](AppKeysTest& t) { t.focusFirstRow(); }, Qt::Key_Down,
         Qt::NoModifier,
         [](AppKeysTest& t) {
             EXPECT_EQ(t.list()->focusedTaskId(), t.m_ids[1]);
             EXPECT_TRUE(t.list()->keyboardFocus());
             t.press(Qt::Key_Up);
             EXPECT_EQ(t.list()->focusedTaskId(), t.m_ids[0]);
         }},
        {"Esc keeps the quick-add line for the next Q, adding the task clears it",
         [](AppKeysTest& t) {
             t.focusFirstRow();
             t.press(Qt::Key_Q);
             ASSERT_TRUE(t.quickAddOpen());
             // The line ends in a word that is read as a date, so the case can also tell whether a
             // restored line is parsed again and not merely shown.
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Second right after tomorrow"));
         },
         Qt::Key_Escape, Qt::NoModifier,
         [](AppKeysTest& t) {
             ASSERT_TRUE(waitUntil([&] { return t.m_app->overlays().top() == nullptr; }));
             t.press(Qt::Key_Q);
             ASSERT_TRUE(t.quickAddOpen());
             QuickAddSheet* sheet = t.quickAdd();
             // Waits because the kept line may reach the field only after the sheet is open.
             EXPECT_TRUE(waitUntil([&] {
                 return sheet->field()->toPlainText() == QStringLiteral("Second right after tomorrow");
             }));
             EXPECT_EQ(sheet->model().dateLabel(), QStringLiteral("Tomorrow"))
                 << "the line's words still count";
             t.press(Qt::Key_Return);
             ASSERT_TRUE(waitUntil([&] { return t.m_app->overlays().top() == nullptr; }));
             t.press(Qt::Key_Q);
             // An empty field is also what a sheet shows before a kept line arrives, so the check
             // settles first.
             ASSERT_TRUE(t.quickAdd());
             settle(20);
             EXPECT_EQ(t.quickAdd()->field()->toPlainText(), QString()) << "the added task took the line";
         }},
        {"Esc from a clicked task's page leaves the keys on that task's row",
         [](AppKeysTest& t) {
             // A real click in the body zone of the second row, sent to the viewport because that
             // is the widget of a scroll area that takes mouse events. Using the second row shows
             // that the focus returns to the clicked task and not to the first.
             const int row = t.list()->indexOfTask(t.m_ids[1]);
             QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {},
                               t.list()->zoneRect(row, TileZone::body).center());
             settle();
             ASSERT_NE(qobject_cast<TaskDetailPage*>(t.shown()), nullptr);
         },
         Qt::Key_Escape, Qt::NoModifier,
         [](AppKeysTest& t) {
             ASSERT_EQ(t.shown(), t.today());
             EXPECT_TRUE(t.list()->hasFocus());
             EXPECT_EQ(t.list()->focusedTaskId(), t.m_ids[1]);
             EXPECT_TRUE(t.list()->keyboardFocus()) << "the row shows its ring";
             // Delete proves that the focus is more than a drawn ring: the key must act on the
             // clicked task and leave the first one alone.
             t.m_prompts->yes();
             t.press(Qt::Key_Delete);
             EXPECT_TRUE(waitUntil([&] { return t.deleted(t.m_ids[1]); }));
             EXPECT_FALSE(t.deleted(t.m_ids[0]));
         }},
        {"Esc closes the open sheet first, then goes back",
         [](AppKeysTest& t) {
             // Stacks a task page on Today and the quick-add sheet on that page, so that one Esc
             // too many, or the wrong one first, would be seen.
             t.focusFirstRow();
             t.press(Qt::Key_Return);
             ASSERT_NE(qobject_cast<TaskDetailPage*>(t.shown()), nullptr);
             t.press(Qt::Key_N, Qt::ControlModifier);
             ASSERT_TRUE(t.quickAddOpen());
         },
         Qt::Key_Escape, Qt::NoModifier,
         [](AppKeysTest& t) {
             EXPECT_TRUE(waitUntil([&] { return t.m_app->overlays().top() == nullptr; }));
             EXPECT_NE(qobject_cast<TaskDetailPage*>(t.shown()), nullptr) << "the page stays";
             t.press(Qt::Key_Escape);
             EXPECT_EQ(t.shown(), t.today());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ids.clear();
        open();
        c.before(*this);
        // An ASSERT inside a case function leaves only that function, so the test has to ask
        // whether the preparation failed before it presses the key.
        if (HasFatalFailure())
            return;
        press(c.key, c.mods);
        c.after(*this);
        // Overlays a case left open are closed one by one until none can be dismissed, and only
        // then does the window go.
        while (m_app->overlays().dismissTop())
            settle();
        m_app.reset();
        // Dropped before the new one is made: a plain assignment would build the second
        // FakePrompts while the first still exists.
        m_prompts.reset();
        m_prompts = std::make_unique<FakePrompts>();
    }
}

// Ctrl+click is the mouse's long press: in a project's list (whose long press drags), on its
// board and on Today it starts a selection with the row and then adds or removes rows, and
// opens no page; a plain click keeps opening the task, and back from it the row has the keys.
TEST_F(AppKeysTest, CtrlClickSelectsAndBackFromATaskFocusesItsRowInEveryListAndOnTheBoard) {
    struct Case {
        const char* name;
        std::optional<ViewLayout> layout; // a project's, or none for Today
    };
    const Case cases[] = {{"a project's list", ViewLayout::list},
                          {"a project's board", ViewLayout::board},
                          {"Today", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ids.clear();
        open();
        // On Today the first two tasks of the fixture serve; for a project they are replaced below
        // by two tasks of its own.
        QStringList ids = m_ids.mid(0, 2);
        if (c.layout) {
            // The layout's number is part of the name, so the list project and the board project
            // can be told apart.
            const QString project =
                await(repo().createProject(QStringLiteral("Garden %1").arg(int(*c.layout))));
            ViewOptions options;
            options.layout = *c.layout;
            await(repo().setProjectViewOptions(project, options));
            ids = {addTask(QStringLiteral("Rake"), NewTask{.projectId = project}),
                   addTask(QStringLiteral("Sow"), NewTask{.projectId = project})};
            // The project was made after the window, so its sidebar entry appears only once the
            // Catalog has delivered it.
            ASSERT_TRUE(waitUntil([&] { return entry(qPrintable(QStringLiteral("p:") + project)); }));
            entry(qPrintable(QStringLiteral("p:") + project))->setFocus(Qt::TabFocusReason);
            press(Qt::Key_Space);
        }
        auto* screen = qobject_cast<Screen*>(shown());
        ASSERT_NE(screen, nullptr);
        // Where the row's body is, in the widget that takes its clicks.
        const auto rowAt = [&](const QString& id) -> std::pair<QWidget*, QPoint> {
            // For Today the layout is empty and compares unequal to board, so it takes the list
            // branch. A board can hold several BoardCards, and the task may be in any of them.
            if (c.layout == ViewLayout::board) {
                for (BoardCards* cards : screen->findChildren<BoardCards*>()) {
                    if (const int i = cards->indexOf(id); i >= 0)
                        return {cards->viewport(), cards->zoneRect(i, TileZone::body).center()};
                }
                return {nullptr, {}};
            }
            auto* list = screen->findChild<EntryList*>();
            const int i = list ? list->indexOfTask(id) : -1;
            return i < 0 ? std::pair<QWidget*, QPoint>{nullptr, {}}
                         : std::pair<QWidget*, QPoint>{list->viewport(),
                                                       list->zoneRect(i, TileZone::body).center()};
        };
        // Finds the place anew for every click, so a row that has moved since the last one is
        // still hit. It waits first, because rowAt gives a null widget until the task is shown.
        const auto click = [&](const QString& id, Qt::KeyboardModifiers mods) {
            ASSERT_TRUE(waitUntil([&] { return rowAt(id).first != nullptr; }));
            const auto [widget, at] = rowAt(id);
            QTest::mouseClick(widget, Qt::LeftButton, mods, at);
            settle();
        };
        click(ids[0], Qt::ControlModifier);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(screen->selection().ids(), QStringList{ids[0]});
        EXPECT_EQ(shown(), screen) << "no page opened";
        EXPECT_TRUE(visibleTexts(m_app.get()).contains(QStringLiteral("1 selected")));
        click(ids[1], Qt::ControlModifier);
        // The ids are expected in the order they were clicked. The third click then removes the
        // first and leaves only the second.
        EXPECT_EQ(screen->selection().ids(), ids);
        click(ids[0], Qt::ControlModifier);
        EXPECT_EQ(screen->selection().ids(), QStringList{ids[1]});
        // Cleared first, because the plain click is meant to be tested with no selection going on.
        screen->selection().clear();
        settle();
        click(ids[1], Qt::NoModifier);
        auto* page = qobject_cast<TaskDetailPage*>(shown());
        ASSERT_NE(page, nullptr) << "a plain click opens the task";
        EXPECT_EQ(page->taskId(), ids[1]);
        // Back from it, the keys and the ring are on the row that was clicked.
        press(Qt::Key_Escape);
        ASSERT_EQ(shown(), screen);
        // The focus is read from the application, not from a known widget, so it also proves that
        // the right list or the right BoardCards got it.
        if (c.layout == ViewLayout::board) {
            auto* cards = qobject_cast<BoardCards*>(QApplication::focusWidget());
            ASSERT_NE(cards, nullptr);
            EXPECT_EQ(cards->focusedCard(), ids[1]);
            EXPECT_TRUE(cards->showsFocusRing());
        } else {
            auto* list = qobject_cast<EntryList*>(QApplication::focusWidget());
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->focusedTaskId(), ids[1]);
            EXPECT_TRUE(list->keyboardFocus());
        }
        m_app.reset();
    }
}

// Under the lock no key acts: nothing opens, nothing is written, nothing goes back.
TEST_F(AppKeysTest, NoKeyActsWhileLocked) {
    // A task page is opened before locking, so that Esc has something it could wrongly leave and
    // Delete something it could wrongly act on.
    open();
    focusFirstRow();
    press(Qt::Key_Return);
    ASSERT_NE(qobject_cast<TaskDetailPage*>(shown()), nullptr);
    QWidget* detail = shown();
    await(m_lock.enable(QStringLiteral("2468"), false));
    m_lock.lockNow();
    settle();
    // A yes is ready, so a Delete that got through would not stop at the question; the deletion
    // and the recorded prompt would both give it away.
    m_prompts->yes();
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_N, Qt::ControlModifier}, std::pair{Qt::Key_Q, Qt::NoModifier},
          std::pair{Qt::Key_F, Qt::ControlModifier}, std::pair{Qt::Key_Z, Qt::ControlModifier},
          std::pair{Qt::Key_Delete, Qt::NoModifier}, std::pair{Qt::Key_Escape, Qt::NoModifier}}) {
        // Each key goes out twice, to whatever has the focus under the lock and straight to the
        // window, since either way could reach a shortcut.
        press(key, mods);
        QTest::keyClick(m_app.get(), key, mods);
    }
    settle(100);
    EXPECT_EQ(m_app->overlays().top(), nullptr);
    EXPECT_TRUE(m_prompts->asked().isEmpty());
    EXPECT_EQ(shown(), detail);
    for (const QString& id : m_ids)
        EXPECT_FALSE(deleted(id));
}

// Tab through the whole window on Today: each stop looks otherwise while it has the focus than
// once the focus moved on.
TEST_F(AppKeysTest, EveryTabStopShowsItsRing) {
    open();
    QList<QWidget*> seen;
    press(Qt::Key_Tab);
    // The bound of 80 ends the walk even if the focus never comes back to a widget already seen.
    for (int i = 0; i < 80; ++i) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr) << "stop " << i;
        if (seen.contains(w))
            break; // round the window once
        seen.append(w);
        // The same widget is pictured with the focus and again after Tab has moved it on. Equal
        // pictures mean that the user could not see where the focus was.
        const QImage on = w->grab().toImage();
        press(Qt::Key_Tab);
        if (QApplication::focusWidget() == w)
            break;
        EXPECT_NE(on, w->grab().toImage())
            << "stop " << i + 1 << ": " << w->metaObject()->className() << " "
            << w->objectName().toStdString() << " " << w->accessibleName().toStdString();
    }
    // Guards against a walk that ended at once, which would otherwise pass without having compared
    // much.
    EXPECT_GT(seen.size(), 5);
}
