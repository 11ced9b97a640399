/*
 * Implements the delay with a single-shot QTimer, which needs a running event loop in its thread;
 * starting it during a wait begins the full interval again.
 */
#include "platform/delay_timer.h"

#include <QObject>
#include <QTimer>

namespace kelvarin {

namespace {

class QtDelayTimer final : public DelayTimer {
public:
    explicit QtDelayTimer(std::chrono::milliseconds delay) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(delay);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // An empty std::function throws when called, so a wait that ends before a callback is
            // set passes silently.
            if (m_callback)
                m_callback();
        });
    }
    void setCallback(Callback callback) override { m_callback = std::move(callback); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    Callback m_callback;
};

} // namespace

std::unique_ptr<DelayTimer> makeDelayTimer(std::chrono::milliseconds delay) {
    return std::make_unique<QtDelayTimer>(delay);
}

} // namespace kelvarin
