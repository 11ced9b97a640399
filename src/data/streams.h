// Small single-subscription streams: the channel through which watched queries deliver
// their results. A stream does nothing until it is listened to, may be listened to once,
// and delivers on the thread that listened (which needs a Qt event loop). The returned
// `Subscription` pauses, resumes and cancels; destroying it cancels. Only sources post
// across threads; everything a listener does happens on its own thread.
#pragma once

#include "core/errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QtGlobal>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvarin {

// A stream was listened to a second time.
class StreamStateException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

namespace detail {

class SubscriptionHandle {
public:
    virtual ~SubscriptionHandle() = default;
    virtual void pause() = 0;
    virtual void resume() = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    virtual QFuture<void> cancel() = 0;
    virtual void flush() = 0;
};

// Deletes o from its own thread's event loop. While the application object is being torn
// down, its event queue is locked and being emptied (which may be what drops the last
// reference here): then o is left to the process's end instead.
inline void disposeLater(QObject* o) {
    if (o && !QCoreApplication::closingDown())
        o->deleteLater();
}

inline QFuture<void> finishedFuture() {
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

// Runs next once f has finished: at once when it has, else on context's thread (a source
// may finish its cancel on its own thread). Nothing runs when context is gone by then.
inline void whenFinished(QFuture<void> f, QObject* context, std::function<void()> next) {
    if (f.isFinished()) {
        next();
        return;
    }
    f.then(context, [next = std::move(next)] { next(); });
}

// A listener threw and had no error callback to take it (or that threw): log it, so that
// it reaches neither the event loop nor the source.
inline void reportListenerException(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const KelvarinException& e) {
        qWarning("A stream listener failed: %s", qUtf8Printable(e.message()));
    } catch (const std::exception& e) {
        qWarning("A stream listener failed: %s", e.what());
    } catch (...) {
        qWarning("A stream listener failed.");
    }
}

// The shared state of one stream: the controller adds events, the listener receives them.
// Everything but post() runs on the listening thread.
template <class T>
class StreamCore final : public SubscriptionHandle, public std::enable_shared_from_this<StreamCore<T>> {
public:
    explicit StreamCore(bool sync)
        : m_sync(sync) {}
    ~StreamCore() override { releaseReceiver(); }

    std::function<void()> onListen;
    std::function<void()> onPause;
    std::function<void()> onResume;
    std::function<QFuture<void>()> onCancel;

    void listen(std::function<void(const T&)> data, std::function<void(std::exception_ptr)> error,
                std::function<void()> done) {
        if (m_state != State::Fresh)
            throw StreamStateException(QStringLiteral("Stream has already been listened to."));
        m_state = State::Listening;
        m_owner = QThread::currentThread();
        m_listener = std::make_shared<Listener>(Listener{std::move(data), std::move(error), std::move(done)});
        {
            QMutexLocker lock(&m_mutex);
            m_receiver = new QObject;
        }
        if (auto f = onListen)
            f();
        if (!m_queue.empty())
            schedule();
    }

    void add(T value) { enqueue(Event{Event::Data, std::move(value), nullptr}); }
    void addError(std::exception_ptr error) { enqueue(Event{Event::Error, std::nullopt, std::move(error)}); }
    void close() {
        if (m_closed)
            return;
        m_closed = true;
        enqueue(Event{Event::Done, std::nullopt, nullptr});
    }

    // Thread-safe: runs fn on the listening thread while the stream is listened to.
    void post(std::function<void()> fn) {
        QMutexLocker lock(&m_mutex);
        if (!m_receiver)
            return;
        std::weak_ptr<StreamCore> weak = this->shared_from_this();
        QMetaObject::invokeMethod(
            m_receiver,
            [weak, fn = std::move(fn)] {
                auto self = weak.lock();
                if (self && self->m_state == State::Listening)
                    fn();
            },
            Qt::QueuedConnection);
    }

    [[nodiscard]] bool hasListener() const { return m_state == State::Listening; }

    void pause() override {
        assertOwner();
        if (m_state != State::Listening || m_paused)
            return;
        m_paused = true;
        if (auto f = onPause)
            f();
    }
    void resume() override {
        assertOwner();
        if (m_state != State::Listening || !m_paused)
            return;
        m_paused = false;
        if (auto f = onResume)
            f();
        if (!m_queue.empty())
            schedule();
    }
    [[nodiscard]] bool isPaused() const override { return m_paused; }
    [[nodiscard]] bool isActive() const override { return m_state == State::Listening; }
    void flush() override {
        assertOwner();
        QObject* receiver = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            receiver = m_receiver;
        }
        if (!receiver || m_state != State::Listening)
            return;
        auto keep = this->shared_from_this();
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
        if (m_delivering == 0)
            drain();
    }
    QFuture<void> cancel() override {
        assertOwner();
        if (m_state != State::Listening)
            return finishedFuture();
        auto keep = this->shared_from_this();
        end();
        auto cancelled = std::move(onCancel);
        dropCallbacks();
        return cancelled ? cancelled() : finishedFuture();
    }

private:
    enum class State { Fresh, Listening, Ended };
    struct Event {
        enum Kind { Data, Error, Done } kind;
        std::optional<T> value;
        std::exception_ptr error;
    };

    void enqueue(Event e) {
        if (m_state == State::Ended)
            return;
        m_queue.push_back(std::move(e));
        if (m_state != State::Listening || m_paused)
            return;
        if (m_sync && m_delivering == 0 && m_queue.size() == 1)
            drain();
        else
            schedule();
    }

    void schedule() {
        if (m_flushPosted)
            return;
        QMutexLocker lock(&m_mutex);
        if (!m_receiver)
            return;
        m_flushPosted = true;
        std::weak_ptr<StreamCore> weak = this->shared_from_this();
        QMetaObject::invokeMethod(
            m_receiver,
            [weak] {
                if (auto self = weak.lock()) {
                    self->m_flushPosted = false;
                    self->drain();
                }
            },
            Qt::QueuedConnection);
    }

    void assertOwner() const {
        Q_ASSERT_X(m_state == State::Fresh || m_owner == QThread::currentThread(), "Subscription",
                   "paused, resumed or cancelled on another thread than the one that listened");
    }

    void drain() {
        auto keep = this->shared_from_this();
        struct Delivering {
            int& depth;
            explicit Delivering(int& d)
                : depth(d) {
                ++depth;
            }
            ~Delivering() { --depth; }
        } delivering(m_delivering);
        while (m_state == State::Listening && !m_paused && !m_queue.empty()) {
            Event e = std::move(m_queue.front());
            m_queue.pop_front();
            // A callback may cancel its own subscription: keep it alive while it runs.
            const std::shared_ptr<Listener> listener = m_listener;
            if (!listener)
                break;
            if (e.kind == Event::Data) {
                if (listener->data) {
                    try {
                        listener->data(*e.value);
                    } catch (...) {
                        if (listener->error && m_state == State::Listening)
                            deliverError(*listener, std::current_exception());
                        else
                            reportListenerException(std::current_exception());
                    }
                }
            } else if (e.kind == Event::Error) {
                if (listener->error)
                    deliverError(*listener, e.error);
            } else {
                end();
                dropCallbacks();
                if (listener->done) {
                    try {
                        listener->done();
                    } catch (...) {
                        reportListenerException(std::current_exception());
                    }
                }
            }
        }
    }

    struct Listener;
    static void deliverError(const Listener& listener, std::exception_ptr error) {
        try {
            listener.error(std::move(error));
        } catch (...) {
            reportListenerException(std::current_exception());
        }
    }

    void end() {
        m_state = State::Ended;
        m_queue.clear();
        releaseReceiver();
    }

    void dropCallbacks() {
        // Callbacks may hold the states of other streams; let them go with the subscription.
        m_listener.reset();
        onListen = nullptr;
        onPause = nullptr;
        onResume = nullptr;
        onCancel = nullptr;
    }

    void releaseReceiver() {
        QObject* receiver = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            receiver = m_receiver;
            m_receiver = nullptr;
        }
        // Posted calls die with the receiver; later because we may be inside one of them.
        disposeLater(receiver);
    }

    const bool m_sync;
    State m_state = State::Fresh;
    QThread* m_owner = nullptr;
    bool m_paused = false;
    bool m_closed = false;
    bool m_flushPosted = false;
    int m_delivering = 0;
    std::deque<Event> m_queue;
    struct Listener {
        std::function<void(const T&)> data;
        std::function<void(std::exception_ptr)> error;
        std::function<void()> done;
    };
    std::shared_ptr<Listener> m_listener;
    QMutex m_mutex;
    QObject* m_receiver = nullptr;
};

} // namespace detail

// The listener's handle on a stream. Move-only; destroying it cancels.
//
// Thread rule: pause, resume, cancel and destruction belong to the thread that listened
// (debug builds assert it). Delivery runs there too, so none of them can race a callback.
// To stop a subscription from elsewhere, post the call to that thread.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<detail::SubscriptionHandle> handle)
        : m_handle(std::move(handle)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_handle = std::move(other.m_handle);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // Holds events back until resume(); a watched query stops re-running meanwhile.
    void pause() {
        if (m_handle)
            m_handle->pause();
    }
    void resume() {
        if (m_handle)
            m_handle->resume();
    }
    [[nodiscard]] bool isPaused() const { return m_handle && m_handle->isPaused(); }
    // True from listen until cancel or the stream's end.
    [[nodiscard]] bool isActive() const { return m_handle && m_handle->isActive(); }
    // Delivers now what the source has sent so far, instead of at the event loop's next turn.
    void flush() {
        if (m_handle)
            m_handle->flush();
    }
    // Stops delivery at once; the future completes when the source has let go.
    QFuture<void> cancel() {
        if (!m_handle)
            return detail::finishedFuture();
        auto handle = std::move(m_handle);
        return handle->cancel();
    }

private:
    std::shared_ptr<detail::SubscriptionHandle> m_handle;
};

template <class T> class Stream {
public:
    using ValueType = T;
    Stream() = default;
    explicit Stream(std::shared_ptr<detail::StreamCore<T>> core)
        : m_core(std::move(core)) {}

    // Starts the stream. Throws StreamStateException when it was listened to before.
    [[nodiscard]] Subscription listen(std::function<void(const T&)> onData,
                                      std::function<void(std::exception_ptr)> onError = {},
                                      std::function<void()> onDone = {}) const {
        if (!m_core)
            throw StreamStateException(QStringLiteral("The stream has no source."));
        m_core->listen(std::move(onData), std::move(onError), std::move(onDone));
        return Subscription(m_core);
    }

private:
    std::shared_ptr<detail::StreamCore<T>> m_core;
};

// The source side of a stream. A synchronous controller delivers an event from add() at
// once when nothing is queued; an asynchronous one always delivers from the event loop.
// Events added before the listen are kept for it.
template <class T> class StreamController {
public:
    explicit StreamController(bool sync = false)
        : m_core(std::make_shared<detail::StreamCore<T>>(sync)) {}

    void setOnListen(std::function<void()> f) { m_core->onListen = std::move(f); }
    void setOnPause(std::function<void()> f) { m_core->onPause = std::move(f); }
    void setOnResume(std::function<void()> f) { m_core->onResume = std::move(f); }
    void setOnCancel(std::function<QFuture<void>()> f) { m_core->onCancel = std::move(f); }

    [[nodiscard]] Stream<T> stream() const { return Stream<T>(m_core); }
    void add(T value) const { m_core->add(std::move(value)); }
    void addError(std::exception_ptr error) const { m_core->addError(std::move(error)); }
    void close() const { m_core->close(); }
    [[nodiscard]] bool hasListener() const { return m_core->hasListener(); }
    [[nodiscard]] bool isPaused() const { return m_core->isPaused(); }
    [[nodiscard]] std::weak_ptr<detail::StreamCore<T>> core() const { return m_core; }

private:
    std::shared_ptr<detail::StreamCore<T>> m_core;
};

// Listens to a stream at once and hands it on later, so that the source's first result can
// be on its way before its listener exists. The stream `take` returns delivers the latest
// event the source has sent by then (earlier ones are dropped) within its listen, and then
// every later one as it comes; pausing and cancelling it act on the source. Dropped untaken,
// the source is cancelled.
template <class T> class HeldStream {
public:
    explicit HeldStream(const Stream<T>& source)
        : m_state(std::make_shared<State>()) {
        std::weak_ptr<State> weak = m_state;
        m_state->source = source.listen(
            [weak](const T& value) {
                if (auto s = weak.lock())
                    s->pass(Event{value, nullptr, false});
            },
            [weak](std::exception_ptr error) {
                if (auto s = weak.lock())
                    s->pass(Event{std::nullopt, std::move(error), false});
            },
            [weak] {
                if (auto s = weak.lock())
                    s->pass(Event{std::nullopt, nullptr, true});
            });
    }

    // Once; a second call gives a stream that fails to listen.
    [[nodiscard]] Stream<T> take() {
        std::shared_ptr<State> state = std::move(m_state);
        if (!state)
            return Stream<T>();
        state->source.flush();
        StreamController<T> out(true);
        state->out = out.core();
        // The callbacks own the state (and with it the source) until the stream ends.
        out.setOnListen([state] {
            state->listening = true;
            state->passHeld();
        });
        out.setOnPause([state] { state->source.pause(); });
        out.setOnResume([state] { state->source.resume(); });
        out.setOnCancel([state] { return state->source.cancel(); });
        return out.stream();
    }

private:
    struct Event {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    struct State {
        Subscription source;
        std::weak_ptr<detail::StreamCore<T>> out;
        bool listening = false;
        std::optional<Event> held;
        bool heldDone = false;

        void pass(Event e) {
            auto core = out.lock();
            if (!listening || !core) {
                if (e.done)
                    heldDone = true;
                else
                    held = std::move(e);
                return;
            }
            if (e.done)
                core->close();
            else if (e.error)
                core->addError(std::move(e.error));
            else
                core->add(std::move(*e.value));
        }
        void passHeld() {
            if (std::optional<Event> e = std::exchange(held, std::nullopt))
                pass(std::move(*e));
            if (heldDone)
                pass(Event{std::nullopt, nullptr, true});
        }
    };
    std::shared_ptr<State> m_state;
};

// The source's events, led by `first`'s result when that comes before the source's first
// value (one that comes later, and an error of `first`, are dropped). The source's first
// value is left out when it equals the result delivered before it. Pause, resume and cancel
// act on the source; `context` lives on the listening thread.
template <class T> [[nodiscard]] Stream<T> ledBy(QFuture<T> first, Stream<T> source, QObject* context) {
    struct State {
        Stream<T> source;
        Subscription sub;
        std::weak_ptr<detail::StreamCore<T>> out;
        std::optional<T> led;
        bool sourceSpoke = false;
    };
    auto st = std::make_shared<State>();
    st->source = std::move(source);
    StreamController<T> controller(true);
    st->out = controller.core();
    std::weak_ptr<State> weak = st;
    first
        .then(context,
              [weak](const T& value) {
                  auto s = weak.lock();
                  auto o = s ? s->out.lock() : nullptr;
                  if (!o || s->sourceSpoke)
                      return;
                  s->led = value;
                  o->add(value);
              })
        .onFailed(context, [] {});
    controller.setOnListen([st] {
        std::weak_ptr<State> w = st;
        st->sub = st->source.listen(
            [w](const T& value) {
                auto s = w.lock();
                auto o = s ? s->out.lock() : nullptr;
                if (!o)
                    return;
                const bool firstValue = !std::exchange(s->sourceSpoke, true);
                const std::optional<T> led = std::exchange(s->led, std::nullopt);
                if (firstValue && led && *led == value)
                    return;
                o->add(value);
            },
            [w](std::exception_ptr error) {
                auto s = w.lock();
                if (auto o = s ? s->out.lock() : nullptr)
                    o->addError(std::move(error));
            },
            [w] {
                auto s = w.lock();
                if (auto o = s ? s->out.lock() : nullptr)
                    o->close();
            });
    });
    controller.setOnPause([st] { st->sub.pause(); });
    controller.setOnResume([st] { st->sub.resume(); });
    controller.setOnCancel([st] { return st->sub.cancel(); });
    return controller.stream();
}

// After both streams have delivered a value, every value of either gives
// combine(latest of a, latest of b), also when it equals the one before. Errors of either
// source pass through; the end of a source is not passed on. Pause and resume reach both
// sources; cancel cancels a, then b.
template <class A, class B, class F>
[[nodiscard]] auto combineLatest2(Stream<A> a, Stream<B> b, F combine)
    -> Stream<std::decay_t<std::invoke_result_t<F&, const A&, const B&>>> {
    using R = std::decay_t<std::invoke_result_t<F&, const A&, const B&>>;
    struct State {
        Stream<A> a;
        Stream<B> b;
        F combine;
        std::optional<A> latestA;
        std::optional<B> latestB;
        Subscription subA;
        Subscription subB;
        std::weak_ptr<detail::StreamCore<R>> out;
        // Lives on the listening thread: the cancel of b waits there for the cancel of a.
        struct Later {
            void operator()(QObject* o) const { detail::disposeLater(o); }
        };
        std::unique_ptr<QObject, Later> context;

        void emit() {
            auto o = out.lock();
            if (!o || !latestA || !latestB)
                return;
            try {
                o->add(combine(*latestA, *latestB));
            } catch (...) {
                o->addError(std::current_exception());
            }
        }
        void fail(std::exception_ptr e) {
            if (auto o = out.lock())
                o->addError(std::move(e));
        }
    };
    StreamController<R> controller(false);
    auto st = std::make_shared<State>(
        State{std::move(a), std::move(b), std::move(combine), {}, {}, {}, {}, {}, {}});
    st->out = controller.core();
    controller.setOnListen([st] {
        st->context.reset(new QObject);
        std::weak_ptr<State> w = st;
        st->subA = st->a.listen(
            [w](const A& v) {
                if (auto s = w.lock()) {
                    s->latestA = v;
                    s->emit();
                }
            },
            [w](std::exception_ptr e) {
                if (auto s = w.lock())
                    s->fail(std::move(e));
            });
        st->subB = st->b.listen(
            [w](const B& v) {
                if (auto s = w.lock()) {
                    s->latestB = v;
                    s->emit();
                }
            },
            [w](std::exception_ptr e) {
                if (auto s = w.lock())
                    s->fail(std::move(e));
            });
    });
    controller.setOnPause([st] {
        st->subA.pause();
        st->subB.pause();
    });
    controller.setOnResume([st] {
        st->subA.resume();
        st->subB.resume();
    });
    controller.setOnCancel([st]() -> QFuture<void> {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> done = promise->future();
        QObject* context = st->context.get();
        detail::whenFinished(st->subA.cancel(), context, [st, promise, context] {
            detail::whenFinished(st->subB.cancel(), context, [st, promise] {
                st->latestA.reset();
                st->latestB.reset();
                promise->finish();
            });
        });
        return done;
    });
    return controller.stream();
}

} // namespace kelvarin
