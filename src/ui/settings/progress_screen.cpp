/*
 * Fills the productivity page from two sources: the progress figures held by m_live and the
 * settings mirrored in the Catalog. A delivery of either ends in render(), which calls build() the
 * first time figures exist and afterwards only updates the parts made there. Controls do not
 * change their own state for good: a handler writes the setting, and the Catalog's change then
 * runs follow() and render(). All part pointers except m_live stay null until build(), so code
 * that may run earlier has to check them.
 */
#include "ui/settings/progress_screen.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "ui/kit/live.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

using progress_ui::Range;

namespace {

// Weekdays are numbered 1 (Monday) to 7 (Sunday) throughout this screen, so the name of a day is
// at index day - 1.
const QStringList kDayNames = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                               QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                               QStringLiteral("Sun")};

// A widget inside the page's side margins.
QWidget* padded(QWidget* parent, QWidget* inner, int top = 0, int bottom = 0) {
    // Takes over `inner` by reparenting it to the box, so callers may create it under another
    // parent first. The side margins are fixed at 16; only top and bottom vary.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, top, 16, bottom);
    layout->setSpacing(0);
    inner->setParent(box);
    layout->addWidget(inner);
    return box;
}

} // namespace

ProgressScreen::ProgressScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Productivity")) {
    setObjectName(QStringLiteral("progressScreen"));
    Catalog& catalog = AppScope::of(this);
    Repo* repo = &catalog.repo();
    // The goals are copied into the closure, so it keeps asking for the goals of this moment;
    // follow() has to supply a new closure when they change. The callback ignores its argument
    // because render() reads the value from m_live itself.
    m_live = new Live<Progress>(
        this, [repo, goals = catalog.goals()] { return repo->watchProgress(goals); },
        [this](const std::optional<Progress>&) { render(); }, streamKey(catalog));
    // The stream is updated before the redraw. render() then shows the new settings at once,
    // beside whatever figures m_live holds at that point.
    followCatalog(this, [this] {
        follow();
        render();
    });
}

// A daily goal of 5, a weekly goal of 25, days off 7 and 6, two vacations and week start 1 give
// "5/25/67/2/1".
QString ProgressScreen::streamKey(const Catalog& catalog) {
    // Sorting makes the key independent of the order in which the container yields its days;
    // otherwise equal settings could give different keys. Weekdays are single digits, so they need
    // no separator.
    QList<int> days(catalog.daysOff().begin(), catalog.daysOff().end());
    std::sort(days.begin(), days.end());
    QString daysText;
    for (int d : days)
        daysText += QString::number(d);
    return QString::number(catalog.dailyGoal()) + u'/' + QString::number(catalog.weeklyGoal()) + u'/' +
           daysText + u'/' + QString::number(catalog.vacations().size()) + u'/' +
           QString::number(catalog.weekStart());
}

const std::optional<Progress>& ProgressScreen::progress() const {
    return m_live->value();
}

// The closure and the key must come from the same Catalog state, since the key stands for the
// goals captured in the closure.
void ProgressScreen::follow() {
    Catalog& catalog = AppScope::of(this);
    Repo* repo = &catalog.repo();
    m_live->update([repo, goals = catalog.goals()] { return repo->watchProgress(goals); },
                   streamKey(catalog));
}

// Works before the first figures too: the choice is then only stored, render() returns early, and
// build() later hands m_range to the new control.
void ProgressScreen::setRange(Range range) {
    m_range = range;
    if (m_ranges)
        m_ranges->setCurrent(int(range));
    render();
}

// Called from render() alone, and only while m_content is null, so each part is made and each
// signal connected once. It sets structure; the figures and settings are filled in by render()
// right after it returns.
void ProgressScreen::build() {
    QVBoxLayout* column = nullptr;
    QScrollArea* area = page_ui::scrollingColumn(this, &column);
    // Replaces the side margins of scrollingColumn() with none, so that goal and switch rows span
    // the full width; the other parts bring their own 16 through padded() or their row layout.
    column->setContentsMargins(0, 8, 0, 24);
    column->setSpacing(8);
    QWidget* host = area->widget();
    m_content = area;

    m_karma = new progress_ui::KarmaCard(host);
    column->addWidget(padded(host, m_karma, 4, 4));

    auto* streaks = new QWidget(host);
    auto* streakRow = new QHBoxLayout(streaks);
    streakRow->setContentsMargins(16, 0, 16, 0);
    streakRow->setSpacing(12);
    m_dailyStreak =
        new progress_ui::StreakCard(QStringLiteral("Daily streak"), QStringLiteral("days"), streaks);
    m_weeklyStreak =
        new progress_ui::StreakCard(QStringLiteral("Weekly streak"), QStringLiteral("weeks"), streaks);
    streakRow->addWidget(m_dailyStreak, 1);
    streakRow->addWidget(m_weeklyStreak, 1);
    column->addWidget(streaks);

    column->addWidget(
        padded(host, page_ui::text(host, QStringLiteral("Tasks completed"), TextStyle::titleMedium), 16, 0));
    auto* rangeRow = new QWidget(host);
    auto* rangeLayout = new QHBoxLayout(rangeRow);
    rangeLayout->setContentsMargins(16, 0, 16, 0);
    // The labels must stay in the order of the Range values, because the index of a segment is
    // cast straight to Range and back.
    m_ranges = new SegmentedChoice(
        {QStringLiteral("Days"), QStringLiteral("Weeks"), QStringLiteral("Months")}, int(m_range), rangeRow);
    connect(m_ranges, &SegmentedChoice::changed, this, [this](int index) { setRange(Range(index)); });
    rangeLayout->addWidget(m_ranges);
    rangeLayout->addStretch(1);
    column->addWidget(rangeRow);
    m_chart = new progress_ui::BarChart(host);
    column->addWidget(padded(host, m_chart, 4, 0));

    column->addWidget(
        padded(host, page_ui::text(host, QStringLiteral("Goals"), TextStyle::titleMedium), 16, 0));
    m_dailyGoal = new progress_ui::GoalRow(
        QStringLiteral("Daily goal"), 100, 1,
        [this](int value) { write(settings::keys::dailyGoal, QString::number(value)); }, host);
    column->addWidget(m_dailyGoal);
    m_weeklyGoal = new progress_ui::GoalRow(
        QStringLiteral("Weekly goal"), 700, 5,
        [this](int value) { write(settings::keys::weeklyGoal, QString::number(value)); }, host);
    column->addWidget(m_weeklyGoal);

    column->addWidget(
        padded(host, page_ui::text(host, QStringLiteral("Days off"), TextStyle::bodyLarge), 8, 0));
    auto* chips = new QWidget(host);
    auto* wrap = new WrapLayout(chips, 8);
    // Chips are appended in weekday order, which lets render() and toggleDay() find the chip of a
    // day at m_days[day - 1].
    for (int day = 1; day <= 7; ++day) {
        auto* chip = new Chip(kDayNames[day - 1], chips, true);
        // clicked comes from the user's press and not from setChecked(), so the corrections made
        // in render() and toggleDay() do not lead back here.
        connect(chip, &QAbstractButton::clicked, this, [this, day](bool on) { toggleDay(day, on); });
        wrap->addWidget(chip);
        m_days.append(chip);
    }
    column->addWidget(padded(host, chips));

    // The starting states given here and to the celebration switch do not last: render() sets both
    // from the Catalog in the same pass.
    m_vacation = new SwitchRow(QStringLiteral("Vacation mode"), false, host,
                               QStringLiteral("Freezes your streaks while you are away."));
    connect(m_vacation, &SwitchRow::toggled, this, &ProgressScreen::switchVacation);
    column->addWidget(m_vacation);
    m_celebrate = new SwitchRow(QStringLiteral("Celebrate reaching the daily goal"), true, host);
    connect(m_celebrate, &SwitchRow::toggled, this, [this](bool on) {
        // Puts the switch back to the stored state first; `on` still holds the user's choice for
        // the write. The switch moves when the Catalog reports the new value.
        m_celebrate->setOn(AppScope::of(this).celebrate());
        write(settings::keys::karmaCelebrate, settings::flagText(on));
    });
    column->addWidget(m_celebrate);
    m_help =
        new progress_ui::UnfoldingRow(QStringLiteral("How Karma works"), progress_ui::howKarmaWorks(), host);
    column->addWidget(m_help);
    column->addStretch(1);
    setBody(area);
    page_ui::applyTones(this);
}

// Reached from a delivery of figures, a Catalog change and setRange(). Without figures it does
// nothing, so Catalog changes before the first delivery leave the body empty.
void ProgressScreen::render() {
    const std::optional<Progress>& progress = m_live->value();
    if (!progress)
        return;
    if (!m_content)
        build();
    const Catalog& c = AppScope::of(this);
    m_karma->setStatus(progress->karma());
    // A goal of 0 means the goal is switched off, so the card says "Goal off"; a goal of 5 reads
    // "Goal 5 a day".
    m_dailyStreak->setStreak(progress->dailyStreak(),
                             c.dailyGoal() == 0 ? QStringLiteral("Goal off")
                                                : QStringLiteral("Goal ") + QString::number(c.dailyGoal()) +
                                                      QStringLiteral(" a day"));
    m_weeklyStreak->setStreak(progress->weeklyStreak(), c.weeklyGoal() == 0
                                                            ? QStringLiteral("Goal off")
                                                            : QStringLiteral("Goal ") +
                                                                  QString::number(c.weeklyGoal()) +
                                                                  QStringLiteral(" a week"));
    m_ranges->setCurrent(int(m_range));
    // Copied so that the label function given to the chart keeps the range its points were made
    // for, even if m_range changes later.
    const Range range = m_range;
    m_chart->setData(
        progress_ui::chartPoints(range, *progress),
        [range](const QDate& day) { return progress_ui::chartLabel(range, day); },
        progress_ui::chartGoal(range, c.dailyGoal(), c.weeklyGoal()), progress_ui::chartKey(range));
    m_dailyGoal->setValue(c.dailyGoal());
    m_weeklyGoal->setValue(c.weeklyGoal());
    for (int day = 1; day <= 7; ++day) {
        Chip* chip = m_days[day - 1];
        // Only a chip that differs from the stored days is touched, with its signals blocked so
        // that the correction is not announced as a change.
        if (chip->isChecked() != c.daysOff().contains(day)) {
            QSignalBlocker block(chip);
            chip->setChecked(c.daysOff().contains(day));
        }
    }
    m_vacation->setOn(c.onVacation());
    m_celebrate->setOn(c.celebrate());
}

void ProgressScreen::write(QLatin1StringView key, const QString& value) {
    // A failed settings write is not caught here.
    (void)AppScope::repoOf(this).setSetting(QString(key), value);
}

// The click has already flipped the chip, so it is first set back. With days off 6 and 7, a click
// on Wednesday arrives as (3, true): the chip returns to unchecked, and daysOffText() gets the
// stored set together with the day and its wanted state.
void ProgressScreen::toggleDay(int weekday, bool selected) {
    const Catalog& c = AppScope::of(this);
    // The chip shows the stored state until the write comes back through the Catalog.
    {
        QSignalBlocker block(m_days[weekday - 1]);
        m_days[weekday - 1]->setChecked(c.daysOff().contains(weekday));
    }
    write(settings::keys::daysOff, progress_ui::daysOffText(c.daysOff(), weekday, selected));
}

// Sets the switch back as toggleDay() does with its chip, then writes the whole vacation list as
// one setting. The list is derived from the stored one, the wanted state and today's date without
// a time.
void ProgressScreen::switchVacation(bool on) {
    const Catalog& c = AppScope::of(this);
    m_vacation->setOn(c.onVacation());
    const QString today = formatDate(dateOnly(Clock::now()));
    write(settings::keys::vacations,
          Goals::encodeVacations(progress_ui::switchedVacations(c.vacations(), on, today)));
}

} // namespace kelvarin
