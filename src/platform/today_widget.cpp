#include "platform/today_widget.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"

namespace kelvarin {

TodayWidget::TodayWidget(Repo& repo, QObject* parent, std::unique_ptr<DelayTimer> timer)
    : QObject(parent)
    , m_repo(repo)
    , m_timer(timer ? std::move(timer) : makeDelayTimer(std::chrono::milliseconds(pushDelayMs))) {
    m_timer->setCallback([this] { push(); });
}

TodayWidget::~TodayWidget() = default;

QFuture<void> TodayWidget::push() {
    Q_EMIT pushed();
    return QtFuture::makeReadyFuture();
}

void TodayWidget::resumed() {
    followThenPush();
}

void TodayWidget::paused() {
    followThenPush();
}

void TodayWidget::followThenPush() {
    follow();
    push();
}

void TodayWidget::follow() {
    const QString today = formatDate(Clock::now());
    if (m_day == today)
        return;
    m_day = today;
    m_today = m_repo.watchToday(today).listen([this](const TaskList&) { m_timer->start(); });
}

} // namespace kelvarin
