/*
 * Completes a task from a press on the tile and pushes the tile when today's list may have
 * changed. A press goes from widgetBackgroundCallback, which supplies the desktop services,
 * through tilePress, which takes the task id out of the address, to press, which opens its own
 * database and runs pressSteps over it. TodayWidget works the other way round: a lifecycle change
 * subscribes it to the day's list, and changes to that list reach push through the timer.
 */
#include "platform/today_widget.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "core/rule_exception.h"
#include "data/database.h"
#include "data/migration.h"
#include "data/repository/repo.h"
#include "data/sync_meta.h"
#include "platform/coro_future.h"
#include "platform/intents.h"
#include "platform/notification_service.h"
#include "platform/secure_store.h"
#include "platform/toast_backend.h"
#include "sync/secure_token_store.h"

#include <QDebug>

#include <QCoro/QCoroFuture>

#include <exception>
#include <memory>

namespace kelvarin {

namespace {

// Both stores are locals of this coroutine, so they stay alive while it is suspended on the sync.
// Nothing thrown here leaves it, so the steps after the sync still run.
QCoro::Task<> syncQuietly(AppDatabase& db, Repo& repo, SecureStore& store) {
    try {
        QFuture<QString> readId = db.metaGet(meta::kDevice);
        const QString databaseId = co_await readId;
        DatabaseSecureStore secrets(store, databaseId, isDefaultDatabasePath(db.path()));
        SecureTokenStore tokens(secrets);
        QFuture<BackgroundSyncOutcome> passing = runBackgroundSync(repo, tokens);
        co_await passing;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sync after a tile press failed:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "Sync after a tile press failed";
    }
}

// Only a RuleException is absorbed here. Another failure of the completion ends the steps, so
// neither the sync nor the push nor the rescheduling follows.
QCoro::Task<> pressSteps(AppDatabase& db, Repo& repo, const QString& taskId, BackgroundSyncEnvironment& env) {
    try {
        QFuture<CompletionOutcome> completing = repo.completeTask(taskId);
        co_await completing;
    } catch (const RuleException& e) {
        // A task that is gone or may not be completed leaves the rest to do.
        qInfo().noquote() << "The tile's task was not completed:" << e.message();
    }
    QCoro::Task<> syncing = syncQuietly(db, repo, *env.secureStore);
    co_await syncing;
    // This tile serves one push. It never follows a list, so its timer is not started.
    TodayWidget tile(repo);
    QFuture<void> pushed = tile.push();
    co_await pushed;
    QCoro::Task<> rescheduling = rescheduleOnce(repo, *env.toasts, env.shortcutStep);
    co_await rescheduling;
}

// Taken by value, since the caller's arguments are gone once this coroutine first suspends.
QCoro::Task<> press(QString taskId, BackgroundSyncEnvironment env) {
    auto db = std::make_unique<AppDatabase>(env.databasePath);
    auto repo = std::make_unique<Repo>(*db);
    std::exception_ptr failure;
    try {
        QCoro::Task<> steps = pressSteps(*db, *repo, taskId, env);
        co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    // The connection closes before a failure is passed on.
    repo.reset();
    // The Repo was built over this database, so it had to go first.
    db.reset();
    if (failure)
        std::rethrow_exception(failure);
}

struct PressServices {
    std::unique_ptr<SecureStore> store = makeDesktopSecureStore();
    std::unique_ptr<ToastBackend> toasts = makeToastBackend();
};

QCoro::Task<> pressWithDesktopServices(std::optional<QUrl> address) {
    // The environment holds bare pointers into these services, so they must live in this frame
    // until the press has ended.
    auto services = std::make_unique<PressServices>();
    BackgroundSyncEnvironment env;
    env.secureStore = services->store.get();
    env.toasts = services->toasts.get();
    QFuture<void> pressing = tilePress(std::move(address), std::move(env));
    co_await pressing;
}

} // namespace

QFuture<void> tilePress(std::optional<QUrl> address, BackgroundSyncEnvironment environment) {
    const std::optional<QString> taskId = tileCompleteId(address);
    if (!taskId)
        return QtFuture::makeReadyFuture();
    return toFuture(press(*taskId, std::move(environment)));
}

QFuture<void> widgetBackgroundCallback(std::optional<QUrl> address) {
    // Checked before the services are made, so a foreign address creates none.
    if (!tileCompleteId(address))
        return QtFuture::makeReadyFuture();
    return toFuture(pressWithDesktopServices(std::move(address)));
}

TodayWidget::TodayWidget(Repo& repo, QObject* parent, std::unique_ptr<DelayTimer> timer)
    : QObject(parent)
    , m_repo(repo)
    , m_timer(timer ? std::move(timer) : makeDelayTimer(std::chrono::milliseconds(pushDelayMs))) {
    // The timer's callback drops the future that push returns.
    m_timer->setCallback([this] { push(); });
}

TodayWidget::~TodayWidget() = default;

QFuture<void> TodayWidget::push() {
    Q_EMIT pushed();
    return QtFuture::makeReadyFuture();
}

void TodayWidget::onLifecycleChange(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed || state == AppLifecycleState::paused)
        followThenPush();
}

void TodayWidget::followThenPush() {
    follow();
    push();
}

void TodayWidget::follow() {
    const QString today = formatDate(Clock::now());
    // An empty m_day equals no text, so the first call subscribes; later calls on the same day
    // keep the subscription.
    if (m_day == today)
        return;
    m_day = today;
    m_today = m_repo.watchToday(today).listen([this](const TaskList&) { m_timer->start(); });
}

} // namespace kelvarin
