#include "ui/screens/today_screen.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/date_text.h"
#include "ui/kit/live.h"
#include "ui/screens/date_entries.h"
#include "ui/screens/goal_card.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/entry_list.h"

#include <QEvent>

namespace kelvarin {

namespace {

ScreenFields todayFields(const QDate& day) {
    ScreenFields f;
    f.title = QStringLiteral("Today");
    f.subtitle = todaySubtitle(day);
    f.defaultDue = formatDate(day);
    f.showAdd = true;
    f.subpage = false;
    f.selectable = true;
    return f;
}

} // namespace

QString todaySubtitle(const QDate& day) {
    return longWeekday(day.dayOfWeek()) + QStringLiteral(", ") + QString::number(day.day()) +
           QLatin1Char(' ') + longMonth(day.month());
}

TodayScreen::TodayScreen(QWidget* parent)
    : Screen(parent, todayFields(Clock::now().date()))
    , m_list(new EntryList(bodyParent())) {
    m_list->setEmptyText(QStringLiteral("A little breathing room"),
                         QStringLiteral("Nothing is due today. Tap + to add a task."));
    setObjectName(QStringLiteral("todayScreen"));
    m_day = Clock::now().date();
    // Nothing until the first result.
    m_list->hide();
    setBody(m_list);
    m_list->hide();
    Repo& repo = AppScope::repoOf(this);
    const QString key = formatDate(m_day);
    m_live = new Live<TaskList>(
        this, [&repo, key] { return repo.watchToday(key); }, [this](const auto&) { rebuild(); }, key);
    followCatalog(this, [this] { rebuild(); });
}

bool TodayScreen::wide() const {
    return window() && window()->width() >= kWideWindow;
}

void TodayScreen::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    if (wide() != m_wide)
        rebuild();
}

bool TodayScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize && wide() != m_wide)
        rebuild();
    return Screen::eventFilter(watched, event);
}

void TodayScreen::themeChanged() {
    if (m_live)
        rebuild();
}

void TodayScreen::rebuild() {
    const QDateTime now = Clock::now();
    if (now.date() != m_day) {
        // A new day: the frame's date and the list's query follow it.
        m_day = now.date();
        setFields(todayFields(m_day));
        Repo& repo = AppScope::repoOf(this);
        const QString key = formatDate(m_day);
        m_live->update([&repo, key] { return repo.watchToday(key); }, key);
    }
    m_wide = wide();
    const std::optional<TaskList>& value = m_live->value();
    if (!value) {
        m_list->hide();
        return;
    }
    const Catalog& catalog = AppScope::of(this);
    TodayListOptions options{catalog.karmaEnabled(), catalog.dailyGoal(), m_wide};
    DateListWidgets widgets;
    widgets.goalCard = [this](int goal) -> QWidget* {
        if (!m_goalCard || m_goalFor != goal || m_goalDay != m_day) {
            m_goalCard = new GoalCard(m_list, goal);
            m_goalFor = goal;
            m_goalDay = m_day;
        }
        return m_goalCard;
    };
    widgets.overdueHeader = [this](const TaskList& overdue) { return overdueEntry(this, overdue); };
    m_list->setEntries(buildTodayEntries(*value, now, options, widgets));
    m_list->show();
}

} // namespace kelvarin
