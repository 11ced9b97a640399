// One HTTP answer as the server client waits for it: a limit for the status and
// headers, an idle limit while the body arrives, and a deadline for the whole exchange
// (a server that sends a byte now and then must not hold a call for ever). Internal to
// the transport.
#pragma once

#include "sync/http_wire.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace kelvarin::detail {

class PendingReply : public QObject {
    Q_OBJECT
public:
    // Takes the reply; the waits and the deadline start now.
    PendingReply(std::unique_ptr<wire::Reply> reply, std::chrono::milliseconds headerWait,
                 std::chrono::milliseconds idle, std::chrono::milliseconds deadline);
    // Aborts an unfinished answer.
    ~PendingReply() override;

    // Until the status arrived. Throws SyncTransportException on a time-out or a network failure.
    QCoro::Task<void> headers();
    // The HTTP status; valid after headers().
    [[nodiscard]] int status() const;
    // The whole remaining body, with the same failures; past `cap` bytes it stops reading and
    // fails with SyncTransportException.
    QCoro::Task<QByteArray> readAll(qint64 cap);
    // The next bytes, or nothing at the end of the body.
    QCoro::Task<std::optional<QByteArray>> next();

private:
    struct Wake {
        PendingReply* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { self->m_waiter = h; }
        void await_resume() const noexcept {}
    };
    void poke();
    void onTimeout();
    [[nodiscard]] bool failed() const;
    [[noreturn]] void throwFailure() const;
    [[noreturn]] void throwTooLarge(qint64 cap);
    [[nodiscard]] static QString tooLargeText(qint64 cap);

    std::unique_ptr<wire::Reply> m_reply;
    QTimer m_headerTimer;
    QTimer m_idleTimer;
    QTimer m_deadlineTimer;
    bool m_headers = false;
    bool m_finished = false;
    bool m_timedOut = false;
    // Of the body under way, for the network module's own stop at it.
    qint64 m_cap = 0;
    std::coroutine_handle<> m_waiter;
};

} // namespace kelvarin::detail
