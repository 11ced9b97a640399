// `TodayScreen`: the open tasks due today or overdue, under "Today" and the weekday and
// date. The list follows `Repo::watchToday` for the current date (the date is the stream's
// key, so the first rebuild after midnight follows the new day) and rebuilds when the
// Catalog changes or the window crosses 840 px (wide windows give rows a drag handle).
#pragma once

#include "data/tables/task_tables.h"
#include "ui/screens/date_lists.h"
#include "ui/screens/screen.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QRgb>

#include <optional>

namespace kelvarin {

class EntryList;
template <class T> class Live;

inline constexpr int kWideWindow = 840;

// "Tuesday, 10 March".
[[nodiscard]] QString todaySubtitle(const QDate& day);

class TodayScreen : public Screen {
    Q_OBJECT
public:
    explicit TodayScreen(QWidget* parent);
    [[nodiscard]] EntryList* list() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void themeChanged() override;

private:
    // What the entries were built from besides the tasks.
    struct Inputs {
        bool karmaEnabled = false;
        int dailyGoal = 0;
        bool wide = false;
        QRgb error = 0;
        QDate day;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    void rebuild();
    // True when the entries built from `m_blocks` hold for `tasks` with at most a few rows
    // swapped in place, which are then handed to the list.
    bool followInPlace(const TaskList& tasks);
    // True when `tasks` differ from `m_tasks` in a few rows between a common front and back
    // and the blocks keep their headers: the rows are then taken out and put in where they
    // changed, and the headers' counts follow.
    bool followSplice(const TaskList& tasks, const QDateTime& now);
    [[nodiscard]] bool wide() const;

    EntryList* m_list;
    // Kept across rebuilds while goal and day stay, so its count does not restart at 0.
    QPointer<QWidget> m_goalCard;
    int m_goalFor = 0;
    QDate m_goalDay;
    Live<TaskList>* m_live = nullptr;
    QDate m_day;
    bool m_wide = false;
    // The tasks, blocks and inputs the entries were last built from.
    std::optional<Inputs> m_built;
    TaskList m_tasks;
    TodayBlocks m_blocks;
    QWidget* m_watchedWindow = nullptr;
};

} // namespace kelvarin
