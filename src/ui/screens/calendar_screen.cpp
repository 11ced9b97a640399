#include "ui/screens/calendar_screen.h"

#include "data/repository/repo.h"
#include "ui/calendar/calendar_view.h"
#include "ui/kit/live.h"
#include "ui/state/app_scope.h"

#include <QTimer>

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
        // Every scheduled task takes long to read at many tasks: the days shown first come first.
        const QStringList days = m_view->days();
        m_live = new Live<TaskList>(
            this,
            [this, repo, first = days.first(), last = days.last()] {
                return ledBy(repo->readScheduledIn(first, last), repo->watchScheduled(), this);
            },
            [this](const std::optional<TaskList>& tasks) { m_view->setTasks(tasks ? *tasks : TaskList()); });
    }
}

void CalendarScreen::themeChanged() {
    // Called while the application installs the new style sheet: restyling now would
    // re-enter it.
    QTimer::singleShot(0, this, [this] { setFields(fieldsNow()); });
}

} // namespace kelvarin
