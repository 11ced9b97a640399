#include "ui/screens/calendar_screen.h"

#include "data/repository/repo.h"
#include "ui/calendar/calendar_view.h"
#include "ui/calendar/month_grid.h"
#include "ui/kit/live.h"
#include "ui/state/app_scope.h"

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
    m_view = new CalendarView({}, bodyParent());
    setBody(m_view);
    if (AppScope* scope = AppScope::find(this)) {
        Repo* repo = &scope->repo();
        // Every scheduled task takes long to read at many tasks: the shown days' come first, of
        // a month only the few a day its cells show. Queued ahead of the whole list's read, and
        // dropped when that comes first.
        const QStringList days = m_view->days();
        const std::optional<int> perDay = m_view->effectiveMode() == CalendarMode::month
                                              ? std::optional<int>(kMonthCellMostChips)
                                              : std::nullopt;
        QPointer<CalendarScreen> self = this;
        repo->readScheduledIn(days.first(), days.last(), perDay)
            .then(this,
                  [self](const ScheduledDays& shown) {
                      if (self && (!self->m_live || !self->m_live->value()))
                          self->m_view->setTasks(shown.rows, shown.unread);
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
