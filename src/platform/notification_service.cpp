#include "platform/notification_service.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/errors.h"
#include "core/local_time.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/schedule_reads.h"
#include "data/repository/settings.h"
#include "platform/coro.h"
#include "platform/coro_future.h"
#include "platform/windows_shortcut.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace kelvarin {

namespace {

const QString kDigestTitle = QStringLiteral("Your day in Vemra");
const QString kDigestLater = QStringLiteral("Open Vemra to see what is due today.");

QString digestCountText(int count) {
    if (count == 0)
        return QStringLiteral("Nothing is due today.");
    return QString::number(count) + QStringLiteral(" task") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" due today or overdue.");
}

QCoro::Task<> awaitDiscarding(QFuture<CompletionOutcome> future) {
    co_await future;
}

QCoro::Task<> applyInBackground(Repo& repo, const QString& actionId, const QString& taskId) {
    if (actionId == QLatin1String(toast_text::completeAction)) {
        QFuture<CompletionOutcome> done = repo.completeTask(taskId);
        co_await done;
    } else {
        QFuture<void> done =
            repo.snoozeTask(taskId, Clock::now().addSecs(NotificationService::snoozeSeconds));
        co_await done;
    }
}

QCoro::Task<> handleInBackground(ToastResponse response, ToastHandlerEnvironment env) {
    if (!response.payload)
        co_return;
    const bool known = response.actionId == QLatin1String(toast_text::completeAction) ||
                       response.actionId == QLatin1String(toast_text::snoozeAction);
    // Declared first, so that the connection closes after everything that uses it.
    auto db = std::make_unique<AppDatabase>(env.databasePath);
    Repo repo(*db);
    if (!known)
        co_return;
    QCoro::Task<> applying = applyInBackground(repo, response.actionId, *response.payload);
    co_await applying;
    QCoro::Task<> rescheduling = rescheduleOnce(repo, *env.toasts, env.shortcutStep);
    co_await rescheduling;
}

} // namespace

QCoro::Task<> rescheduleOnce(Repo& repo, ToastBackend& toasts,
                             const NotificationService::ShortcutStep& shortcutStep) {
    NotificationService service(repo, toasts);
    if (shortcutStep)
        service.setShortcutStep(shortcutStep);
    QFuture<void> ready = service.init();
    co_await ready;
    QFuture<void> scheduled = service.sync();
    co_await scheduled;
}

QFuture<void> notificationBackgroundHandler(ToastResponse response, ToastHandlerEnvironment environment) {
    return toFuture(handleInBackground(std::move(response), std::move(environment)));
}

std::optional<ToastAction> ToastAction::parse(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || colon == text.size() - 1)
        return std::nullopt;
    const QString action = text.left(colon);
    if (action != QLatin1String(toast_text::completeAction) &&
        action != QLatin1String(toast_text::snoozeAction))
        return std::nullopt;
    return ToastAction{action, text.mid(colon + 1)};
}

// What the service has scheduled, and the tasks it was computed from: those with a fire
// before the horizon, by row, so that a write re-computes only the tasks it touched. The
// horizon is dropped once the fires before it are too few, and comes back with the next
// restart.
class NotificationService::Schedule {
public:
    struct Entry {
        QString taskId;
        QList<qint64> reminders;
        QList<Fire> fires; // before the horizon, if any, earliest first
    };
    struct Upcoming {
        qint64 rowid;
        Fire fire;
    };
    struct Handed {
        qint64 rowid;
        Fire fire;
    };

    bool valid = false;
    QDate day;
    std::optional<QDateTime> horizon;
    std::optional<int> automatic;
    std::optional<int> digestMinutes;

    // A new window at now: every task is put again.
    void restart(const QDateTime& now) {
        valid = true;
        day = now.date();
        horizon = horizonAt(now);
        m_tasks.clear();
        m_reminderTask.clear();
    }

    // The task ids of the rows, as last known, among them those of deleted reminders.
    QSet<QString> idsOf(const QSet<qint64>& taskRows, const QSet<qint64>& reminderRows) const {
        QSet<QString> out;
        const auto add = [&](qint64 rowid) {
            if (const auto it = m_tasks.find(rowid); it != m_tasks.end())
                out.insert(it->second.taskId);
        };
        for (const qint64 rowid : taskRows)
            add(rowid);
        for (const qint64 reminder : reminderRows)
            if (const auto it = m_reminderTask.constFind(reminder); it != m_reminderTask.constEnd())
                add(*it);
        for (const Handed& h : m_handed)
            if (taskRows.contains(h.rowid))
                out.insert(h.fire.taskId);
        return out;
    }
    // The task rows the reminder rows belonged to, as last known.
    QSet<qint64> rowsOfReminders(const QSet<qint64>& reminderRows) const {
        QSet<qint64> out;
        for (const qint64 reminder : reminderRows)
            if (const auto it = m_reminderTask.constFind(reminder); it != m_reminderTask.constEnd())
                out.insert(*it);
        return out;
    }

    void erase(qint64 rowid) {
        const auto it = m_tasks.find(rowid);
        if (it == m_tasks.end())
            return;
        for (const qint64 reminder : it->second.reminders)
            m_reminderTask.remove(reminder);
        m_tasks.erase(it);
    }
    // Kept only with a fire after now and before the horizon, when there is one.
    void put(const ScheduleTask& t, const QDateTime& now) {
        erase(t.rowid);
        QList<Fire> fires = upcomingFires({t.task}, now, automatic);
        if (horizon)
            fires.removeIf([&](const Fire& f) { return !(f.at < *horizon); });
        if (fires.isEmpty())
            return;
        for (const qint64 reminder : t.reminders)
            m_reminderTask.insert(reminder, t.rowid);
        m_tasks.insert_or_assign(t.rowid, Entry{t.task.id, t.reminders, std::move(fires)});
    }

    // upcomingFires over every task held: ties keep the order of rows, as a read of all would.
    QList<Upcoming> upcoming(const QDateTime& now) {
        QList<Upcoming> out;
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            bool any = false;
            for (const Fire& f : it->second.fires) {
                if (f.at > now) {
                    out.append(Upcoming{it->first, f});
                    any = true;
                }
            }
            if (any) {
                ++it;
            } else {
                for (const qint64 reminder : it->second.reminders)
                    m_reminderTask.remove(reminder);
                it = m_tasks.erase(it);
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Upcoming& a, const Upcoming& b) { return a.fire.at < b.fire.at; });
        if (out.size() > maxUpcomingFires)
            out.resize(maxUpcomingFires);
        return out;
    }

    // Forgets the toasts handed for a moment after now: the backend has taken them back.
    void forgetPending(const QDateTime& now) {
        for (auto it = m_handed.begin(); it != m_handed.end();)
            it = it->fire.at > now ? m_handed.erase(it) : std::next(it);
    }

    // The task rows of the toasts on screen (their moment has passed), of the tasks in `only`
    // when given.
    QSet<qint64> shownRows(const QDateTime& now, const QSet<QString>* only) const {
        QSet<qint64> out;
        for (const Handed& h : m_handed)
            if (!(h.fire.at > now) && (!only || only->contains(h.fire.taskId)))
                out.insert(h.rowid);
        return out;
    }
    // A toast on screen is the user's only copy of its reminder: it is taken back only once
    // its task no longer makes that fire (the task is gone, done or trashed, or the reminder
    // was removed or moved). `current` holds the open tasks among `rows`, read after they were.
    void dropStale(ToastBackend& backend, const QSet<qint64>& rows, const QList<ScheduleTask>& current,
                   const QDateTime& now) {
        QHash<qint64, const ReminderTask*> byRow;
        for (const ScheduleTask& t : current)
            byRow.insert(t.rowid, &t.task);
        for (auto it = m_handed.begin(); it != m_handed.end();) {
            if (it->fire.at > now || !rows.contains(it->rowid)) {
                ++it;
                continue;
            }
            const ReminderTask* task = byRow.value(it->rowid);
            if (task && makes(*task, it->fire)) {
                ++it;
                continue;
            }
            backend.cancel(it.key());
            it = m_handed.erase(it);
        }
    }
    // The user acted on the task from a toast: its toasts on screen have done their work.
    void answered(ToastBackend& backend, const QString& taskId, const QDateTime& now) {
        for (auto it = m_handed.begin(); it != m_handed.end();) {
            if (it->fire.at > now || it->fire.taskId != taskId) {
                ++it;
                continue;
            }
            backend.cancel(it.key());
            it = m_handed.erase(it);
        }
    }

    // Hands the backend what differs from what it holds: the toasts still to come of touched
    // tasks are taken back and scheduled again, as are fires that entered or left the
    // earliest ones. Toasts on screen are settled apart (dropStale).
    void apply(ToastBackend& backend, const QList<Upcoming>& next, const QSet<QString>& touched,
               const QDateTime& now) {
        QHash<int, const Upcoming*> byId;
        for (const Upcoming& u : next)
            byId.insert(toastId(u.fire), &u);
        QSet<int> kept;
        for (auto it = m_handed.begin(); it != m_handed.end();) {
            const auto n = byId.constFind(it.key());
            if (!(it->fire.at > now)) {
                // A new fire of the same id takes the place of the one on screen when it comes.
                it = n != byId.constEnd() ? m_handed.erase(it) : std::next(it);
                continue;
            }
            if (!touched.contains(it->fire.taskId) && n != byId.constEnd() && (*n)->fire == it->fire) {
                kept.insert(it.key());
                ++it;
                continue;
            }
            backend.cancel(it.key());
            it = m_handed.erase(it);
        }
        for (const Upcoming& u : next) {
            const int id = toastId(u.fire);
            if (kept.contains(id))
                continue;
            backend.schedule(reminderToast(u.fire), u.fire.at);
            m_handed.insert(id, Handed{u.rowid, u.fire});
        }
    }

private:
    static int toastId(const Fire& fire) { return reminderToast(fire).id; }
    // Whether the task still makes this fire: a default one with the minutes it was made
    // with, as a later change of the setting leaves the reminders already shown.
    static bool makes(const ReminderTask& task, const Fire& fire) {
        const std::optional<int> automatic = fire.isDefault ? fire.spec.minutesBefore : std::nullopt;
        const QList<Fire> fires = upcomingFires({task}, fire.at.addMSecs(-1), automatic);
        return std::any_of(fires.begin(), fires.end(),
                           [&](const Fire& f) { return f.at == fire.at && f.stableId() == fire.stableId(); });
    }

    std::map<qint64, Entry> m_tasks;
    QHash<qint64, qint64> m_reminderTask; // reminder row -> task row
    QHash<int, Handed> m_handed;          // toast id -> what it shows
};

// Coroutines of the service. g++ 12 may destroy a temporary that shares a full expression
// with co_await twice: every awaited future is a named variable (see platform/coro.h).
class NotificationService::Private {
public:
    static QCoro::Task<std::optional<QString>> setting(Repo& repo, QLatin1StringView key) {
        const QString name = key;
        QFuture<std::optional<QString>> read = repo.getSetting(name);
        const std::optional<QString> value = co_await read;
        co_return value;
    }

    static QCoro::Task<> init(QPointer<NotificationService> self) {
        if (self->m_ready || self->m_initializing)
            co_return;
        self->m_initializing = true;
        struct Clear {
            QPointer<NotificationService>& self;
            ~Clear() {
                if (self)
                    self->m_initializing = false;
            }
        } clear{self};

        // The shortcut reports its own failures; its answer is not looked at.
        QFuture<bool> shortcut =
            self->m_shortcutStep ? self->m_shortcutStep() : QtFuture::makeReadyFuture(true);
        co_await shortcut;
        if (!self)
            co_return;
        // Local times follow the system zone through QDateTime: nothing to load here.
        const ToastIdentity identity{QString::fromUtf16(app_identity::displayName),
                                     QString::fromUtf16(app_identity::aumid),
                                     QString::fromUtf16(app_identity::activatorClsid)};
        QFuture<void> prepared = self->m_backend.initialize(identity);
        co_await prepared;
        if (!self)
            co_return;
        connect(&self->m_backend, &ToastBackend::responded, self.data(), &NotificationService::onResponse,
                Qt::UniqueConnection);
        self->m_ready = true;
    }

    // The service (and with it the repository) may go away at every wait: each resumption
    // checks `self` before it touches either.
    static QCoro::Task<> sync(QPointer<NotificationService> self) {
        if (!self->m_ready)
            co_return;
        const QDateTime now = Clock::now();
        QCoro::Task<std::optional<QString>> readAuto = setting(self->m_repo, settings::keys::autoReminder);
        const std::optional<QString> autoText = co_await readAuto;
        // The app may have closed meanwhile, and the repository with it.
        if (!self)
            co_return;
        const std::optional<int> automatic = settings::readAutoReminder(autoText);
        QFuture<QList<ScheduleTask>> readTasks =
            scheduleTasksInWindow(self->m_repo, now, horizonAt(now), automatic);
        const QList<ScheduleTask> tasks = co_await readTasks;
        if (!self)
            co_return;
        Schedule& schedule = *self->m_schedule;
        schedule.automatic = automatic;
        schedule.restart(now);
        for (const ScheduleTask& t : tasks)
            schedule.put(t, now);
        QCoro::Task<QList<Schedule::Upcoming>> reading = earliest(self, now);
        const QList<Schedule::Upcoming> next = co_await reading;
        if (!self)
            co_return;
        QCoro::Task<> settling = settleShown(self, now, std::nullopt);
        co_await settling;
        if (!self)
            co_return;

        // Only what has yet to show is taken back: a reminder on screen stays while it holds.
        self->m_backend.cancelPending();
        schedule.forgetPending(now);
        schedule.apply(self->m_backend, next, {}, now);
        self->armClock();

        QCoro::Task<std::optional<QString>> readDigest = setting(self->m_repo, settings::keys::digestTime);
        const std::optional<QString> digestText = co_await readDigest;
        if (!self)
            co_return;
        self->m_schedule->digestMinutes = settings::readDigestTime(digestText);
        QCoro::Task<> digest = scheduleDigest(self, now, false);
        co_await digest;
    }

    // Takes back the toasts on screen (of the tasks in `only` when given) whose tasks, as they
    // are now, no longer make them.
    static QCoro::Task<> settleShown(QPointer<NotificationService> self, QDateTime now,
                                     std::optional<QSet<QString>> only) {
        const QSet<qint64> rows = self->m_schedule->shownRows(now, only ? &*only : nullptr);
        if (rows.isEmpty())
            co_return;
        QFuture<QList<ScheduleTask>> read = scheduleTasksOfRows(self->m_repo, rows, {});
        const QList<ScheduleTask> current = co_await read;
        if (!self)
            co_return;
        self->m_schedule->dropStale(self->m_backend, rows, current, now);
    }

    // The earliest fires of the tasks held. Too few before the horizon, and later fires may
    // belong among them: every task that can fire is read, and kept from then on.
    static QCoro::Task<QList<Schedule::Upcoming>> earliest(QPointer<NotificationService> self,
                                                           QDateTime now) {
        QList<Schedule::Upcoming> next = self->m_schedule->upcoming(now);
        if (next.size() >= maxUpcomingFires || !self->m_schedule->horizon)
            co_return next;
        QFuture<QList<ScheduleTask>> read =
            scheduleTasksInWindow(self->m_repo, now, std::nullopt, self->m_schedule->automatic);
        const QList<ScheduleTask> tasks = co_await read;
        if (!self)
            co_return {};
        Schedule& schedule = *self->m_schedule;
        schedule.horizon.reset();
        for (const ScheduleTask& t : tasks)
            schedule.put(t, now);
        co_return schedule.upcoming(now);
    }

    // The digest toasts of a pass at now, taking back those of the last pass first unless
    // the pass took back everything already.
    static QCoro::Task<> scheduleDigest(QPointer<NotificationService> self, QDateTime now, bool replace) {
        const std::optional<int> digestMinutes = self->m_schedule->digestMinutes;
        if (!digestMinutes)
            co_return;
        QFuture<int> readToday = countToday(self->m_repo, formatDate(now));
        const int today = co_await readToday;
        if (!self)
            co_return;
        for (const auto& [toast, at] : digestToasts(now, *digestMinutes, today)) {
            if (replace)
                self->m_backend.cancelPending(toast.id);
            self->m_backend.schedule(toast, at);
        }
    }

    // A pass that failed part-way leaves what it held unsure: the next one reads everything.
    static QCoro::Task<> invalidOnFailure(QPointer<NotificationService> self, QCoro::Task<> pass) {
        try {
            co_await pass;
        } catch (...) {
            if (self)
                self->m_schedule->valid = false;
            throw;
        }
    }

    static QCoro::Task<> refresh(QPointer<NotificationService> self, ScheduleChanges changes) {
        QCoro::Task<> pass = invalidOnFailure(self, refreshRows(self, std::move(changes)));
        co_await pass;
    }

    static QCoro::Task<> refreshRows(QPointer<NotificationService> self, ScheduleChanges changes) {
        if (!self->m_ready)
            co_return;
        const QDateTime now = Clock::now();
        if (!self->m_schedule->valid || changes.everything) {
            QCoro::Task<> full = sync(self);
            co_await full;
            co_return;
        }
        if (now.date() != self->m_schedule->day) {
            QCoro::Task<> moved = moveHorizon(self, std::move(changes));
            co_await moved;
            co_return;
        }
        QSet<qint64> rows = changes.tasks;
        rows.unite(self->m_schedule->rowsOfReminders(changes.reminders));
        QFuture<QList<ScheduleTask>> read = scheduleTasksOfRows(self->m_repo, rows, changes.reminders);
        const QList<ScheduleTask> fresh = co_await read;
        if (!self)
            co_return;
        Schedule& schedule = *self->m_schedule;
        QSet<QString> touched = schedule.idsOf(rows, changes.reminders);
        for (const qint64 rowid : std::as_const(rows))
            schedule.erase(rowid);
        for (const ScheduleTask& t : fresh) {
            touched.insert(t.task.id);
            schedule.put(t, now);
        }
        QCoro::Task<QList<Schedule::Upcoming>> reading = earliest(self, now);
        const QList<Schedule::Upcoming> next = co_await reading;
        if (!self)
            co_return;
        QCoro::Task<> settling = settleShown(self, now, touched);
        co_await settling;
        if (!self)
            co_return;
        schedule.apply(self->m_backend, next, touched, now);
        QCoro::Task<> digest = scheduleDigest(self, now, true);
        co_await digest;
    }

    // Reads the window anew at now; the toasts of the tasks these writes touched are taken
    // back and scheduled again.
    static QCoro::Task<> moveHorizon(QPointer<NotificationService> self, ScheduleChanges changes) {
        const QDateTime now = Clock::now();
        QFuture<QList<ScheduleTask>> read =
            scheduleTasksInWindow(self->m_repo, now, horizonAt(now), self->m_schedule->automatic);
        const QList<ScheduleTask> tasks = co_await read;
        if (!self)
            co_return;
        Schedule& schedule = *self->m_schedule;
        QSet<QString> touched = schedule.idsOf(changes.tasks, changes.reminders);
        schedule.restart(now);
        for (const ScheduleTask& t : tasks) {
            if (changes.tasks.contains(t.rowid) ||
                std::any_of(t.reminders.begin(), t.reminders.end(),
                            [&](qint64 r) { return changes.reminders.contains(r); }))
                touched.insert(t.task.id);
            schedule.put(t, now);
        }
        QCoro::Task<QList<Schedule::Upcoming>> reading = earliest(self, now);
        const QList<Schedule::Upcoming> next = co_await reading;
        if (!self)
            co_return;
        QCoro::Task<> settling = settleShown(self, now, std::nullopt);
        co_await settling;
        if (!self)
            co_return;
        schedule.apply(self->m_backend, next, touched, now);
        self->armClock();
        QCoro::Task<> digest = scheduleDigest(self, now, true);
        co_await digest;
    }

    static QCoro::Task<> followClock(QPointer<NotificationService> self) {
        if (!self->m_ready || !self->m_schedule->valid || Clock::now().date() == self->m_schedule->day) {
            if (self->m_ready && self->m_schedule->valid)
                self->armClock();
            co_return;
        }
        QCoro::Task<> moved = invalidOnFailure(self, moveHorizon(self, {}));
        co_await moved;
    }

    static QCoro::Task<> applyAction(QPointer<NotificationService> self, ToastAction action) {
        if (action.action == QLatin1String(toast_text::completeAction)) {
            QFuture<void> done = self->m_completeTask(action.taskId);
            co_await done;
        } else if (action.action == QLatin1String(toast_text::snoozeAction)) {
            const QDateTime until = Clock::now().addSecs(snoozeSeconds);
            QFuture<void> done = self->m_repo.snoozeTask(action.taskId, until);
            co_await done;
        } else {
            co_return;
        }
        if (!self)
            co_return;
        self->m_schedule->answered(self->m_backend, action.taskId, Clock::now());
        QCoro::Task<> again = sync(self);
        co_await again;
    }

    static QCoro::Task<std::optional<QString>> launchTaskId(QPointer<NotificationService> self) {
        const ToastLaunch launch = self->m_backend.launchDetails();
        if (!launch.launchedByToast || !launch.payload || launch.payload->isEmpty())
            co_return std::nullopt;
        if (const std::optional<ToastAction> action = ToastAction::parse(*launch.payload)) {
            QCoro::Task<> applied = applyAction(self, *action);
            co_await applied;
            co_return std::nullopt;
        }
        co_return launch.payload;
    }
};

NotificationService::NotificationService(Repo& repo, ToastBackend& backend, OpenTask onOpenTask,
                                         QObject* parent)
    : QObject(parent)
    , m_repo(repo)
    , m_backend(backend)
    , m_onOpenTask(std::move(onOpenTask))
    , m_schedule(std::make_unique<Schedule>()) {
    m_clock.setSingleShot(true);
    connect(&m_clock, &QTimer::timeout, this,
            [this] { detach(Private::followClock(this), "Moving the notifications' horizon failed:"); });
    m_completeTask = [&repo](const QString& taskId) {
        QFuture<CompletionOutcome> completing = repo.completeTask(taskId);
        return toFuture(awaitDiscarding(std::move(completing)));
    };
    m_shortcutStep = [] {
        return WindowsShortcut::forThisPlatform().ensure(WindowsShortcut::defaultLink(),
                                                         WindowsShortcut::defaultMarker(),
                                                         QCoreApplication::applicationFilePath());
    };
}

NotificationService::~NotificationService() = default;

void NotificationService::setShortcutStep(ShortcutStep step) {
    m_shortcutStep = std::move(step);
}

void NotificationService::setCompleteTask(CompleteTask complete) {
    m_completeTask = std::move(complete);
}

bool NotificationService::canShow() const {
    return m_backend.canShow();
}

QFuture<void> NotificationService::init() {
    return toFuture(Private::init(this));
}

QFuture<void> NotificationService::sync() {
    return toFuture(Private::sync(this));
}

QFuture<void> NotificationService::refresh(const ScheduleChanges& changes) {
    return toFuture(Private::refresh(this, changes));
}

QFuture<void> NotificationService::followClock() {
    return toFuture(Private::followClock(this));
}

QDateTime NotificationService::horizonAt(const QDateTime& now) {
    return localMoment(now.date().addDays(2), 0);
}

void NotificationService::armClock() {
    // Checked against the wall clock at least hourly, so that a suspend or a change of clocks
    // delays the move by at most that.
    constexpr qint64 kMaxWaitMs = 3600 * 1000;
    const qint64 untilMidnight = Clock::now().msecsTo(localMoment(m_schedule->day.addDays(1), 0));
    m_clock.start(int(std::clamp<qint64>(untilMidnight + 1000, 1000, kMaxWaitMs)));
}

void NotificationService::show(int id, const QString& title, const QString& body,
                               const std::optional<QString>& taskId) {
    m_backend.show(Toast{id, title, body, taskId, {}});
}

QFuture<void> NotificationService::applyAction(const ToastAction& action) {
    return toFuture(Private::applyAction(this, action));
}

QFuture<std::optional<QString>> NotificationService::launchTaskId() {
    return toFuture(Private::launchTaskId(this));
}

Toast NotificationService::reminderToast(const Fire& fire) {
    // A snooze is told apart from a reminder set at the due time, which says "When due".
    const QString body = fire.isSnooze ? QStringLiteral("Snoozed reminder") : fire.spec.describe(true);
    return Toast{fire.stableId() + 2,
                 fire.title,
                 body,
                 fire.taskId,
                 {ToastButton{QStringLiteral("Complete"),
                              QLatin1String(toast_text::completeAction) + u':' + fire.taskId},
                  ToastButton{QStringLiteral("Snooze 10 min"),
                              QLatin1String(toast_text::snoozeAction) + u':' + fire.taskId}}};
}

QList<QPair<Toast, QDateTime>> NotificationService::digestToasts(const QDateTime& now, int digestMinutes,
                                                                 int dueCount) {
    QDate first = now.date();
    if (localMoment(first, digestMinutes) <= now)
        first = first.addDays(1);
    QList<QPair<Toast, QDateTime>> out;
    for (int i = 0; i < digestDays; ++i) {
        // Calendar days at the wall-clock time, so a daylight-saving change keeps the hour.
        const QDateTime at = localMoment(first.addDays(i), digestMinutes);
        out.append(
            {Toast{-1 - i, kDigestTitle, i == 0 ? digestCountText(dueCount) : kDigestLater, std::nullopt, {}},
             at});
    }
    return out;
}

void NotificationService::onResponse(const ToastResponse& response) {
    if (!response.payload || response.payload->isEmpty())
        return;
    if (const std::optional<ToastAction> action = ToastAction::parse(*response.payload)) {
        detach(Private::applyAction(this, *action), "Could not apply a notification's action:");
        return;
    }
    if (m_onOpenTask)
        m_onOpenTask(*response.payload);
}

// ---- NotificationSync

NotificationSync::NotificationSync(NotificationService& service, Repo& repo, QObject* parent,
                                   std::unique_ptr<DelayTimer> timer)
    : QObject(parent)
    , m_service(service)
    , m_repo(repo)
    , m_timer(timer ? std::move(timer) : makeDelayTimer(std::chrono::milliseconds(delayMs)))
    , m_pending(std::make_unique<ScheduleChanges>(ScheduleChanges{true, {}, {}})) {
    m_timer->setCallback([this] {
        const ScheduleChanges changes = std::exchange(*m_pending, ScheduleChanges{});
        detach(awaitFuture(changes.everything ? m_service.sync() : m_service.refresh(changes)),
               "Re-scheduling the notifications failed:");
    });
    m_subs.push_back(m_repo.watchReminderChanges().listen([this](const ScheduleChanges& changes) {
        m_pending->merge(changes);
        later();
    }));
    // A setting changes what every task fires. Every write to the settings (the heartbeat's
    // every 45 seconds among them) delivers both again: only a value that changed counts, or
    // each such pass would take back the reminders on screen.
    const auto everything = [this](std::optional<std::optional<QString>>* seen) {
        return [this, seen](const std::optional<QString>& value) {
            if (seen->has_value() && **seen == value)
                return;
            *seen = value;
            m_pending->everything = true;
            later();
        };
    };
    m_subs.push_back(
        m_repo.watchSetting(QString(settings::keys::autoReminder)).listen(everything(&m_seenAutoReminder)));
    m_subs.push_back(
        m_repo.watchSetting(QString(settings::keys::digestTime)).listen(everything(&m_seenDigestTime)));
    later();
}

NotificationSync::~NotificationSync() = default;

void NotificationSync::onLifecycleChange(AppLifecycleState state) {
    if (state != AppLifecycleState::resumed)
        return;
    m_repo.db.announce({QStringLiteral("tasks"), QStringLiteral("reminders"), QStringLiteral("completions")});
    m_pending->everything = true;
    later();
}

void NotificationSync::later() {
    m_timer->start();
}

} // namespace kelvarin
