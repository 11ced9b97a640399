// `NotificationService`: the app's toasts. One toast for each upcoming reminder of a task,
// with "Complete" and "Snooze 10 min" buttons; an optional daily digest for the next seven
// days; and immediate toasts that other services ask for. Every `sync` takes back every toast
// still to come and schedules them again from the data; `refresh` does so for the tasks a
// burst of writes touched only. A toast on screen stays in either until the user answers it
// or its task no longer makes it. Either reads the fires up to a horizon (the start of the day after
// tomorrow) and, when fewer fires than a schedule holds lie before it, every fire; when the
// day turns the horizon moves on and the fires that come within it are scheduled.
// `NotificationSync` decides when: 800 ms after the last change to tasks, reminders or the
// two reminder settings, and when the app is shown again.
#pragma once

#include "core/reminder.h"
#include "data/streams.h"
#include "platform/app_lifecycle.h"
#include "platform/delay_timer.h"
#include "platform/toast_backend.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvarin {

class AppDatabase;
class Repo;
struct ScheduleChanges;

// A button's argument read back: "complete" or "snooze10", a colon, the task id.
struct ToastAction {
    QString action;
    QString taskId;

    // Null unless the text before the first colon is exactly one of the two actions and
    // something follows the colon (everything after it, further colons too, is the id).
    [[nodiscard]] static std::optional<ToastAction> parse(const QString& text);

    friend bool operator==(const ToastAction&, const ToastAction&) = default;
};

struct NotificationPermission {
    bool exact = true;
    bool notifications = true;
};

namespace toast_text {
inline constexpr char completeAction[] = "complete";
inline constexpr char snoozeAction[] = "snooze10";
} // namespace toast_text

class NotificationService : public QObject {
    Q_OBJECT
public:
    using OpenTask = std::function<void(const QString& taskId)>;
    using ShortcutStep = std::function<QFuture<bool>()>;
    // Completes a task the way the task list does (the repository's completion).
    using CompleteTask = std::function<QFuture<void>(const QString& taskId)>;

    static constexpr int snoozeSeconds = 600;
    static constexpr int digestDays = 7;

    // `backend` shows the toasts (one per process); `onOpenTask` opens a task's page and
    // is empty in the background entry points.
    NotificationService(Repo& repo, ToastBackend& backend, OpenTask onOpenTask = {},
                        QObject* parent = nullptr);
    ~NotificationService() override;

    // Replaces the launcher-entry check of `init` (tests, other platforms).
    void setShortcutStep(ShortcutStep step);
    // Replaces the "Complete" button's operation (the repository's completion, without
    // sub-tasks, by default).
    void setCompleteTask(CompleteTask complete);

    // Once: makes sure the launcher entry exists, then prepares the toast service. When
    // that fails, the future fails and the service stays not ready.
    QFuture<void> init();
    [[nodiscard]] bool ready() const { return m_ready; }

    // Takes back every toast still to come and schedules the reminder and digest toasts
    // again; those on screen stay unless their task no longer makes them (done, gone,
    // trashed, the reminder removed or moved). Nothing while not ready. A failure ends the
    // pass there.
    QFuture<void> sync();
    // Takes back and schedules again the toasts of the tasks these writes touched (and
    // those that enter or leave the earliest fires), reading only those tasks, and every
    // task that can fire once too few fires are held; a full `sync` when nothing was
    // scheduled yet or when what changed cannot be told.
    QFuture<void> refresh(const ScheduleChanges& changes);
    // Once the day has turned since the last pass: moves the horizon on and schedules
    // the fires that now lie before it. Runs by itself on a timer too.
    QFuture<void> followClock();
    // The first window of a pass at now: fires at or after this moment are read only when
    // too few lie before it.
    [[nodiscard]] static QDateTime horizonAt(const QDateTime& now);
    // Shows one toast now, without buttons; a press opens `taskId` when given.
    void show(int id, const QString& title, const QString& body,
              const std::optional<QString>& taskId = std::nullopt);
    // Completes or snoozes the task, then syncs; any other action does nothing at all.
    QFuture<void> applyAction(const ToastAction& action);
    // When a toast started the process: its action applied (null), or the task to open.
    QFuture<std::optional<QString>> launchTaskId();

    [[nodiscard]] NotificationPermission permissionStatus() const { return {}; }
    // Whether this desktop can show toasts at all (see ToastBackend::canShow).
    [[nodiscard]] bool canShow() const;
    QFuture<bool> requestPermissions() { return QtFuture::makeReadyFuture(true); }

    // The toast of one fire, and the digest toasts of a pass at `now` for `dueCount` tasks.
    [[nodiscard]] static Toast reminderToast(const Fire& fire);
    [[nodiscard]] static QList<QPair<Toast, QDateTime>> digestToasts(const QDateTime& now, int digestMinutes,
                                                                     int dueCount);

private:
    class Private;
    friend class Private;
    class Schedule;
    void onResponse(const ToastResponse& response);
    void armClock();

    Repo& m_repo;
    ToastBackend& m_backend;
    OpenTask m_onOpenTask;
    ShortcutStep m_shortcutStep;
    CompleteTask m_completeTask;
    bool m_ready = false;
    bool m_initializing = false;
    std::unique_ptr<Schedule> m_schedule;
    QTimer m_clock;
};

// The toasts scheduled again by a service of its own that lives for this one pass, as the
// entry points that run without the app do it: initialised (with `shortcutStep` as its
// launcher-entry check when set), then synced.
[[nodiscard]] QCoro::Task<> rescheduleOnce(Repo& repo, ToastBackend& toasts,
                                           const NotificationService::ShortcutStep& shortcutStep);

// What the handler of a press that reaches a process without the app works with.
struct ToastHandlerEnvironment {
    QString databasePath; // the app's database file (the user's kelvarin.sqlite when empty)
    ToastBackend* toasts = nullptr;
    // Replaces the service's launcher-entry check when set (tests).
    NotificationService::ShortcutStep shortcutStep;
};

// A press delivered while the app is not running: with the action id exactly "complete"
// or "snooze10" the task named by the payload is completed or snoozed for 600 seconds on
// a connection of its own, and the toasts are scheduled again; any other action id, or no
// payload, does nothing. The connection is closed in every case; a failure passes on
// after that.
QFuture<void> notificationBackgroundHandler(ToastResponse response, ToastHandlerEnvironment environment);

// Re-schedules the service's toasts: 800 ms after the last of a burst of changes.
class NotificationSync : public QObject {
    Q_OBJECT
public:
    static constexpr int delayMs = 800;

    // `timer` replaces the real wait of delayMs (tests end it by hand).
    NotificationSync(NotificationService& service, Repo& repo, QObject* parent = nullptr,
                     std::unique_ptr<DelayTimer> timer = nullptr);
    ~NotificationSync() override;

    // Shown again: writes of other connections become visible, then a re-schedule.
    void onLifecycleChange(AppLifecycleState state);

private:
    void later();

    NotificationService& m_service;
    Repo& m_repo;
    std::unique_ptr<DelayTimer> m_timer;
    // What changed since the last pass; everything at first.
    std::unique_ptr<ScheduleChanges> m_pending;
    // The reminder settings as last delivered; none before their first delivery.
    std::optional<std::optional<QString>> m_seenAutoReminder;
    std::optional<std::optional<QString>> m_seenDigestTime;
    // Last, so that no delivery reaches a half-destroyed object.
    std::vector<Subscription> m_subs;
};

} // namespace kelvarin
