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
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <memory>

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
    NotificationService service(repo, *env.toasts);
    if (env.shortcutStep)
        service.setShortcutStep(env.shortcutStep);
    QFuture<void> ready = service.init();
    co_await ready;
    QFuture<void> scheduled = service.sync();
    co_await scheduled;
}

} // namespace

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
        QFuture<QList<ReminderTask>> readTasks = reminderTasksThatCanFire(self->m_repo, now, automatic);
        const QList<ReminderTask> tasks = co_await readTasks;
        if (!self)
            co_return;
        const QList<Fire> fires = upcomingFires(tasks, now, automatic);

        self->m_backend.cancelAll();
        for (const Fire& fire : fires)
            self->m_backend.schedule(reminderToast(fire), fire.at);

        QCoro::Task<std::optional<QString>> readDigest = setting(self->m_repo, settings::keys::digestTime);
        const std::optional<QString> digestText = co_await readDigest;
        const std::optional<int> digestMinutes = settings::readDigestTime(digestText);
        if (!self || !digestMinutes)
            co_return;
        QFuture<int> readToday = countToday(self->m_repo, formatDate(now));
        const int today = co_await readToday;
        if (!self)
            co_return;
        for (const auto& [toast, at] : digestToasts(now, *digestMinutes, today))
            self->m_backend.schedule(toast, at);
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
    , m_onOpenTask(std::move(onOpenTask)) {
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

QFuture<void> NotificationService::init() {
    return toFuture(Private::init(this));
}

QFuture<void> NotificationService::sync() {
    return toFuture(Private::sync(this));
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
    , m_timer(timer ? std::move(timer) : makeDelayTimer(std::chrono::milliseconds(delayMs))) {
    m_timer->setCallback(
        [this] { detach(awaitFuture(m_service.sync()), "Re-scheduling the notifications failed:"); });
    m_subs.push_back(m_repo.watchReminderChanges().listen([this](const qint64&) { later(); }));
    m_subs.push_back(
        m_repo.watchSetting(QString(settings::keys::autoReminder)).listen([this](const auto&) { later(); }));
    m_subs.push_back(
        m_repo.watchSetting(QString(settings::keys::digestTime)).listen([this](const auto&) { later(); }));
    later();
}

NotificationSync::~NotificationSync() = default;

void NotificationSync::onLifecycleChange(AppLifecycleState state) {
    if (state != AppLifecycleState::resumed)
        return;
    m_repo.db.announce({QStringLiteral("tasks"), QStringLiteral("reminders"), QStringLiteral("completions")});
    later();
}

void NotificationSync::later() {
    m_timer->start();
}

} // namespace kelvarin
