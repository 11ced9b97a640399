// `UpcomingScreen`: the dated open tasks day by day from the focused day on, under the week
// strip of the focused day's week. The focused day is today until the strip, its week
// buttons or "Pick a month or day" choose another; it lasts as long as the screen.
#pragma once

#include "data/tables/task_tables.h"
#include "ui/screens/screen.h"

#include <QDate>
#include <QList>

#include <optional>

namespace kelvarin {

class EntryList;
class WeekStrip;
template <class T> class Live;

class UpcomingScreen : public Screen {
    Q_OBJECT
public:
    explicit UpcomingScreen(QWidget* parent);
    [[nodiscard]] EntryList* list() const { return m_list; }
    [[nodiscard]] WeekStrip* strip() const { return m_strip; }
    // The focused day: the chosen one, or today.
    [[nodiscard]] QDate focus() const;
    void setFocusDay(const QDate& day);

protected:
    void themeChanged() override;

private:
    void rebuild();
    void pickDay();

    std::optional<QDate> m_focus;
    QWidget* m_stripHost;
    WeekStrip* m_strip = nullptr;
    EntryList* m_list;
    Live<TaskList>* m_live = nullptr;
};

} // namespace kelvarin
