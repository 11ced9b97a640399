// `CalendarScreen`: every scheduled open task (`Repo::watchScheduled`) in the calendar view,
// on the calendar's own background. The view is made once: a new result, a Catalog
// notification or a theme switch keeps its anchor, its mode and its grid.
#pragma once

#include "data/tables/task_tables.h"
#include "ui/screens/screen.h"

#include <QList>

namespace kelvarin {

class CalendarView;
template <class T> class Live;

class CalendarScreen : public Screen {
    Q_OBJECT
public:
    explicit CalendarScreen(QWidget* parent = nullptr);

    [[nodiscard]] CalendarView* view() const { return m_view; }

protected:
    void themeChanged() override;

private:
    [[nodiscard]] static ScreenFields fieldsNow();

    CalendarView* m_view;
    Live<TaskList>* m_live = nullptr;
};

} // namespace kelvarin
