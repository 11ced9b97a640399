// `ShareNotifier`: after a sync pass, toasts about what other people did in the projects
// shared with this user: new comments on tasks, and open tasks assigned to this user.
// Every event is announced once (the keys already announced live in the setting
// `share.seen`, newest last, at most 600), and the very first check stays silent so that
// pairing does not flood the device with old events.
#pragma once

#include <QFuture>
#include <QString>

namespace kelvarin {

class NotificationService;
class Repo;

class ShareNotifier {
public:
    static constexpr int firstToastId = 7000;
    static constexpr int keptKeys = 600;
    static constexpr int bodyLimit = 120;

    // `repo` and `alerts` must outlive the notifier.
    ShareNotifier(Repo& repo, NotificationService& alerts, int max = 5, int windowDays = 14);

    // Shows up to `max` toasts for new events and one summary of the rest; gives the number
    // of new events (0 on the first check). Without a known user or a shared project it
    // gives 0 and leaves `share.seen` alone. Every failure reaches the caller.
    [[nodiscard]] QFuture<int> check();

private:
    Repo& m_repo;
    NotificationService& m_alerts;
    int m_max;
    int m_windowDays;
};

} // namespace kelvarin
