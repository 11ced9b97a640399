#include "ui/screens/today_screen.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/reminder.h"
#include "data/repository/repo.h"
#include "ui/kit/date_text.h"
#include "ui/kit/live.h"
#include "ui/screens/date_entries.h"
#include "ui/screens/date_lists.h"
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
    // The start may have read today's rows already; they come within the subscription.
    m_live = new Live<TaskList>(
        this, [&repo, key] { return repo.watchToday(key); },
        [this](const auto&) {
            if (m_live)
                rebuild();
        },
        key);
    if (m_live->value())
        rebuild();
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

bool TodayScreen::followInPlace(const TaskList& tasks) {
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

bool TodayScreen::followSplice(const TaskList& tasks, const QDateTime& now) {
    const qsizetype was = m_tasks.size();
    const qsizetype size = tasks.size();
    const qsizetype overdue = m_blocks.overdue.size();
    // Every row shows, the overdue ones first: row i is entry i (+1 after the overdue ones).
    if (overdue + m_blocks.today.size() != was)
        return false;
    const qsizetype shorter = std::min(was, size);
    qsizetype front = 0;
    while (front < shorter && m_tasks.row(front).sameRow(tasks.row(front)))
        ++front;
    qsizetype back = 0;
    while (back < shorter - front && m_tasks.row(was - 1 - back).sameRow(tasks.row(size - 1 - back)))
        ++back;
    const qsizetype gone = was - front - back;
    const qsizetype came = size - front - back;
    if (gone > kMaxInPlace || came > kMaxInPlace)
        return false;
    // The rows that came in: overdue ones first, each overdue or due today, and in the
    // block their neighbours at the ends are in.
    const QString today = formatDate(now.date());
    qsizetype cameOverdue = 0;
    for (qsizetype i = front; i < front + came; ++i) {
        const Task& t = *tasks.row(i);
        const bool late = isOverdue(t.dueDate, t.dueTime, now);
        if (!late && t.dueDate != today)
            return false;
        if (late && cameOverdue != i - front)
            return false;
        cameOverdue += late ? 1 : 0;
    }
    const qsizetype frontOverdue = std::min(front, overdue);
    const qsizetype backOverdue = std::max<qsizetype>(0, overdue - (was - back));
    if ((front > overdue && cameOverdue > 0) || (backOverdue > 0 && cameOverdue < came))
        return false;
    const qsizetype nowOverdue = frontOverdue + cameOverdue + backOverdue;
    // The headers stay: the overdue one, and "Today" over any rows.
    if ((overdue > 0) != (nowOverdue > 0) || (was > 0) != (size > 0) || size == 0)
        return false;
    const int base = (m_built->karmaEnabled && m_built->dailyGoal > 0 ? 1 : 0) + (overdue > 0 ? 1 : 0);
    const auto entryOf = [&](qsizetype row, qsizetype overdueRows) {
        return int(base + row + (row >= overdueRows ? 1 : 0));
    };
    if (front < was) {
        const auto* e = std::get_if<TaskEntry>(&m_list->entry(entryOf(front, overdue)));
        if (!e || !e->row.task.sameRow(m_tasks.row(front)))
            return false;
    }
    QList<EntryList::Splice> splices;
    // The rows that went, today's (after the header) before the overdue ones.
    const qsizetype goneOverdue = std::max<qsizetype>(0, std::min(front + gone, overdue) - front);
    if (gone - goneOverdue > 0)
        splices.append({entryOf(front + goneOverdue, overdue), int(gone - goneOverdue), {}});
    if (goneOverdue > 0)
        splices.append({entryOf(front, overdue), int(goneOverdue), {}});
    // The rows that came, the overdue ones before the header, then today's after it.
    const auto rowsOf = [&](qsizetype from, qsizetype n) {
        QList<ListEntry> out;
        for (qsizetype i = from; i < from + n; ++i)
            out.append(dateListRow(tasks.row(i), m_built->wide));
        return out;
    };
    if (cameOverdue > 0)
        splices.append({entryOf(front, nowOverdue), 0, rowsOf(front, cameOverdue)});
    if (came - cameOverdue > 0)
        splices.append(
            {entryOf(front + cameOverdue, nowOverdue), 0, rowsOf(front + cameOverdue, came - cameOverdue)});
    if (!m_list->spliceEntries(std::move(splices)))
        return false;
    m_tasks = tasks;
    m_blocks.overdue = tasks.mid(0, nowOverdue);
    m_blocks.today = tasks.mid(nowOverdue);
    const int header = base - (overdue > 0 ? 1 : 0);
    if (goneOverdue > 0 || cameOverdue > 0)
        m_list->updateEntry(header, overdueEntry(this, m_blocks.overdue));
    m_list->updateEntry(entryOf(nowOverdue, nowOverdue) - 1,
                        HeaderEntry{QStringLiteral("Today"), int(m_blocks.today.size())});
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
    // entries as they are; a few rows that came or went are put in or taken out. Time moves
    // today's tasks with a time into the overdue block: then all is built again.
    const bool timeMoved = anyOverdue(m_blocks.today, now);
    if (m_built == inputs && !timeMoved && (followInPlace(*value) || followSplice(*value, now))) {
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
