/*
 * Builds the table of screenshots: a name, a step that brings the running app to a screen and, for
 * some, a check that the screen is ready to be pictured. ShotSession::open() runs the step on a
 * fresh window, lets it settle, then asks the check until it answers true. Several checks also act
 * (click, scroll, focus, drag), so they have to cope with being asked again. The Stage methods
 * hide the difference between the wide and the narrow layout from the shots. Helpers throw
 * std::runtime_error when a screen cannot be reached, and the session closes the window before
 * passing that on.
 */
#include "shots.h"

#include "event_wait.h"
#include "import_shots.h"
#include "progress_shots.h"
#include "sync_shots.h"

#include "data/repository/repo.h"
#include "security/app_lock.h"
#include "ui/calendar/calendar_view.h"
#include "ui/calendar/time_grid.h"
#include "ui/editing/attachments_ui.h"
#include "ui/editing/filter_editor.h"
#include "ui/editing/project_dialogs.h"
#include "ui/editing/quick_add_sheet.h"
#include "ui/editing/task_detail.h"
#include "ui/editing/when_dialogs.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/screens/calendar_screen.h"
#include "ui/screens/screen.h"
#include "ui/screens/search_screen.h"
#include "ui/screens/today_screen.h"
#include "ui/settings/lock_screen.h"
#include "ui/settings/pin_dialogs.h"
#include "ui/settings/settings_rows.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/shell/lock_gate.h"
#include "ui/shell/routes.h"
#include "ui/shell/sidebar.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/board_layout.h"
#include "ui/views/entry_list.h"
#include "ui/views/task_actions.h"
#include "ui/views/task_collection.h"
#include "ui/views/task_tree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHoverEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <stdexcept>

namespace kelvarin::shots {

namespace {

// The narrow layout's tab of a route key, or -1.
int tabOf(const QString& key) {
    // The numbers go to HomeShell::setTabIndex() and index tabScreen(), so they must follow the
    // order of the shell's tabs. Keys such as "search" or "p:" plus an id have no tab and fall
    // through to -1, which makes route() push a page instead.
    if (key == QLatin1String("inbox"))
        return 0;
    if (key == QLatin1String("today"))
        return 1;
    if (key == QLatin1String("upcoming"))
        return 2;
    if (key == QLatin1String("calendar"))
        return 3;
    if (key == QLatin1String("browse"))
        return 4;
    return -1;
}

// The page on top as a W. It throws instead of returning null, so callers can chain on the result;
// a wrong or absent page ends the shot with an error.
template <class W> W* shown(const Stage& stage) {
    auto* w = qobject_cast<W*>(stage.page());
    if (!w)
        throw std::runtime_error("the page on top is not the expected screen");
    return w;
}

// The route comes first because shown() looks at the page on top. An empty query leaves nothing
// typed, which is what the "search-recent" shot pictures.
void search(const Stage& stage, const QString& query) {
    stage.route(QStringLiteral("search"));
    shown<SearchScreen>(stage)->field()->setText(query);
}

// Hands back the sheet's future without awaiting it: the sheet has to stay open for the picture,
// and nobody answers it until the session dismisses the overlays. Callers drop the future for the
// same reason.
QFuture<void> quickAdd(const Stage& stage, const QString& line) {
    QuickAddDefaults defaults;
    defaults.initialText = line;
    return showQuickAdd(stage.page(), defaults);
}

// The first visible button below `root` with that text or accessible name, or null.
QAbstractButton* findButton(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QAbstractButton*>()) {
        // isVisible() is also false for a button inside a hidden parent, so one with the same name
        // on a hidden page is passed over. The match is exact, and the name is the English text
        // the app shows.
        if (b->isVisible() && (b->text() == name || b->accessibleName() == name))
            return b;
    }
    return nullptr;
}

// A missing button throws here and ends the shot, even when called from a ready check. Where the
// button may still be on its way, clickOnLoadedPage() answers false instead and is asked again.
void click(QWidget* root, const QString& name) {
    QAbstractButton* b = findButton(root, name);
    if (!b)
        throw std::runtime_error("no button " + name.toStdString());
    b->click();
}

// Also false while another page, or none, is on top, since the cast then gives null. That lets it
// serve directly as a shot's ready check.
bool detailLoaded(const Stage& stage) {
    auto* page = qobject_cast<TaskDetailPage*>(stage.page());
    return page && page->loaded();
}

// The comments and their reactions sit below the fields: once the comments are there and the
// page scrolls, it is scrolled to its end, where it stays as the rest of the page fills in.
bool atDiscussionEnd(const Stage& stage) {
    if (!detailLoaded(stage) || !stage.page()->findChild<QWidget*>(QStringLiteral("comment")))
        return false;
    auto* area = stage.page()->findChild<QScrollArea*>();
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    // A maximum of 0 means that nothing lies below the visible part yet. Taking that for the end
    // would picture the top of the page once the comments get their room.
    if (!bar || bar->maximum() == 0)
        return false;
    bar->setValue(bar->maximum());
    return true;
}

// Clicks a field row's button once the detail page shows it; a loaded page can show its field
// rows a moment later on a slow machine.
bool clickOnLoadedPage(const Stage& stage, const QString& name) {
    QAbstractButton* b = detailLoaded(stage) ? findButton(stage.page(), name) : nullptr;
    if (!b)
        return false;
    // The click and the answer true belong to the same call: true ends the asking, so the button
    // is clicked once and what it opened is not clicked again.
    b->click();
    return true;
}

// Stores the calendar mode (the demo database is shared by every shot), then opens the Calendar.
void calendarIn(const Stage& stage, CalendarMode mode) {
    Catalog& catalog = AppScope::of(&stage.app);
    await(catalog.setCalendarMode(mode));
    // The await covers the write; the Catalog's own value is waited for separately. Routing before
    // it has changed could open the calendar in the mode an earlier shot stored.
    if (!waitUntil([&] { return catalog.calendarMode() == mode; }))
        throw std::runtime_error("the calendar mode was not stored");
    stage.route(QStringLiteral("calendar"));
}

// Three things must hold: the calendar is on top, its grid is built for `mode` (the grid's key
// starts with the mode's name), and tasks have arrived. The last one keeps an empty grid out of
// the picture, so the demo data needs tasks in each period shown.
bool calendarShows(const Stage& stage, CalendarMode mode) {
    auto* screen = qobject_cast<CalendarScreen*>(stage.page());
    return screen && screen->view()->grid() && screen->view()->gridKey().startsWith(nameOf(mode)) &&
           !screen->view()->tasks().isEmpty();
}

void openFilterEditor(const Stage& stage, const std::optional<QString>& filterId, const QString& query) {
    const Destinations& d = Destinations::of(&stage.app);
    // Pushed on the app's root stack, not on the one nearest to the page, so Stage::page() finds
    // it first at either width. The builder captures copies and does not lean on this function's
    // locals.
    stage.app.navigator().push(
        [d, filterId, query](QWidget* parent) { return d.filterEditor(parent, filterId, query); });
}

// Null when another page is on top, when the grid is not built yet or when it is a grid of another
// type; qobject_cast passes a null pointer through.
TimeGrid* gridShown(const Stage& stage) {
    auto* screen = qobject_cast<CalendarScreen*>(stage.page());
    return screen ? qobject_cast<TimeGrid*>(screen->view()->grid()) : nullptr;
}

// Grabs the first block of `day` and holds it over a later time of the next day.
bool dragHeld(const Stage& stage) {
    if (!calendarShows(stage, CalendarMode::threeDays))
        return false;
    TimeGrid* grid = gridShown(stage);
    // The drag goes from the first day's column to the second's, so both days must be in the grid
    // before they are indexed.
    if (!grid || grid->days().size() < 2)
        return false;
    grid::DayColumn* from = grid->column(grid->days().at(0));
    if (!from || from->items().isEmpty())
        return false;
    grid::DayColumn* to = grid->column(grid->days().at(1));
    const QRectF box = from->blockBox(0);
    const auto send = [&](QEvent::Type type, const QPointF& global, Qt::MouseButtons buttons) {
        // Positions are given on the screen and mapped into `from`, which receives each event even
        // when the pointer is over the next column, just as Qt keeps sending a drag to the widget
        // that was pressed. A move names no button of its own; the held one is in `buttons`.
        QMouseEvent e(type, from->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(from, &e);
    };
    // Above the block's resize edge.
    const QPointF grab = from->mapToGlobal(QPointF(box.left() + box.width() * 0.7, box.top() + 6));
    // Press, a short move of 10 pixels, then the long move. No release follows, because letting go
    // would end the drag before the picture is taken.
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPointF(0, 10), Qt::LeftButton);
    // The grab was 6 pixels below the block's top. The target adds two hours and 5 pixels to that
    // height, in the middle of the next day's column, so a block at 10:00 is held near 12:00.
    send(QEvent::MouseMove,
         to->mapToGlobal(QPointF(to->width() / 2.0, box.top() + 6 + 2 * grid::kHourPx + 5)), Qt::LeftButton);
    // sendEvent() returns after the event is handled, so the target can be read at once. Without a
    // target the next call starts again with a new press.
    return grid->dragTarget().has_value();
}

// The settings screen with the sync service in the given state (none: unpaired).
void settingsWith(const Stage& s, SyncService* sync) {
    // Set before the page is built, so that the page finds the service from its first moment. The
    // session sets it back to null after the shot.
    s.services.catalog->sync = sync;
    s.push(Destinations::of(&s.app).settings);
}

// Answers true on the first call, so it relies on the session's settling before the check: the
// scroll ranges must have been laid out by then. An area with nothing to scroll has a maximum of 0
// and stays put.
bool scrolledToEnd(const Stage& s) {
    for (auto* area : s.page()->findChildren<QScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    return true;
}

// The lock screen, locked by hand; `wrong` PINs typed on its keypad first (5 start the wait).
void lockWith(const Stage& s, int wrong) {
    AppLock& lock = *s.services.lock;
    await(lock.enable(QStringLiteral("2468"), false)); // clears the counters of an earlier shot
    lock.lockNow();
    // The gate is read right after lockNow(), with no wait between, so it has to cover the app by
    // the time that call returns.
    LockGate* gate = s.app.lockGate();
    if (!gate || !gate->screen())
        throw std::runtime_error("the lock gate did not cover the app");
    auto* screen = qobject_cast<LockScreen*>(gate->screen());
    if (!screen)
        throw std::runtime_error("the lock screen is not the app's own");
    // Each round types four digits that differ from the PIN 2468 set above, then submits. With
    // `wrong` 5 that makes 20 key presses and 5 refused PINs; with 0 the loop is skipped and the
    // untouched lock screen shows.
    for (int i = 0; i < wrong; ++i) {
        for (QChar d : QStringLiteral("1357"))
            screen->press(d);
        screen->submit();
        // The emptied keypad is the sign that the lock has judged the PIN. Typing on before that
        // would mix the digits of two attempts.
        if (!waitUntil([&] { return screen->pad().digits().isEmpty(); }))
            throw std::runtime_error("the lock did not answer");
        settle(20);
    }
}

// `which` is captured by value because the lambdas live on in the static table, long after this
// call has returned.
Shot syncShot(const QString& name, SyncShot which) {
    return {
        name,
        [which](const Stage& s) { s.push([which](QWidget* parent) { return syncShotPage(parent, which); }); },
        [which](const Stage& s) { return syncShotReady(s.page(), which); }};
}

// Stores the Work project's view options, as the view options sheet would, and opens the project.
void openWork(const Stage& stage, const ViewOptions& options) {
    // The options are written to the demo database and outlast the shot. A shot that wants the
    // plain list therefore stores a default ViewOptions{} too, instead of counting on the project
    // being untouched.
    await(AppScope::repoOf(&stage.app).setProjectViewOptions(stage.ids.work, options));
    stage.route(QStringLiteral("p:") + stage.ids.work);
}

// The project's collection shows `layout` with the stored grouping.
bool workShows(const Stage& stage, ViewLayout layout, std::optional<Grouping> grouping) {
    QWidget* page = stage.page();
    auto* view = page ? page->findChild<TaskCollectionView*>() : nullptr;
    // Layout and grouping are both compared, so a collection still showing the options of an
    // earlier shot counts as not ready. A `grouping` of std::nullopt matches a collection that has
    // none.
    if (!view || view->collection().options.layout != layout || view->collection().options.group != grouping)
        return false;
    // A list is ready at this point; a board also needs its columns, which may come after the
    // options.
    return layout != ViewLayout::board || (view->board() && !view->board()->columns().isEmpty());
}

// The second card of the first section column with two, focused as the arrow keys focus it.
bool focusBoardCard(const Stage& stage) {
    if (!workShows(stage, ViewLayout::board, Grouping::section))
        return false;
    BoardCards* cards = nullptr;
    // A column whose group has no id is not a section and is skipped. `cards` keeps the first
    // match, and asking for more than one card makes card(1) below valid.
    for (BoardColumn* c : stage.page()->findChild<TaskCollectionView*>()->board()->columns())
        if (!cards && c->group().key.id && c->cards()->cardCount() > 1)
            cards = c->cards();
    if (!cards)
        return false;
    // Qt gives a widget the keyboard focus only in the active window, so the window is made active
    // before the card is focused.
    stage.app.activateWindow();
    QApplication::setActiveWindow(&stage.app);
    // The check runs repeatedly; once the ring shows, the focus is left alone.
    if (!cards->showsFocusRing())
        cards->focusCard(cards->card(1).id, true);
    return cards->showsFocusRing();
}

// Sets layout and grouping and leaves the other options at their defaults, the sort among them.
ViewOptions boardBy(Grouping grouping) {
    ViewOptions o;
    o.layout = ViewLayout::board;
    o.group = grouping;
    return o;
}

} // namespace

// False also while the home shell does not exist, so false alone does not prove a narrow layout.
bool Stage::wide() const {
    return app.home() && app.home()->isWide();
}

void Stage::route(const QString& key) const {
    HomeShell* home = app.home();
    if (!home)
        throw std::runtime_error("the home shell is not built");
    // Looked up before the layouts part, so an unknown key throws at either width, even though a
    // narrow tab does not use the builder.
    const std::optional<NavStack::PageBuilder> builder = routeBuilder(Destinations::of(&app), key);
    if (!builder)
        throw std::runtime_error("unknown route " + key.toStdString());
    // The wide shell takes key and page together. In the narrow one "today" becomes
    // setTabIndex(1), while "search" has no tab and is pushed over the shell.
    if (home->isWide()) {
        home->navigate(key, *builder);
        return;
    }
    if (const int tab = tabOf(key); tab >= 0)
        home->setTabIndex(tab);
    else
        app.navigator().push(*builder);
}

// Looks from the front backwards: a page pushed over the home shell, then the top of the wide
// layout's pane, then the narrow layout's current tab. Null means that there is no shell. Overlays
// such as sheets and menus are not pages; shots reach them through app.overlays().
QWidget* Stage::page() const {
    NavStack& root = app.navigator();
    if (root.depth() > 1)
        return root.top();
    HomeShell* home = app.home();
    if (!home)
        return nullptr;
    if (home->pane())
        return home->pane()->top();
    return home->tabScreen(home->tabIndex());
}

void Stage::push(const std::function<QWidget*(QWidget*)>& builder) const {
    // Goes to the stack that holds the current page, so the new page lands above it and page()
    // returns it afterwards. A shot that needs a certain page underneath routes there first.
    NavStack* stack = NavStack::nearest(page());
    if (!stack)
        throw std::runtime_error("no navigation stack holds the page");
    stack->push(builder);
}

// Built once, on the first call, and kept for the life of the program, so references to it stay
// valid. The test picks shots by index: with 3 parts, part 1 takes 1, 4, 7 and so on. A shot can
// therefore run without its neighbours and must store whatever state it depends on. Names become
// file names and have to be unique. A shot without a check is pictured after settling alone.
const QList<Shot>& shotTable() {
    static const QList<Shot> table = {
        {QStringLiteral("today"), [](const Stage& s) { s.route(QStringLiteral("today")); }},
        {QStringLiteral("today-selection"),
         [](const Stage& s) {
             s.route(QStringLiteral("today"));
             Selection& selection = shown<Screen>(s)->selection();
             // toggle() would undo itself on a second call, so the selection is made in the
             // opening step, which runs once, and not in the check.
             selection.toggle(s.ids.dueToday);
             selection.toggle(s.ids.dueTodayToo);
         }},
        // The selection bar's menu, whose last row carries its key.
        {QStringLiteral("today-selection-menu"),
         [](const Stage& s) {
             s.route(QStringLiteral("today"));
             Selection& selection = shown<Screen>(s)->selection();
             selection.toggle(s.ids.dueToday);
             selection.toggle(s.ids.dueTodayToo);
         },
         [](const Stage& s) {
             // Spread over two calls: the first finds no overlay, clicks "More" and answers false,
             // as `top` was read before the click; a later one finds the menu. Clicking only while
             // nothing is open keeps the menu from being opened twice.
             Overlay* top = s.app.overlays().top();
             if (!top)
                 click(s.page(), QStringLiteral("More"));
             return top && top->kind() == Overlay::Kind::Menu;
         }},
        // The keyboard's focus on Today's second task (its ring), and the pointer over the third
        // (its hover and its drag handle).
        {QStringLiteral("today-keys"), [](const Stage& s) { s.route(QStringLiteral("today")); },
         [](const Stage& s) {
             auto* list = shown<TodayScreen>(s)->list();
             const int second = list->indexOfTask(s.ids.dueTodayToo);
             const int third = list->indexOfTask(s.ids.dueToday);
             // The indexes are negative until the list holds both tasks; asking again later is
             // enough.
             if (second < 0 || third < 0)
                 return false;
             // The reason matters: the ring belongs to focus that came by keyboard, and the check
             // below asks for keyboardFocus().
             list->setFocus(Qt::TabFocusReason);
             list->setFocusedRow(second);
             const QPoint at = list->entryRect(third).center();
             // The real pointer is parked outside the window by the session, so the hover is sent
             // to the viewport as an event of its own.
             QHoverEvent hover(QEvent::HoverMove, at, list->viewport()->mapToGlobal(at), QPoint(-1, -1));
             QCoreApplication::sendEvent(list->viewport(), &hover);
             // Both marks are verified together; if either got lost, the next call sets both
             // again.
             return list->keyboardFocus() && list->hoveredRow() == third;
         }},
        {QStringLiteral("upcoming"), [](const Stage& s) { s.route(QStringLiteral("upcoming")); }},
        {QStringLiteral("search-recent"), [](const Stage& s) { search(s, QString()); }},
        {QStringLiteral("search-words"), [](const Stage& s) { search(s, QStringLiteral("the")); }},
        {QStringLiteral("search-filter"), [](const Stage& s) { search(s, QStringLiteral("p1 | %errands")); }},
        {QStringLiteral("browse"), [](const Stage& s) { s.route(QStringLiteral("browse")); }},
        // The sidebar's (or, narrow, the Browse tab's) last entries, below the first screenful.
        {QStringLiteral("sidebar-end"),
         [](const Stage& s) {
             if (s.wide())
                 s.route(QStringLiteral("today"));
             else
                 s.route(QStringLiteral("browse"));
         },
         [](const Stage& s) {
             // The sidebar belongs to the shell and not to the page, so in the wide layout page()
             // would give the wrong widget to scroll.
             QWidget* root = s.wide() ? static_cast<QWidget*>(s.app.home()->sidebar()) : s.page();
             for (auto* area : root->findChildren<QScrollArea*>())
                 area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
             return true;
         }},
        {QStringLiteral("inbox-empty"), [](const Stage& s) { s.route(QStringLiteral("inbox")); }},
        {QStringLiteral("project"), [](const Stage& s) { openWork(s, ViewOptions{}); },
         [](const Stage& s) { return workShows(s, ViewLayout::list, std::nullopt); }},
        // By section and sorted by hand (the default sort), then by priority.
        // The view options sheet over the project, in the 800 px high window.
        {QStringLiteral("view-options"), [](const Stage& s) { openWork(s, ViewOptions{}); },
         [](const Stage& s) {
             if (!workShows(s, ViewLayout::list, std::nullopt))
                 return false;
             click(s.page(), QStringLiteral("View options"));
             return true;
         }},
        // Its "Group by" menu open over it, the shown grouping ticked.
        {QStringLiteral("view-options-menu"), [](const Stage& s) { openWork(s, ViewOptions{}); },
         [](const Stage& s) {
             if (!workShows(s, ViewLayout::list, std::nullopt))
                 return false;
             // Takes three calls: with no overlay it opens the sheet, with the sheet on top it
             // clicks "Group by" inside it, and with the menu on top it is done. `top` is read
             // before the clicks, so each step is noticed on the following call.
             Overlay* top = s.app.overlays().top();
             if (!top)
                 click(s.page(), QStringLiteral("View options"));
             else if (top->kind() == Overlay::Kind::Sheet)
                 click(top, QStringLiteral("Group by"));
             return top && top->kind() == Overlay::Kind::Menu;
         }},
        {QStringLiteral("board-sections"), [](const Stage& s) { openWork(s, boardBy(Grouping::section)); },
         [](const Stage& s) { return workShows(s, ViewLayout::board, Grouping::section); }},
        {QStringLiteral("board-priority"), [](const Stage& s) { openWork(s, boardBy(Grouping::priority)); },
         [](const Stage& s) { return workShows(s, ViewLayout::board, Grouping::priority); }},
        {QStringLiteral("board-keyboard-focus"),
         [](const Stage& s) { openWork(s, boardBy(Grouping::section)); }, focusBoardCard},
        {QStringLiteral("project-notes"),
         [](const Stage& s) {
             s.route(QStringLiteral("p:") + s.ids.work);
             // Pushed after the route, so the notes lie over their project. The destinations and
             // the id are captured as copies.
             s.push([d = Destinations::of(&s.app), id = s.ids.work](QWidget* parent) {
                 return d.projectNotes(parent, id);
             });
         }},
        {QStringLiteral("filter-one-list"),
         [](const Stage& s) { s.route(QStringLiteral("f:") + s.ids.urgentFilter); }},
        {QStringLiteral("filter-two-lists"),
         [](const Stage& s) { s.route(QStringLiteral("f:") + s.ids.splitFilter); }},
        {QStringLiteral("filter-error"),
         [](const Stage& s) { s.route(QStringLiteral("f:") + s.ids.brokenFilter); }},
        {QStringLiteral("label"), [](const Stage& s) { s.route(QStringLiteral("l:") + s.ids.errands); }},
        {QStringLiteral("calendar-month"), [](const Stage& s) { calendarIn(s, CalendarMode::month); },
         [](const Stage& s) { return calendarShows(s, CalendarMode::month); }},
        // The week in the wide window; three days in the narrow one.
        {QStringLiteral("calendar"), [](const Stage& s) { calendarIn(s, CalendarMode::week); },
         [](const Stage& s) {
             // The stored mode is week at both widths, but the narrow window shows three days for
             // it. Waiting for a week there would run into the timeout.
             return calendarShows(s, s.wide() ? CalendarMode::week : CalendarMode::threeDays);
         }},
        {QStringLiteral("completed"), [](const Stage& s) { s.route(QStringLiteral("completed")); }},
        {QStringLiteral("trash"), [](const Stage& s) { s.route(QStringLiteral("trash")); }},
        {QStringLiteral("archived-projects"),
         [](const Stage& s) { s.push(Destinations::of(&s.app).archivedProjects); }},
        {QStringLiteral("quick-add-empty"), [](const Stage& s) { (void)quickAdd(s, QString()); }},
        {QStringLiteral("quick-add-full"),
         [](const Stage& s) {
             (void)quickAdd(
                 s, QStringLiteral("Book the venue tomorrow 4pm every week #Work /Planning @calls p2"));
         }},
        {QStringLiteral("quick-add-unknown"),
         [](const Stage& s) { (void)quickAdd(s, QStringLiteral("Order paint friday #Renovation @paint")); }},
        // The due date picker of a task, its weeks starting on the stored setting (Monday).
        {QStringLiteral("date-picker"), [](const Stage& s) { openTask(s.page(), s.ids.richTask); },
         [](const Stage& s) { return clickOnLoadedPage(s, QStringLiteral("Fri 6 Mar")); }},
        {QStringLiteral("time-dialog"),
         [](const Stage& s) { (void)pickTimeMinutes(s.page(), 14 * 60 + 30); }},
        {QStringLiteral("reminder-dialog"), [](const Stage& s) { (void)showReminderDialog(s.page(), true); }},
        {QStringLiteral("repeat-dialog"),
         [](const Stage& s) { (void)showRepeatDialog(s.page(), QStringLiteral("every monday")); }},
        {QStringLiteral("duration-dialog"), [](const Stage& s) { (void)showDurationDialog(s.page(), 45); }},
        {QStringLiteral("task-plain"), [](const Stage& s) { openTask(s.page(), s.ids.plainTask); },
         detailLoaded},
        {QStringLiteral("task-rich"), [](const Stage& s) { openTask(s.page(), s.ids.richTask); },
         detailLoaded},
        {QStringLiteral("task-discussion"), [](const Stage& s) { openTask(s.page(), s.ids.richTask); },
         atDiscussionEnd},
        {QStringLiteral("task-subtask"), [](const Stage& s) { openTask(s.page(), s.ids.subtask); },
         detailLoaded},
        {QStringLiteral("task-shared"), [](const Stage& s) { openTask(s.page(), s.ids.sharedTask); },
         atDiscussionEnd},
        {QStringLiteral("task-labels"), [](const Stage& s) { openTask(s.page(), s.ids.richTask); },
         [](const Stage& s) { return clickOnLoadedPage(s, QStringLiteral("Label")); }},
        {QStringLiteral("image-viewer"),
         [](const Stage& s) {
             Repo& repo = AppScope::repoOf(&s.app);
             const std::optional<Attachment> photo = await(repo.getAttachment(s.ids.photo));
             if (!photo)
                 throw std::runtime_error("the demo photo is missing");
             // The builder takes copies of the attachment and the file, since `photo` ends with
             // this step.
             s.push([a = *photo, file = s.ids.photoFile](QWidget* parent) {
                 return new ImageViewerPage(a, file, parent);
             });
         }},
        {QStringLiteral("project-editor-new"),
         [](const Stage& s) { (void)showProjectEditor(s.page(), std::nullopt); }},
        {QStringLiteral("project-editor-edit"),
         [](const Stage& s) { (void)showProjectEditor(s.page(), s.ids.garden); }},
        {QStringLiteral("project-delete"),
         [](const Stage& s) { (void)projectMenu(s.page(), s.ids.work, QStringLiteral("delete")); }},
        {QStringLiteral("settings"), [](const Stage& s) { settingsWith(s, nullptr); }},
        {QStringLiteral("settings-idle"), [](const Stage& s) { settingsWith(s, s.services.idle); }},
        {QStringLiteral("settings-error"), [](const Stage& s) { settingsWith(s, s.services.failing); }},
        {QStringLiteral("settings-end"), [](const Stage& s) { settingsWith(s, s.services.idle); },
         scrolledToEnd},
        {QStringLiteral("delete-dialog"),
         [](const Stage& s) {
             settingsWith(s, s.services.idle);
             for (auto* row : s.page()->findChildren<SettingsRow*>(QStringLiteral("deleteAllRow")))
                 row->tap();
         }},
        // Digits typed in both fields: their labels stay above them.
        {QStringLiteral("pin-dialog"),
         [](const Stage& s) {
             settingsWith(s, nullptr);
             (void)askNewPin(s.page());
             // The dialog's future is not awaited, and its fields are looked up straight away: the
             // dialog must be the top overlay once askNewPin() has returned.
             for (auto* field : s.app.overlays().top()->findChildren<QLineEdit*>())
                 field->setText(QStringLiteral("2468"));
         }},
        {QStringLiteral("lock-screen"), [](const Stage& s) { lockWith(s, 0); }},
        {QStringLiteral("lock-wrong-pin"), [](const Stage& s) { lockWith(s, 1); }},
        {QStringLiteral("lock-waiting"), [](const Stage& s) { lockWith(s, 5); }},
        {QStringLiteral("help"), [](const Stage& s) { s.push(Destinations::of(&s.app).help); }},
        {QStringLiteral("help-end"), [](const Stage& s) { s.push(Destinations::of(&s.app).help); },
         scrolledToEnd},
        {QStringLiteral("filter-editor"),
         [](const Stage& s) { openFilterEditor(s, s.ids.urgentFilter, QString()); }},
        {QStringLiteral("filter-editor-error"),
         [](const Stage& s) { openFilterEditor(s, std::nullopt, QStringLiteral("today & (p1 | ")); }},
        {QStringLiteral("calendar-day"), [](const Stage& s) { calendarIn(s, CalendarMode::day); },
         [](const Stage& s) { return calendarShows(s, CalendarMode::day); }},
        {QStringLiteral("calendar-3days"), [](const Stage& s) { calendarIn(s, CalendarMode::threeDays); },
         [](const Stage& s) { return calendarShows(s, CalendarMode::threeDays); }},
        {QStringLiteral("calendar-drag"), [](const Stage& s) { calendarIn(s, CalendarMode::threeDays); },
         dragHeld},
        syncShot(QStringLiteral("sync-pairing"), SyncShot::pairing),
        syncShot(QStringLiteral("sync-paired"), SyncShot::paired),
        syncShot(QStringLiteral("sync-signed-out"), SyncShot::signedOut),
        syncShot(QStringLiteral("integrations"), SyncShot::integrations),
        syncShot(QStringLiteral("integrations-secret"), SyncShot::secret),
        syncShot(QStringLiteral("share-owner"), SyncShot::shareOwner),
        syncShot(QStringLiteral("share-admin"), SyncShot::shareAdmin),
        importShot(QStringLiteral("import"), ImportShot::import),
        importShot(QStringLiteral("templates"), ImportShot::templates),
        importShot(QStringLiteral("activity"), ImportShot::activity),
    };
    // The progress shots go last, so adding one there leaves the indexes of the shots above as
    // they are.
    static const QList<Shot> all = table + progressShots();
    return all;
}

// "calendar-day" at width 400 in "dark" gives "calendar-day-400-dark.png". The test reads the
// width back as the second part from the end, so a shot's name may contain dashes but a theme's
// name may not.
QString fileName(const QString& shot, int width, const QString& theme) {
    return shot + u'-' + QString::number(width) + u'-' + theme + QStringLiteral(".png");
}

// One name for each pairing of width and theme, grouped by shot: 2 shots, 3 widths and 2 themes
// would give 12 names. An empty list gives an empty one, and shot names are not checked against
// the table.
QStringList expectedFiles(const QStringList& shots) {
    QStringList files;
    for (const QString& shot : shots) {
        for (int width : kWidths) {
            for (const char* theme : kThemes)
                files.append(fileName(shot, width, QString::fromLatin1(theme)));
        }
    }
    return files;
}

} // namespace kelvarin::shots
