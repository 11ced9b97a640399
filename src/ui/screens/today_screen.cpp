#include "ui/screens/today_screen.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/reminder.h"
#include "data/repository/repo.h"
#include "ui/kit/date_text.h"
#include "ui/kit/live.h"
#include "ui/screens/date_entries.h"
#include "ui/screens/goal_card.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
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

// More rows than this changed at once are built again in full.
constexpr qsizetype kMaxInPlace = 32;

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
    m_built.reset();
    if (m_live)
        rebuild();
}

bool TodayScreen::followInPlace(const TaskList& tasks, const QDateTime& now, const Inputs& inputs) {
    if (m_built != inputs)
        return false;
    // Time moves today's tasks with a time into the overdue block.
    for (const Task& t : m_blocks.today)
        if (isOverdue(t.dueDate, t.dueTime, now))
            return false;
    if (tasks.isSharedWith(m_tasks))
        return true;
    const std::optional<QList<qsizetype>> at = replacedRows(m_tasks, tasks, kMaxInPlace);
    if (!at || at->isEmpty())
        return false;
    QList<RowSwap> swaps;
    swaps.reserve(at->size());
    for (const qsizetype i : *at) {
        const Shared<Task>& from = m_tasks.row(i);
        const Shared<Task>& to = tasks.row(i);
        // The same task at the same due moment stays in its block and place, and the
        // overdue header's "Reschedule" still holds its due date.
        if (from->id != to->id || from->dueDate != to->dueDate || from->dueTime != to->dueTime)
            return false;
        swaps.append({from, to});
    }
    for (TaskList* block : {&m_blocks.overdue, &m_blocks.today})
        for (qsizetype i = 0; i < block->size(); ++i)
            if (const Shared<Task>* to = swappedRow(swaps, block->row(i)))
                block->replace(i, *to);
    m_tasks = tasks;
    m_list->replaceTasks(swaps);
    return true;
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
    const Inputs inputs{options.karmaEnabled, options.dailyGoal, options.wide, currentScheme().error.rgba(),
                        m_day};
    // A notification that changed nothing here, or an edit that moved no row, leaves the
    // entries as they are.
    if (followInPlace(*value, now, inputs)) {
        m_list->show();
        return;
    }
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
    m_blocks = splitToday(*value, now);
    m_tasks = *value;
    m_built = inputs;
    m_list->setEntries(buildTodayEntries(m_blocks, options, widgets));
    m_list->show();
}

} // namespace kelvarin
