/*
 * Keeps one calendar view per host, found again among the host's direct children, so no pointer to
 * it is stored here.
 */
#include "ui/calendar/collection_calendar.h"

#include "ui/calendar/calendar_view.h"
#include "ui/views/task_collection.h"

#include <QLayout>
#include <QWidget>

namespace kelvarin {

void fillCollectionCalendar(QWidget* host, const TaskCollection& collection) {
    if (!host)
        return;
    auto* view = host->findChild<CalendarView*>(QString(), Qt::FindDirectChildrenOnly);
    if (view) {
        view->setTasks(calendarTasks(collection));
        return;
    }
    // Whatever stood in the host before goes.
    for (QWidget* old : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the old widget is hidden now; otherwise it could
        // still show beside the new view.
        old->hide();
        old->deleteLater();
    }
    view = new CalendarView(calendarTasks(collection), host);
    if (host->layout())
        host->layout()->addWidget(view);
    view->show();
}

void installCollectionCalendar() {
    CollectionLayouts::calendar() = &fillCollectionCalendar;
}

} // namespace kelvarin
