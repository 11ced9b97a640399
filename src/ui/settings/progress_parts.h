// The parts of the progress screen: the bar chart with its dashed goal line, the karma
// card, the streak cards, the goal rows with their steppers and the row that unfolds a
// text; and the rules behind its controls as plain functions (chart geometry and labels,
// the goal steps, the days-off and vacation texts).
//
// Each part is made once and told its values again on every render; values equal to the
// shown ones change nothing.
#pragma once

#include "core/progress.h"

#include <QAbstractButton>
#include <QDate>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace kelvarin {

namespace progress_ui {

// The chart's range, in the order of its segments.
enum class Range { days, weeks, months };

// "chart-days", "chart-weeks", "chart-months".
[[nodiscard]] QString chartKey(Range range);
// A point's label in US English: "d" for days, "d MMM" for weeks, "MMM" for months.
[[nodiscard]] QString chartLabel(Range range, const QDate& day);
// What the chart of that range shows: its points and its goal line (0: none).
[[nodiscard]] QList<DayCount> chartPoints(Range range, const Progress& progress);
[[nodiscard]] int chartGoal(Range range, int dailyGoal, int weeklyGoal);

// Where each part of the bar chart goes in an area of `size`.
struct ChartColumn {
    QRectF column; // the point's full-height column
    QRectF count;  // the 16-pixel line of the count above the bar
    QRectF bar;    // empty (zero height) for a count of 0
    QRectF label;  // the 22-pixel line of the label at the bottom
};
struct ChartGeometry {
    int scaleTop = 1;            // the count a full bar stands for
    double barArea = 0;          // the height bars may take
    std::optional<double> goalY; // the dashed line's distance from the top; none without a goal
    QList<ChartColumn> columns;
    int labelPixels = 11; // 11 for up to 8 points, else 9
};
inline constexpr double kCountLine = 16;
inline constexpr double kLabelLine = 22;
inline constexpr int kChartHeight = 200;
[[nodiscard]] ChartGeometry chartGeometry(const QList<int>& counts, int goal, const QSizeF& size);
// "Bar chart: " and each point's label and count, joined by ", ".
[[nodiscard]] QString chartDescription(const QList<DayCount>& points,
                                       const std::function<QString(const QDate&)>& label);
// The dashes of the goal line as (from, to) along a width: 4 on, 4 off, from 0.
[[nodiscard]] QList<QPair<double, double>> dashes(double width);

// The value a goal stepper gives: down to at least 0, up to at most `maximum`.
[[nodiscard]] int steppedGoal(int value, int step, int maximum, bool up);
// "5 tasks", or "Off" for 0.
[[nodiscard]] QString goalSubtitle(int value);
// The `daysOff` text after a weekday's chip is set on or off: ascending, joined by ",".
[[nodiscard]] QString daysOffText(const QSet<int>& daysOff, int weekday, bool selected);
// The ranges after vacation mode is turned on (an open range from today appended) or off
// (the last open range ends today; none open: unchanged).
[[nodiscard]] QList<VacationRange> switchedVacations(QList<VacationRange> ranges, bool on,
                                                     const QString& today);
// The karma card's line under its bar.
[[nodiscard]] QString karmaNextText(const KarmaStatus& karma);
// The text under "How Karma works".
[[nodiscard]] const QString& howKarmaWorks();

// ---- Widgets

class BarChart : public QWidget {
    Q_OBJECT
public:
    explicit BarChart(QWidget* parent);
    // The points, their labels and the goal (0: no line); `key` names the range.
    void setData(const QList<DayCount>& points, const std::function<QString(const QDate&)>& label, int goal,
                 const QString& key);
    [[nodiscard]] const QList<DayCount>& points() const { return m_points; }
    [[nodiscard]] const QStringList& labels() const { return m_labels; }
    [[nodiscard]] int goal() const { return m_goal; }
    [[nodiscard]] QString key() const { return m_key; }
    [[nodiscard]] ChartGeometry geometryNow() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<DayCount> m_points;
    QStringList m_labels;
    int m_goal = 0;
    QString m_key;
};

// A painted icon: the karma trophy, the streak flame, the steppers' minus and plus.
enum class ProgressIcon { trophy, flame, minus, plus, expand, collapse };
void paintProgressIcon(QPainter& p, ProgressIcon icon, const QRectF& box, const QColor& color);

class IconMark : public QWidget {
    Q_OBJECT
public:
    // Painted in the scheme's primary colour unless `color` says otherwise; asked at each
    // paint, so the icon follows the theme.
    IconMark(ProgressIcon icon, int size, QWidget* parent);
    void setColor(std::function<QColor()> color);
    [[nodiscard]] QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProgressIcon m_icon;
    std::function<QColor()> m_color;
};

class KarmaCard : public QFrame {
    Q_OBJECT
public:
    explicit KarmaCard(QWidget* parent);
    void setStatus(const KarmaStatus& karma);
    [[nodiscard]] QString levelText() const;
    [[nodiscard]] QString pointsText() const;
    [[nodiscard]] QString nextText() const;
    [[nodiscard]] double fill() const { return m_fill; }

private:
    QLabel* m_level;
    QLabel* m_points;
    QLabel* m_next;
    QWidget* m_bar;
    double m_fill = 0;
};

class StreakCard : public QFrame {
    Q_OBJECT
public:
    static constexpr quint32 kLitFlame = 0xFFFF5722;

    StreakCard(const QString& title, const QString& unit, QWidget* parent);
    void setStreak(const Streak& streak, const QString& subtitle);
    [[nodiscard]] QString currentText() const;
    [[nodiscard]] QString longestText() const;
    [[nodiscard]] QString subtitle() const;
    // Deep orange while the current run is at least 1, else the scheme's outline colour.
    [[nodiscard]] QColor flameColor() const;

private:
    IconMark* m_flame;
    QLabel* m_current;
    QLabel* m_longest;
    QLabel* m_subtitle;
    bool m_lit = false;
};

// A round icon button (the goal steppers); its tooltip is its accessible name.
class StepButton : public QAbstractButton {
    Q_OBJECT
public:
    StepButton(ProgressIcon icon, const QString& tooltip, QWidget* parent);
    [[nodiscard]] QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ProgressIcon m_icon;
    bool m_hover = false;
};

class GoalRow : public QWidget {
    Q_OBJECT
public:
    GoalRow(const QString& title, int maximum, int step, std::function<void(int)> onChange, QWidget* parent);
    void setValue(int value);
    [[nodiscard]] int value() const { return m_value; }
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] StepButton* minus() const { return m_minus; }
    [[nodiscard]] StepButton* plus() const { return m_plus; }

private:
    int m_maximum;
    int m_step;
    int m_value = -1;
    std::function<void(int)> m_onChange;
    QLabel* m_subtitle;
    StepButton* m_minus;
    StepButton* m_plus;
};

// A row with a title that unfolds (and folds) its text below; folded at first.
class UnfoldingRow : public QWidget {
    Q_OBJECT
public:
    UnfoldingRow(const QString& title, const QString& text, QWidget* parent);
    [[nodiscard]] bool unfolded() const;
    [[nodiscard]] QAbstractButton* header() const { return m_header; }
    [[nodiscard]] QLabel* content() const { return m_content; }

private:
    QAbstractButton* m_header;
    QLabel* m_content;
};

} // namespace progress_ui

} // namespace kelvarin
