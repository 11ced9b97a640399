// The home-screen today tile. The desktop here offers no such tile, so `push` sends
// nothing; the tile still follows today's list so that a burst of changes leads to one
// push, and the background paths that refresh it keep their shape.
#pragma once

#include "data/streams.h"
#include "platform/app_lifecycle.h"
#include "platform/delay_timer.h"
#include "sync/background_sync.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kelvarin {

class Repo;

class TodayWidget : public QObject {
    Q_OBJECT
public:
    static constexpr int pushDelayMs = 700;

    // `timer` replaces the real wait of pushDelayMs (tests end it by hand).
    explicit TodayWidget(Repo& repo, QObject* parent = nullptr, std::unique_ptr<DelayTimer> timer = nullptr);
    ~TodayWidget() override;

    // Refreshes the tile: nothing to send on this desktop.
    QFuture<void> push();

    // Resumed or paused: follow today's list (re-subscribing when the day changed), then
    // push; the other states are ignored.
    void onLifecycleChange(AppLifecycleState state);

    // The day whose list is followed (ISO date text), none before the first follow.
    [[nodiscard]] const std::optional<QString>& followedDay() const { return m_day; }

Q_SIGNALS:
    // After every push, for the wiring and the tests.
    void pushed();

private:
    void follow();
    void followThenPush();

    Repo& m_repo;
    std::optional<QString> m_day;
    std::unique_ptr<DelayTimer> m_timer;
    // Last, so that it is cancelled before the timer it starts goes.
    Subscription m_today;
};

// The entry point for a press on the tile (nothing registers it on this desktop). For an
// address of host "complete" with a non-empty query parameter "id", on a connection of its
// own: completes that task (a task that is gone is no failure), runs a background sync
// without alerts, file transfer or re-scheduling (its failures are ignored), refreshes
// the tile and re-schedules the reminders, then closes the connection. Any other address
// does nothing. A failure other than the ignored ones reaches the caller after the close.
QFuture<void> widgetBackgroundCallback(std::optional<QUrl> address);
// The same over the given database, secure store and notifications.
QFuture<void> tilePress(std::optional<QUrl> address, BackgroundSyncEnvironment environment);

} // namespace kelvarin
