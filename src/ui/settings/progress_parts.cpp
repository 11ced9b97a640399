/*
 * Draws the progress screen's chart, cards and goal rows and works out their texts and geometry.
 * For one `Range`, `chartPoints`, `chartLabel`, `chartGoal` and `chartKey` yield what
 * `BarChart::setData` takes; at paint time the chart passes the stored counts to `chartGeometry`
 * and draws the rectangles it gets back. The cards and rows are built with placeholder values and
 * filled by their setters, which hand text to labels and keep a few plain values for painting. A
 * stepper click leaves through the callback of `GoalRow` and shows only when the owner answers
 * with `setValue`. Painting code asks `currentScheme()` afresh each time, so no scheme colour is
 * stored here.
 */
#include "ui/settings/progress_parts.h"

#include "ui/kit/widgets.h"
#include "ui/settings/service_page.h"
#include "ui/theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

namespace progress_ui {

namespace {

// A fixed locale keeps month names and digits in US English whatever the system language is. It is
// built on first use and shared after that.
const QLocale& usEnglish() {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// The card frame of the page: the theme's card colour with 12-pixel corners.
void makeCard(QFrame* frame) {
    // The property is set before the style sheet because Qt does not re-evaluate a property
    // selector when the property changes later. `QLabel` is a `QFrame` too, so without the role in
    // the selector the rounded corners would also reach the labels inside the card.
    frame->setProperty("role", QStringLiteral("card"));
    frame->setStyleSheet(QStringLiteral("QFrame[role=\"card\"] { border-radius: 12px; }"));
}

// The clickable title of an `UnfoldingRow`. Its checked state is the unfolded state; it holds no
// reference to the text it unfolds. Since this `Q_OBJECT` class is declared in a .cpp file, the
// .moc include at the end of the file is needed for it to link.
class UnfoldHeader : public QAbstractButton {
    Q_OBJECT
public:
    UnfoldHeader(const QString& title, QWidget* parent)
        : QAbstractButton(parent) {
        setText(title);
        setAccessibleName(title);
        // Being checkable makes a click or the space key flip the state and emit `toggled`, which
        // `UnfoldingRow` listens to.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setTextStyle(this, TextStyle::bodyLarge);
    }
    [[nodiscard]] QSize sizeHint() const override {
        // Leaves 16 pixels before the text, 16 spare after it, 24 for the arrow and 16 at the
        // right edge. A title 100 pixels wide asks for 172: text area from 16 to 132, arrow from
        // 132 to 156. The offsets in `paintEvent` must change together with the 72.
        return {QFontMetrics(font()).horizontalAdvance(text()) + 72, 48};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme& s = currentScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Focus takes precedence over hover: a header with both gets the stronger 0.10 tint.
        if (m_hover || hasFocus())
            p.fillRect(rect(), withAlpha(s.onSurface, hasFocus() ? 0.10 : 0.06));
        p.setPen(s.onSurface);
        p.setFont(font());
        p.drawText(QRectF(16, 0, width() - 56, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        paintProgressIcon(p, isChecked() ? ProgressIcon::collapse : ProgressIcon::expand,
                          QRectF(width() - 40, (height() - 24) / 2.0, 24, 24), s.onSurfaceVariant);
    }
    void enterEvent(QEnterEvent*) override {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        m_hover = false;
        update();
    }

private:
    bool m_hover = false;
};

} // namespace

QString chartKey(Range range) {
    switch (range) {
    case Range::days:
        return QStringLiteral("chart-days");
    case Range::weeks:
        return QStringLiteral("chart-weeks");
    case Range::months:
        return QStringLiteral("chart-months");
    }
    // Reached only with a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can point out a newly added range.
    return {};
}

// 5 March gives "5", "5 Mar" or "Mar", depending on the range.
QString chartLabel(Range range, const QDate& day) {
    switch (range) {
    case Range::days:
        return usEnglish().toString(day, QStringLiteral("d"));
    case Range::weeks:
        return usEnglish().toString(day, QStringLiteral("d MMM"));
    case Range::months:
        return usEnglish().toString(day, QStringLiteral("MMM"));
    }
    return {};
}

QList<DayCount> chartPoints(Range range, const Progress& progress) {
    switch (range) {
    case Range::days:
        return progress.perDay();
    case Range::weeks:
        return progress.perWeek();
    case Range::months:
        return progress.perMonth();
    }
    return {};
}

// Months have no goal of their own; the 0 makes `chartGeometry` leave `goalY` unset, so no line is
// drawn.
int chartGoal(Range range, int dailyGoal, int weeklyGoal) {
    return range == Range::days ? dailyGoal : range == Range::weeks ? weeklyGoal : 0;
}

// Example: counts 0, 3, 6 with goal 5 in 300 x 200. The scale top is 6 and the bar area 200 - 22 -
// 16 = 162. The goal line lies at 16 + (1 - 5/6) * 162 = 43. Each column is 100 wide; the bar for
// 3 is 81 high, starts at y 97 and has its count line from 81 to 97. The bar for 6 fills the area
// from 16 to 178, which leaves just the top 16 pixels for its count.
ChartGeometry chartGeometry(const QList<int>& counts, int goal, const QSizeF& size) {
    ChartGeometry g;
    // Starting from the goal keeps its line inside the chart even when every count is lower. The
    // minimum of 1 keeps the divisions below from dividing by zero when there is neither a goal
    // nor a count.
    g.scaleTop = std::max(goal, 1);
    for (int c : counts)
        g.scaleTop = std::max(g.scaleTop, c);
    const double w = size.width();
    const double h = size.height();
    // In an area lower than the 38 pixels of the two text lines the bars get no height instead of
    // a negative one.
    g.barArea = std::max(0.0, h - kLabelLine - kCountLine);
    if (goal > 0)
        g.goalY = kCountLine + (1.0 - double(goal) / g.scaleTop) * g.barArea;
    const qsizetype n = counts.size();
    g.labelPixels = n <= 8 ? 11 : 9;
    // Without points there are no columns to divide the width by. The scale and the goal line are
    // already set, so an empty chart still shows its goal.
    if (n == 0)
        return g;
    const double cw = w / double(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double left = double(i) * cw;
        // A negative count gets a bar of zero height. `barArea` is a double and is multiplied in
        // before the division, so no fraction is lost to integer arithmetic.
        const double barHeight = std::max(0, counts[i]) * g.barArea / g.scaleTop;
        const double barTop = h - kLabelLine - barHeight;
        ChartColumn c;
        c.column = QRectF(left, 0, cw, h);
        c.label = QRectF(left, h - kLabelLine, cw, kLabelLine);
        // The bar takes the middle 70 percent of its column, which leaves a gap of 30 percent of a
        // column between neighbours.
        c.bar = QRectF(left + 0.15 * cw, barTop, 0.7 * cw, barHeight);
        c.count = QRectF(left, barTop - kCountLine, cw, kCountLine);
        g.columns.append(c);
    }
    return g;
}

// The text serves as the chart's accessible name. Days labelled 4 and 5 with counts 2 and 0 give
// "Bar chart: 4 2, 5 0"; zero counts are listed although the painted chart shows no number for
// them.
QString chartDescription(const QList<DayCount>& points, const std::function<QString(const QDate&)>& label) {
    QStringList parts;
    for (const DayCount& p : points)
        parts.append(label(p.day) + u' ' + QString::number(p.count));
    return QStringLiteral("Bar chart: ") + parts.join(QStringLiteral(", "));
}

// The last dash is cut at the width: 18 gives (0, 4), (8, 12) and (16, 18). A width of 0 gives
// none.
QList<QPair<double, double>> dashes(double width) {
    QList<QPair<double, double>> out;
    for (double x = 0; x < width; x += 8)
        out.append({x, std::min(x + 4, width)});
    return out;
}

// A step that would pass a bound lands on it: with step 5 and maximum 50, 48 goes up to 50 and 3
// goes down to 0.
int steppedGoal(int value, int step, int maximum, bool up) {
    return up ? std::min(value + step, maximum) : std::max(value - step, 0);
}

QString goalSubtitle(int value) {
    return value == 0 ? QStringLiteral("Off") : QString::number(value) + QStringLiteral(" tasks");
}

// Works on a copy, so the caller's set stays as it is. Selecting 1 with 6 and 7 set gives "1,6,7";
// deselecting the only day left gives an empty text.
QString daysOffText(const QSet<int>& daysOff, int weekday, bool selected) {
    QSet<int> days = daysOff;
    if (selected)
        days.insert(weekday);
    else
        days.remove(weekday);
    // A `QSet` has no dependable order, so the days are sorted as numbers to give the same text
    // for the same set.
    QList<int> sorted(days.begin(), days.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int d : sorted)
        parts.append(QString::number(d));
    return parts.join(u',');
}

// The list is taken by value and the changed copy returned, so the caller has to store the result.
QList<VacationRange> switchedVacations(QList<VacationRange> ranges, bool on, const QString& today) {
    if (on) {
        ranges.append(VacationRange{today, std::nullopt});
        return ranges;
    }
    // Searches from the back and stops at the first range without an end; ranges that already have
    // one keep it.
    for (qsizetype i = ranges.size() - 1; i >= 0; --i) {
        if (!ranges[i].end) {
            ranges[i].end = today;
            break;
        }
    }
    return ranges;
}

// With 420 points and the next level Novice at 500 this gives "80 more to reach Novice". A missing
// `next` means there is no higher level.
QString karmaNextText(const KarmaStatus& karma) {
    if (!karma.next)
        return QStringLiteral("Top level reached");
    return QString::number(karma.next->min - karma.points) + QStringLiteral(" more to reach ") +
           karma.next->name;
}

// The figures are plain text, not read from the karma computation, so a change to the scoring or
// the levels has to be made here as well. The string is built once and returned by reference.
const QString& howKarmaWorks() {
    static const QString text = QStringLiteral(
        "Karma is this app's own score, not Todoist's (that formula is not public). It is worked out from "
        "your history, so it is the same on every device and never changes between updates.\n"
        "\n"
        "\u2022 10 points for each completed task\n"
        "\u2022 +5 if it was done on or before its due date (or had none)\n"
        "\u2022 +9, +6 or +3 for priority 1, 2 or 3\n"
        "\u2022 +20 for each day you reach the daily goal, +50 for each week you reach the weekly goal\n"
        "\u2022 \u22121 point for each day beyond the third that an open task is overdue, at most 14 per "
        "task\n"
        "\n"
        "The total never goes below 0. Levels: Beginner 0, Novice 500, Intermediate 2,500, Professional "
        "5,000, Expert 7,500, Master 10,000, Grandmaster 20,000, Enlightened 30,000.");
    return text;
}

// ---- Bar chart

BarChart::BarChart(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(kChartHeight);
    setMinimumWidth(120);
}

// Two `label` functions cannot be compared, so the labels they produce are compared instead. This
// catches a change of range or format even when points and goal are equal. Only a real difference
// stores the values, renews the object name and accessible name and schedules a repaint.
void BarChart::setData(const QList<DayCount>& points, const std::function<QString(const QDate&)>& label,
                       int goal, const QString& key) {
    QStringList labels;
    for (const DayCount& p : points)
        labels.append(label(p.day));
    if (points == m_points && labels == m_labels && goal == m_goal && key == m_key)
        return;
    m_points = points;
    m_labels = labels;
    m_goal = goal;
    m_key = key;
    setObjectName(key);
    setAccessibleName(chartDescription(points, label));
    update();
}

// Worked out from the current size on every call, so a resize leaves no stale geometry behind. The
// columns come out in the order of `m_points`, one for each point; `paintEvent` relies on that
// when it uses one index for both.
ChartGeometry BarChart::geometryNow() const {
    QList<int> counts;
    for (const DayCount& p : m_points)
        counts.append(p.count);
    return chartGeometry(counts, m_goal, size());
}

void BarChart::paintEvent(QPaintEvent*) {
    const ColorScheme& s = currentScheme();
    const ChartGeometry g = geometryNow();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The goal line first, so that the bars lie over it.
    if (g.goalY) {
        p.setPen(QPen(withAlpha(s.primary, 0.6), 1.2));
        for (const auto& [from, to] : dashes(width()))
            p.drawLine(QPointF(from, *g.goalY), QPointF(to, *g.goalY));
    }
    QFont countFont = font();
    countFont.setPixelSize(10);
    QFont labelFont = font();
    labelFont.setPixelSize(g.labelPixels);
    for (qsizetype i = 0; i < g.columns.size(); ++i) {
        const ChartColumn& c = g.columns[i];
        const int count = m_points[i].count;
        // A count of 0 has no bar to fill. For the others the radius is limited by the bar's
        // height and half its width, so a bar 2 pixels high gets radius 2 and the two corners
        // never cross.
        if (c.bar.height() > 0) {
            // Round top corners (radius 3), square bottom ones.
            const qreal r = std::min({3.0, c.bar.height(), c.bar.width() / 2});
            QPainterPath bar;
            bar.moveTo(c.bar.bottomLeft());
            bar.lineTo(c.bar.left(), c.bar.top() + r);
            bar.quadTo(c.bar.topLeft(), QPointF(c.bar.left() + r, c.bar.top()));
            bar.lineTo(c.bar.right() - r, c.bar.top());
            bar.quadTo(c.bar.topRight(), QPointF(c.bar.right(), c.bar.top() + r));
            bar.lineTo(c.bar.bottomRight());
            bar.closeSubpath();
            p.fillPath(bar, s.primary);
        }
        // A zero shows only its label, with no number above the empty place.
        if (count != 0) {
            p.setFont(countFont);
            p.setPen(s.onSurface);
            p.drawText(c.count, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                       QString::number(count));
        }
        // The clip holds for this label alone. Without the restore it would also cut off the next
        // column's bar and count.
        p.save();
        // A pixel of room on each side, so that labels cut at their column stay apart.
        p.setClipRect(c.label.adjusted(1, 0, -1, 0));
        p.setFont(labelFont);
        p.setPen(s.outline);
        p.drawText(c.label, Qt::AlignCenter | Qt::TextSingleLine, m_labels.value(i));
        p.restore();
    }
}

// ---- Icons

void paintProgressIcon(QPainter& p, ProgressIcon icon, const QRectF& box, const QColor& color) {
    // The shapes are drawn on a 24 x 24 grid that is moved and scaled onto `box`, so line widths
    // scale too: a 12-pixel box halves a 2-unit line to 1 pixel. Save and restore give the caller
    // back its own transform, pen and brush.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    const QPen line(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
    case ProgressIcon::trophy: {
        QPainterPath cup;
        cup.moveTo(6, 3);
        cup.lineTo(18, 3);
        cup.lineTo(18, 8);
        cup.cubicTo(18, 11.5, 15.3, 14, 12, 14);
        cup.cubicTo(8.7, 14, 6, 11.5, 6, 8);
        cup.closeSubpath();
        p.fillPath(cup, color);
        // The stem starts at 13.5, half a unit inside the cup that ends at 14, so no gap shows
        // between them; it ends at 18, where the base begins.
        p.fillRect(QRectF(11, 13.5, 2, 4.5), color);
        QPainterPath base;
        base.addRoundedRect(QRectF(7.5, 18, 9, 3), 1, 1);
        p.fillPath(base, color);
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        // The handles are open curves, and `drawPath` would fill them with any brush the caller
        // had set.
        p.setBrush(Qt::NoBrush);
        QPainterPath handles;
        handles.moveTo(6, 5);
        handles.cubicTo(2.2, 5, 2.2, 11, 7, 11);
        handles.moveTo(18, 5);
        handles.cubicTo(21.8, 5, 21.8, 11, 17, 11);
        p.drawPath(handles);
        break;
    }
    case ProgressIcon::flame: {
        QPainterPath f;
        f.moveTo(12, 2);
        f.cubicTo(13, 6, 19, 9, 19, 14.5);
        f.cubicTo(19, 18.6, 15.9, 22, 12, 22);
        f.cubicTo(8.1, 22, 5, 18.6, 5, 14.5);
        f.cubicTo(5, 11, 7.2, 9.2, 8.4, 7);
        f.cubicTo(9, 9.3, 9.8, 10.8, 11, 11.5);
        f.cubicTo(11.4, 8.3, 10.9, 5.2, 12, 2);
        f.closeSubpath();
        p.fillPath(f, color);
        break;
    }
    case ProgressIcon::minus:
        p.setPen(line);
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case ProgressIcon::plus:
        p.setPen(line);
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        p.drawLine(QPointF(12, 6), QPointF(12, 18));
        break;
    case ProgressIcon::expand:
        p.setPen(line);
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        break;
    case ProgressIcon::collapse:
        p.setPen(line);
        p.drawPolyline(QPolygonF({QPointF(7, 14), QPointF(12, 9), QPointF(17, 14)}));
        break;
    }
    p.restore();
}

IconMark::IconMark(ProgressIcon icon, int size, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon) {
    setFixedSize(size, size);
}

void IconMark::setColor(std::function<QColor()> color) {
    // The function is kept and called at later paints, so whatever it captures must live as long
    // as the icon is painted.
    m_color = std::move(color);
    update();
}

QColor IconMark::color() const {
    return m_color ? m_color() : currentScheme().primary;
}

void IconMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintProgressIcon(p, m_icon, QRectF(rect()), color());
}

// ---- Karma card

KarmaCard::KarmaCard(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("karmaCard"));
    makeCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new IconMark(ProgressIcon::trophy, 28, this), 0, Qt::AlignVCenter);
    m_level = page_ui::text(this, QString(), TextStyle::titleLarge);
    m_level->setWordWrap(false);
    top->addWidget(m_level, 1, Qt::AlignVCenter);
    m_points = page_ui::text(this, QString(), TextStyle::titleSmall);
    m_points->setWordWrap(false);
    top->addWidget(m_points, 0, Qt::AlignVCenter);
    layout->addLayout(top);
    auto* bar = new FractionBar(8, this);
    // The member is a plain `QWidget` pointer, so the header does not need the bar's type. The
    // static cast in `setStatus` depends on this being a `FractionBar`; another kind of widget
    // here must change the cast too.
    m_bar = bar;
    layout->addWidget(bar);
    m_next = page_ui::text(this, QString(), TextStyle::bodySmall, Tone::outline);
    layout->addWidget(m_next);
}

void KarmaCard::setStatus(const KarmaStatus& karma) {
    setTextIfChanged(m_level, karma.level.name);
    setTextIfChanged(m_points, QString::number(karma.points) + QStringLiteral(" Karma"));
    setTextIfChanged(m_next, karmaNextText(karma));
    // The clamped value is what both the bar and `fill()` report, so a progress outside 0 to 1
    // shows as an empty or full bar.
    m_fill = std::clamp(karma.progress, 0.0, 1.0);
    static_cast<FractionBar*>(m_bar)->setFraction(m_fill);
}

QString KarmaCard::levelText() const {
    return m_level->text();
}

QString KarmaCard::pointsText() const {
    return m_points->text();
}

QString KarmaCard::nextText() const {
    return m_next->text();
}

// ---- Streak card

StreakCard::StreakCard(const QString& title, const QString& unit, QWidget* parent)
    : QFrame(parent) {
    makeCard(this);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    QLabel* heading = page_ui::text(this, title, TextStyle::labelLarge);
    layout->addWidget(heading);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_flame = new IconMark(ProgressIcon::flame, 26, this);
    // The colour is looked up at paint time, so it follows `m_lit` as well as the theme. Capturing
    // `this` works because the flame is a child of the card.
    m_flame->setColor([this] { return flameColor(); });
    row->addWidget(m_flame, 0, Qt::AlignBottom);
    m_current = page_ui::text(this, QStringLiteral("0"), TextStyle::headlineMedium);
    m_current->setWordWrap(false);
    row->addWidget(m_current, 0, Qt::AlignBottom);
    QLabel* unitLabel = page_ui::text(this, unit, TextStyle::bodyMedium);
    unitLabel->setWordWrap(false);
    // Lifted 4 pixels from the row's bottom edge.
    unitLabel->setContentsMargins(0, 0, 0, 4);
    row->addWidget(unitLabel, 0, Qt::AlignBottom);
    row->addStretch(1);
    layout->addLayout(row);
    m_longest = page_ui::text(this, QString(), TextStyle::bodyMedium, Tone::outline);
    layout->addWidget(m_longest);
    m_subtitle = page_ui::note(this, QString());
    layout->addWidget(m_subtitle);
}

void StreakCard::setStreak(const Streak& streak, const QString& subtitle) {
    setTextIfChanged(m_current, QString::number(streak.current));
    setTextIfChanged(m_longest, QStringLiteral("Longest ") + QString::number(streak.longest));
    setTextIfChanged(m_subtitle, subtitle);
    // The flame depends only on whether the run is at least 1. Going from 0 to 1 repaints it, from
    // 3 to 4 does not. The card starts unlit with "0", which already matches a run of 0.
    if (m_lit != (streak.current >= 1)) {
        m_lit = streak.current >= 1;
        m_flame->update();
    }
}

QString StreakCard::currentText() const {
    return m_current->text();
}

QString StreakCard::longestText() const {
    return m_longest->text();
}

QString StreakCard::subtitle() const {
    return m_subtitle->text();
}

QColor StreakCard::flameColor() const {
    // The lit colour is a fixed ARGB value, the same in each theme; only the unlit one comes from
    // the scheme.
    return m_lit ? QColor::fromRgba(kLitFlame) : currentScheme().outline;
}

// ---- Goal rows

StepButton::StepButton(ProgressIcon icon, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(40, 40);
}

void StepButton::paintEvent(QPaintEvent*) {
    const ColorScheme& s = currentScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The round background shows for hover, focus or press, strongest while pressed. A disabled
    // button gets none, even under the pointer, and its icon fades to 38 percent.
    if (isEnabled() && (m_hover || hasFocus() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(s.onSurface, isDown() ? 0.12 : 0.08));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    // The 24-pixel icon sits centred in the fixed 40-pixel button, with 8 pixels on each side.
    paintProgressIcon(p, m_icon, QRectF(8, 8, 24, 24),
                      isEnabled() ? s.onSurfaceVariant : withAlpha(s.onSurface, 0.38));
}

void StepButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void StepButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

// The row never changes its own value on a click. It passes the stepped value to `onChange`, and
// the owner must call `setValue` for the text and buttons to follow; until then another click
// offers the same value again. `onChange` must not be empty, as calling an empty `std::function`
// throws.
GoalRow::GoalRow(const QString& title, int maximum, int step, std::function<void(int)> onChange,
                 QWidget* parent)
    : QWidget(parent)
    , m_maximum(maximum)
    , m_step(step)
    , m_onChange(std::move(onChange)) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(page_ui::text(this, title, TextStyle::bodyLarge));
    m_subtitle = page_ui::text(this, QString(), TextStyle::bodyMedium, Tone::muted);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_minus = new StepButton(ProgressIcon::minus, QStringLiteral("Fewer ") + title, this);
    m_plus = new StepButton(ProgressIcon::plus, QStringLiteral("More ") + title, this);
    row->addWidget(m_minus, 0, Qt::AlignVCenter);
    row->addWidget(m_plus, 0, Qt::AlignVCenter);
    connect(m_minus, &QAbstractButton::clicked, this,
            [this] { m_onChange(steppedGoal(m_value, m_step, m_maximum, false)); });
    connect(m_plus, &QAbstractButton::clicked, this,
            [this] { m_onChange(steppedGoal(m_value, m_step, m_maximum, true)); });
    // `m_value` starts at -1, so this call gets past the equality check and sets "Off" and both
    // button states. It must come after the subtitle and the buttons are made, because `setValue`
    // uses them.
    setValue(0);
}

void GoalRow::setValue(int value) {
    if (value == m_value)
        return;
    m_value = value;
    setTextIfChanged(m_subtitle, goalSubtitle(value));
    // The buttons are off where a step would change nothing: minus at 0, plus at the maximum or
    // beyond. The value itself is stored as given, without clamping.
    m_minus->setEnabled(value >= 1);
    m_plus->setEnabled(value < m_maximum);
}

QString GoalRow::subtitle() const {
    return m_subtitle->text();
}

// ---- Unfolding row

UnfoldingRow::UnfoldingRow(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new UnfoldHeader(title, this);
    layout->addWidget(m_header);
    m_content = page_ui::text(this, text, TextStyle::bodyMedium);
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_content->setContentsMargins(16, 4, 16, 12);
    // Hidden at first to match the unchecked header; the connection below acts only on later
    // changes.
    m_content->setVisible(false);
    layout->addWidget(m_content);
    // The header's checked state goes straight into the text's visibility, so `unfolded()` can
    // read the header alone, and calling `setChecked` from code unfolds the row just as a click
    // does.
    connect(m_header, &QAbstractButton::toggled, m_content, &QWidget::setVisible);
}

bool UnfoldingRow::unfolded() const {
    return m_header->isChecked();
}

} // namespace progress_ui

} // namespace kelvarin

#include "progress_parts.moc"
