#include "ui/screens/calendar_screen.h"

#include "data/repository/repo.h"
#include "ui/calendar/calendar_view.h"
#include "ui/calendar/month_grid.h"
#include "ui/kit/live.h"
#include "ui/state/app_scope.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace kelvarin {

ScreenFields CalendarScreen::fieldsNow() {
    ScreenFields f;
    f.title = QStringLiteral("Calendar");
    f.showAdd = true;
    f.subpage = false;
    f.selectable = false;
    f.background = qcolor(CalendarPalette::of().background);
    return f;
}

CalendarScreen::CalendarScreen(QWidget* parent)
    : Screen(parent, fieldsNow()) {
    setObjectName(QStringLiteral("calendarScreen"));
    AppScope* scope = AppScope::find(this);
    // Every scheduled task takes long to read at many tasks: the shown days' come first, of a
    // month only the few a day its cells show. Queued before the view is made, and ahead of the
    // whole list's read; dropped when that comes first.
    QFuture<ScheduledDays> shown;
    if (scope) {
        const QStringList days = CalendarView::firstDaysIn(this);
        const std::optional<int> perDay = CalendarView::effectiveModeIn(this) == CalendarMode::month
                                              ? std::optional<int>(kMonthCellMostChips)
                                              : std::nullopt;
        shown = scope->repo().readScheduledIn(days.first(), days.last(), perDay);
    }
    m_view = new CalendarView({}, bodyParent());
    setBody(m_view);
    if (scope) {
        Repo* repo = &scope->repo();
        QPointer<CalendarScreen> self = this;
        shown
            .then(this,
                  [self](const ScheduledDays& rows) {
                      if (self && (!self->m_live || !self->m_live->value()))
                          self->m_view->setTasks(rows.rows, rows.unread);
                  })
            .onFailed(this, [] {});
        m_live = new Live<TaskList>(
            this, [repo] { return repo->watchScheduled(); },
            [this](const std::optional<TaskList>& tasks) { m_view->setTasks(tasks ? *tasks : TaskList()); });
    }
}

void CalendarScreen::themeChanged() {
    // Called while the application installs the new style sheet: restyling now would
    // re-enter it.
    QTimer::singleShot(0, this, [this] { setFields(fieldsNow()); });
}

} // namespace kelvarin
