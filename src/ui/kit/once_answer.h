// The answer of an overlay: given once (later answers are dropped), and, when a test's
// prompt hook answers, delivered from the event loop as a real dialog would.
#pragma once

#include <QApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <memory>
#include <utility>

namespace kelvarin {

template <class T> class OnceAnswer {
public:
    OnceAnswer() { m_promise.start(); }
    // Destroyed unanswered (its overlay went with the window): answers the default, which is
    // every dialog's "dismissed", so that no waiter wakes on a cancelled future.
    ~OnceAnswer() { give(T{}); }
    OnceAnswer(const OnceAnswer&) = delete;
    OnceAnswer& operator=(const OnceAnswer&) = delete;
    [[nodiscard]] QFuture<T> future() { return m_promise.future(); }
    [[nodiscard]] bool given() const { return m_done; }
    void give(T value) {
        if (m_done)
            return;
        m_done = true;
        m_promise.addResult(std::move(value));
        m_promise.finish();
    }
    // Gives the value on a later pass of the event loop.
    static void giveLater(const std::shared_ptr<OnceAnswer>& answer, T value) {
        QTimer::singleShot(0, qApp, [answer, value = std::move(value)]() mutable { answer->give(value); });
    }

private:
    QPromise<T> m_promise;
    bool m_done = false;
};

template <class T> [[nodiscard]] std::shared_ptr<OnceAnswer<T>> makeAnswer() {
    return std::make_shared<OnceAnswer<T>>();
}

} // namespace kelvarin
