// What the server-backed settings screens share: the failure text of their sections, a
// lifeline that tells a resumed flow whether its view still stands, and `ServerCalls`,
// which owns a section's server clients and the calls they run.
//
// A section takes a fresh `ServerApi` at every rebuild (`setApi`); later calls use the
// newest one, earlier ones live until their own calls have ended. When the section goes,
// every call still waiting for the server is aborted: its flow resumes, finds its lifeline
// cut and touches nothing.
#pragma once

#include "core/sync_transport_exception.h"
#include "sync/transport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvarin {

// A SyncTransportException's message as it stands; any other failure as "Something went
// wrong: " and the first line of its text.
[[nodiscard]] QString serverFailureText(std::exception_ptr error);

// Tells whether the widget it was made for still stands: alive, in a window with an
// overlay host, and not being torn down. Cheap to copy into a coroutine frame.
class Lifeline {
public:
    Lifeline() = default;
    Lifeline(QWidget* widget, std::shared_ptr<const bool> alive)
        : m_widget(widget)
        , m_alive(std::move(alive)) {}
    [[nodiscard]] bool shown() const;
    explicit operator bool() const { return shown(); }

private:
    QPointer<QWidget> m_widget;
    std::shared_ptr<const bool> m_alive;
};

// The outcome of one server call: its value, or the failure.
template <class T> struct Reply {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    [[nodiscard]] bool ok() const { return !error; }
};

class ServerCalls : public QObject {
    Q_OBJECT
public:
    // Lives as long as `owner`; aborts the calls still running when it goes.
    explicit ServerCalls(QWidget* owner);
    ~ServerCalls() override;

    // The client for calls from now on; null keeps none (calls then fail).
    void setApi(std::unique_ptr<ServerApi> api);
    [[nodiscard]] bool hasApi() const { return m_state->newest != nullptr; }
    // The server address of the newest client (empty without one).
    [[nodiscard]] QUrl baseUri() const;
    // Calls still waiting for the server.
    [[nodiscard]] int running() const { return m_state->running; }

    [[nodiscard]] Lifeline lifeline() const { return Lifeline(m_owner, m_state->alive); }

    // Runs `call(api)` on the newest client; never throws: the failure comes in the reply.
    // Await it in a flow and check the lifeline before touching anything.
    template <class T, class Call> QCoro::Task<Reply<T>> call(Call call) {
        std::shared_ptr<State> state = m_state;
        std::shared_ptr<ServerApi> api = state->newest;
        Reply<T> reply;
        if (!api) {
            reply.error = std::make_exception_ptr(
                SyncTransportException(QStringLiteral("Set up sync first (Settings, Sync).")));
            co_return reply;
        }
        state->track(api);
        ++state->running;
        try {
            QCoro::Task<T> task = call(*api);
            if constexpr (std::is_void_v<T>) {
                co_await task;
                reply.value = true;
            } else {
                T value = co_await task;
                reply.value = std::move(value);
            }
        } catch (...) {
            reply.error = std::current_exception();
        }
        --state->running;
        co_return reply;
    }

private:
    struct State {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        std::shared_ptr<ServerApi> newest;
        std::vector<std::weak_ptr<ServerApi>> clients;
        int running = 0;
        void track(const std::shared_ptr<ServerApi>& api);
    };

    QPointer<QWidget> m_owner;
    std::shared_ptr<State> m_state;
};

// A lifeline for a view without server calls of its own: cut when the view goes.
class LifelineAnchor : public QObject {
    Q_OBJECT
public:
    explicit LifelineAnchor(QWidget* owner);
    ~LifelineAnchor() override;
    [[nodiscard]] Lifeline lifeline() const { return Lifeline(m_owner, m_alive); }

private:
    QPointer<QWidget> m_owner;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kelvarin
