// `WeekStrip`: the Upcoming screen's row of seven days (the week that holds the selected
// day, from the first day of the week) between "Previous week" and "Next week". Each day
// shows its short weekday, its number and a dot when it has tasks; a tap selects it, and
// a dragged task dropped on it goes to that day. The strip keeps no state: its owner
// builds a new one whenever the selected day, the counts or the week start change.
#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace kelvarin {

struct WeekStripFields {
    QDate selected;
    QDate today;
    int weekStart = 1;          // 1 = Monday .. 7 = Sunday
    QHash<QString, int> counts; // ISO date -> tasks that day
    std::function<void(const QDate&)> onSelect;
    std::function<void(const QString& taskId, const QDate& day)> onDrop;
};

class WeekDayCell : public QWidget {
    Q_OBJECT
public:
    WeekDayCell(QWidget* parent, QDate day, bool selected, bool today, int count, std::function<void()> onTap,
                std::function<void(const QString& taskId)> onDrop);
    [[nodiscard]] QDate day() const { return m_day; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] bool isToday() const { return m_today; }
    [[nodiscard]] bool hasDot() const { return m_count > 0; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QDate m_day;
    bool m_selected;
    bool m_today;
    int m_count;
    bool m_hovered = false;
    std::function<void()> m_onTap;
};

class WeekStrip : public QWidget {
    Q_OBJECT
public:
    WeekStrip(QWidget* parent, WeekStripFields fields);
    [[nodiscard]] const QList<WeekDayCell*>& cells() const { return m_cells; }

private:
    WeekStripFields m_fields;
    QList<WeekDayCell*> m_cells;
};

} // namespace kelvarin
