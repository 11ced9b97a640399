// A toast backend that records what the service asks of it, and can press toasts.
#pragma once

#include "platform/toast_backend.h"

#include "core/clock.h"

#include <QFuture>
#include <QList>

namespace kelvarin::test {

class FakeToastBackend : public ToastBackend {
public:
    struct Scheduled {
        Toast toast;
        QDateTime at;
    };

    QFuture<void> initialize(const ToastIdentity& id) override {
        identity = id;
        ++initializations;
        if (failInit)
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("no service")));
        return QtFuture::makeReadyFuture();
    }
    void show(const Toast& toast) override { shown.append(toast); }
    void schedule(const Toast& toast, const QDateTime& at) override { scheduled.append({toast, at}); }
    void cancel(int id) override {
        cancelled.append(id);
        scheduled.removeIf([id](const Scheduled& s) { return s.toast.id == id; });
        shown.removeIf([id](const Toast& t) { return t.id == id; });
    }
    // What waits for its moment (by Clock::now()) goes; what has come due counts as on screen.
    void cancelPending(int id) override {
        withdrawn.append(id);
        scheduled.removeIf([id](const Scheduled& s) { return s.toast.id == id && s.at > Clock::now(); });
    }
    void cancelPending() override {
        ++cancels;
        scheduled.removeIf([](const Scheduled& s) { return s.at > Clock::now(); });
    }
    ToastLaunch launchDetails() const override { return launch; }
    bool canShow() const override { return showable; }

    bool showable = true;

    void press(const std::optional<QString>& payload, const QString& actionId = QString()) {
        Q_EMIT responded(ToastResponse{payload, actionId});
    }
    // The scheduled reminder toasts (positive ids), and the digest ones.
    QList<Scheduled> reminders() const {
        QList<Scheduled> out;
        for (const Scheduled& s : scheduled)
            if (s.toast.id > 0)
                out.append(s);
        return out;
    }
    QList<Scheduled> digests() const {
        QList<Scheduled> out;
        for (const Scheduled& s : scheduled)
            if (s.toast.id < 0)
                out.append(s);
        return out;
    }

    ToastIdentity identity;
    int initializations = 0;
    bool failInit = false;
    int cancels = 0;      // of everything still to come: one a full pass
    QList<int> cancelled; // one by one
    QList<int> withdrawn; // one by one, only while still to come
    QList<Toast> shown;
    QList<Scheduled> scheduled;
    ToastLaunch launch;
};

} // namespace kelvarin::test
