// `ProgressScreen`: the page "Productivity": karma, the daily and weekly streaks, a bar
// chart of completed tasks by day, week or month, and the goal settings they come from
// (daily and weekly goals, days off, vacation mode, the celebration switch). It follows
// `Repo::watchProgress` for the Catalog's goals, subscribing anew when the goals' key
// changes (closing a vacation keeps the key), and the Catalog for the settings; every
// control writes its key at once and shows the Catalog's mirror of it.
//
// The body is empty until the first figures arrive; then its parts are made once and
// rendered again with each new value. The chosen range starts at days on every opening.
#pragma once

#include "core/progress.h"
#include "ui/settings/progress_parts.h"
#include "ui/settings/service_page.h"

#include <QList>
#include <QString>

#include <optional>

class QVBoxLayout;

namespace kelvarin {

class Catalog;
class Chip;
class SegmentedChoice;
class SwitchRow;
template <class T> class Live;

class ProgressScreen : public ServicePage {
    Q_OBJECT
public:
    explicit ProgressScreen(QWidget* parent);

    // Daily goal "/" weekly goal "/" days off run together "/" number of vacations "/" week start.
    [[nodiscard]] static QString streamKey(const Catalog& catalog);

    [[nodiscard]] progress_ui::Range range() const { return m_range; }
    void setRange(progress_ui::Range range);
    // The latest figures; none before the first delivery.
    [[nodiscard]] const std::optional<Progress>& progress() const;
    [[nodiscard]] Live<Progress>* live() const { return m_live; }
    // Nullptr until the first figures arrive.
    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] progress_ui::KarmaCard* karmaCard() const { return m_karma; }
    [[nodiscard]] progress_ui::StreakCard* dailyStreak() const { return m_dailyStreak; }
    [[nodiscard]] progress_ui::StreakCard* weeklyStreak() const { return m_weeklyStreak; }
    [[nodiscard]] progress_ui::BarChart* chart() const { return m_chart; }
    [[nodiscard]] SegmentedChoice* rangeChoice() const { return m_ranges; }
    [[nodiscard]] progress_ui::GoalRow* dailyGoalRow() const { return m_dailyGoal; }
    [[nodiscard]] progress_ui::GoalRow* weeklyGoalRow() const { return m_weeklyGoal; }
    // Monday first.
    [[nodiscard]] const QList<Chip*>& dayChips() const { return m_days; }
    [[nodiscard]] SwitchRow* vacationRow() const { return m_vacation; }
    [[nodiscard]] SwitchRow* celebrateRow() const { return m_celebrate; }
    [[nodiscard]] progress_ui::UnfoldingRow* karmaHelp() const { return m_help; }

private:
    void follow();
    void render();
    void build();
    void write(QLatin1StringView key, const QString& value);
    void toggleDay(int weekday, bool selected);
    void switchVacation(bool on);

    Live<Progress>* m_live = nullptr;
    progress_ui::Range m_range = progress_ui::Range::days;
    QWidget* m_content = nullptr;
    progress_ui::KarmaCard* m_karma = nullptr;
    progress_ui::StreakCard* m_dailyStreak = nullptr;
    progress_ui::StreakCard* m_weeklyStreak = nullptr;
    SegmentedChoice* m_ranges = nullptr;
    progress_ui::BarChart* m_chart = nullptr;
    progress_ui::GoalRow* m_dailyGoal = nullptr;
    progress_ui::GoalRow* m_weeklyGoal = nullptr;
    QList<Chip*> m_days;
    SwitchRow* m_vacation = nullptr;
    SwitchRow* m_celebrate = nullptr;
    progress_ui::UnfoldingRow* m_help = nullptr;
};

} // namespace kelvarin
